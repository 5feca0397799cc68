// keelholdc history: what the commands changed, by whom and when, filtered and in each form.
#include <gtest/gtest.h>

#include "cli/ExitCodes.h"
#include "guard/Locations.h"
#include "tests/cli/CliRig.h"

namespace keelhold {
namespace {

using test::CliRig;
using Json = nlohmann::json;
namespace code = cli::exit_code;

// Each test starts from the same two history events a day apart, a disable of Tool and then a
// removal of =cmd. This gives ordering and the --since filter two distinct times to tell apart.
class HistoryCommand : public ::testing::Test {
  protected:
    HistoryCommand() {
        cli.rig.put(alias::HcuRun, "Tool", "C:\\tool.exe");
        // The value name begins with '=', so the CSV output can be checked for its formula guard
        // on this event.
        cli.rig.put(alias::HcuRun, "=cmd", "C:\\calc.exe");
        EXPECT_EQ(cli.run({"disable", "HCU\\RUN", "Tool"}).code, code::Done);
        cli.rig.clock.utc += 86400; // a day later
        // The removal runs after the clock moved on, so it is the newest event and must come first
        // in every listing.
        EXPECT_EQ(cli.run({"remove", "--yes", "HCU\\RUN", "=cmd"}).code, code::Done);
    }
    CliRig cli;
};

TEST_F(HistoryCommand, ListsEachChangeNewestFirstWithItsFields) {
    const Json events = cli.runJson({"history", "--json"});
    ASSERT_EQ(events.size(), 2u) << events.dump();
    const Json& removed = events[0];
    EXPECT_EQ(removed["action"], "removed");
    EXPECT_EQ(removed["name"], "=cmd");
    EXPECT_EQ(removed["command"], "C:\\calc.exe");
    EXPECT_EQ(removed["by"], "console");
    EXPECT_EQ(removed["scope"], "user");
    EXPECT_EQ(removed["location"], "HCU\\RUN");
    EXPECT_EQ(removed["time"], "2026-12-05T16:00:00Z");
    // A removal carries no oldCommand, and the key is left out altogether rather than written as
    // null.
    EXPECT_FALSE(removed.contains("oldCommand"));
    EXPECT_EQ(events[1]["action"], "disabled");
    EXPECT_EQ(events[1]["time"], "2026-12-04T16:00:00Z");

    const CliRig::Run table = cli.run({"history"});
    // The table starts straight with the newest event, and the action is padded so 'removed' is
    // followed by spaces before the actor.
    EXPECT_EQ(table.out.find("2026-12-05T16:00:00Z  removed   console"), 0u) << table.out;
    const CliRig::Run csv = cli.run({"history", "--csv"});
    // The header is cut at '\n', so it ends in '\r': CSV lines end in CRLF.
    EXPECT_EQ(
        csv.out.substr(0, csv.out.find('\n')),
        "time,action,scope,location,locationName,name,command,by,oldCommand,publisher,rule,count,burst\r");
    // The stored name =cmd shows up with an apostrophe before it, so a spreadsheet opening the
    // file keeps it as text.
    EXPECT_NE(csv.out.find(",'=cmd,"), std::string::npos) << "a formula stays text: " << csv.out;
}

TEST_F(HistoryCommand, FiltersBySinceScopeAndName) {
    struct Case {
        std::vector<std::string> args;
        size_t events;
    };
    // --since takes a bare date or a full UTC time, as two arguments or as --since=; one second
    // past the disable drops that event, leaving one. --name matches without regard to case, so
    // TOOL finds Tool.
    const Case cases[] = {
        {{"history", "--json", "--since", "2026-12-05"}, 1},
        {{"history", "--json", "--since=2026-12-04T16:00:01Z"}, 1},
        {{"history", "--json", "--since", "2026-12-01"}, 2},
        {{"history", "--json", "--scope", "machine"}, 0},
        {{"history", "--json", "--scope", "user"}, 2},
        {{"history", "--json", "--name", "TOOL"}, 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(cli.runJson(c.args).size(), c.events) << c.args.back();
    // Text that is not a date is a usage error, and the message quotes what was given.
    const CliRig::Run bad = cli.run({"history", "--since", "yesterday"});
    EXPECT_EQ(bad.code, code::Usage);
    EXPECT_NE(bad.err.find("not a date \"yesterday\""), std::string::npos) << bad.err;
}

} // namespace
} // namespace keelhold
