// keelholdc rules: list (text and JSON, defaults included), add with consent, refused rules,
// remove by ID, and a rule for all users without the rights.
#include <gtest/gtest.h>

#include "cli/ExitCodes.h"
#include "guard/Locations.h"
#include "tests/cli/CliRig.h"

namespace keelhold {
namespace {

using test::CliRig;
using Json = nlohmann::json;
namespace code = cli::exit_code;

// Returns a copy of the first rule with that id, or a null Json when none matches, which callers
// test with is_null.
Json ruleNamed(const Json& rules, const std::string& id) {
    for (const Json& rule : rules)
        if (rule["id"] == id)
            return rule;
    return Json();
}

TEST(RulesCommand, AddListAndRemove) {
    CliRig cli;
    // The defaults ship and are listed with the others.
    Json rules = cli.runJson({"rules", "list", "--json"});
    // A default rule is listed, with store default, before anything is added.
    ASSERT_FALSE(ruleNamed(rules, "onedrive").is_null());
    EXPECT_EQ(ruleNamed(rules, "onedrive")["store"], "default");

    // Less safe: asked first, and without a console nothing is added.
    CliRig::Run r = cli.run(
        {"rules", "add", "--publisher", "Contoso Ltd", "--path", "%ProgramFiles%\\Contoso\\*"});
    EXPECT_EQ(r.code, code::Failed);
    EXPECT_NE(r.err.find("confirm with --yes"), std::string::npos) << r.err;

    // With --yes the rule goes to the user store and is numbered; as the first added it becomes
    // rule 1, with zero hits and no lastHit yet.
    r = cli.run({"rules", "add", "--publisher", "Contoso Ltd", "--path",
                 "%ProgramFiles%\\Contoso\\*", "--place", "HCU\\RUN", "--yes"});
    ASSERT_EQ(r.code, code::Done) << r.err;
    EXPECT_EQ(r.out, "Added rule 1: signed by Contoso Ltd, at %ProgramFiles%\\Contoso\\*\n");
    rules = cli.runJson({"rules", "list", "--json"});
    const Json added = ruleNamed(rules, "rule 1");
    ASSERT_FALSE(added.is_null());
    EXPECT_EQ(added["store"], "user");
    EXPECT_EQ(added["publisher"], "Contoso Ltd");
    EXPECT_EQ(added["places"], Json::array({"HCU\\RUN"}));
    EXPECT_EQ(added["confirmed"], true);
    EXPECT_EQ(added["hits"], 0);
    EXPECT_TRUE(added["lastHit"].is_null());
    // The text listing gives the rule on one line, then its places and hit count on an indented
    // line.
    EXPECT_NE(cli.run({"rules", "list"})
                  .out.find("rule 1 (user): signed by Contoso Ltd, at %ProgramFiles%\\Contoso\\*\n"
                            "    entries of user in HCU\\RUN; 0 hits\n"),
              std::string::npos);

    EXPECT_EQ(cli.run({"rules", "remove", "rule 1"}).code, code::Done);
    // Default rules can be removed by their id like added ones.
    EXPECT_EQ(cli.run({"rules", "remove", "onedrive"}).code, code::Done);
    rules = cli.runJson({"rules", "list", "--json"});
    EXPECT_TRUE(ruleNamed(rules, "rule 1").is_null());
    EXPECT_TRUE(ruleNamed(rules, "onedrive").is_null());
    // Removing an id that is already gone returns NoSuchEntry.
    EXPECT_EQ(cli.run({"rules", "remove", "rule 1"}).code, code::NoSuchEntry);
}

TEST(RulesCommand, RefusesWhatLetsTooMuchThroughAndAllUsersWithoutRights) {
    CliRig cli;
    // A name-only rule and an unknown place are usage errors even with --yes, as are an unknown or
    // missing subcommand.
    const struct {
        std::vector<std::string> args;
        int code;
    } cases[] = {
        {{"rules", "add", "--name", "Updater*", "--yes"}, code::Usage},
        {{"rules", "add", "--path", "C:\\x\\*", "--place", "HCU\\NOWHERE", "--yes"}, code::Usage},
        {{"rules", "frobnicate"}, code::Usage},
        {{"rules"}, code::Usage},
    };
    for (const auto& c : cases)
        EXPECT_EQ(cli.run(c.args).code, c.code) << c.args.back();
    // Writes to the machine rules key fail with access denied and machineRights is cleared, so a
    // machine-scope add ends in NeedsAdministrator.
    cli.rig.memory->failWrites({kHkeyLocalMachine, "Software\\Keelhold\\Rules", RegView::Native},
                               kErrorAccessDenied);
    cli.rig.state.machineRights = false;
    const CliRig::Run r =
        cli.run({"rules", "add", "--path", "C:\\Shared\\*", "--scope", "machine", "--yes"});
    EXPECT_EQ(r.code, code::NeedsAdministrator) << r.err;
}

TEST(RulesCommand, SignedUpdatesSwitchOffFreelyAndOnOnlyWhenConfirmed) {
    CliRig cli;
    // With no argument, updates reports the setting; off needs no consent, but on needs --yes and
    // leaves the setting False until it is given.
    EXPECT_EQ(cli.run({"rules", "updates"}).out,
              "Updates signed by the same publisher: pass without an alert\n");
    EXPECT_EQ(cli.run({"rules", "updates", "off"}).code, code::Done);
    EXPECT_EQ(cli.rig.settings.read("Settings", "AllowSignedUpdates", ""), "False");
    CliRig::Run r = cli.run({"rules", "updates", "on"});
    EXPECT_EQ(r.code, code::Failed);
    EXPECT_NE(r.err.find("confirm with --yes"), std::string::npos) << r.err;
    EXPECT_EQ(cli.rig.settings.read("Settings", "AllowSignedUpdates", ""), "False");
    EXPECT_EQ(cli.run({"rules", "updates", "on", "--yes"}).code, code::Done);
    EXPECT_EQ(cli.rig.settings.read("Settings", "AllowSignedUpdates", ""), "True");
    // Anything other than on or off is a usage error.
    EXPECT_EQ(cli.run({"rules", "updates", "maybe"}).code, code::Usage);
}

} // namespace
} // namespace keelhold
