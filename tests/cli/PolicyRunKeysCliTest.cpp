// keelholdc over the policy Run keys: listed with their aliases and names, and acted on by
// alias and name like any Run key.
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

// Policy Run keys are listed like other Run keys, the user one before the machine one. Disable and
// enable move a value by its policy alias to the disabled store and back.
TEST(PolicyRunKeysCli, ListShowsThemAndDisableAndEnableMoveThemByAlias) {
    CliRig cli;
    cli.rig.put(alias::HcuPolRun, "PolTool", "C:\\pol.exe /q");
    cli.rig.put(alias::HlmPolRun, "PolAll", "C:\\all.exe");
    const Json list = cli.runJson({"list", "--json"});
    ASSERT_EQ(list.size(), 2u) << list.dump(1);
    EXPECT_EQ(list[0]["location"], "HCU\\POLRUN");
    EXPECT_EQ(list[0]["locationName"], "Current user \xE2\x80\x93 Run (policy)");
    EXPECT_EQ(list[0]["scope"], "user");
    EXPECT_EQ(list[0]["state"], "current");
    EXPECT_EQ(list[1]["location"], "HLM\\POLRUN");
    EXPECT_EQ(list[1]["scope"], "machine");

    const CliRig::Run off = cli.run({"disable", "HCU\\POLRUN", "PolTool"});
    EXPECT_EQ(off.code, code::Done) << off.err;
    // The disabled record is named name}{location}{origin, both location parts being the policy
    // alias, and the command is kept as it was.
    EXPECT_EQ(cli.rig.values(alias::HcuDisabled),
              (Values{{"PolTool}{HCU\\POLRUN}{HCU\\POLRUN", "C:\\pol.exe /q"}}));
    // Disabling takes the value out of the policy key, and enabling puts it back under the same
    // name and command.
    EXPECT_TRUE(cli.rig.names(alias::HcuPolRun).empty());
    const CliRig::Run on = cli.run({"enable", "HCU\\POLRUN", "PolTool"});
    EXPECT_EQ(on.code, code::Done) << on.err;
    EXPECT_EQ(cli.rig.values(alias::HcuPolRun), (Values{{"PolTool", "C:\\pol.exe /q"}}));
}

} // namespace
} // namespace keelhold
