// RunApplet: one start of the applet, in its order: the administrator
// test, the choice of local or remote system, the connection, the adapters,
// loading and applying the saved filters, then the property sheet. What is
// shown goes through an AppletShell, so the sequence runs the same with
// windows and under test.
#pragma once

#include <functional>
#include <string>

#include "model/adapters.h"
#include "model/filter_list.h"
#include "model/filter_store.h"
#include "model/status_reporter.h"
#include "model/traffic_class_service.h"

namespace winsys {
class Machine;
class Registry;
}

namespace priority::model {

// What one run works with while its sheet is open.
struct AppletSession {
  std::string targetAddress;  // empty: the local system
  AdapterList adapters;
  FilterList filters;
  TrafficClassService& service;
  FilterStore& store;
};

class AppletShell {
 public:
  enum class Choice { Closed, Local, Remote };
  struct LocalOrRemote {
    Choice choice = Choice::Closed;
    std::string address;  // "%d.%d.%d.%d" when Remote
  };

  virtual ~AppletShell() = default;
  // A message box with the applet's caption.
  virtual void showMessage(const std::string& text) = 0;
  // Dialog 141; Closed when it was closed other than by OK.
  virtual LocalOrRemote askLocalOrRemote() = 0;
  // Window 147, shown before the blocking remote connection and taken down after.
  virtual void showConnecting() = 0;
  virtual void hideConnecting() = 0;
  // The property sheet, modal; returns when it has closed.
  virtual void runPropertySheet(AppletSession& session) = 0;
};

enum class RunOutcome { NotAdministrator, Closed, CouldNotConnect, NoAdapters, SheetShown };

// The administrator test: on the NT family the machine's service control
// manager must open with all access; the 95 family always passes.
bool isAdministrator(winsys::Machine& machine);

// `targetAddress` is the applet-wide target: read, and set when the user
// chooses a remote system.
RunOutcome runApplet(std::string& targetAddress, const std::function<bool()>& administrator,
                     TrafficClassService& service, StatusReporter& reporter, winsys::Registry& registry,
                     AppletShell& shell);

}  // namespace priority::model
