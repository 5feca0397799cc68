// allow, block, disable, enable and remove from the command line: where each moves an entry
// with the guard on and off, what they do a second time, and every exit code.
#include <gtest/gtest.h>

#include "cli/Actions.h"
#include "cli/ExitCodes.h"
#include "guard/Locations.h"
#include "guard/stores/Records.h"
#include "services/StartupFolders.h"
#include "tests/cli/CliRig.h"

namespace keelhold {
namespace {

using test::CliRig;
using Values = std::map<std::string, std::string>;
namespace code = cli::exit_code;

// The data every test entry carries: a quoted path followed by an argument, so each check also
// proves the data travels through a move unchanged.
const std::string kData = "\"C:\\Tools\\tool.exe\" /min";
// The record name an entry has outside the user's Run key: the value name, then its origin, then
// its location, joined by "}{". The last test shows entryNameOf reading the last two parts as
// origin and location.
const std::string kRecord = "Tool}{HCU\\RUN}{HCU\\RUN";

// One row of the move table: the verb, the guard setting, the alias the entry starts in and the
// alias it must end in, and the phrase the success message must contain.
struct Move {
    const char* name;
    const char* verb;
    bool guard;
    std::string_view from; // where the entry is before
    std::string_view to;   // where it is afterwards
    const char* says;      // in the message on success
};

// Only the user's Run key stores the bare value name "Tool"; the Disabled, Safe and Appeared
// aliases in the table store the composite record. The tests pick the value name they expect
// through this check.
bool isRunKey(std::string_view alias) {
    return alias == alias::HcuRun;
}

// Each row of kMoves becomes one instance of the test below.
class MoveTest : public ::testing::TestWithParam<Move> {};

TEST_P(MoveTest, MovesTheEntryOnceAndSaysSoTheSecondTime) {
    const Move& m = GetParam();
    CliRig cli;
    // The row's guard flag is written as Settings/Enabled before the run. It decides where enable
    // and allow lead: into HcuSafe when on, back into HcuRun when off.
    cli.rig.settings.write("Settings", "Enabled", m.guard ? "True" : "False");
    cli.rig.put(m.from, isRunKey(m.from) ? "Tool" : kRecord, kData);
    // The entry is always named by HCU\RUN and "Tool", even when it sits under Disabled, Safe or
    // Appeared, so the command must find it by its origin rather than by where it lies.
    const CliRig::Run r = cli.run({m.verb, "HCU\\RUN", "Tool"});
    EXPECT_EQ(r.code, code::Done) << r.err;
    EXPECT_EQ(r.out, "\"Tool\" (Current user \xE2\x80\x93 Run) " + std::string(m.says) + "\n");
    EXPECT_TRUE(r.err.empty()) << r.err;
    EXPECT_TRUE(cli.rig.names(m.from).empty()) << m.from;
    // Exactly one value at the target, under the name that alias uses, with the data unchanged.
    EXPECT_EQ(cli.rig.values(m.to), (Values{{isRunKey(m.to) ? "Tool" : kRecord, kData}}));
    // The console's holdInterrupts must have been called during the move.
    EXPECT_TRUE(cli.console.held) << "a change runs to its end whatever interrupts it";

    // Nothing is done twice: the entry is where the command puts it.
    const CliRig::Run again = cli.run({m.verb, "HCU\\RUN", "Tool"});
    // A repeat is not an error: it exits Done with a note, unlike remove, which gives NoSuchEntry
    // the second time.
    EXPECT_EQ(again.code, code::Done) << again.err;
    EXPECT_NE(again.out.find("already; nothing to do"), std::string::npos) << again.out;
    EXPECT_EQ(cli.rig.values(m.to), (Values{{isRunKey(m.to) ? "Tool" : kRecord, kData}}));
}

// The rows pin the routes. Disable always ends in HcuDisabled and block always ends in
// HcuAppeared. Enable and allow end in HcuSafe with the guard on and in HcuRun with it off.
// AllowCurrentOn moves a live Run entry into Safe.
const Move kMoves[] = {
    {"DisableCurrentOff", "disable", false, alias::HcuRun, alias::HcuDisabled, "is disabled now."},
    {"DisableAllowedOn", "disable", true, alias::HcuSafe, alias::HcuDisabled, "is disabled now."},
    {"DisableCurrentOn", "disable", true, alias::HcuRun, alias::HcuDisabled, "is disabled now."},
    {"EnableDisabledOff", "enable", false, alias::HcuDisabled, alias::HcuRun,
     "is back in its Run key and starts at log-on."},
    {"EnableDisabledOn", "enable", true, alias::HcuDisabled, alias::HcuSafe,
     "is allowed now; Keelhold starts it at log-on."},
    {"EnableAppearedOff", "enable", false, alias::HcuAppeared, alias::HcuRun,
     "is back in its Run key and starts at log-on."},
    {"AllowAppearedOn", "allow", true, alias::HcuAppeared, alias::HcuSafe,
     "is allowed now; Keelhold starts it at log-on."},
    {"AllowAppearedOff", "allow", false, alias::HcuAppeared, alias::HcuRun,
     "is back in its Run key and starts at log-on."},
    {"AllowCurrentOn", "allow", true, alias::HcuRun, alias::HcuSafe,
     "is allowed now; Keelhold starts it at log-on."},
    {"BlockCurrentOff", "block", false, alias::HcuRun, alias::HcuAppeared,
     "is blocked now; it waits under Appeared."},
    {"BlockAllowedOn", "block", true, alias::HcuSafe, alias::HcuAppeared,
     "is blocked now; it waits under Appeared."},
};

// The name generator uses the row's name field, so a failure reports as, for example,
// Table/MoveTest...DisableCurrentOff.
INSTANTIATE_TEST_SUITE_P(Table, MoveTest, ::testing::ValuesIn(kMoves),
                         [](const auto& info) { return std::string(info.param.name); });

// Remove asks before deleting. Without --yes and with no interactive console it fails. With a
// console it reads one answer per run. With --yes it asks nobody.
TEST(Actions, RemoveDeletesWhereTheEntryIsAfterYes) {
    CliRig cli;
    cli.rig.put(alias::HcuDisabled, kRecord, kData);
    // No --yes and no console to ask at: nothing is removed.
    CliRig::Run r = cli.run({"remove", "HCU\\RUN", "Tool"});
    EXPECT_EQ(r.code, code::Failed);
    EXPECT_NE(r.err.find("confirm with --yes"), std::string::npos) << r.err;
    EXPECT_EQ(cli.rig.names(alias::HcuDisabled).size(), 1u);
    // A person at the console says no, then yes.
    cli.console.isInteractive = true;
    // readLine takes answers from the front, so the first remove reads "n" and fails, and the
    // second reads "y" and deletes.
    cli.console.lines = {"n", "y"};
    r = cli.run({"remove", "HCU\\RUN", "Tool"});
    EXPECT_EQ(r.code, code::Failed);
    EXPECT_NE(r.err.find("Do you really want to delete Tool ? [y/N]"), std::string::npos);
    EXPECT_NE(r.err.find("was not removed"), std::string::npos);
    EXPECT_EQ(cli.rig.names(alias::HcuDisabled).size(), 1u);
    r = cli.run({"remove", "HCU\\RUN", "Tool"});
    EXPECT_EQ(r.code, code::Done) << r.err;
    EXPECT_TRUE(cli.rig.names(alias::HcuDisabled).empty());
    // --yes asks nobody.
    cli.console.isInteractive = false;
    cli.rig.put(alias::HcuRun, "Tool", kData);
    r = cli.run({"remove", "--yes", "HCU\\RUN", "Tool"});
    EXPECT_EQ(r.code, code::Done) << r.err;
    EXPECT_EQ(r.out, "\"Tool\" (Current user \xE2\x80\x93 Run) was removed.\n");
    EXPECT_TRUE(cli.rig.names(alias::HcuRun).empty());
    // Once the entry is gone, the same line exits with NoSuchEntry.
    EXPECT_EQ(cli.run({"remove", "--yes", "HCU\\RUN", "Tool"}).code, code::NoSuchEntry);
}

TEST(Actions, ARefusedWriteIsToldAndChangesNothing) {
    CliRig cli;
    cli.rig.put(alias::HcuRun, "Tool", kData);
    // Only the key that HcuDisabled resolves to refuses writes. The disable must fail before
    // anything leaves the Run key: stdout stays empty, Run keeps its value, and Disabled stays
    // empty.
    cli.rig.memory->failWrites(*resolveAlias(alias::HcuDisabled, true), kErrorAccessDenied);
    const CliRig::Run r = cli.run({"disable", "HCU\\RUN", "Tool"});
    EXPECT_EQ(r.code, code::Failed);
    EXPECT_TRUE(r.out.empty()) << r.out;
    EXPECT_NE(r.err.find("Could not move it into Disabled Programs for \"Tool\""),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("Nothing was changed."), std::string::npos) << r.err;
    EXPECT_EQ(cli.rig.values(alias::HcuRun), (Values{{"Tool", kData}}));
    EXPECT_TRUE(cli.rig.names(alias::HcuDisabled).empty());
}

// A fresh rig for each verb keeps one iteration's changes out of the next. All four machine
// aliases refuse writes, so whichever key a verb touches fails with access denied, and the exit
// code must be NeedsAdministrator.
TEST(Actions, AMachineEntryWithoutTheRightsNeedsAnElevatedPrompt) {
    for (const char* verb : {"disable", "block", "remove"}) {
        CliRig cli;
        cli.rig.put(alias::HlmRun, "ForAll", kData);
        for (auto a : {alias::HlmSafe, alias::HlmDisabled, alias::HlmAppeared, alias::HlmRun})
            cli.rig.memory->failWrites(*resolveAlias(a, true), kErrorAccessDenied);
        std::vector<std::string> args = {verb, "HLM\\RUN", "ForAll"};
        // Remove needs --yes, or it would stop at the confirmation with Failed before ever
        // reaching a write; the flag goes right after the verb.
        if (std::string(verb) == "remove")
            args.insert(args.begin() + 1, "--yes");
        const CliRig::Run r = cli.run(args);
        EXPECT_EQ(r.code, code::NeedsAdministrator) << verb << ": " << r.err;
        EXPECT_NE(r.err.find("starts for all users"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("elevated prompt"), std::string::npos) << r.err;
        EXPECT_EQ(cli.rig.values(alias::HlmRun), (Values{{"ForAll", kData}})) << verb;
    }
}

// Setup: "Tool" is current in Run, appeared, and disabled twice. The second disabled record is
// written under "Tool (2)..." with "Tool" as its entry name, so both disabled records answer to
// "Tool".
TEST(Actions, TheEntryMustBeOneAndInAStateTheCommandActsOn) {
    CliRig cli;
    cli.rig.put(alias::HcuRun, "Tool", kData);
    cli.rig.put(alias::HcuAppeared, kRecord, kData);
    cli.rig.put(alias::HcuDisabled, kRecord, "C:\\one.exe");
    // A second disabled record of the same name keeps its full name beside it.
    ASSERT_TRUE(writeValue(cli.rig.reg,
                           {std::string(alias::HcuDisabled), "Tool (2)}{HCU\\RUN}{HCU\\RUN"},
                           {kRegSz, stringData("C:\\two.exe")}, std::string("Tool"))
                    .moved());

    // An unknown name exits NoSuchEntry and points to "keelholdc list".
    CliRig::Run r = cli.run({"disable", "HCU\\RUN", "Nothing"});
    EXPECT_EQ(r.code, code::NoSuchEntry);
    EXPECT_NE(r.err.find("there is no entry \"Nothing\" (Current user \xE2\x80\x93 Run); "
                         "\"keelholdc list\" shows every entry."),
              std::string::npos)
        << r.err;
    // Where an entry of that name is instead, say in the 32-bit view's Run key.
    r = cli.run({"disable", "HLM\\RUN", "tool"});
    // The lower-case "tool" still matches the user's entry, so the hint lists that location.
    EXPECT_EQ(r.code, code::NoSuchEntry);
    EXPECT_NE(
        r.err.find("; entries of that name are in: HCU\\RUN (Current user \xE2\x80\x93 Run)."),
        std::string::npos)
        << r.err;
    // Current and appeared: remove does not guess.
    r = cli.run({"remove", "--yes", "HCU\\RUN", "Tool"});
    // Remove acts on every state. Tool's three states are ambiguous, so the command asks for
    // --state instead of choosing one.
    EXPECT_EQ(r.code, code::NoSuchEntry);
    EXPECT_NE(r.err.find("is current, disabled and appeared; say which with --state"),
              std::string::npos)
        << r.err;
    // Two disabled records of one name: their record names tell them apart.
    r = cli.run({"enable", "HCU\\RUN", "Tool"});
    // Enable considers only the disabled and appeared states, so the current Tool does not appear
    // in this list.
    EXPECT_EQ(r.code, code::NoSuchEntry);
    EXPECT_NE(r.err.find("is disabled and appeared; say which"), std::string::npos) << r.err;
    // Narrowing to disabled still leaves two records, and the error names each by its record name
    // so one can be given directly.
    r = cli.run({"enable", "--state", "disabled", "HCU\\RUN", "Tool"});
    EXPECT_EQ(r.code, code::NoSuchEntry);
    EXPECT_NE(r.err.find("there are 2 disabled records"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("Tool (2)}{HCU\\RUN}{HCU\\RUN"), std::string::npos) << r.err;
    // Its Run key holds another Tool: a conflict, told, and nothing changes.
    r = cli.run({"enable", "Tool (2)}{HCU\\RUN}{HCU\\RUN"});
    EXPECT_EQ(r.code, code::Failed) << r.err;
    EXPECT_NE(r.err.find("already holds another entry of that name"), std::string::npos) << r.err;
    EXPECT_EQ(cli.rig.values(alias::HcuRun), (Values{{"Tool", kData}}));
    EXPECT_EQ(cli.rig.names(alias::HcuDisabled).size(), 2u);
    // Block acts on current and allowed entries only.
    r = cli.run({"block", "--state", "disabled", "HCU\\RUN", "Tool"});
    EXPECT_EQ(r.code, code::NoSuchEntry);
    EXPECT_NE(r.err.find("\"block\" acts on current and allowed entries"), std::string::npos)
        << r.err;
    // Tool has no allowed record; the error lists the states it does have.
    r = cli.run({"disable", "--state", "allowed", "HCU\\RUN", "Tool"});
    EXPECT_EQ(r.code, code::NoSuchEntry);
    EXPECT_NE(r.err.find("is not allowed; it is current, disabled and appeared"), std::string::npos)
        << r.err;
}

TEST(Actions, ACompositeNameOrOtherLetterCaseNamesTheEntry) {
    // Settings/Enabled is never written here, and allow returns the appeared record to HcuRun, as
    // in AllowAppearedOff. The location and the name both match in any letter case.
    CliRig cli;
    cli.rig.put(alias::HcuAppeared, kRecord, kData);
    EXPECT_EQ(cli.run({"allow", "hcu\\run", "TOOL"}).code, code::Done);
    EXPECT_EQ(cli.rig.values(alias::HcuRun), (Values{{"Tool", kData}}));
    // A single composite operand names the same entry, now current: name Tool, origin and location
    // HCU\RUN.
    EXPECT_EQ(cli.run({"disable", kRecord}).code, code::Done);
    EXPECT_EQ(cli.rig.values(alias::HcuDisabled), (Values{{kRecord, kData}}));
    // The composite's origin must fit.
    EXPECT_EQ(cli.run({"enable", "Tool}{HLM\\RUN}{HCU\\RUN"}).code, code::NoSuchEntry);
}

TEST(Actions, AStartupFolderItemIsNotChangedBehindTheIntake) {
    // An item in the user's Startup folder cannot be disabled through this command. It fails, the
    // file stays, and no disabled record is written.
    CliRig cli;
    const auto folder = cli.rig.startupFolder(kCsidlStartup);
    test::writeFile(folder / "item.cmd", "@echo\r\n");
    const CliRig::Run r = cli.run({"disable", "STARTUP\\USER", "item.cmd"});
    EXPECT_EQ(r.code, code::Failed);
    EXPECT_NE(r.err.find("of a Startup folder"), std::string::npos) << r.err;
    EXPECT_TRUE(std::filesystem::exists(folder / "item.cmd"));
    EXPECT_TRUE(cli.rig.names(alias::HcuDisabled).empty());
}

TEST(Actions, TheListingAfterAnActionTakesNothingOutOfTheStartupFolders) {
    // Disabling a Run entry also lists the entries afterwards; that listing must leave the Startup
    // folder item in place.
    CliRig cli;
    const auto folder = cli.rig.startupFolder(kCsidlStartup);
    test::writeFile(folder / "item.cmd", "@echo\r\n");
    cli.rig.put(alias::HcuRun, "Tool", kData);
    EXPECT_EQ(cli.run({"disable", "HCU\\RUN", "Tool"}).code, code::Done);
    EXPECT_TRUE(std::filesystem::exists(folder / "item.cmd"));
    EXPECT_TRUE(cli.rig.names(alias::HcuRun).empty());
}

TEST(Actions, EntryNamesAreReadFromOneOrTwoOperands) {
    // With two operands, location and name are taken verbatim, so "}{" inside a name is kept and
    // no origin is set.
    auto n = cli::entryNameOf({"HCU\\RUN", "a}{b"});
    ASSERT_TRUE(n);
    EXPECT_EQ(n->location, "HCU\\RUN");
    EXPECT_EQ(n->name, "a}{b");
    EXPECT_FALSE(n->origin);
    // With one operand, the last two "}{" parts are origin and location and everything before them
    // is the name. A single word or two parts is not an entry name.
    n = cli::entryNameOf({"a}{b}{HLM\\RUN}{HCU\\RUN"});
    ASSERT_TRUE(n);
    EXPECT_EQ(n->name, "a}{b");
    EXPECT_EQ(n->origin, "HLM\\RUN");
    EXPECT_EQ(n->location, "HCU\\RUN");
    EXPECT_FALSE(cli::entryNameOf({"plain"}));
    EXPECT_FALSE(cli::entryNameOf({"one}{two"}));
}

} // namespace
} // namespace keelhold
