// keelholdc guard: the window's switch from a script, with its rights and its messages.
#include <gtest/gtest.h>

#include "cli/ExitCodes.h"
#include "guard/Locations.h"
#include "tests/cli/CliRig.h"

namespace keelhold {
namespace {

using test::CliRig;
using Json = nlohmann::json;
using Values = std::map<std::string, std::string>;
namespace code = cli::exit_code;

// Guard on moves both the user's and the machine's Run entries into their Safe keys under
// composite record names. Guard off writes False and returns them to Run under their bare names.
TEST(GuardCommand, SwitchesOnAndOffAsTheWindowDoes) {
    CliRig cli;
    cli.rig.put(alias::HcuRun, "Tool", "C:\\tool.exe");
    cli.rig.put(alias::HlmRun, "ForAll", "C:\\all.exe");

    CliRig::Run r = cli.run({"guard", "on"});
    ASSERT_EQ(r.code, code::Done) << r.err;
    EXPECT_NE(r.out.find("The guard is on."), std::string::npos) << r.out;
    EXPECT_EQ(cli.rig.settings.read("Settings", "Enabled", ""), "True");
    EXPECT_EQ(cli.rig.values(alias::HcuSafe),
              (Values{{"Tool}{HCU\\RUN}{HCU\\RUN", "C:\\tool.exe"}}));
    EXPECT_EQ(cli.rig.values(alias::HlmSafe),
              (Values{{"ForAll}{HLM\\RUN}{HLM\\RUN", "C:\\all.exe"}}));
    // A second "on" changes nothing and prints exactly this line.
    EXPECT_EQ(cli.run({"guard", "on"}).out, "The guard is on already.\n");

    // The host reads this flag at run time, so status reports the log-on instance as running.
    cli.logonRunning = true;
    EXPECT_EQ(cli.runJson({"guard", "status", "--json"}, code::Done),
              (Json{{"guardEnabled", true}, {"logonInstanceRunning", true}}));

    r = cli.run({"guard", "off"});
    ASSERT_EQ(r.code, code::Done) << r.err;
    EXPECT_EQ(cli.rig.settings.read("Settings", "Enabled", ""), "False");
    EXPECT_EQ(cli.rig.values(alias::HcuRun), (Values{{"Tool", "C:\\tool.exe"}}));
    EXPECT_TRUE(cli.rig.names(alias::HcuSafe).empty());
    EXPECT_EQ(cli.run({"guard", "status"}).out,
              "Guard: off\nLog-on instance: runs in this session\n");
}

// The machine keys refuse writes, and one machine entry exists. Without --yes nothing changes at
// all: Enabled is never written, so the default "missing" comes back.
TEST(GuardCommand, EntriesOfAllUsersWithoutTheRightsNeedYesOrAnElevatedPrompt) {
    CliRig cli;
    cli.rig.put(alias::HcuRun, "Tool", "C:\\tool.exe");
    cli.rig.put(alias::HlmRun, "ForAll", "C:\\all.exe");
    for (auto a : {alias::HlmSafe, alias::HlmDisabled, alias::HlmAppeared, alias::HlmRun})
        cli.rig.memory->failWrites(*resolveAlias(a, true), kErrorAccessDenied);

    CliRig::Run r = cli.run({"guard", "on"});
    EXPECT_EQ(r.code, code::NeedsAdministrator);
    EXPECT_NE(r.err.find("1 startup program on this computer start"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("Nothing was changed."), std::string::npos);
    EXPECT_EQ(cli.rig.settings.read("Settings", "Enabled", "missing"), "missing");
    EXPECT_EQ(cli.rig.values(alias::HcuRun), (Values{{"Tool", "C:\\tool.exe"}}));

    // --yes: the user's own programs only; the machine's stay where they are.
    r = cli.run({"guard", "on", "--yes"});
    // With --yes the guard goes on for the user's entries only.
    EXPECT_EQ(r.code, code::Done) << r.err;
    EXPECT_EQ(cli.rig.settings.read("Settings", "Enabled", ""), "True");
    // The user's Run key then holds only the program's own value, and the user's Tool is allowed
    // in HcuSafe.
    EXPECT_EQ(cli.rig.names(alias::HcuRun), std::vector<std::string>{"Keelhold"})
        << "its own Run value in the user's key, the user's entry allowed";
    EXPECT_EQ(cli.rig.values(alias::HcuSafe).count("Tool}{HCU\\RUN}{HCU\\RUN"), 1u);
    // The machine entry stays in its Run key.
    EXPECT_EQ(cli.rig.values(alias::HlmRun), (Values{{"ForAll", "C:\\all.exe"}}));
}

TEST(GuardCommand, AnythingButOnOffOrStatusIsAUsageError) {
    CliRig cli;
    // No subcommand, an unknown one, or two of them each give Usage with nothing on stdout, and
    // Settings/Enabled stays unwritten.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"guard"}, {"guard", "maybe"}, {"guard", "on", "off"}}) {
        const CliRig::Run r = cli.run(args);
        EXPECT_EQ(r.code, code::Usage) << args.size();
        EXPECT_TRUE(r.out.empty());
    }
    EXPECT_EQ(cli.rig.settings.read("Settings", "Enabled", "missing"), "missing");
}

} // namespace
} // namespace keelhold
