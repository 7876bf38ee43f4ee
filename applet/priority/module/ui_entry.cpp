// priority-ui.so: the windowed half of priority.cpl, loaded by its exports
// that show windows. RunApplet against the machine the process works on
// ($WINSYS_MACHINE or --machine of the host) and libbrolt.
#include "module/ui_entry.h"

#include <dlfcn.h>

#include <QApplication>
#include <QFileInfo>

#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "model/run_applet.h"
#include "module/brolt_service.h"
#include "ui/applet_messages.h"
#include "ui/help.h"
#include "ui/qt_shell.h"
#include "winsys/machine.h"
#include "winsys/qt/qt_event_loop.h"

namespace {

// The help file sits beside priority.cpl, named after it.
QString helpFile() {
  Dl_info info{};
  if (::dladdr(reinterpret_cast<void*>(&helpFile), &info) == 0 || !info.dli_fname) return {};
  const QString dir = QFileInfo(QString::fromLocal8Bit(info.dli_fname)).absolutePath();
  return priority::ui::helpFileBeside(dir + QStringLiteral("/priority.cpl"));
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int PriorityRunApplet(PriorityRunRequest* request) {
  std::unique_ptr<QApplication> application;
  if (!QApplication::instance()) {
    static int argc = 1;
    static char name[] = "priority";
    static char* argv[] = {name, nullptr};
    application = std::make_unique<QApplication>(argc, argv);
  }
  std::string error;
  auto machine = winsys::Machine::openForTool(std::nullopt, &error);
  if (!machine) {
    std::fprintf(stderr, "priority.cpl: %s\n", error.c_str());
    return 0;
  }
  priority::ui::setHelpFile(helpFile());
  priority::BroltService service;
  priority::ui::MessageBoxStatusReporter reporter;
  auto loop = winsys::qt::makeQtEventLoop(false);
  priority::ui::QtShell shell(*loop);
  std::string target(request->targetAddress, ::strnlen(request->targetAddress, sizeof request->targetAddress));
  priority::model::runApplet(
      target, [&] { return priority::model::isAdministrator(*machine); }, service, reporter, machine->registry(),
      shell);
  std::snprintf(request->targetAddress, sizeof request->targetAddress, "%s", target.c_str());
  return 0;
}
