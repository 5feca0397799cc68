// The argument parser: every command's options and operands, and the errors that give the
// usage and exit code 2.
#include <gtest/gtest.h>

#include "cli/Arguments.h"

namespace keelhold::cli {
namespace {

using Args = std::vector<std::string>;

// The request one accepted line must give. The defaults describe a bare command, so each case
// lists fields in declaration order only up to the last one that differs.
struct Accepted {
    Args args;
    CommandName command;
    OutputFormat format = OutputFormat::Text;
    std::optional<Scope> scope = std::nullopt;
    std::set<EntryState> states = {};
    Args operands = {};
    bool yes = false;
    bool dryRun = false;
    bool help = false;
    bool raw = false;
};

TEST(Arguments, AcceptedCommandLinesGiveTheirRequest) {
    using S = EntryState;
    // Among the cases: the command word matches in any case, "all" for --state and --scope means
    // no filter, a repeated --json is accepted, and "--opt=value" equals "--opt value". "-y" sets
    // yes, "--" ends the options, an empty operand is kept, "/?" means help, and "help remove"
    // gives Remove with help set.
    const Accepted cases[] = {
        {{"list"}, CommandName::List},
        {{"LIST", "--json"}, CommandName::List, OutputFormat::Json},
        {{"list", "--csv", "--scope", "machine"},
         CommandName::List,
         OutputFormat::Csv,
         Scope::Machine},
        {{"list", "--scope=user", "--state=disabled,appeared"},
         CommandName::List,
         OutputFormat::Text,
         Scope::User,
         {S::Disabled, S::Appeared}},
        {{"list", "--state", "all", "--scope", "all"}, CommandName::List},
        {{"list", "--json", "--json"}, CommandName::List, OutputFormat::Json},
        {{"list", "--raw", "--csv"},
         CommandName::List,
         OutputFormat::Csv,
         std::nullopt,
         {},
         {},
         false,
         false,
         false,
         true},
        {{"status", "--json"}, CommandName::Status, OutputFormat::Json},
        {{"disable", "HCU\\RUN", "Tool"},
         CommandName::Disable,
         OutputFormat::Text,
         std::nullopt,
         {},
         {"HCU\\RUN", "Tool"}},
        {{"enable", "Tool}{HCU\\RUN}{HCU\\RUN"},
         CommandName::Enable,
         OutputFormat::Text,
         std::nullopt,
         {},
         {"Tool}{HCU\\RUN}{HCU\\RUN"}},
        {{"allow", "--state", "disabled", "HLM\\RUN", "Updater"},
         CommandName::Allow,
         OutputFormat::Text,
         std::nullopt,
         {S::Disabled},
         {"HLM\\RUN", "Updater"}},
        {{"block", "HLM\\RUN32", "x"},
         CommandName::Block,
         OutputFormat::Text,
         std::nullopt,
         {},
         {"HLM\\RUN32", "x"}},
        // A value name that looks like an option follows "--".
        {{"remove", "-y", "--", "HCU\\RUN", "--odd"},
         CommandName::Remove,
         OutputFormat::Text,
         std::nullopt,
         {},
         {"HCU\\RUN", "--odd"},
         true},
        {{"remove", "HCU\\RUN", "", "--yes"},
         CommandName::Remove,
         OutputFormat::Text,
         std::nullopt,
         {},
         {"HCU\\RUN", ""},
         true},
        {{"export", "backup.json"},
         CommandName::Export,
         OutputFormat::Text,
         std::nullopt,
         {},
         {"backup.json"}},
        {{"export", "-"}, CommandName::Export, OutputFormat::Text, std::nullopt, {}, {"-"}},
        {{"import", "--dry-run", "C:\\base line.json"},
         CommandName::Import,
         OutputFormat::Text,
         std::nullopt,
         {},
         {"C:\\base line.json"},
         false,
         true},
        // Help wins over anything else after the command, wrong or not.
        {{"list", "--jsn", "--help"},
         CommandName::List,
         OutputFormat::Text,
         std::nullopt,
         {},
         {},
         false,
         false,
         true},
        {{"import", "/?"},
         CommandName::Import,
         OutputFormat::Text,
         std::nullopt,
         {},
         {},
         false,
         false,
         true},
        {{"help", "remove"},
         CommandName::Remove,
         OutputFormat::Text,
         std::nullopt,
         {},
         {},
         false,
         false,
         true},
        {{"--help"}, CommandName::Help},
        {{"help"}, CommandName::Help},
        {{"--version"}, CommandName::Version},
    };
    // Every field is compared, with the printed argument list labelling each failure.
    for (const Accepted& c : cases) {
        const std::string line = testing::PrintToString(c.args);
        const ParseResult r = parseArguments(c.args);
        ASSERT_TRUE(r.request) << line << ": " << r.error;
        EXPECT_TRUE(r.error.empty()) << line;
        const Request& req = *r.request;
        EXPECT_EQ(req.command, c.command) << line;
        EXPECT_EQ(req.format, c.format) << line;
        EXPECT_EQ(req.scope, c.scope) << line;
        EXPECT_EQ(req.states, c.states) << line;
        EXPECT_EQ(req.operands, c.operands) << line;
        EXPECT_EQ(req.yes, c.yes) << line;
        EXPECT_EQ(req.dryRun, c.dryRun) << line;
        EXPECT_EQ(req.help, c.help) << line;
        EXPECT_EQ(req.raw, c.raw) << line;
    }
}

TEST(Arguments, WrongCommandLinesSayWhatIsWrong) {
    // Each case pairs a line with text its error must contain, and no request may come back. A
    // trailing comma in --state yields an empty state name. An option after --scope counts as a
    // missing value. Enable's --state takes one real state, so "all" is unknown there.
    const std::pair<Args, const char*> cases[] = {
        {{}, "no command given"},
        {{"lst"}, "unknown command \"lst\""},
        {{"help", "frobnicate"}, "unknown command \"frobnicate\""},
        {{"help", "list", "status"}, "at most one command"},
        {{"--version", "x"}, "--version takes nothing"},
        {{"list", "--json", "--csv"}, "choose one of --json and --csv"},
        {{"list", "--scope"}, "--scope needs a value"},
        {{"list", "--scope", "--json"}, "--scope needs a value"},
        {{"list", "--scope", "everyone"}, "unknown scope \"everyone\""},
        {{"list", "--state", "gone"}, "unknown state \"gone\""},
        {{"list", "--state", "current,"}, "unknown state \"\""},
        {{"list", "extra"}, "takes no operand (\"extra\")"},
        {{"list", "--yes"}, "unknown option --yes (\"list\")"},
        {{"list", "--raw"}, "--raw goes with --csv only"},
        {{"list", "--json", "--raw"}, "--raw goes with --csv only"},
        {{"status", "--raw"}, "unknown option --raw (\"status\")"},
        {{"status", "--csv"}, "unknown option --csv (\"status\")"},
        {{"disable"}, "names one entry"},
        {{"disable", "HCU\\RUN", "a", "b"}, "names one entry"},
        {{"disable", "--json", "HCU\\RUN", "a"}, "unknown option --json"},
        {{"enable", "--state", "disabled,appeared", "HCU\\RUN", "a"}, "--state names one state"},
        {{"enable", "--state", "all", "HCU\\RUN", "a"}, "unknown state \"all\""},
        {{"block", "--yes", "HCU\\RUN", "a"}, "unknown option --yes"},
        {{"remove", "HCU\\RUN", "-weird"}, "unknown option -weird"},
        {{"export"}, "takes one FILE"},
        {{"export", "a.json", "b.json"}, "takes one FILE"},
        {{"import", "--dry-run"}, "takes one FILE"},
        {{"import", "--force", "a.json"}, "unknown option --force"},
    };
    // The substring match lets the full message carry more than the part tested.
    for (const auto& [args, error] : cases) {
        const ParseResult r = parseArguments(args);
        EXPECT_FALSE(r.request) << testing::PrintToString(args);
        EXPECT_NE(r.error.find(error), std::string::npos)
            << testing::PrintToString(args) << " gave: " << r.error;
    }
}

TEST(Arguments, UsageAndHelpNameEveryCommand) {
    // Each command must appear in the usage after "keelholdc " and in the help after two spaces.
    // Its own help, reached through "WORD --help", must start with its usage line.
    for (const char* word :
         {"list", "status", "allow", "block", "disable", "enable", "remove", "export", "import"}) {
        EXPECT_NE(usageText().find(std::string("keelholdc ") + word), std::string::npos) << word;
        EXPECT_NE(helpText().find(std::string("  ") + word), std::string::npos) << word;
        const auto parsed = parseArguments({word, "--help"});
        ASSERT_TRUE(parsed.request);
        // rfind with position 0 matches only at the start, so this is a starts-with test.
        EXPECT_EQ(commandHelpText(parsed.request->command)
                      .rfind(std::string("Usage: keelholdc ") + word, 0),
                  0u)
            << word;
    }
    // Spot checks that each command's help documents its particular options and exit codes.
    EXPECT_NE(commandHelpText(CommandName::List).find("locationName"), std::string::npos);
    EXPECT_NE(commandHelpText(CommandName::List).find("--raw"), std::string::npos);
    EXPECT_NE(commandHelpText(CommandName::Remove).find("--yes"), std::string::npos);
    EXPECT_NE(commandHelpText(CommandName::Status).find("3 when entries wait"), std::string::npos);
}

TEST(Arguments, StateNamesReadBack) {
    // stateName and parseStateName must invert each other for every state.
    for (EntryState s : kAllStates)
        EXPECT_EQ(parseStateName(stateName(s)), s);
    // Parsing a state name is case sensitive, and "all" is not a state here even though list's
    // --state accepts it.
    EXPECT_FALSE(parseStateName("Current"));
    EXPECT_FALSE(parseStateName("all"));
}

} // namespace
} // namespace keelhold::cli
