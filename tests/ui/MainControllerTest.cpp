// The main window's logic over the guard rig: both start modes, the first-run help, the
// renewal of the own Run value, menus, list events, the check timer and the close handling.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "guard/Locations.h"
#include "tests/common/ControllerRig.h"
#include "tests/common/Fakes.h"
#include "tests/common/UiFakes.h"
#include "ui/MainController.h"
#include "ui/ServiceAgent.h"

namespace keelhold {
namespace {

using namespace test;

// Fixture for the main controller's tests: the ControllerRig supplies the fakes (settings,
// registry aliases, list, timers, clock, process starter), and the two vectors record which
// support hooks the controller calls, so that tests can compare them with what they expect.
struct MainFixture : ::testing::Test, ControllerRig {
    std::vector<std::string> updateChecks;
    std::vector<std::string> hookCalls;

    MainFixture() {
        // The program's folder is the rig's temporary directory and its base name is "Keelhold",
        // so expected paths such as "<folder>\Keelhold.exe", "<folder>\Keelhold.htm" and the HLM
        // Run value "\"<folder>\Keelhold.exe\" /load" are built from these two fields.
        rig.engine.exe.folder = corePath(rig.dir.path());
        rig.engine.exe.baseName = "Keelhold";
        SupportHooks hooks;
        // The update check receives a file name; every test that expects one sees exactly
        // "Keelhold.exe", the base name plus ".exe".
        hooks.fnCheckForUpdate = [this](const std::string& f) { updateChecks.push_back(f); };
        hooks.updateClick = [this] { hookCalls.push_back("update"); };
        hooks.abt1Click = [this] { hookCalls.push_back("about"); };
        hooks.submiterrClick = [this] { hookCalls.push_back("submit"); };
        hooks.websiteClick = [this] { hookCalls.push_back("website"); };
        // The 10000 given here is the interval the log-on tests later read back from
        // checkTimer.interval.
        start(hooks, MainTimings{10000, 1000});
    }

    // Writes Settings/Enabled as text. The tests show only "True" turning the guard on at log-on;
    // "False" and any other word such as "Other" leave it off.
    void enabled(const char* value) { rig.settings.write("Settings", "Enabled", value); }
    // Creates the file with a two-byte body. Its only purpose is to exist, because the renewal
    // cases test file presence and not content.
    void touch(const std::string& name) { writeFile(rig.dir.path() / name, "MZ"); }
    bool present(const std::string& name) { return std::filesystem::exists(rig.dir.path() / name); }
};

// With the guard off (setting missing or "False"), the current view lists the live Run value
// "Tool". With it on, the view lists the record from the HLM safe store, which names "Safe" at
// HCU\RUN. In each case exactly one row shows, and it is checked.
TEST_F(MainFixture, InteractiveStartFillsTheCurrentViewOfEitherGuardState) {
    struct Case {
        const char* setting; // nullptr: missing
        const char* caption;
        const char* source;
    } cases[] = {{nullptr, "Enable Keelhold", "HCU\\RUN"},
                 {"False", "Enable Keelhold", "HCU\\RUN"},
                 {"True", "Disable Keelhold", "HLM\\SAFE"}};
    for (const auto& c : cases) {
        // Cleared first on each pass so the nullptr case really has no setting; otherwise the
        // previous case's write would carry over.
        rig.settings.remove("Settings", "Enabled");
        if (c.setting)
            enabled(c.setting);
        rig.put(alias::HcuRun, "Tool", "C:\\tool.exe");
        // The safe record's value name joins the entry name and its location with "}{" separators.
        // The listed row takes "Safe" and "HCU\RUN" from it, not from the key the record sits in.
        rig.put(alias::HlmSafe, "Safe}{HCU\\RUN}{HCU\\RUN", "C:\\safe.exe");
        updateChecks.clear();

        // An empty argument string is the interactive start: the view is shown and not hidden, the
        // check timer stays off, logonMode() is false, and exactly one update check runs.
        controller->Form_Load("");
        EXPECT_EQ(view.caption, "Keelhold v1.2.60");
        EXPECT_EQ(rig.guardCaption.text(), c.caption) << c.caption;
        EXPECT_EQ(rig.title.text(), "Current Startup Entries :");
        ASSERT_EQ(rig.list.count(), 1u) << c.caption;
        EXPECT_EQ(rig.list.row(0).location, "HCU\\RUN");
        EXPECT_EQ(rig.list.row(0).name, std::string(c.source) == "HLM\\SAFE" ? "Safe" : "Tool");
        EXPECT_TRUE(rig.list.row(0).checked);
        EXPECT_TRUE(view.shown);
        EXPECT_FALSE(view.hidden);
        EXPECT_FALSE(checkTimer.running());
        EXPECT_EQ(updateChecks, std::vector<std::string>{"Keelhold.exe"});
        EXPECT_FALSE(controller->logonMode());
    }
}

// Removing Guide/GuideDisplayed makes the next load count as a first run. That load opens the help
// page and writes "1", so a second load opens nothing more.
TEST_F(MainFixture, FirstInteractiveStartOpensTheHelpPageOnce) {
    rig.settings.remove("Guide", "GuideDisplayed");
    controller->Form_Load("");
    ASSERT_EQ(rig.ui.opened.size(), 1u);
    EXPECT_EQ(rig.ui.opened[0], corePath(rig.dir.path()) + "\\Keelhold.htm");
    EXPECT_EQ(rig.settings.read("Guide", "GuideDisplayed", ""), "1");
    controller->Form_Load("");
    EXPECT_EQ(rig.ui.opened.size(), 1u);
}

// A log-on start with the guard off ends the instance before any timer, update check, Appeared
// record or process launch. EXPECT_GE is used because ended keeps counting across both passes.
TEST_F(MainFixture, LogonStartWithTheGuardOffEndsAtOnce) {
    for (const char* setting : {"False", "Other"}) {
        enabled(setting);
        rig.put(alias::HcuRun, "Newcomer", "C:\\new.exe");
        controller->Form_Load("/load");
        EXPECT_GE(rig.ui.ended, 1);
        EXPECT_FALSE(checkTimer.running());
        EXPECT_TRUE(updateChecks.empty());
        EXPECT_TRUE(rig.values(alias::HlmAppeared).empty()) << "no check ran";
        EXPECT_TRUE(rig.processes.started.empty());
    }
}

// Machine-wide allowed entries launch even with the guard off. Entries in the user's own safe
// store raise a non-blocking alert offering to switch the guard on or to move the entries back.
TEST_F(MainFixture, LogonStartWithTheGuardOffStillLaunchesTheAllowedEntries) {
    enabled("False");
    rig.put(alias::HlmSafe, "Tray}{HLM\\RUN}{HLM\\RUN", "C:\\tray.exe");
    controller->Form_Load("/load");
    // The machine's allowed entries start for every user, whose guard is on or not.
    ASSERT_EQ(rig.processes.started.size(), 1u);
    EXPECT_EQ(rig.processes.started[0].commandLine, "C:\\tray.exe");
    EXPECT_EQ(rig.ui.ended, 1);
    EXPECT_TRUE(rig.alerts.calls.empty());

    // The user's own store holds entries though the guard is off: started, and the user is
    // asked, without a box that waits, whether to switch it on or move them back.
    rig.put(alias::HcuSafe, "Mine}{HCU\\RUN}{HCU\\RUN", "C:\\mine.exe");
    // Hide is the alert answer bound to the "Move Back" choice: the entry returns to HCU Run, the
    // user's safe store empties, and no modal message is shown.
    rig.alerts.answers = {test::AlertAnswer::Hide}; // "Move Back"
    controller->Form_Load("/load");
    ASSERT_EQ(rig.alerts.calls.size(), 1u);
    EXPECT_EQ(rig.alerts.calls[0].allowCaption, "Switch On");
    EXPECT_EQ(rig.values(alias::HcuRun),
              (std::map<std::string, std::string>{{"Mine", "C:\\mine.exe"}}));
    EXPECT_TRUE(rig.names(alias::HcuSafe).empty());
    EXPECT_TRUE(rig.ui.messages.empty());
    // While the offer is pending the instance stays alive; the next timer tick finds it gone and
    // ends, which moves ended from 1 to 2.
    checkTimer.fire(); // the offer has gone: the instance ends
    EXPECT_EQ(rig.ui.ended, 2);

    // Takes "Mine" back out of HCU Run so this pass starts from the same state as the previous
    // one: one record in the user's safe store and none live.
    rig.backend.deleteValue(*resolveAlias(alias::HcuRun, true), "Mine");
    rig.put(alias::HcuSafe, "Mine}{HCU\\RUN}{HCU\\RUN", "C:\\mine.exe");
    // Allow ("Switch On") writes Enabled=True, writes the own HLM Run value with /load and starts
    // the 10000 check timer. A tick after that does not end the instance, so ended stays at 2.
    rig.alerts.answers = {test::AlertAnswer::Allow}; // "Switch On": it guards from now on
    controller->Form_Load("/load");
    EXPECT_EQ(rig.settings.read("Settings", "Enabled", ""), "True");
    EXPECT_EQ(rig.values(alias::HlmRun)["Keelhold"],
              "\"" + corePath(rig.dir.path()) + "\\Keelhold.exe\" /load");
    EXPECT_EQ(checkTimer.interval, 10000u);
    checkTimer.fire();
    EXPECT_EQ(rig.ui.ended, 2);
}

// Where the service guards this user, the log-on instance starts the allowed entries, greets
// the service and shows what it tells; it takes nothing out itself, and says goodbye at the end.
TEST_F(MainFixture, LogonStartAsTheServicesAgentLaunchesAndLeavesTheGuardingToIt) {
    // Fake service link: records each op name and answers every request with epoch "7" and no
    // other fields.
    class Asked final : public GuardServiceLink {
      public:
        ServiceAnswer ask(const std::string& op, const ServiceFields&) override {
            ops.push_back(op);
            ServiceAnswer answer;
            answer.fields = {{"epoch", "7"}};
            return answer;
        }
        std::vector<std::string> ops;
    } link;
    ManualTimer agentTimer;
    ServiceAgent agent(rig.ctx, link, agentTimer);
    enabled("True");
    rig.put(alias::HcuRun, "Newcomer", "C:\\new.exe");
    rig.put(alias::HcuSafe, "Allowed}{HCU\\RUN}{HCU\\RUN", "C:\\allowed.exe");
    // Must come before Form_Load so that the log-on start hands guarding to the agent: the agent
    // timer runs instead of the check timer, and the newcomer stays in HCU Run.
    controller->serveAsAgent(agent);
    controller->Form_Load("/load");
    EXPECT_TRUE(view.hidden);
    ASSERT_EQ(rig.processes.started.size(), 1u);
    EXPECT_EQ(rig.processes.started[0].commandLine, "C:\\allowed.exe");
    EXPECT_EQ(rig.values(alias::HcuRun).count("Newcomer"), 1u) << "the service takes it out";
    EXPECT_FALSE(checkTimer.running());
    EXPECT_TRUE(agentTimer.running());
    // On start the agent sends "hello" and then "notices", in that order; closing the window adds
    // "bye" and stops the agent's timer.
    EXPECT_EQ(link.ops, (std::vector<std::string>{"hello", "notices"}));
    controller->Form_QueryUnload();
    EXPECT_EQ(link.ops.back(), "bye");
    EXPECT_FALSE(agentTimer.running());
    EXPECT_EQ(rig.values(alias::HcuRun).count("Newcomer"), 1u);
}

// Guarded log-on start: the newcomer moves from HCU Run into HCU Appeared under
// "Newcomer}{HCU\RUN}{HCU\RUN", the allowed record is launched by its stored command line, and the
// check timer runs.
TEST_F(MainFixture, LogonStartHidesChecksLaunchesAndStartsTheTimer) {
    enabled("True");
    rig.put(alias::HcuRun, "Newcomer", "C:\\new.exe");
    rig.put(alias::HlmSafe, "Allowed}{HCU\\RUN}{HCU\\RUN", "C:\\allowed.exe");

    controller->Form_Load("/LOAD"); // the load test ignores case
    EXPECT_TRUE(controller->logonMode());
    EXPECT_TRUE(view.hidden);
    EXPECT_FALSE(view.shown);
    EXPECT_TRUE(rig.values(alias::HcuRun).empty());
    EXPECT_EQ(rig.values(alias::HcuAppeared).count("Newcomer}{HCU\\RUN}{HCU\\RUN"), 1u);
    ASSERT_EQ(rig.processes.started.size(), 1u);
    EXPECT_EQ(rig.processes.started[0].commandLine, "C:\\allowed.exe");
    EXPECT_TRUE(checkTimer.running());
    EXPECT_EQ(checkTimer.interval, 10000u);
    EXPECT_EQ(updateChecks, std::vector<std::string>{"Keelhold.exe"});

    // Every tick is one more check.
    rig.put(alias::HlmRun, "Later", "C:\\later.exe");
    checkTimer.fire();
    EXPECT_TRUE(rig.values(alias::HlmRun).count("Later") == 0);
    EXPECT_EQ(rig.values(alias::HlmAppeared).count("Later}{HLM\\RUN}{HLM\\RUN"), 1u);
}

// "/Resume" also counts as log-on mode and runs the check, but it launches nothing.
TEST_F(MainFixture, ResumedLogonStartChecksButLaunchesNothing) {
    enabled("True");
    rig.put(alias::HcuRun, "Newcomer", "C:\\new.exe");
    rig.put(alias::HlmSafe, "Allowed}{HCU\\RUN}{HCU\\RUN", "C:\\allowed.exe");

    controller->Form_Load("/Resume");
    EXPECT_TRUE(controller->logonMode());
    EXPECT_TRUE(view.hidden);
    EXPECT_EQ(rig.values(alias::HcuAppeared).count("Newcomer}{HCU\\RUN}{HCU\\RUN"), 1u);
    EXPECT_TRUE(rig.processes.started.empty()) << "started at log-on already";
    EXPECT_TRUE(checkTimer.running());
}

// The close pause adds exactly 6000 to the fake clock's sleep total and pumps events at least six
// times. The final check then removes a value written during the pause. The table marks which
// argument strings pause.
TEST_F(MainFixture, CloseInLogonModePausesSixTimesThenChecksOnceMore) {
    struct Case {
        const char* args;
        bool pauses;
    } cases[] = {{"/load", true}, {"/LOAD", false}, {"/resume", true}, {"", false}};
    for (const auto& c : cases) {
        enabled("True");
        controller->Form_Load(c.args);
        // clock.slept accumulates across passes, so each pass measures from its own starting
        // value.
        const uint64_t before = rig.clock.slept;
        int pumps = 0;
        // On the third pump a new Run value appears mid-pause; only the check after the pause can
        // take it out.
        rig.pump = FunctionEventPump([&] {
            if (++pumps == 3)
                rig.put(alias::HcuRun, "Late", "C:\\late.exe");
        });
        controller->Form_QueryUnload();
        if (c.pauses) {
            EXPECT_EQ(rig.clock.slept - before, 6000u) << c.args;
            EXPECT_GE(pumps, 6);
            EXPECT_TRUE(rig.values(alias::HcuRun).empty()) << "the last check took it out";
        } else {
            EXPECT_EQ(rig.clock.slept, before) << c.args;
            EXPECT_EQ(pumps, 0);
        }
        // Drops the pump callback and removes any leftover HCU Run values so that the next case
        // starts with an empty Run key.
        rig.pump = FunctionEventPump();
        for (const auto& [name, data] : rig.values(alias::HcuRun))
            rig.reg.aDeleteValue(alias::HcuRun, name);
    }
}

TEST_F(MainFixture, AtTheSessionsEndTheLastWordIsTheGuardsAgainstAFighter) {
    enabled("True");
    controller->Form_Load("/load");
    rig.put(alias::HcuRun, "Fighter", "C:\\fighter.exe");
    rig.clock.now += 1000;
    // The first tick removes the fighter's value. The pump below then rewrites it each time it
    // finds the key empty, up to five times.
    controller->tmrCheckStartupTick();
    // From now on the fighter writes its value back the moment it is taken out, five times.
    int writesLeft = 5;
    rig.pump = FunctionEventPump([&] {
        if (writesLeft > 0 && rig.values(alias::HcuRun).empty()) {
            rig.put(alias::HcuRun, "Fighter", "C:\\fighter.exe");
            --writesLeft;
        }
    });
    // Closing must keep checking until all five rewrites are spent: writesLeft reaches 0 and HCU
    // Run ends empty, so the guard's removal is the last change.
    controller->Form_QueryUnload();
    EXPECT_EQ(writesLeft, 0);
    EXPECT_TRUE(rig.values(alias::HcuRun).empty()) << "its value is out when the session ends";
    rig.pump = FunctionEventPump();
}

// The own HLM Run value "Keelhold" is renewed only when an older Keelhold.exe exists and that
// value is alone in the key. For example, with base name Guard2 it becomes
// "\"<folder>\Guard2.exe\" /load" and the old file is deleted. When the older file is the running
// program itself, the file stays. A renewal turns the guard state on but leaves the Enabled
// setting at "False".
TEST_F(MainFixture, RenewSelfEntryCases) {
    const std::string folder = corePath(rig.dir.path());
    struct Case {
        const char* name;
        const char* baseName;
        bool olderFile;
        bool secondValue;
        bool fileKept;
        bool renewed;
    } cases[] = {
        {"older file, own value alone", "Guard2", true, false, false, true},
        {"older file, a second value", "Guard2", true, true, false, false},
        {"no older file", "Guard2", false, false, false, false},
        {"the older file is this program", "Keelhold", true, false, true, true},
    };
    for (const auto& c : cases) {
        // Each case starts with an empty HLM Run key and no Keelhold.exe, so no earlier case's
        // file or value can decide this one.
        rig.backend.deleteTree(*resolveAlias(alias::HlmRun, true));
        std::filesystem::remove(rig.dir.path() / "Keelhold.exe");
        enabled("False");
        // Reset so that a renewal shows up as the guard state flipping to true.
        rig.state.isGuardEnabled = false;
        rig.engine.exe.baseName = c.baseName;
        // The running program's file always exists; the older Keelhold.exe is added only when the
        // case calls for it.
        touch(std::string(c.baseName) + ".exe");
        if (c.olderFile)
            touch("Keelhold.exe");
        rig.put(alias::HlmRun, "Keelhold", "old data");
        if (c.secondValue)
            rig.put(alias::HlmRun, "Other", "C:\\other.exe");

        controller->Form_Load("");
        EXPECT_EQ(present("Keelhold.exe"), c.fileKept) << c.name;
        const std::string expected =
            c.renewed ? "\"" + folder + "\\" + c.baseName + ".exe\" /load" : "old data";
        EXPECT_EQ(rig.values(alias::HlmRun)["Keelhold"], expected) << c.name;
        EXPECT_EQ(rig.state.isGuardEnabled, c.renewed) << c.name;
        EXPECT_EQ(rig.guardCaption.text(), c.renewed ? "Disable Keelhold" : "Enable Keelhold")
            << c.name;
        EXPECT_EQ(rig.settings.read("Settings", "Enabled", ""), "False") << c.name;
    }
}

// Separators are flattened to "-" to compare the order of items. Each non-separator item's id must
// map back through commandForId to the same command.
TEST(MainMenus, TablesHoldTheItemsInOrder) {
    std::vector<std::string> main;
    for (const auto& item : mainMenuTable())
        main.push_back(item.separator() ? "-" : item.caption);
    EXPECT_EQ(main, (std::vector<std::string>{"Check For Update", "-", "About / Help",
                                              "About Keelhold", "-", "Reset Hidden Alerts", "-",
                                              "Submit Error / Suggestion", "-", "Website"}));
    std::vector<std::string> entry;
    for (const auto& item : entryMenuTable())
        entry.push_back(item.separator() ? "-" : item.caption);
    EXPECT_EQ(entry, (std::vector<std::string>{"Edit", "-", "Remove", "-", "Open File Location",
                                               "Open In Registry Editor", "Search Online", "-",
                                               "Properties"}));
    for (const auto* table : {&mainMenuTable(), &entryMenuTable()}) {
        for (const auto& item : *table) {
            if (!item.separator()) {
                EXPECT_EQ(commandForId(item.id), item.command) << item.caption;
            }
        }
    }
}

// Menu id 106 opens the About box, which offers four buttons. Help opens "<folder>\Keelhold.htm",
// Licence opens "<folder>\LICENSE.txt", and Data Folder opens LOCALAPPDATA plus "Keelhold". Close,
// or closing the box, opens nothing.
TEST_F(MainFixture, AboutBoxNamesTheVersionAndOpensWhatItNames) {
    rig.engine.exe.version = {1, 2, 60};
    // The trailing backslash here still yields a single separator in
    // "C:\Users\ann\AppData\Local\Keelhold".
    rig.env.vars["LOCALAPPDATA"] = "C:\\Users\\ann\\AppData\\Local\\";
    rig.env.vars["ProgramData"] = "C:\\ProgramData";
    const std::string folder = corePath(rig.dir.path());
    struct Case {
        std::optional<size_t> button; // nothing: closed
        const char* opened;           // nullptr: nothing opened
    } cases[] = {{0, "\\Keelhold.htm"},
                 {1, "\\LICENSE.txt"},
                 {2, "C:\\Users\\ann\\AppData\\Local\\Keelhold"},
                 {3, nullptr},
                 {std::nullopt, nullptr}};
    for (const auto& c : cases) {
        rig.ui.opened.clear();
        rig.ui.chooseAnswers = {c.button};
        view.menuAnswers = {106};
        controller->Label2Click();
        ASSERT_EQ(rig.ui.choices.size(), 1u);
        std::vector<std::string> buttons;
        for (const auto& b : rig.ui.choices[0])
            buttons.push_back(b.caption);
        EXPECT_EQ(buttons, (std::vector<std::string>{"Help", "Licence", "Data Folder", "Close"}));
        rig.ui.choices.clear();
        const std::string text = rig.ui.messages.back().text;
        EXPECT_NE(text.find("Keelhold 1.2.60 ("), std::string::npos) << text;
        EXPECT_NE(text.find("C:\\Users\\ann\\AppData\\Local\\Keelhold"), std::string::npos);
        EXPECT_NE(text.find("C:\\ProgramData\\Keelhold"), std::string::npos);
        if (!c.opened) {
            EXPECT_TRUE(rig.ui.opened.empty());
            continue;
        }
        ASSERT_EQ(rig.ui.opened.size(), 1u);
        // An expected path that starts with a backslash is relative to the program's folder; any
        // other is absolute.
        const std::string want = c.opened[0] == '\\' ? folder + c.opened : c.opened;
        EXPECT_EQ(rig.ui.opened[0], want);
    }

    // The portable copy: the licence lies a folder above the program.
    std::filesystem::create_directories(rig.dir.path() / "Keelhold 64-bit");
    writeFile(rig.dir.path() / "LICENSE.txt", "licence");
    rig.engine.exe.folder = corePath(rig.dir.path() / "Keelhold 64-bit");
    rig.ui.opened.clear();
    rig.ui.chooseAnswers = {1};
    view.menuAnswers = {106};
    controller->Label2Click();
    ASSERT_EQ(rig.ui.opened.size(), 1u);
    EXPECT_EQ(rig.ui.opened[0], folder + "\\LICENSE.txt");

    // A place Windows cannot open is told, naming it.
    rig.ui.shellOpenWorks = false;
    rig.ui.chooseAnswers = {2};
    view.menuAnswers = {106};
    controller->Label2Click();
    ASSERT_FALSE(rig.ui.messages.empty());
    EXPECT_EQ(rig.ui.messages.back().title, "About Keelhold");
    EXPECT_NE(rig.ui.messages.back().text.find("could not open C:\\Users\\ann"), std::string::npos);
}

// Ids 101, 102, 104 and 105 each call exactly one support hook. Id 103 clears every key under Hide
// and confirms with "Reset Hidden Alert". A dismissed menu (nullopt) calls nothing.
TEST_F(MainFixture, MainMenuRunsTheChosenCommand) {
    struct Case {
        int id;
        const char* hook;
    } cases[] = {{101, "update"}, {102, "about"}, {104, "submit"}, {105, "website"}};
    for (const auto& c : cases) {
        hookCalls.clear();
        view.menuAnswers = {c.id};
        controller->Label2Click();
        EXPECT_EQ(hookCalls, std::vector<std::string>{c.hook});
    }
    rig.settings.write("Hide", "C:\\x.exe", "1");
    view.menuAnswers = {103};
    controller->Label2Click();
    EXPECT_TRUE(rig.settings.keys("Hide")->empty());
    ASSERT_FALSE(rig.ui.messages.empty());
    EXPECT_EQ(rig.ui.messages.back().title, "Reset Hidden Alert");

    hookCalls.clear();
    view.menuAnswers = {std::nullopt}; // dismissed
    controller->Label2Click();
    EXPECT_TRUE(hookCalls.empty());
}

// Right-clicking with no row selected shows no menu. With a row selected, 201 (Edit) writes the
// input answer as the new data, and 202 (Remove), once confirmed, deletes the value and the row.
TEST_F(MainFixture, EntryMenuOnlyWithASelectedRow) {
    rig.put(alias::HcuRun, "Tool", "C:\\tool.exe");
    controller->Form_Load("");
    controller->lstEntryMouseUpRight();
    EXPECT_TRUE(view.menus.empty());

    rig.list.select(0);
    rig.ui.inputAnswers = {"C:\\edited.exe"};
    view.menuAnswers = {201};
    controller->lstEntryMouseUpRight();
    ASSERT_EQ(view.menus.size(), 1u);
    EXPECT_TRUE(std::any_of(view.menus[0].begin(), view.menus[0].end(),
                            [](const MenuItem& i) { return i.caption == "Edit"; }));
    EXPECT_EQ(rig.values(alias::HcuRun)["Tool"], "C:\\edited.exe");

    rig.ui.okAnswers = {true};
    view.menuAnswers = {202};
    controller->lstEntryMouseUpRight();
    EXPECT_TRUE(rig.values(alias::HcuRun).empty());
    EXPECT_EQ(rig.list.count(), 0u);
}

// Without machine rights only the HLM row's Edit and Remove carry the shield mark; rows in the
// user's own key carry none. The loop checks one menu per row, in list order.
TEST_F(MainFixture, EntryMenuShieldsOnlyWhatNeedsAnAdministrator) {
    rig.put(alias::HlmRun, "Machine", "C:\\machine.exe");
    rig.put(alias::HcuRun, "Tool", "C:\\tool.exe");
    rig.state.machineRights = false;
    controller->Form_Load("");
    std::map<std::string, std::vector<std::string>> shielded;
    for (size_t i = 0; i < rig.list.count(); ++i) {
        rig.list.select(i);
        controller->lstEntryMouseUpRight();
        ASSERT_EQ(view.menus.size(), i + 1);
        for (const auto& item : view.menus.back())
            if (item.shield)
                shielded[rig.list.row(i).name].push_back(item.caption);
    }
    EXPECT_EQ(shielded,
              (std::map<std::string, std::vector<std::string>>{{"Machine", {"Edit", "Remove"}}}));

    // With the rights, nothing carries it.
    rig.state.machineRights = true;
    view.menus.clear();
    rig.list.select(0);
    controller->lstEntryMouseUpRight();
    ASSERT_EQ(view.menus.size(), 1u);
    for (const auto& item : view.menus[0])
        EXPECT_FALSE(item.shield) << item.caption;
}

// Checking a row that is already checked changes nothing. Unchecking moves the value to HCU
// Disabled, where it lists unchecked. Checking an Appeared row restores it to HLM Run and relists
// the view, so the row is gone.
TEST_F(MainFixture, ViewButtonsAndCheckBoxChanges) {
    rig.put(alias::HcuRun, "Tool", "C:\\tool.exe");
    rig.put(alias::HlmAppeared, "New}{HLM\\RUN}{HLM\\RUN", "C:\\new.exe");
    controller->Form_Load("");

    controller->lstEntryItemCheck(0, true); // no change: nothing happens
    EXPECT_EQ(rig.values(alias::HcuRun).size(), 1u);
    controller->lstEntryItemCheck(0, false);
    EXPECT_TRUE(rig.values(alias::HcuRun).empty());
    EXPECT_EQ(rig.values(alias::HcuDisabled).count("Tool}{HCU\\RUN}{HCU\\RUN"), 1u);

    controller->btnDisabledClick();
    EXPECT_EQ(rig.title.text(), "Disabled Entries :");
    ASSERT_EQ(rig.list.count(), 1u);
    EXPECT_FALSE(rig.list.row(0).checked);

    controller->btnappearedClick();
    EXPECT_EQ(rig.title.text(), "Appeared in Startup :");
    ASSERT_EQ(rig.list.count(), 1u);
    controller->lstEntryItemCheck(0, true);
    EXPECT_EQ(rig.values(alias::HlmRun)["New"], "C:\\new.exe");
    EXPECT_EQ(rig.list.count(), 0u) << "the appeared view is listed again";

    controller->btnCurrentClick();
    EXPECT_EQ(rig.title.text(), "Current Startup Entries :");
    // An index past the end of the list must be ignored; the test passes only if this call does
    // not fail.
    controller->lstEntryItemCheck(99, false); // a stale row
}

} // namespace
} // namespace keelhold
