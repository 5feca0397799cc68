// Keelhold's own uninstall: every guarded entry back in its Run key with its type, every
// record in the export, and a stop that loses nothing when a key refuses changes.
#include <gtest/gtest.h>

#include "registry/Ledger.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "guard/Locations.h"
#include "guard/uninstall/Uninstall.h"
#include "registry/RegFile.h"
#include "registry/RegistrySettings.h"
#include "guard/sources/RunOnceEx.h"
#include "guard/StartupIntake.h"
#include "services/Unicode.h"
#include "tests/common/Fakes.h"

namespace keelhold {
namespace {

using test::Backend;
using test::GuardRig;

Bytes bytesOf(std::string_view text) {
    return Bytes(text.begin(), text.end());
}

bool contains(const std::vector<std::string>& lines, std::string_view part) {
    for (const auto& line : lines)
        if (line.find(part) != std::string::npos)
            return true;
    return false;
}

const std::string kOwn = "\"C:\\Old\\Keelhold.exe\" /load";

// This copy, as the setup for the current user alone left it: its folder in the user's
// uninstall entry, none for all users.
void setUpForOneUser(GuardRig& rig) {
    rig.engine.exe.folder = "C:\\Users\\me\\AppData\\Local\\Programs\\Keelhold";
    rig.engine.exe.baseName = "Keelhold";
    rig.foreign.setValue({kHkeyCurrentUser,
                          "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Keelhold",
                          RegView::Native},
                         "InstallLocation", kRegSz, stringData(rig.engine.exe.folder));
}

class UninstallTest : public ::testing::TestWithParam<Backend> {
  protected:
    UninstallTest() {
        // The guard is on: three entries in SAFE, one of them with expandable data.
        raw(alias::HlmSafe, "Agent}{HCU\\RUN}{HCU\\RUN", kRegSz, "C:\\agent.exe --tray");
        raw(alias::HlmSafe, "Path}{HCU\\RUN}{HCU\\RUN", kRegExpandSz, "%ProgramFiles%\\p.exe");
        raw(alias::HlmSafe, "Setup}{HLM\\RUNONCE}{HLM\\RUNONCE", kRegSz, "C:\\setup.exe /finish");
        raw(alias::HlmDisabled, "Off}{HCU\\RUN}{HCU\\RUN", kRegSz, "C:\\off.exe");
        raw(alias::HlmAppeared, "New}{HLM\\RUN}{HLM\\RUN", kRegExpandSz, "%TEMP%\\new.exe");
        rig.put(alias::HlmRun, "Keelhold", kOwn);
        rig.settings.write("Settings", "Enabled", "True");
        rig.settings.write("Guide", "GuideDisplayed", "1");
        rig.settings.write("Hide", "C:\\noisy.exe", "1");
        rig.settings.write("UpdateCheck", "Keelhold", "5");
        rig.settings.write("Window", "Width", "900"); // the window's size, left by the user
    }

    void raw(std::string_view where, const std::string& name, uint32_t type,
             std::string_view data) {
        ASSERT_EQ(rig.reg.aSetTypedValue(where, name, type, bytesOf(data)), 0);
    }
    std::vector<RawValue> rawValues(std::string_view where) {
        return rig.backend.listValues(*rig.reg.resolve(where)).values;
    }
    bool keyExists(const KeyRef& key) {
        return rig.backend.listValues(key).code != kErrorFileNotFound;
    }
    UninstallReport run() {
        place.documentsFolder = rig.dir.path().string();
        return uninstallKeelhold(rig.ctx, place);
    }
    std::string exportText(const UninstallReport& report) {
        std::ifstream in(report.exportFile, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    // The file's text in UTF-8 (it is UTF-16LE after a byte-order mark; all of it is in the
    // Basic Multilingual Plane here).
    static std::string utf8Of(const std::string& file) {
        std::string out;
        for (size_t i = 2; i + 1 < file.size(); i += 2)
            appendUtf8(out,
                       static_cast<uint8_t>(file[i]) | (static_cast<uint8_t>(file[i + 1]) << 8));
        return out;
    }

    GuardRig rig{GetParam()};
    std::unique_ptr<DurableFileSystem> files = makeDurableFileSystem();
    std::vector<KeptRecord> kept;
    UninstallPlace place{*files,
                         {},
                         "2024-05-01 10.30.00",
                         0,
                         [this](const std::vector<KeptRecord>& records, std::vector<std::string>&) {
                             kept = records;
                             return std::string("{}");
                         }};
};

TEST_P(UninstallTest, GivesEveryEntryBackSavesTheRecordsAndRemovesItsKeys) {
    // The ledger and its witness go too: a later install must not take the witness left alone
    // for a ledger another program deleted.
    ASSERT_EQ(startLedger(rig.ledger), 0);
    // The known tasks and services are notes of the guard: they go, and are not saved.
    rig.put(alias::HcuKnown, "Tasks recorded", "1");
    rig.put(alias::HlmKnown, "\\T}{HLM\\TASKS}{HLM\\TASKS", "C:\\t.exe");
    const auto disabled = rawValues(alias::HlmDisabled);
    const auto appeared = rawValues(alias::HlmAppeared);

    const UninstallReport report = run();
    ASSERT_TRUE(report.completed) << ::testing::PrintToString(report.lines);
    EXPECT_EQ(report.putBack, 3);
    EXPECT_EQ(report.saved, 2);

    // Back under the plain names, with data and type as SAFE held them.
    const auto run = rawValues(alias::HcuRun);
    ASSERT_EQ(run.size(), 2u);
    EXPECT_EQ(run[0].name, "Agent");
    EXPECT_EQ(run[0].type, kRegSz);
    EXPECT_EQ(run[0].data, stringData("C:\\agent.exe --tray"));
    EXPECT_EQ(run[1].name, "Path");
    EXPECT_EQ(run[1].type, kRegExpandSz);
    EXPECT_EQ(run[1].data, stringData("%ProgramFiles%\\p.exe"));
    EXPECT_EQ(rig.values(alias::HlmRunOnce),
              (std::map<std::string, std::string>{{"Setup", "C:\\setup.exe /finish"}}));

    // The export: in the folder given, under a name that says what it is, in the form the
    // registry editor imports, putting each record back where it came from: the disabled one
    // as it is, the appeared one (never allowed) as comments to take out by hand.
    EXPECT_EQ(report.exportFile, rig.dir.path().string() + files->separator() +
                                     "Keelhold entries 2024-05-01 10.30.00.reg");
    EXPECT_TRUE(contains(report.lines, report.exportFile));
    const std::string text = exportText(report);
    ASSERT_EQ(text.substr(0, 2), "\xFF\xFE");
    EXPECT_EQ(utf8Of(text),
              "Windows Registry Editor Version 5.00\r\n\r\n"
              "; Disabled: \"Off\" (Current user \xE2\x80\x93 Run)\r\n"
              "[HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Run]\r\n"
              "\"Off\"=\"C:\\\\off.exe\"\r\n\r\n"
              "; Appeared: \"New\" (All users \xE2\x80\x93 Run)\r\n"
              "; It appeared and the guard blocked it; nobody allowed it. To put it back, remove "
              "the \"; \" before its lines below.\r\n"
              "; [HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\Run]\r\n"
              "; \"New\"=hex(2):25,00,54,00,45,00,4d,00,50,00,25,00,5c,00,6e,00,65,00,77,00,2e,"
              "\\\r\n;   00,65,00,78,00,65,00,00,00\r\n\r\n");
    EXPECT_TRUE(report.keptFile.empty()) << "the editor holds both exactly";
    (void)disabled;
    (void)appeared;

    // Nothing of Keelhold is left: own Run value, store keys, settings and their parents.
    EXPECT_TRUE(rig.names(alias::HlmRun).empty());
    for (std::string_view store :
         {alias::HlmSafe, alias::HlmDisabled, alias::HlmAppeared, alias::HlmKnown, alias::HcuKnown})
        EXPECT_FALSE(keyExists(*rig.reg.resolve(store))) << store;
    EXPECT_FALSE(keyExists(KeyRef{kHkeyLocalMachine, "SOFTWARE\\Keelhold"}));
    for (auto section : settingsSections())
        EXPECT_FALSE(keyExists(settingsKey(section))) << section;
    EXPECT_FALSE(keyExists(KeyRef{kHkeyCurrentUser, "Software\\Keelhold"}));
    EXPECT_FALSE(rig.state.isGuardEnabled);
    EXPECT_TRUE(rig.ui.messages.empty()) << "no dialog";
}

// A disabled log-on value goes into the export where Windows reads it: a value in a subkey
// (an image's Debugger) into that subkey under the place's own value name.
TEST_P(UninstallTest, DisabledLogonValuesAreSavedWhereWindowsReadsThem) {
    raw(alias::HlmDisabled, "sethc.exe}{HLM\\IFEO}{HLM\\IFEO", kRegSz, "C:\\kh\\dbg.exe");
    raw(alias::HcuDisabled, "UserInitMprLogonScript}{HCU\\LOGONSCRIPT}{HCU\\LOGONSCRIPT", kRegSz,
        "C:\\kh\\logon.cmd");
    const UninstallReport report = run();
    ASSERT_TRUE(report.completed) << ::testing::PrintToString(report.lines);
    const std::string text = utf8Of(exportText(report));
    EXPECT_NE(text.find("[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\"
                        "Image File Execution Options\\sethc.exe]\r\n"
                        "\"Debugger\"=\"C:\\\\kh\\\\dbg.exe\"\r\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("[HKEY_CURRENT_USER\\Environment]\r\n"
                        "\"UserInitMprLogonScript\"=\"C:\\\\kh\\\\logon.cmd\"\r\n"),
              std::string::npos)
        << text;
}

TEST_P(UninstallTest, StartupItemsGoBackIntoTheirFolders) {
    const std::filesystem::path user = rig.startupFolder(kCsidlStartup);
    test::LinkParts parts;
    parts.localBasePath = "C:\\Windows\\notepad.exe";
    test::writeFile(user / "Notes.lnk", test::buildShellLink(parts));
    aGetStartupFolder(rig.engine, kCsidlStartup);
    // Allowed under the guard: its record in the user's store.
    const std::string command = rig.values(alias::HcuRun).at("notepad");
    rig.engine.reg.aDeleteValue(alias::HcuRun, "notepad");
    rig.put(alias::HcuSafe, "notepad}{HCU\\RUN}{HCU\\RUN", command);

    const UninstallReport report = run();
    ASSERT_TRUE(report.completed) << ::testing::PrintToString(report.lines);
    EXPECT_TRUE(contains(report.lines, "Put 1 Startup item back into its Startup folder."));
    EXPECT_TRUE(std::filesystem::exists(user / "Notes.lnk"));
    EXPECT_EQ(rig.values(alias::HcuRun).count("notepad"), 0u);
    EXPECT_FALSE(keyExists(KeyRef{kHkeyCurrentUser, "Software\\Keelhold"}));
}

TEST_P(UninstallTest, ACopySetUpForOneUserLeavesTheStartOfTheCopyForAllUsers) {
    setUpForOneUser(rig);
    rig.put(alias::HcuRun, "Keelhold", ownRunValueData(rig.engine.exe));
    const UninstallReport report = run();
    ASSERT_TRUE(report.completed) << ::testing::PrintToString(report.lines);
    EXPECT_FALSE(rig.values(alias::HcuRun).count("Keelhold"));
    EXPECT_EQ(rig.values(alias::HlmRun).at("Keelhold"), kOwn) << "another copy's start";
}

TEST_P(UninstallTest, AValueOfTheSameNameInTheRunKeyIsKeptAndTheGuardedOneSaved) {
    rig.put(alias::HcuRun, "Agent", "C:\\other-agent.exe");
    raw(alias::HcuRun, "Path", kRegExpandSz, "%ProgramFiles%\\p.exe"); // the same: no conflict
    raw(alias::HlmSafe, "Odd}{HCU\\RUN}{NOWHERE", kRegSz, "C:\\odd.exe");

    const UninstallReport report = run();
    ASSERT_TRUE(report.completed) << ::testing::PrintToString(report.lines);
    EXPECT_EQ(
        rig.values(alias::HcuRun),
        (std::map<std::string, std::string>{{"Agent", "C:\\other-agent.exe"},
                                            {"Path", std::string("%ProgramFiles%\\p.exe\0", 21)}}));
    // The guarded "Agent" would replace the one there now: a comment, never imported as a
    // whole. The record without a Run key cannot go into the file at all.
    const std::string text = utf8Of(exportText(report));
    EXPECT_NE(text.find("; Allowed: \"Agent\" (Current user \xE2\x80\x93 Run)\r\n"
                        "; Importing it would replace what is there: another \"Agent\" is there "
                        "now."),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("\r\n; \"Agent\"=\"C:\\\\agent.exe --tray\"\r\n"), std::string::npos);
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].row.held.name, "Odd}{HCU\\RUN}{NOWHERE");
    EXPECT_EQ(report.kept, 1);
    EXPECT_EQ(report.keptFile, rig.dir.path().string() + files->separator() +
                                   "Keelhold entries 2024-05-01 10.30.00.json");
    EXPECT_TRUE(std::filesystem::exists(report.keptFile));
    EXPECT_EQ(report.saved, 3) << "Agent and the two records";
    EXPECT_TRUE(contains(report.lines, "already holds another \"Agent\""));
    EXPECT_TRUE(contains(report.lines, "no Run key to go to"));
}

TEST_P(UninstallTest, WhatTheEditorCannotReadBackExactlyGoesToTheDocument) {
    // A name with a line break, data with one, a RunOnceEx section, a task's record.
    raw(alias::HlmDisabled, "Two\r\nLines}{HCU\\RUN}{HCU\\RUN", kRegSz, "C:\\two.exe");
    raw(alias::HlmDisabled, "Multi}{HCU\\RUN}{HCU\\RUN", kRegSz,
        std::string_view("C:\\m.exe\r\n/x\0", 13));
    rig.put(alias::HlmRunOnceEx, "0001", "");
    const RawValue section[] = {{"", kRegSz, stringData("Finish setup")},
                                {"1", kRegSz, stringData("C:\\fin.dll|Go|now")}};
    ASSERT_EQ(rig.reg.aSetTypedValue(alias::HlmDisabled, "0001}{HLM\\RUNONCEEX}{HLM\\RUNONCEEX",
                                     kRegBinary, packSubkey({section[0], section[1]})),
              0);
    rig.reg.aDeleteValue(alias::HlmRunOnceEx, "0001");

    const UninstallReport report = run();
    ASSERT_TRUE(report.completed) << ::testing::PrintToString(report.lines);
    const std::string text = utf8Of(exportText(report));
    EXPECT_EQ(text.find("Two"), std::string::npos) << "never written raw";
    EXPECT_NE(text.find("\"Multi\"=hex(1):43,00,3a,00,5c,00,6d,00,2e,00,65,00,78,00,65,00,0d,00,"
                        "0a,00,2f,\\\r\n  00,78,00,00,00\r\n"),
              std::string::npos)
        << text;
    EXPECT_NE(
        text.find("[HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\"
                  "RunOnceEx\\0001]\r\n@=\"Finish setup\"\r\n\"1\"=\"C:\\\\fin.dll|Go|now\"\r\n"),
        std::string::npos)
        << text;
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].row.valueName, "Two\r\nLines");
    EXPECT_EQ(kept[0].store, StoreKind::Disabled);
    EXPECT_TRUE(contains(report.lines, "Not in the .reg file (its name holds a control character"));
    EXPECT_TRUE(contains(report.lines, "keelholdc import"));
    EXPECT_TRUE(rawValues(alias::HlmDisabled).empty()) << "saved first, then deleted";
}

TEST_P(UninstallTest, WithoutAPlaceForTheDocumentNothingIsChanged) {
    raw(alias::HlmDisabled, "Two\r\nLines}{HCU\\RUN}{HCU\\RUN", kRegSz, "C:\\two.exe");
    place.keptRecordsDocument = nullptr;
    const UninstallReport report = run();
    EXPECT_FALSE(report.completed);
    EXPECT_TRUE(contains(report.lines, "nothing was changed"));
    EXPECT_EQ(rawValues(alias::HlmSafe).size(), 3u);
    EXPECT_EQ(rawValues(alias::HlmDisabled).size(), 2u);
}

TEST_P(UninstallTest, NothingToSaveWritesNoFile) {
    rig.reg.aDeleteValue(alias::HlmDisabled, "Off}{HCU\\RUN}{HCU\\RUN");
    rig.reg.aDeleteValue(alias::HlmAppeared, "New}{HLM\\RUN}{HLM\\RUN");
    place.otherProfiles = 2;
    const UninstallReport report = run();
    ASSERT_TRUE(report.completed);
    EXPECT_TRUE(report.exportFile.empty());
    EXPECT_FALSE(std::filesystem::exists(rig.dir.path() / exportFileName(place.stamp)));
    EXPECT_TRUE(contains(report.lines, "no disabled or appeared entries"));
    EXPECT_TRUE(contains(report.lines, "2 other user profiles on this computer keep their own"));
}

INSTANTIATE_TEST_SUITE_P(Backends, UninstallTest,
#ifdef _WIN32
                         ::testing::Values(Backend::Memory, Backend::Substitute, Backend::Registry),
#else
                         ::testing::Values(Backend::Memory, Backend::Substitute),
#endif
                         [](const auto& info) { return test::backendName(info.param); });

// Everything as it was: stores, Run keys, own Run value and settings.
struct Everything {
    std::map<std::string, std::vector<RawValue>> values;
    std::string enabled;
    bool operator==(const Everything& o) const {
        if (enabled != o.enabled || values.size() != o.values.size())
            return false;
        for (const auto& [where, list] : values) {
            const auto& other = o.values.at(where);
            if (list.size() != other.size())
                return false;
            for (size_t i = 0; i < list.size(); ++i)
                if (list[i].name != other[i].name || list[i].type != other[i].type ||
                    list[i].data != other[i].data)
                    return false;
        }
        return true;
    }
};

class UninstallStops : public UninstallTest {
  protected:
    Everything everything() {
        Everything e;
        for (std::string_view where : {alias::HlmSafe, alias::HlmDisabled, alias::HlmAppeared,
                                       alias::HcuRun, alias::HlmRun, alias::HlmRunOnce}) {
            auto list = rawValues(where);
            std::sort(list.begin(), list.end(),
                      [](const RawValue& a, const RawValue& b) { return a.name < b.name; });
            e.values[std::string(where)] = std::move(list);
        }
        e.enabled = rig.settings.read("Settings", "Enabled", "");
        return e;
    }
};

TEST_P(UninstallStops, ARefusedRunKeyStopsBeforeAnyChange) {
    rig.put(alias::HlmRunOnce, "Other", "C:\\other.exe");
    const Everything before = everything();
    rig.memory->failWrites(*rig.reg.resolve(alias::HlmRunOnce), kErrorAccessDenied);

    const UninstallReport report = run();
    EXPECT_FALSE(report.completed);
    EXPECT_TRUE(contains(report.lines, "Keelhold may not change HKEY_LOCAL_MACHINE\\Software\\"
                                       "Microsoft\\Windows\\CurrentVersion\\RunOnce (access "
                                       "denied)"))
        << ::testing::PrintToString(report.lines);
    EXPECT_TRUE(contains(report.lines, "nothing was changed"));
    EXPECT_TRUE(contains(report.lines, "SOFTWARE\\Keelhold\\SAFE: 3 entries"));
    EXPECT_TRUE(report.exportFile.empty());
    EXPECT_TRUE(everything() == before);
}

// Writes into one key fail although the key grants the right to change it, as when the
// registry refuses one value: the failure comes in the middle of the moves.
class FailingValueWrites final : public RegistryBackend {
  public:
    FailingValueWrites(RegistryBackend& inner, KeyRef failing)
        : inner_(inner), failing_(std::move(failing)) {}
    ListResult listValues(const KeyRef& key) override { return inner_.listValues(key); }
    int32_t setValue(const KeyRef& key, const std::string& name, uint32_t type,
                     const Bytes& data) override {
        if (key.root == failing_.root && key.path == failing_.path)
            return kErrorAccessDenied;
        return inner_.setValue(key, name, type, data);
    }
    DeleteResult deleteValue(const KeyRef& key, const std::string& name) override {
        return inner_.deleteValue(key, name);
    }
    int32_t deleteTree(const KeyRef& key) override { return inner_.deleteTree(key); }
    int32_t probeWrite(const KeyRef& key) override { return inner_.probeWrite(key); }

  private:
    RegistryBackend& inner_;
    KeyRef failing_;
};

TEST_P(UninstallStops, AMoveThatFailsReturnsTheMovedEntriesToTheGuard) {
    const Everything before = everything();
    FailingValueWrites failing(rig.backend, *rig.reg.resolve(alias::HlmRunOnce));
    basReg reg(failing, rig.pump, rig.reg.wow64View());
    Engine ctxEngine = rig.engineWith(reg);
    WindowContext ctx = rig.windowOver(ctxEngine);
    place.documentsFolder = rig.dir.path().string();

    const UninstallReport report = uninstallKeelhold(ctx, place);
    EXPECT_FALSE(report.completed);
    EXPECT_TRUE(contains(report.lines, "RunOnce refused \"Setup\" (access denied)"))
        << ::testing::PrintToString(report.lines);
    EXPECT_TRUE(contains(report.lines, "returned to the guard"));
    EXPECT_EQ(report.putBack, 0);
    EXPECT_TRUE(everything() == before) << "Agent and Path are in SAFE again, nothing lost";
    // The export was written before the moves; it only duplicates what is still there.
    EXPECT_FALSE(report.exportFile.empty());
}

INSTANTIATE_TEST_SUITE_P(Memory, UninstallStops, ::testing::Values(Backend::Memory),
                         [](const auto& info) { return test::backendName(info.param); });

TEST(OwnRunValue, PointsAtTheRunningCopyOnlyWhileTheGuardIsOn) {
    GuardRig rig;
    rig.engine.exe.folder = "C:\\Program Files\\Keelhold";
    EXPECT_TRUE(pointOwnRunValueHere(rig.ctx));
    EXPECT_TRUE(rig.names(alias::HlmRun).empty()) << "guard off: nothing written";

    rig.put(alias::HlmRun, "Keelhold", kOwn);
    rig.put(alias::HcuRun, "Keelhold", "C:\\other-keelhold.exe"); // not a log-on command
    EXPECT_TRUE(pointOwnRunValueHere(rig.ctx));
    EXPECT_EQ(rig.values(alias::HlmRun)["Keelhold"],
              "\"C:\\Program Files\\Keelhold\\Keelhold.exe\" /load");
    EXPECT_EQ(rig.values(alias::HcuRun)["Keelhold"], "C:\\other-keelhold.exe");
}

TEST(OwnRunValue, ACopyForOneUserTakesOverOnlyTheMachinesStartOfItself) {
    GuardRig rig;
    setUpForOneUser(rig);
    const std::string here = ownRunValueData(rig.engine.exe);
    // Another copy's start for all users stays; nothing is written for this user.
    rig.put(alias::HlmRun, "Keelhold", kOwn);
    EXPECT_TRUE(pointOwnRunValueHere(rig.ctx));
    EXPECT_EQ(rig.values(alias::HlmRun).at("Keelhold"), kOwn);
    EXPECT_FALSE(rig.values(alias::HcuRun).count("Keelhold"));

    // One that starts this copy for everybody (an earlier setup of it left it) becomes the
    // user's own: written there first, then taken from the machine's key.
    rig.put(alias::HlmRun, "Keelhold", here);
    EXPECT_TRUE(pointOwnRunValueHere(rig.ctx));
    EXPECT_FALSE(rig.values(alias::HlmRun).count("Keelhold"));
    EXPECT_EQ(rig.values(alias::HcuRun).at("Keelhold"), here);

    // Another program's value of that name in the user's key is never written over, and the
    // machine's start then stays.
    rig.put(alias::HlmRun, "Keelhold", here);
    rig.put(alias::HcuRun, "Keelhold", "C:\\other.exe");
    EXPECT_FALSE(pointOwnRunValueHere(rig.ctx));
    EXPECT_EQ(rig.values(alias::HcuRun).at("Keelhold"), "C:\\other.exe");
    EXPECT_EQ(rig.values(alias::HlmRun).at("Keelhold"), here);
}

} // namespace
} // namespace keelhold
