// "list" and "status" over a rig with entries in every state, both scopes and a Startup
// folder: field by field, filtered, as CSV, and the status exit codes.
#include <gtest/gtest.h>

#include "cli/ExitCodes.h"
#include "guard/Locations.h"
#include "guard/sources/TaskManagerSwitch.h"
#include "services/StartupFolders.h"
#include "tests/cli/CliRig.h"
#include "tests/common/StartupFakes.h"

namespace keelhold {
namespace {

using test::CliRig;
using Json = nlohmann::json;

// The quoted path with an argument means the program column must drop the quotes and the /min to
// reach kToolExe.
const std::string kTool = "\"C:\\Program Files\\Tool\\tool.exe\" /min";
// FileFacts are registered under this bare path, so facts only reach Tool if the list extracts
// exactly this program path.
const std::string kToolExe = "C:\\Program Files\\Tool\\tool.exe";

// One entry of each state and scope, a Run key of the 32-bit view where there is one, and an
// item in the user's Startup folder.
struct Fixture {
    CliRig cli;
    std::string startupItem;

    // Fills six entries, or seven where the registry has a 32-bit view, covering current, allowed,
    // disabled and appeared in both scopes plus one Startup folder file.
    Fixture() {
        test::GuardRig& rig = cli.rig;
        rig.put(alias::HcuRun, "Tool", kTool);
        rig.put(alias::HlmRunOnce, "Once", "C:\\once.exe");
        // Old32 exists only with a WOW64 view, which is why the tests branch on wow64View for
        // counts and order.
        if (rig.reg.wow64View())
            rig.put(alias::HlmRun32, "Old32", "C:\\x86\\old.exe");
        // Records in the safe, disabled and appeared stores are named name}{location}{origin; the
        // list reports the part before the first separator as the name and uses the location part.
        rig.put(alias::HlmSafe, "Safe}{HLM\\RUN}{HLM\\RUN", "C:\\safe.exe -s");
        rig.put(alias::HcuDisabled, "Off}{HCU\\RUNONCE}{HCU\\RUNONCE", "C:\\off.exe");
        // Written through the typed setter as REG_EXPAND_SZ, so the list must report that type and
        // leave %ProgramFiles% unexpanded.
        rig.reg.aSetTypedValue(alias::HlmAppeared, "New}{HLM\\RUN}{HLM\\RUN", kRegExpandSz,
                               stringData("%ProgramFiles%\\new.exe"));
        const auto folder = rig.startupFolder(kCsidlStartup);
        // The Startup item is a real file, so fileExists comes out true and the test can check
        // afterwards that listing left it in place.
        test::writeFile(folder / "Start me.cmd", "@echo off\r\n");
        startupItem = test::corePath(folder / "Start me.cmd");
        // Facts are registered only for kToolExe; every other program gets none, which is why Safe
        // reads as missing with an unknown signature.
        FileFacts tool;
        tool.exists = true;
        tool.publisher = "Tool Corp";
        tool.signature = SignatureState::Verified;
        tool.signer = "Tool Corp Signing";
        cli.facts.put(kToolExe, tool);
    }
};

// Returns a pointer into list, valid only while list lives, to the first entry with that name, or
// nullptr when none matches.
const Json* byName(const Json& list, const std::string& name) {
    for (const Json& e : list)
        if (e["name"] == name)
            return &e;
    return nullptr;
}

TEST(List, JsonGivesEveryEntryWithEveryField) {
    Fixture f;
    const Json list = f.cli.runJson({"list", "--json"});
    ASSERT_TRUE(list.is_array());
    const bool wow = f.cli.rig.reg.wow64View();
    // Tool, Once, Start me.cmd, Safe, Off and New make six; the 32-bit Old32 makes seven.
    ASSERT_EQ(list.size(), wow ? 7u : 6u) << list.dump(1);

    // In listing order: current (Run keys, then Startup folders), allowed, disabled, appeared.
    std::vector<std::string> order;
    for (const Json& e : list)
        order.push_back(e["name"]);
    std::vector<std::string> expected = {"Tool", "Once"};
    if (wow)
        expected.push_back("Old32");
    expected.insert(expected.end(), {"Start me.cmd", "Safe", "Off", "New"});
    EXPECT_EQ(order, expected);

    const Json* tool = byName(list, "Tool");
    ASSERT_TRUE(tool);
    // The whole object is compared, so a field added to or dropped from the JSON fails here;
    // fields that do not apply are present as null, not absent.
    const Json toolExpected = {{"state", "current"},
                               {"scope", "user"},
                               {"location", "HCU\\RUN"},
                               {"locationName", "Current user \xE2\x80\x93 Run"},
                               {"origin", "HCU\\RUN"},
                               {"store", nullptr},
                               {"record", nullptr},
                               {"name", "Tool"},
                               {"command", kTool},
                               {"type", "REG_SZ"},
                               {"program", kToolExe},
                               {"fileExists", true},
                               {"publisher", "Tool Corp"},
                               {"signature", "verified"},
                               {"signer", "Tool Corp Signing"},
                               {"file", nullptr},
                               {"taskManager", "on"},
                               {"enabled", nullptr},
                               {"since", nullptr},
                               {"reason", nullptr},
                               {"problem", nullptr},
                               {"takenFrom", nullptr}};
    EXPECT_EQ(*tool, toolExpected);

    const Json* safe = byName(list, "Safe");
    ASSERT_TRUE(safe);
    EXPECT_EQ((*safe)["state"], "allowed");
    EXPECT_EQ((*safe)["scope"], "machine");
    EXPECT_EQ((*safe)["store"], "HLM\\SAFE");
    EXPECT_EQ((*safe)["record"], "Safe}{HLM\\RUN}{HLM\\RUN");
    EXPECT_EQ((*safe)["location"], "HLM\\RUN");
    EXPECT_EQ((*safe)["command"], "C:\\safe.exe -s");
    EXPECT_EQ((*safe)["program"], "C:\\safe.exe");
    // With no facts for safe.exe it is reported missing, its publisher null and its signature
    // unknown.
    EXPECT_EQ((*safe)["fileExists"], false);
    EXPECT_EQ((*safe)["publisher"], nullptr);
    EXPECT_EQ((*safe)["signature"], "unknown");

    const Json* off = byName(list, "Off");
    ASSERT_TRUE(off);
    EXPECT_EQ((*off)["state"], "disabled");
    EXPECT_EQ((*off)["scope"], "user");
    EXPECT_EQ((*off)["store"], "HCU\\DISABLED");
    EXPECT_EQ((*off)["location"], "HCU\\RUNONCE");
    EXPECT_EQ((*off)["locationName"], "Current user \xE2\x80\x93 RunOnce");

    const Json* appeared = byName(list, "New");
    ASSERT_TRUE(appeared);
    EXPECT_EQ((*appeared)["state"], "appeared");
    EXPECT_EQ((*appeared)["type"], "REG_EXPAND_SZ");
    EXPECT_EQ((*appeared)["command"], "%ProgramFiles%\\new.exe") << "as stored, not expanded";

    const Json* item = byName(list, "Start me.cmd");
    ASSERT_TRUE(item);
    EXPECT_EQ((*item)["state"], "current");
    EXPECT_EQ((*item)["scope"], "user");
    EXPECT_EQ((*item)["location"], "STARTUP\\USER");
    EXPECT_EQ((*item)["locationName"], "Startup folder");
    EXPECT_EQ((*item)["file"], f.startupItem);
    // A Startup item's command is its file path in double quotes, while program is the bare path.
    EXPECT_EQ((*item)["command"], "\"" + f.startupItem + "\"");
    EXPECT_EQ((*item)["program"], f.startupItem);
    EXPECT_EQ((*item)["fileExists"], true);
    // Files have neither a registry type nor a record, so both are null.
    EXPECT_EQ((*item)["type"], nullptr);
    EXPECT_EQ((*item)["record"], nullptr);
    EXPECT_EQ((*item)["taskManager"], "on");
    EXPECT_EQ((*safe)["taskManager"], nullptr) << "a record has no switch";

    if (wow) {
        const Json* old = byName(list, "Old32");
        ASSERT_TRUE(old);
        EXPECT_EQ((*old)["location"], "HLM\\RUN32");
        EXPECT_EQ((*old)["locationName"], "All users \xE2\x80\x93 Run (32-bit)");
        EXPECT_EQ((*old)["scope"], "machine");
    }
    // Only read: the Startup item is still in its folder and nothing was written.
    EXPECT_TRUE(std::filesystem::exists(test::nativePath(f.startupItem)));
    EXPECT_EQ(f.cli.rig.names(alias::HcuRun), std::vector<std::string>{"Tool"});
}

TEST(List, FiltersByStateAndScope) {
    Fixture f;
    // Collects names in output order, so each expectation checks the filter and the listing order
    // together.
    const auto names = [&](const std::vector<std::string>& args) {
        std::vector<std::string> out;
        for (const Json& e : f.cli.runJson(args))
            out.push_back(e["name"]);
        return out;
    };
    // --state takes a comma-separated list of states.
    EXPECT_EQ(names({"list", "--json", "--state", "disabled,appeared"}),
              (std::vector<std::string>{"Off", "New"}));
    // User scope covers the user Startup folder item as well as the user's registry entries.
    EXPECT_EQ(names({"list", "--json", "--scope", "user"}),
              (std::vector<std::string>{"Tool", "Start me.cmd", "Off"}));
    EXPECT_EQ(names({"list", "--json", "--scope", "machine", "--state", "allowed"}),
              (std::vector<std::string>{"Safe"}));
    // Filters combine, so both must match: no user entry is allowed, so the result is empty.
    EXPECT_TRUE(names({"list", "--json", "--scope", "user", "--state", "allowed"}).empty());
    // Each program file is looked at once however many entries name it.
    test::CliRig cli;
    for (int i = 0; i < 5; ++i)
        cli.rig.put(alias::HcuRun, "Twin" + std::to_string(i), kTool);
    cli.run({"list", "--json"});
    EXPECT_EQ(cli.facts.asked, 1);
}

TEST(List, TasksServicesAndTaskManagersSwitches) {
    Fixture f;
    // The fake scheduler and service manager are hung on the context so tasks and services join
    // the list.
    test::FakeTaskScheduler scheduler;
    test::FakeServiceControl manager;
    scheduler.tasks = {test::logonTask("\\Vendor\\Up", "C:\\up.exe", "/s")};
    // The task is disabled so its enabled field must read false.
    scheduler.tasks[0].enabled = false;
    manager.services = {test::autoService("VendorSvc", "C:\\V\\svc.exe"),
                        test::autoService("Spooler", "C:\\Windows\\spoolsv.exe", true)};
    f.cli.ctx.tasks = &scheduler;
    f.cli.ctx.services = &manager;
    // The switch key for the user Run key; a binary value there under an entry's name sets that
    // entry's Task Manager switch.
    const auto runSwitch = *approvalKey(alias::HcuRun);
    // The same 12-byte value is written for Tool and for the Startup item, and both must then
    // report taskManager as off.
    Bytes off(12, 0);
    off[0] = 3;
    // Both writes must succeed, returning 0, or the off states asserted below would be
    // meaningless.
    ASSERT_EQ(f.cli.rig.backend.setValue(runSwitch, "Tool", kRegBinary, off), 0);
    ASSERT_EQ(
        f.cli.rig.backend.setValue(folderApprovalKey(Scope::User), "Start me.cmd", kRegBinary, off),
        0);

    const Json list = f.cli.runJson({"list", "--json", "--state", "current"});
    EXPECT_EQ((*byName(list, "Tool"))["taskManager"], "off");
    EXPECT_EQ((*byName(list, "Start me.cmd"))["taskManager"], "off");
    const Json* task = byName(list, "\\Vendor\\Up");
    ASSERT_TRUE(task);
    EXPECT_EQ((*task)["location"], "HCU\\TASKS");
    EXPECT_EQ((*task)["command"], "C:\\up.exe /s");
    EXPECT_EQ((*task)["enabled"], false);
    // Tasks report enabled instead of a Task Manager switch, so taskManager is null.
    EXPECT_EQ((*task)["taskManager"], nullptr);
    const Json* service = byName(list, "VendorSvc");
    ASSERT_TRUE(service);
    EXPECT_EQ((*service)["location"], "HLM\\SERVICES");
    EXPECT_EQ((*service)["enabled"], true);
    EXPECT_FALSE(byName(list, "Spooler")) << "Windows' own services are not listed";

    // Commands name them, and say plainly that the window switches them.
    const CliRig::Run r = f.cli.run({"disable", "HLM\\SERVICES", "VendorSvc"});
    // Disabling a service fails with a nonzero code, says what it is, and never asks the service
    // manager for a change.
    EXPECT_NE(r.code, 0);
    EXPECT_NE(r.err.find("is a service"), std::string::npos) << r.err;
    EXPECT_EQ(manager.changes, 0);
}

TEST(List, CsvQuotesNamesWithCommasQuotesAndOtherScripts) {
    CliRig cli;
    // The comma, the double quotes and non-ASCII text in one name; quoting doubles the quotes and
    // leaves the non-ASCII bytes unchanged.
    const std::string name = "Käse, \"Brot\" – 日本";
    cli.rig.put(alias::HcuRun, name, "C:\\k\xC3\xA4se.exe \"a,b\"");
    const CliRig::Run r = cli.run({"list", "--csv", "--state", "current"});
    EXPECT_EQ(r.code, 0) << r.err;
    const size_t eol = r.out.find("\r\n");
    ASSERT_NE(eol, std::string::npos);
    EXPECT_EQ(r.out.substr(0, eol),
              "state,scope,location,locationName,origin,store,record,name,command,type,program,"
              "fileExists,publisher,signature,signer,file,taskManager,enabled,since,reason,"
              "problem,takenFrom");
    // Null fields are empty cells, and a program without facts reads fileExists false and
    // signature unknown; the row ends in CRLF like the header.
    EXPECT_EQ(r.out.substr(eol + 2),
              "current,user,HCU\\RUN,Current user – Run,HCU\\RUN,,,\"Käse, \"\"Brot\"\" – 日本\","
              "\"C:\\käse.exe \"\"a,b\"\"\",REG_SZ,C:\\käse.exe,false,,unknown,,,on,,,,,\r\n");
}

TEST(List, TheTableIsForPeople) {
    Fixture f;
    const CliRig::Run r = f.cli.run({"list"});
    EXPECT_EQ(r.code, 0);
    // The table opens with its header, STATE first.
    EXPECT_EQ(r.out.rfind("STATE ", 0), 0u) << r.out;
    EXPECT_NE(r.out.find("Current user – Run"), std::string::npos);
    // A program whose file is missing is marked after its command in the table.
    EXPECT_NE(r.out.find("C:\\safe.exe -s  (file not found)"), std::string::npos) << r.out;
}

TEST(Status, CountsEachStateAndExitsThreeWhileEntriesWaitInAppeared) {
    Fixture f;
    // logonRunning and the Enabled setting feed guardEnabled and logonInstanceRunning directly.
    f.cli.logonRunning = true;
    f.cli.rig.settings.write("Settings", "Enabled", "True");
    // runJson is told the exit code to expect: New waiting in Appeared makes status exit
    // AppearedWaiting.
    const Json status = f.cli.runJson({"status", "--json"}, cli::exit_code::AppearedWaiting);
    const bool wow = f.cli.rig.reg.wow64View();
    const Json expected = {
        {"guardEnabled", true},
        {"logonInstanceRunning", true},
        {"counts", {{"current", wow ? 4 : 3}, {"allowed", 1}, {"disabled", 1}, {"appeared", 1}}}};
    EXPECT_EQ(status, expected);

    // With Appeared emptied and both switches off, status exits 0 and prints each line in words.
    f.cli.rig.reg.aDeleteValue(alias::HlmAppeared, "New}{HLM\\RUN}{HLM\\RUN");
    f.cli.logonRunning = false;
    f.cli.rig.settings.write("Settings", "Enabled", "False");
    const CliRig::Run r = f.cli.run({"status"});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, std::string("Guard: off\nLog-on instance: does not run in this session\n") +
                         "Current: " + (wow ? "4" : "3") +
                         "\nAllowed: 1\nDisabled: 1\nAppeared: 0\n");
    // One user entry in Appeared is enough to bring exit code 3 back, and the text counts it in
    // the singular.
    f.cli.rig.put(alias::HcuAppeared, "A}{HCU\\RUN}{HCU\\RUN", "a.exe");
    const CliRig::Run waiting = f.cli.run({"status"});
    EXPECT_EQ(waiting.code, 3);
    EXPECT_NE(waiting.out.find("1 entry waits in Appeared"), std::string::npos);
}

TEST(CommandLine, BadArgumentsShowTheUsageAndExitTwo) {
    CliRig cli;
    // No command, an unknown command, a misspelled option, a missing entry name and an argument
    // without the location separator.
    for (const std::vector<std::string>& args : {std::vector<std::string>{},
                                                 {"frobnicate"},
                                                 {"list", "--jsn"},
                                                 {"disable", "HCU\\RUN"},
                                                 {"enable", "no-separator"}}) {
        // Each of these exits 2, prints nothing on stdout and starts stderr with the program name.
        const CliRig::Run r = cli.run(args);
        EXPECT_EQ(r.code, 2) << testing::PrintToString(args);
        EXPECT_TRUE(r.out.empty());
        EXPECT_EQ(r.err.rfind("keelholdc: ", 0), 0u) << r.err;
    }
    // For an error the usage text goes to stderr, while help and list --help print it to stdout
    // with code 0.
    EXPECT_NE(cli.run({"frobnicate"}).err.find("Usage: keelholdc COMMAND"), std::string::npos);
    const CliRig::Run help = cli.run({"help"});
    EXPECT_EQ(help.code, 0);
    EXPECT_NE(help.out.find("Exit codes:"), std::string::npos);
    const CliRig::Run listHelp = cli.run({"list", "--help"});
    EXPECT_EQ(listHelp.code, 0);
    EXPECT_EQ(listHelp.out.rfind("Usage: keelholdc list", 0), 0u);
    EXPECT_EQ(cli.run({"--version"}).out, "keelholdc 1.2.60\n");
}

} // namespace
} // namespace keelhold
