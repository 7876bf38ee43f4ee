// Scripts that drive other programs, run against a given desktop (or the
// display that DISPLAY names) on the virtual clock or in real time.
#pragma once

#include <memory>
#include <string>

#include "engine_fixture.h"
#include "winsys/desktop.h"

namespace tarvex::test {

class DriveTest : public FreshMachineTest {
 protected:
  struct RunOptions {
    bool realTime = false;
    // Null: the display named by DISPLAY, opened by the form.
    std::shared_ptr<winsys::Desktop> desktop;
  };

  ScriptRun runScript(const std::string& script, RunOptions options) {
    static int counter = 0;
    const auto file = writeAppFile("drive" + std::to_string(++counter) + ".scr", script);
    TarvexStartup startup = defaultStartup(file);
    startup.desktop = std::move(options.desktop);
    ScriptRun run;
    run.loop = options.realTime ? winsys::makeRealTimeLoop() : winsys::makeVirtualTimeLoop();
    run.ui = std::make_unique<RecordingUi>();
    run.form = std::make_unique<TF_Tarvex>(*activeMachine_, *run.loop, *run.ui, std::move(startup));
    finish(run);
    return run;
  }

  // A run with no display at all.
  ScriptRun runHeadless(const std::string& script) {
    return runScript(script, RunOptions{false, std::shared_ptr<winsys::Desktop>(winsys::Desktop::absent())});
  }

  static bool logHas(const ScriptRun& run, const std::string& line) {
    for (const std::string& entry : run.form->RunLog)
      if (entry == line) return true;
    return false;
  }
};

}  // namespace tarvex::test
