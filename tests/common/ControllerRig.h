// The main window's logic over the guard rig, as the window program wires it: a fake main view,
// manual timers, the alert's logic over a fake alert view, and the controller.
#pragma once
#include <memory>

#include "tests/common/Fakes.h"
#include "tests/common/UiFakes.h"
#include "ui/Alert.h"
#include "ui/MainController.h"

namespace keelhold::test {

struct ControllerRig {
    ControllerRig() { rig.settings.write("Guide", "GuideDisplayed", "1"); }
    // The controller, with the hooks and timings given.
    MainController& start(SupportHooks hooks = {}, MainTimings timings = {}) {
        controller = std::make_unique<MainController>(rig.ctx, view, checkTimer, alert,
                                                      std::move(hooks), timings);
        return *controller;
    }

    GuardRig rig;
    FakeMainView view;
    ManualTimer checkTimer;
    ManualTimer changeTimer;
    FakeAlertView alertView;
    ManualTimer alertTimer;
    frmAlert alert{alertView, alertTimer, rig.settings, rig.pump,
                   rig.clock, rig.ui,     rig.window,   AlertTimings{1000, 0}};
    std::unique_ptr<MainController> controller;
};

} // namespace keelhold::test
