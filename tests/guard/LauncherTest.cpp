// The entry launcher: starting the allowed entries, disabling those whose program file is
// gone, and its helpers for environment variables and program files.
#include <gtest/gtest.h>

#include <filesystem>

#include "ui/EntryActions.h"
#include "guard/launcher/Launcher.h"
#include "guard/Lister.h"
#include "guard/stores/RecordNotes.h"
#include "guard/Locations.h"
#include "tests/common/Fakes.h"

namespace keelhold {
namespace {

namespace fs = std::filesystem;
using test::Backend;
using test::corePath;
using test::GuardRig;
using test::MapEnvironment;
using test::writeFile;
using Values = std::map<std::string, std::string>;

// fnExpandEnvVar replaces each %NAME% pair whose variable is set, wherever it stands: at the
// start, inside a path, or after a switch. A pair naming an unset variable is kept as typed, and
// the scan goes on past it, so "%Unset% %SystemRoot%" still expands its second pair. A lone "%",
// "%%" and an unclosed "%SystemRoot" are left unchanged.
TEST(ExpandEnvVar, ExpandsEverySetVariableInPlace) {
    const MapEnvironment env(
        {{"SystemRoot", "C:\\WINDOWS"}, {"ProgramFiles", "C:\\Program Files"}});
    const std::pair<const char*, const char*> cases[] = {
        {"%SystemRoot%\\system32\\app.exe /x", "C:\\WINDOWS\\system32\\app.exe /x"},
        {"C:\\Tools\\%SystemRoot%.exe", "C:\\Tools\\C:\\WINDOWS.exe"},
        {"\"%ProgramFiles%\\A\\a.exe\" /r:%SystemRoot%",
         "\"C:\\Program Files\\A\\a.exe\" /r:C:\\WINDOWS"},
        {"%Unset%\\x.exe", "%Unset%\\x.exe"},
        {"%Unset% %SystemRoot%", "%Unset% C:\\WINDOWS"},
        {"100% sure", "100% sure"},
        {"%%", "%%"},
        {"%SystemRoot", "%SystemRoot"},
        {"plain.exe", "plain.exe"},
        {"", ""},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(fnExpandEnvVar(env, in), out) << in;
}

TEST(RecordNote, DatesAndReasonsKeepTheirFormAndUnknownLinesAreLeftAside) {
    // Each pair must hold both ways: isoUtc writes the text, and parseIsoUtc reads it back to the
    // same seconds. The cases include second zero, a leap day and the last second of a day.
    const std::pair<int64_t, const char*> dates[] = {
        {0, "1970-01-01T00:00:00Z"},
        {951782400, "2000-02-29T00:00:00Z"},
        {1796400000, "2026-12-04T16:00:00Z"},
        {4107542399, "2100-02-28T23:59:59Z"},
    };
    for (const auto& [seconds, text] : dates) {
        EXPECT_EQ(isoUtc(seconds), text);
        EXPECT_EQ(parseIsoUtc(text), seconds) << text;
    }
    // Each bad text breaks one rule, and parseIsoUtc gives an empty result for it. The rules are:
    // a time part is required, "T" and not a space is the separator, the day must exist in that
    // year, the month and hour must be in range, and the year is four digits with no sign.
    for (const char* bad : {"", "2026-12-04", "2026-12-04 16:00:00Z", "2026-02-29T00:00:00Z",
                            "2026-13-01T00:00:00Z", "2026-12-04T24:00:00Z", "+026-12-04T16:00:00Z"})
        EXPECT_FALSE(parseIsoUtc(bad)) << bad;
    // A note holds a seconds count and a reason key. formatNote writes them as
    // "since=...;reason=...", and parseNote must return an equal note.
    const RecordNote note{1796400000, std::string(kReasonMissingAtLogon)};
    EXPECT_EQ(formatNote(note), "since=2026-12-04T16:00:00Z;reason=missing-at-logon");
    EXPECT_EQ(parseNote(formatNote(note)), note);
    // A later version's fields are passed over; a damaged date reads as unknown.
    EXPECT_EQ(parseNote("future=1; since=2026-12-04T16:00:00Z;reason=missing-at-logon"), note);
    // A date that parseIsoUtc refuses leaves since at 0 instead of failing the whole note.
    EXPECT_EQ(parseNote("since=2026-12-04 16:00").since, 0);
    // reasonText turns the stored key into the words the Disabled view shows. The launcher test
    // below expects the same words on its rows.
    EXPECT_EQ(reasonText(kReasonMissingAtLogon), "file not found at log-on");
}

// fnGetEnvVar returns the whole value, 300 characters here. It gives an empty string both for a
// variable set to empty and for one not set, so a caller cannot tell those two apart from the
// result.
TEST(GetEnvVar, ValuesOfAnyLength) {
    const std::string longValue(300, 'x');
    const MapEnvironment env({{"LONG", longValue}, {"EMPTY", ""}});
    EXPECT_EQ(fnGetEnvVar(env, "LONG"), longValue);
    EXPECT_EQ(fnGetEnvVar(env, "EMPTY"), "");
    EXPECT_EQ(fnGetEnvVar(env, "UNSET"), "");
}

// fnGetProgramFile cuts the command after the first known extension and lowercases it. It tries
// ".exe" first, so "a.bat\\b.exe" stays whole, and ".cmd" and ".scr" are also recognised. For
// rundll32 and start, the word is looked up in the Windows folders. If that lookup finds nothing,
// or an empty word appears, the command comes back exactly as typed.
TEST(GetProgramFile, ExtensionsThenTheWindowsFolders) {
    test::TempDir dir;
    // The windir built here holds system32\\shell32.dll and regedit.exe on disk, so the
    // Windows-folder lookups in the table find real files.
    fs::create_directories(dir.path() / "Windows" / "system32");
    writeFile(dir.path() / "Windows" / "system32" / "shell32.dll", "MZ");
    writeFile(dir.path() / "Windows" / "regedit.exe", "MZ");
    const std::string windir = corePath(dir.path() / "Windows");
    const MapEnvironment env({{"windir", windir}});
    // The real file system is used so that the files written above are the ones the lookups see.
    const auto files = test::makeRealFileSystem();
    const std::pair<std::string, std::string> cases[] = {
        {"C:\\Program Files\\App\\App.exe /min", "c:\\program files\\app\\app.exe"},
        {"c:\\a.bat\\b.exe", "c:\\a.bat\\b.exe"}, // ".exe" is tried first
        {"C:\\Tools\\Run.CMD x", "c:\\tools\\run.cmd"},
        {"C:\\s.scr /s", "c:\\s.scr"},
        {"NoBlank", "noblank"},
        {"rundll32 shell32,Control_RunDLL", windir + "\\system32\\shell32.*"},
        {"rundll32 shell32 x", "shell32.dll"},
        {"start regedit", "regedit.exe"}, // found in the Windows folder itself
        {"rundll32 missing,x", "rundll32 missing,x"},
        {"a  b", "a  b"}, // an empty word would match any file
        {"", ""},
    };
    for (const auto& [command, file] : cases)
        EXPECT_EQ(fnGetProgramFile(env, *files, command), file) << command;
}

// Each launcher test runs once for each backend, Memory and Substitute, on a fresh GuardRig built
// for that backend.
class LauncherTest : public ::testing::TestWithParam<Backend> {
  protected:
    LauncherTest() { rig.state.isGuardEnabled = true; }
    void launch() { fnRunAllowedEntries(rig.engine); }
    // Gives the command lines in start order and checks that each was started with
    // WindowStyle::NormalFocus.
    std::vector<std::string> started() {
        std::vector<std::string> out;
        for (const auto& s : rig.processes.started) {
            EXPECT_EQ(s.style, WindowStyle::NormalFocus);
            out.push_back(s.commandLine);
        }
        return out;
    }
    GuardRig rig{GetParam()};
};

TEST_P(LauncherTest, StartsEveryAllowedEntryAsStored) {
    // With ProgramFiles set, the first entry's %ProgramFiles% is expanded. The quotes around both
    // paths are passed on unchanged.
    rig.env.vars["ProgramFiles"] = "C:\\Program Files";
    rig.put(alias::HlmSafe, "A}{HCU\\RUN}{HCU\\RUN",
            "\"%ProgramFiles%\\App\\app.exe\" --cfg \"C:\\My Files\\a.ini\"");
    rig.put(alias::HlmSafe, "B}{HLM\\RUN}{HLM\\RUN", "C:\\b.exe");
    // "Old" has the one-part name form, with no origin or location, and is still started.
    rig.put(alias::HlmSafe, "Old", "C:\\old.exe /x");
    launch();
    EXPECT_EQ(started(), (std::vector<std::string>{
                             "\"C:\\Program Files\\App\\app.exe\" --cfg \"C:\\My Files\\a.ini\"",
                             "C:\\b.exe", "C:\\old.exe /x"}));
    // Starting rewrites nothing: all three names remain in HlmSafe, and no Disabled value is
    // written.
    EXPECT_EQ(rig.names(alias::HlmSafe).size(), 3u);
    EXPECT_TRUE(rig.names(alias::HlmDisabled).empty());
}

TEST_P(LauncherTest, EntriesWhoseProgramIsGoneMoveToDisabled) {
    const fs::path present = rig.dir.path() / "present.exe";
    writeFile(present, "MZ");
    // The c:\\gone paths do not exist. "present.exe" is written in the rig folder, so only "Here"
    // passes the file check.
    rig.put(alias::HlmSafe, "Gone}{HCU\\RUN}{HCU\\RUN", "\"c:\\gone\\tool.exe\" /q");
    rig.put(alias::HlmSafe, "Here}{HCU\\RUN}{HCU\\RUN", "\"" + corePath(present) + "\" /q");
    // Its origin is HLM\\RUN but its location is HCU\\RUNONCE, and it still lands in HcuDisabled.
    // So the location part, not the origin, chooses the Disabled store.
    rig.put(alias::HlmSafe, "Also gone}{HLM\\RUN}{HCU\\RUNONCE", "c:\\gone\\other.exe");
    // Every start fails, so the file check alone decides which entries move.
    rig.processes.canStart = [](const std::string&) { return false; };
    launch();
    // All three are tried, missing ones included: started records attempts, not successes.
    EXPECT_EQ(started().size(), 3u);
    // The user's entries, kept in the machine's store by an earlier version, go into the
    // user's own Disabled store.
    EXPECT_EQ(rig.values(alias::HcuDisabled),
              (Values{{"Gone}{HCU\\RUN}{HCU\\RUN", "\"c:\\gone\\tool.exe\" /q"},
                      {"Also gone}{HLM\\RUN}{HCU\\RUNONCE", "c:\\gone\\other.exe"}}));
    EXPECT_TRUE(rig.names(alias::HlmDisabled).empty());
    // Not started but present: tried again at the next log-on.
    EXPECT_EQ(rig.names(alias::HlmSafe), std::vector<std::string>{"Here}{HCU\\RUN}{HCU\\RUN"});
    // The one that is there but would not start is told, and stays allowed.
    ASSERT_EQ(rig.problems.reports.size(), 2u);
    EXPECT_NE(rig.problems.reports[0].text.find("\"Here\" was not started at log-on"),
              std::string::npos)
        << rig.problems.reports[0].text;
    // The missing ones are told once, naming both, with the way back; the Disabled view says
    // why and when.
    const std::string told = rig.problems.reports[1].text;
    for (const char* part : {"not found at log-on", "\"Gone\"", "\"Also gone\"",
                             "tick the entry to start it at log-on again"})
        EXPECT_NE(told.find(part), std::string::npos) << part << " in " << told;
    // Listing the Disabled view reads the notes written during the move. Each row shows the reason
    // text, and since equals the rig clock at the moment of the move.
    fnCheckWholeStartup(rig.ctx, ListMode::Disabled, rig.list, rig.title);
    ASSERT_EQ(rig.list.count(), 2u);
    for (const EntryRow& row : rig.list.rows()) {
        EXPECT_EQ(row.reason, "file not found at log-on") << row.name;
        EXPECT_EQ(row.since, rig.clock.utcSeconds()) << row.name;
    }
    // Enabled again, the record leaves its note behind: none waits for the next record.
    rig.list.setChecked(0, true);
    fnEntryClicked(rig.ctx, 0);
    EXPECT_EQ(recordNotes(rig.reg, alias::HcuDisabled).size(), 1u);
}

// HcuSafe is started before HlmSafe. A leading "*" or "!" in the data is removed from the command
// that is started. Run-once entries are deleted before their start. Those marked "!", in the data
// or in the value name, are deleted only after a start that worked.
TEST_P(LauncherTest, BothStoresAreStartedAndRunOnceEntriesStartOnce) {
    rig.put(alias::HlmSafe, "Tray}{HLM\\RUN}{HLM\\RUN", "C:\\tray.exe");
    rig.put(alias::HcuSafe, "Setup}{HCU\\RUNONCE}{HCU\\RUNONCE", "C:\\setup.exe /finish");
    // A program that is there but does not start this time.
    const std::string later = corePath(rig.dir.path() / "later.exe");
    writeFile(rig.dir.path() / "later.exe", "MZ");
    // later.exe exists but canStart refuses it, so this "!" entry stays for the next launch.
    rig.put(alias::HcuSafe, "Later}{HCU\\RUNONCE}{HCU\\RUNONCE", "!" + later);
    // Its location is HCU\\RUNONCE. Once started it is gone from HcuSafe, though its origin is
    // HLM\\RUNONCE.
    rig.put(alias::HcuSafe, "Star}{HLM\\RUNONCE}{HCU\\RUNONCE", "*C:\\star.exe");
    // Windows reads the marks from the value's name as well: "!" defers the deletion.
    const std::string patch = corePath(rig.dir.path() / "patch.exe");
    writeFile(rig.dir.path() / "patch.exe", "MZ");
    rig.put(alias::HcuSafe, "!Patch}{HCU\\RUNONCE}{HCU\\RUNONCE", patch);
    // Exactly the two deferred commands fail; every other command starts.
    rig.processes.canStart = [later, patch](const std::string& c) {
        return c != later && c != patch;
    };
    launch();
    // The marks are dropped; the user's store comes first.
    EXPECT_EQ(started(), (std::vector<std::string>{"C:\\setup.exe /finish", later, "C:\\star.exe",
                                                   patch, "C:\\tray.exe"}));
    // Removed before the start; "!" only after a start that worked.
    EXPECT_EQ(rig.names(alias::HcuSafe),
              (std::vector<std::string>{"Later}{HCU\\RUNONCE}{HCU\\RUNONCE",
                                        "!Patch}{HCU\\RUNONCE}{HCU\\RUNONCE"}));
    // A RUN entry is kept after it starts.
    EXPECT_EQ(rig.names(alias::HlmSafe), std::vector<std::string>{"Tray}{HLM\\RUN}{HLM\\RUN"});
    // Clearing canStart lets Later and Patch start on this launch, so both are deleted. Tray
    // starts again: 5 starts plus 3 makes 8.
    rig.processes.canStart = nullptr;
    launch();
    EXPECT_TRUE(rig.names(alias::HcuSafe).empty());
    EXPECT_EQ(rig.processes.started.size(), 8u);
}

// With empty stores, nothing is started and no store gains a value.
TEST_P(LauncherTest, AnEmptyStoreStartsAndWritesNothing) {
    launch();
    EXPECT_TRUE(rig.processes.started.empty());
    EXPECT_TRUE(rig.names(alias::HlmSafe).empty());
    EXPECT_TRUE(rig.names(alias::HlmDisabled).empty());
}

INSTANTIATE_TEST_SUITE_P(Backends, LauncherTest,
                         ::testing::Values(Backend::Memory, Backend::Substitute),
                         [](const auto& info) { return test::backendName(info.param); });

TEST(LauncherFailures, AnEntryStaysInSafeWhenDisabledCannotBeWritten) {
    GuardRig rig;
    rig.state.isGuardEnabled = true;
    // With noDialogs set, a problem must reach problems.reports and never ui.messages.
    rig.window.noDialogs = true; // the log-on instance
    rig.put(alias::HcuSafe, "Gone}{HCU\\RUN}{HCU\\RUN", "c:\\gone\\tool.exe");
    // Every write to HcuDisabled fails with kErrorRegistryCorrupt, so the move cannot complete.
    rig.memory->failWrites(*resolveAlias(alias::HcuDisabled, true), kErrorRegistryCorrupt);
    rig.processes.canStart = [](const std::string&) { return false; };
    fnRunAllowedEntries(rig.engine);
    // The entry is not deleted from HcuSafe when it cannot be written to Disabled. One report
    // tells of the failure.
    EXPECT_EQ(rig.names(alias::HcuSafe), std::vector<std::string>{"Gone}{HCU\\RUN}{HCU\\RUN"});
    EXPECT_TRUE(rig.ui.messages.empty()) << "told without a box";
    EXPECT_EQ(rig.problems.reports.size(), 1u);
}

} // namespace
} // namespace keelhold
