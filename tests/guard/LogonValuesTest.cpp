// The single values Windows reads at log-on (Windows\Load and \Run, Winlogon's Shell and
// Userinit, the log-on script, the policy shell and the rest of the table's log-on values): what
// stood there when the guard began is known, a change after that is held (the default back, or the
// value deleted) and told, allowing it writes it back and keeps it, and nothing else in their keys
// is touched.
#include <gtest/gtest.h>

#include <algorithm>

#include "guard/Actions.h"
#include "guard/road/CheckCycle.h"
#include "guard/Lister.h"
#include "guard/road/LogonValuesGuard.h"
#include "guard/sources/LogonValues.h"
#include "guard/LocationNames.h"
#include "guard/Locations.h"
#include "services/Text.h"
#include "tests/common/Fakes.h"

namespace keelhold {
namespace {

using test::Backend;
using test::GuardRig;

// The fixture runs once per backend. It turns the guard on and plants defaults for Shell and
// Userinit, neighbour values in both keys, and a non-default Load that the first cycle must accept
// as already known.
class LogonValuesTest : public ::testing::TestWithParam<Backend> {
  protected:
    LogonValuesTest() {
        rig.env.vars["SystemRoot"] = "C:\\Windows";
        rig.settings.write("Settings", "Enabled", "True");
        rig.put(alias::HlmShell, "Shell", "explorer.exe");
        rig.put(alias::HlmUserinit, "Userinit", "C:\\Windows\\system32\\userinit.exe,");
        rig.put(alias::HlmShell, "AutoRestartShell", "1");
        rig.put(alias::HcuLoad, "Device", "Printer,winspool,Ne00:");
        rig.put(alias::HcuLoad, "Load", "C:\\Old\\tray.exe");
    }
    // "<absent>" marks a missing value, so it can be told apart from a value stored as empty.
    std::string valueOf(std::string_view where, const std::string& name) {
        const auto values = rig.values(where);
        const auto it = values.find(name);
        return it == values.end() ? "<absent>" : it->second;
    }
    // Each call re-lists into the member rows, so a pointer returned earlier dangles after the
    // next call.
    const EntryRow* appeared(const std::string& name) {
        rows = listEntries(rig.engine, ListMode::Appeared);
        for (const EntryRow& row : rows)
            if (row.name == name)
                return &row;
        return nullptr;
    }

    // The rig is declared before the cycle because members are built in declaration order and the
    // cycle takes the rig's engine.
    GuardRig rig{GetParam()};
    CheckCycle cycle{rig.engine, rig.newcomerAlerts};
    EntryRows rows;
};

TEST_P(LogonValuesTest, WhatStoodThereIsKeptAndAChangeIsHeldWithTheDefaultBack) {
    cycle.run(); // the first check: what stands now was there before
    EXPECT_EQ(valueOf(alias::HcuLoad, "Load"), "C:\\Old\\tray.exe");
    EXPECT_TRUE(rig.alerts.calls.empty());

    // Changed after the first check, these four are newcomers. Shell and Userinit get extra
    // programs added, Load is replaced and Windows Run appears new.
    rig.put(alias::HlmShell, "Shell", "explorer.exe, C:\\Evil\\shell.exe");
    rig.put(alias::HlmUserinit, "Userinit", "C:\\Windows\\system32\\userinit.exe,C:\\Evil\\u.exe,");
    rig.put(alias::HcuWindowsRun, "Run", "C:\\Evil\\run.exe");
    rig.put(alias::HcuLoad, "Load", "C:\\Evil\\load.exe");
    cycle.run();

    // Values with a default get it back. Run and Load have none, so they are deleted, and Load
    // loses even the text it had before.
    EXPECT_EQ(valueOf(alias::HlmShell, "Shell"), "explorer.exe");
    EXPECT_EQ(valueOf(alias::HlmUserinit, "Userinit"), "C:\\Windows\\system32\\userinit.exe,");
    EXPECT_EQ(valueOf(alias::HcuWindowsRun, "Run"), "<absent>");
    EXPECT_EQ(valueOf(alias::HcuLoad, "Load"), "<absent>");
    // Their neighbours stay.
    EXPECT_EQ(valueOf(alias::HlmShell, "AutoRestartShell"), "1");
    EXPECT_EQ(valueOf(alias::HcuLoad, "Device"), "Printer,winspool,Ne00:");

    // One alert is raised per changed value.
    EXPECT_EQ(rig.alerts.calls.size(), 4u);
    const EntryRow* shell = appeared("Shell");
    ASSERT_NE(shell, nullptr);
    // The held entry keeps the changed text and its original location, and is recorded in the
    // Appeared store of the value's own scope.
    EXPECT_EQ(shell->rawData, "explorer.exe, C:\\Evil\\shell.exe");
    EXPECT_EQ(shell->location, alias::HlmShell);
    EXPECT_EQ(shell->held.where, alias::HlmAppeared);
    ASSERT_NE(appeared("Load"), nullptr);
    EXPECT_EQ(appeared("Load")->held.where, alias::HcuAppeared);

    // A second run finds nothing more.
    cycle.run();
    // Held values are already back to their defaults, so a third cycle raises nothing new.
    EXPECT_EQ(rig.alerts.calls.size(), 4u);
}

TEST_P(LogonValuesTest, AllowedItGoesBackAndStays) {
    cycle.run();
    rig.put(alias::HlmShell, "Shell", "C:\\Kiosk\\shell.exe");
    cycle.run();
    ASSERT_EQ(valueOf(alias::HlmShell, "Shell"), "explorer.exe");
    // The row is copied, because a later call to appeared() would invalidate a pointer into rows.
    const EntryRow shell = *appeared("Shell");

    // Allowing writes the held text back over the default and removes the record from Appeared.
    const ActionOutcome allowed = apply(rig.engine, shell, Action::Allow);
    EXPECT_TRUE(allowed.done()) << allowed.message << allowed.refusals.text();
    EXPECT_EQ(valueOf(alias::HlmShell, "Shell"), "C:\\Kiosk\\shell.exe");
    EXPECT_EQ(appeared("Shell"), nullptr);
    // Known from now on: the guard leaves it, and nothing of it is in the allowed entries.
    cycle.run();
    EXPECT_EQ(valueOf(alias::HlmShell, "Shell"), "C:\\Kiosk\\shell.exe");
    // The allowed value becomes known rather than an allowed entry. It shows up checked in the
    // Current view.
    EXPECT_TRUE(listEntries(rig.engine, ListMode::Allowed).empty());
    bool listed = false;
    for (const EntryRow& row : viewRows(rig.engine, EntryView::Current))
        listed = listed || (row.location == alias::HlmShell && row.checked);
    EXPECT_TRUE(listed);

    // Another change is a newcomer again; allowing the old one now finds a conflict.
    rig.put(alias::HlmShell, "Shell", "C:\\Other\\shell.exe");
    cycle.run();
    EXPECT_EQ(valueOf(alias::HlmShell, "Shell"), "explorer.exe");
    // A third text is planted after the second was held. Allowing the second would overwrite a
    // value that no longer stands as held, so it is refused and the third stays.
    rig.put(alias::HlmShell, "Shell", "C:\\Third\\shell.exe");
    EntryRow second;
    for (const EntryRow& row : listEntries(rig.engine, ListMode::Appeared))
        if (row.rawData == "C:\\Other\\shell.exe")
            second = row;
    ASSERT_FALSE(second.held.where.empty());
    EXPECT_EQ(apply(rig.engine, second, Action::Allow).result, ActionOutcome::Result::Refused);
    EXPECT_EQ(valueOf(alias::HlmShell, "Shell"), "C:\\Third\\shell.exe");
}

// Without machine rights a machine value cannot be held. It is left in place, told once across two
// cycles and not recorded in Appeared.
TEST_P(LogonValuesTest, WithoutTheRightsAMachineValueIsToldForAnAdministrator) {
    cycle.run();
    rig.state.machineRights = false;
    rig.put(alias::HlmShell, "Shell", "C:\\Evil\\shell.exe");
    cycle.run();
    cycle.run();
    EXPECT_EQ(valueOf(alias::HlmShell, "Shell"), "C:\\Evil\\shell.exe");
    ASSERT_EQ(rig.alerts.calls.size(), 1u) << "told once";
    EXPECT_EQ(appeared("Shell"), nullptr);
}

// With the guard off, Disable from the Current view removes the value and records it under
// Disabled, and Enable writes the original text back.
TEST_P(LogonValuesTest, DisabledFromTheViewAndEnabledAgain) {
    rig.state.isGuardEnabled = false;
    const EntryRows current = viewRows(rig.engine, EntryView::Current);
    const EntryRow* load = nullptr;
    for (const EntryRow& row : current)
        if (row.location == alias::HcuLoad)
            load = &row;
    ASSERT_NE(load, nullptr);
    EXPECT_EQ(readableLocation(load->location), "Current user \xE2\x80\x93 Windows Load");
    ASSERT_TRUE(apply(rig.engine, *load, Action::Disable).done());
    EXPECT_EQ(valueOf(alias::HcuLoad, "Load"), "<absent>");
    const EntryRows disabled = listEntries(rig.engine, ListMode::Disabled);
    ASSERT_EQ(disabled.size(), 1u);
    ASSERT_TRUE(apply(rig.engine, disabled[0], Action::Enable).done());
    EXPECT_EQ(valueOf(alias::HcuLoad, "Load"), "C:\\Old\\tray.exe");
    EXPECT_TRUE(listEntries(rig.engine, ListMode::Disabled).empty());
}

// Every further single value, each planted with a harmless program: held (the default back, or
// the value gone), recorded in Appeared under its own place and told; allowed, it is written
// back as it was, with its type, and stays. A list (BootExecute) is held as a whole.
TEST_P(LogonValuesTest, EveryFurtherPointIsHeldToldAndAllowedBack) {
    // Each point pairs a place with the type it is planted with, the command the entry shows, and
    // the value expected once the guard has held it.
    struct Point {
        Place place;
        uint32_t type;
        std::string planted; // a list's items separated by NULs
        std::string shown;   // as the entry's command shows it
        const char* after;   // what stands once it is held
    };
    using namespace std::string_literals;
    std::vector<Point> points = {
        {places::HcuLogonScript, kRegExpandSz, "%USERPROFILE%\\kh\\logon.cmd",
         "%USERPROFILE%\\kh\\logon.cmd", "<absent>"},
        {places::HcuPolShell, kRegSz, "C:\\kh\\shell.exe", "C:\\kh\\shell.exe", "<absent>"},
        {places::HlmPolShell, kRegSz, "C:\\kh\\shell.exe", "C:\\kh\\shell.exe", "<absent>"},
        {places::HlmTaskman, kRegSz, "C:\\kh\\taskman.exe", "C:\\kh\\taskman.exe", "<absent>"},
        {places::HlmAppSetup, kRegSz, "C:\\kh\\setup.cmd", "C:\\kh\\setup.cmd", "<absent>"},
        {places::HlmVmApplet, kRegSz, "C:\\kh\\applet.exe", "C:\\kh\\applet.exe",
         "SystemPropertiesPerformance.exe /pagefile"},
        {places::HcuStartupDir, kRegExpandSz, "C:\\kh\\startup", "C:\\kh\\startup",
         "%USERPROFILE%\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs\\Startup"},
        {places::HlmStartupDir, kRegExpandSz, "C:\\kh\\common", "C:\\kh\\common",
         "%ProgramData%\\Microsoft\\Windows\\Start Menu\\Programs\\Startup"},
        {places::HlmAppInit, kRegSz, "C:\\kh\\hook.dll", "C:\\kh\\hook.dll", ""},
        {places::HlmAppInit32, kRegSz, "C:\\kh\\hook32.dll", "C:\\kh\\hook32.dll", ""},
        {places::HlmBootExecute, kRegMultiSz, "autocheck autochk *\0C:\\kh\\boot.exe"s,
         "autocheck autochk *; C:\\kh\\boot.exe", "autocheck autochk *"},
    };
    // The 32-bit view's places exist only where the system keeps that view apart.
    std::erase_if(points, [&](const Point& p) { return !rig.reg.resolve(p.place.alias()); });
    // A NUL terminator is appended, plus a second one for REG_MULTI_SZ. For example "a\0b" becomes
    // "a\0b\0\0".
    const auto data = [](const Point& p) {
        Bytes bytes(p.planted.begin(), p.planted.end());
        bytes.push_back(0);
        if (p.type == kRegMultiSz)
            bytes.push_back(0);
        return bytes;
    };
    // A list as its items joined by "; ", a text as it is; "<absent>" when there is none.
    const auto standing = [&](const Point& p) -> std::string {
        // The list's names are read from index 1 to Count inclusive. Trailing NULs are stripped
        // and inner NULs become "; ", so "autocheck autochk *\0C:\\kh\\boot.exe\0\0" reads as
        // "autocheck autochk *; C:\\kh\\boot.exe".
        const RegValueList list = rig.reg.aGetValues(p.place.alias());
        for (int32_t i = 1; i <= list.Count; ++i) {
            const auto at = static_cast<size_t>(i);
            if (list.Names[at] != p.place.valueName())
                continue;
            std::string text(list.Stored[at].begin(), list.Stored[at].end());
            while (!text.empty() && text.back() == '\0')
                text.pop_back();
            for (size_t nul; (nul = text.find('\0')) != std::string::npos;)
                text.replace(nul, 1, "; ");
            return text;
        }
        return "<absent>";
    };
    // BootExecute is seeded with its default single item, ending in the double NUL a list
    // requires.
    rig.reg.aSetTypedValue(alias::HlmBootExecute, "BootExecute", kRegMultiSz,
                           Bytes{'a', 'u', 't', 'o', 'c', 'h', 'e', 'c', 'k', ' ', 'a',
                                 'u', 't', 'o', 'c', 'h', 'k', ' ', '*', 0,   0});
    rig.put(alias::HlmVmApplet, "VmApplet", "SystemPropertiesPerformance.exe /pagefile");
    rig.put(alias::HcuLogonScript, "TEMP", "C:\\Temp"); // a neighbour, never touched
    // Only defaults stand at the first check, and a default is never an entry, so no alert is
    // raised.
    cycle.run();
    EXPECT_TRUE(rig.alerts.calls.empty()) << "defaults are no entries";

    for (const Point& p : points)
        ASSERT_EQ(rig.reg.aSetTypedValue(p.place.alias(), std::string(p.place.valueName()), p.type,
                                         data(p)),
                  kErrorSuccess)
            << p.place.alias();
    cycle.run();
    // Every point raises exactly one alert, and the TEMP neighbour in the log-on script's key
    // stays untouched.
    EXPECT_EQ(rig.alerts.calls.size(), points.size());
    EXPECT_EQ(valueOf(alias::HcuLogonScript, "TEMP"), "C:\\Temp");
    rows = listEntries(rig.engine, ListMode::Appeared);
    for (const Point& p : points) {
        // Held values go back to their default: VmApplet's command, the startup folders'
        // unexpanded paths, or an empty AppInit value that is still present. Values with no
        // default are deleted, and BootExecute keeps only its default item.
        EXPECT_EQ(standing(p), p.after) << p.place.alias();
        const auto row = std::find_if(rows.begin(), rows.end(), [&](const EntryRow& r) {
            return r.location == p.place.alias();
        });
        ASSERT_NE(row, rows.end()) << p.place.alias() << " is not in Appeared";
        EXPECT_EQ(row->rawData, p.shown);
        // Allowing a point writes the planted data back, so its reading matches the shown command,
        // list items included.
        const ActionOutcome allowed = apply(rig.engine, *row, Action::Allow);
        EXPECT_TRUE(allowed.done()) << p.place.alias() << ": " << allowed.message;
        EXPECT_EQ(standing(p), p.shown) << p.place.alias();
    }
    cycle.run();
    EXPECT_EQ(rig.alerts.calls.size(), points.size()) << "allowed, each stays";
    for (const Point& p : points) {
        EXPECT_EQ(standing(p), p.shown) << p.place.alias();
        // The type survives the hold and the allow, for example REG_EXPAND_SZ and REG_MULTI_SZ,
        // not only the text.
        const RegValueList list = rig.reg.aGetValues(p.place.alias());
        for (int32_t i = 1; i <= list.Count; ++i) {
            if (list.Names[static_cast<size_t>(i)] == p.place.valueName()) {
                EXPECT_EQ(static_cast<uint32_t>(list.Types[static_cast<size_t>(i)]), p.type)
                    << p.place.alias();
            }
        }
    }
}

// Places with one value in each subkey: every subkey that holds it is an entry of its own,
// named by the subkey. What stood there is known; a new one is held by deleting only that value
// (the subkey keeps the rest), told, allowed back into its subkey, and left alone after that.
TEST_P(LogonValuesTest, EachSubkeysValueIsAnEntryOfItsOwn) {
    // A point names the place, the subkey that holds the watched value, and the command planted in
    // it.
    struct Point {
        Place place;
        std::string subkey;
        std::string command;
    };
    std::vector<Point> points = {
        {places::HlmIfeo, "sethc.exe", "C:\\kh\\debugger.exe"},
        {places::HlmIfeo32, "notepad.exe", "C:\\kh\\debugger32.exe"},
        {places::HlmSilentExit, "notepad.exe", "C:\\kh\\monitor.exe"},
        {places::HlmActiveSetup, "{KH-0001}", "C:\\kh\\stub.exe /user"},
        {places::HlmActiveSetup32, "{KH-0002}", "C:\\kh\\stub32.exe"},
        {places::HlmNotify, "khnotify", "C:\\kh\\notify.dll"},
    };
    // The 32-bit view's places exist only where the system keeps that view apart.
    std::erase_if(points, [&](const Point& p) { return !rig.reg.resolve(p.place.alias()); });
    // The subkey key is the place's resolved key with the subkey appended to its path.
    const auto keyOf = [&](Place place, const std::string& subkey) {
        KeyRef key = *rig.reg.resolve(place.alias());
        key.path += "\\" + subkey;
        return key;
    };
    // The text is cut at its first NUL, so the string terminator is not part of the comparison.
    const auto standing = [&](const Point& p, const std::string& name) -> std::string {
        const ReadResult read = rig.reg.readValue(keyOf(p.place, p.subkey), name);
        if (!read.value)
            return "<absent>";
        std::string text(read.value->data.begin(), read.value->data.end());
        return text.substr(0, text.find('\0'));
    };
    // ASSERT inside a void lambda only ends the lambda, not the test, and the failure message
    // carries the key path.
    const auto plant = [&](Place place, const std::string& subkey, const std::string& name,
                           const std::string& data) {
        ASSERT_EQ(rig.reg.setValue(keyOf(place, subkey), name, kRegSz, stringData(data)), 0)
            << place.alias() << "\\" << subkey;
    };
    // Before the guard: a debugger an administrator set, and an image with other options only.
    plant(places::HlmIfeo, "taskmgr.exe", "Debugger", "C:\\Tools\\procexp.exe");
    plant(places::HlmIfeo, "app.exe", "GlobalFlag", "0");
    cycle.run();
    EXPECT_TRUE(rig.alerts.calls.empty());

    // A neighbour value is planted before the watched one in each new subkey, to show that the
    // hold removes only the watched value.
    for (const Point& p : points) {
        plant(p.place, p.subkey, "Version", "1,0");
        plant(p.place, p.subkey, std::string(p.place.valueName()), p.command);
    }
    cycle.run();
    EXPECT_EQ(rig.alerts.calls.size(), points.size());
    rows = listEntries(rig.engine, ListMode::Appeared);
    for (const Point& p : points) {
        EXPECT_EQ(standing(p, std::string(p.place.valueName())), "<absent>") << p.place.alias();
        EXPECT_EQ(standing(p, "Version"), "1,0") << "the rest of the subkey stays";
        const auto row = std::find_if(rows.begin(), rows.end(), [&](const EntryRow& r) {
            // The in-memory registry tells subkey names folded; Windows keeps their spelling.
            return r.location == p.place.alias() && equalsIgnoringCase(r.name, p.subkey);
        });
        // On a miss, the message lists every Appeared row and every record name in the machine
        // Appeared store.
        ASSERT_NE(row, rows.end()) << p.place.alias() << " is not in Appeared" << [&] {
            std::string t;
            for (auto& r : rows)
                t += "\n" + std::string(r.location.alias()) + " / " + r.name + " / " + r.valueName;
            for (auto& n : rig.names(alias::HlmAppeared))
                t += "\nrec " + n;
            return t;
        }();
        EXPECT_EQ(row->rawData, p.command);
        const ActionOutcome allowed = apply(rig.engine, *row, Action::Allow);
        EXPECT_TRUE(allowed.done()) << p.place.alias() << ": " << allowed.message;
        EXPECT_EQ(standing(p, std::string(p.place.valueName())), p.command) << p.place.alias();
    }
    // The debugger set before the guard is still there untouched after all the holds and allows.
    EXPECT_EQ(rig.reg.readValue(keyOf(places::HlmIfeo, "taskmgr.exe"), "Debugger").value->data,
              stringData("C:\\Tools\\procexp.exe"))
        << "known before the guard";
    cycle.run();
    EXPECT_EQ(rig.alerts.calls.size(), points.size()) << "allowed, each stays";

    // Edit would write where the entry does not stand: refused, nothing written.
    const EntryRows current = viewRows(rig.engine, EntryView::Current);
    const auto sethc = std::find_if(current.begin(), current.end(), [](const EntryRow& r) {
        return r.location == alias::HlmIfeo && r.name == "sethc.exe";
    });
    ASSERT_NE(sethc, current.end());
    EXPECT_EQ(apply(rig.engine, *sethc, Action::Edit, "C:\\other.exe").result,
              ActionOutcome::Result::NotForThisKind);
    EXPECT_TRUE(rig.values(alias::HlmIfeo).empty()) << "nothing in the key itself";
}

// Every backend the fakes offer runs the suite, and each instance is named after its backend.
INSTANTIATE_TEST_SUITE_P(Backends, LogonValuesTest, ::testing::ValuesIn(test::everyBackend()),
                         [](const auto& info) { return test::backendName(info.param); });

// Defaults are matched ignoring letter case and trailing spaces, and a SystemRoot-based path is
// accepted. Lists are compared item by item, and environment, trailing-backslash and expanded
// startup-folder spellings all count. Any extra program or a path from another system root is not
// a default.
TEST(LogonValues, DefaultsInTheSpellingsWindowsTakes) {
    GuardRig rig;
    // SystemRoot is not C:\\Windows here, so a Userinit under C:\\Windows no longer matches the
    // default.
    rig.env.vars["SystemRoot"] = "D:\\WINNT";
    rig.env.vars["USERPROFILE"] = "C:\\Users\\kh";
    rig.env.vars["ProgramData"] = "D:\\ProgramData";
    struct Case {
        Place place;
        const char* data;
        bool isDefault;
    };
    const Case cases[] = {
        {places::HlmShell, "explorer.exe", true},
        {places::HlmShell, "Explorer.EXE ", true},
        {places::HlmShell, "D:\\WINNT\\explorer.exe", true},
        {places::HlmShell, "explorer.exe,evil.exe", false},
        {places::HlmShell, "cmd.exe", false},
        {places::HlmUserinit, "D:\\WINNT\\system32\\userinit.exe,", true},
        {places::HlmUserinit, "d:\\winnt\\System32\\userinit.exe", true},
        {places::HlmUserinit, "userinit.exe,", true},
        {places::HlmUserinit, "C:\\Windows\\system32\\userinit.exe,", false},
        {places::HlmUserinit, "D:\\WINNT\\system32\\userinit.exe,evil.exe", false},
        {places::HcuShell, "", true},
        {places::HcuShell, "explorer.exe", false}, // the user's own shell replaces the machine's
        {places::HcuLoad, "  ", true},
        {places::HcuLoad, "x.exe", false},
        {places::HlmVmApplet, "systempropertiesperformance.exe  /pagefile", true},
        {places::HlmVmApplet, "rundll32 shell32,Control_RunDLL \"sysdm.cpl\"", true},
        {places::HlmVmApplet, "SystemPropertiesPerformance.exe /pagefile & evil.exe", false},
        {places::HlmAppSetup, "UsrLogon.Cmd", true},
        {places::HlmAppSetup, "evil.cmd", false},
        {places::HlmTaskman, "taskmgr.exe", false}, // absent by default: anything is an entry
        {places::HlmBootExecute, "autocheck autochk *", true},
        {places::HlmBootExecute, "autocheck autochk /q /v *; AUTOCHECK autochk *", true},
        {places::HlmBootExecute, "autocheck autochk *; evil", false},
        {places::HlmBootExecute, "autocheck evil *", false},
        {places::HlmBootExecute, "autocheck autochk C:", false},
        {places::HcuPolShell, "explorer.exe", false},
        {places::HcuLogonScript, "logon.cmd", false},
        {places::HlmAppInit, " ", true},
        {places::HlmAppInit, "C:\\kh\\hook.dll", false},
        {places::HcuStartupDir,
         "%USERPROFILE%\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs\\StartUp",
         true},
        {places::HcuStartupDir, "%APPDATA%\\Microsoft\\Windows\\Start Menu\\Programs\\Startup\\",
         true},
        {places::HcuStartupDir,
         "C:\\Users\\kh\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs\\Startup",
         true}, // expanded for this profile
        {places::HcuStartupDir, "C:\\Users\\kh\\Downloads", false},
        {places::HlmStartupDir, "%ProgramData%\\Microsoft\\Windows\\Start Menu\\Programs\\Startup",
         true},
        {places::HlmStartupDir,
         "D:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs\\Startup", true},
        {places::HlmStartupDir, "\\\\server\\share\\Startup", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(isLogonValueDefault(rig.engine, c.place, c.data), c.isDefault)
            << c.place.alias() << ": " << c.data;
    // The default Userinit text is built from SystemRoot with the system32 path and a trailing
    // comma.
    EXPECT_EQ(logonValueDefault(rig.engine, places::HlmUserinit),
              "D:\\WINNT\\system32\\userinit.exe,");
}

} // namespace
} // namespace keelhold
