// Rules: patterns, which rule lets which entry through (signers, paths, names, scopes, hosts),
// their text and keys (another program's rule never counts), and a new value let through at a
// check without an alert.
#include <gtest/gtest.h>

#include "guard/RuleMatch.h"
#include "guard/history/History.h"
#include "guard/road/CheckCycle.h"
#include "guard/stores/Rules.h"
#include "registry/Ledger.h"
#include "services/DurableFile.h"
#include "tests/common/Fakes.h"

namespace keelhold {
namespace {

using test::GuardRig;
using test::MapEnvironment;

// Each case pairs a pattern with a text and the expected answer. "*" matches even empty text, and
// letters compare without regard to case, so "a*c" matches "ABC". "?" stands for exactly one
// character, so "a?c" misses "abbc". A star also spans a backslash, so "C:\\Tools\\*.exe" matches
// a file in "sub". The pattern must cover the whole text, so a trailing ".bat" fails.
TEST(RuleMatch, WildcardsIgnoreLetterCase) {
    // Sixty 'a's and no 'b': the last case can never match, and it checks that five stars over a
    // long text still come back false.
    const std::string sixtyAs(60, 'a');
    const struct {
        const char* pattern;
        std::string text;
        bool match;
    } cases[] = {
        {"*", "", true},
        {"a*c", "ABC", true},
        {"a?c", "abbc", false},
        {"MicrosoftEdgeAutoLaunch_*", "MicrosoftEdgeAutoLaunch_3F2A9", true},
        {"MicrosoftEdgeAutoLaunch_*", "EdgeAutoLaunch_3F2A9", false},
        {"C:\\Tools\\*.exe", "c:\\tools\\sub\\x.EXE", true},
        {"C:\\Tools\\*.exe", "C:\\Tools\\x.exe.bat", false},
        {"*a*a*a*a*b", sixtyAs, false},
    };
    // The streamed pattern and text name the failing case in the test output.
    for (const auto& c : cases)
        EXPECT_EQ(wildcardMatch(c.pattern, c.text), c.match) << c.pattern << " / " << c.text;
}

// Builds a row whose location and origin are both the given place, and whose value name and shown
// name are both the given name, with the command kept as raw data.
EntryRow entryAt(std::string_view place, const std::string& name, const std::string& command) {
    EntryRow row;
    row.location = std::string(place);
    row.origin = std::string(place);
    row.valueName = name;
    row.name = name;
    row.rawData = command;
    return row;
}

// A signer fact for a file that exists, with the given signer name and signature state; the state
// defaults to verified.
ProgramSigner signedBy(const std::string& signer, SignatureState state = SignatureState::Verified) {
    ProgramSigner s;
    s.path = "x";
    s.exists = true;
    s.signature = state;
    s.signer = signer;
    return s;
}

// Each case gives the rules, the entry, the program path and the signer the callback returns, and
// expects the id of the rule that lets it through. The contoso rule needs a verified "Contoso Ltd"
// signature and a program under its path. The anyAtPath rule has no publisher, so unsigned
// programs pass, but only for names like "Tool_*"; even then rundll32.exe under C:\Tools gets no
// match. The exactHost rule matches only its one full command line.
TEST(RuleMatch, WhichRuleLetsWhichEntryThrough) {
    // With ProgramFiles mapped, contoso's "%ProgramFiles%\\Contoso\\*" covers "C:\\Program
    // Files\\Contoso\\app.exe".
    MapEnvironment env(std::map<std::string, std::string>{{"ProgramFiles", "C:\\Program Files"}});
    Rule contoso;
    contoso.id = "contoso";
    contoso.publisher = "Contoso Ltd";
    contoso.pathPattern = "%ProgramFiles%\\Contoso\\*";
    Rule anyAtPath;
    anyAtPath.id = "tools";
    anyAtPath.pathPattern = "C:\\Tools\\*";
    anyAtPath.namePattern = "Tool_*";
    Rule exactHost;
    exactHost.id = "host";
    exactHost.pathPattern = "C:\\Windows\\System32\\cmd.exe";
    exactHost.command = "C:\\Windows\\System32\\cmd.exe /c C:\\ok.cmd";
    // Same as contoso except for its id and the machine store; of the two, only this copy matches
    // the HLM\RUN entry.
    Rule machineWide = contoso;
    machineWide.id = "machine";
    machineWide.store = Scope::Machine;
    const std::string contosoApp = "C:\\Program Files\\Contoso\\app.exe";
    const struct {
        const char* what;
        std::vector<Rule> rules;
        EntryRow entry;
        std::string program;
        ProgramSigner signer;
        const char* matched; // the rule's id; nothing when none matches
    } cases[] = {
        {"signer and path",
         {contoso},
         entryAt("HCU\\RUN", "App", contosoApp),
         contosoApp,
         signedBy("Contoso Ltd"),
         "contoso"},
        {"another signer",
         {contoso},
         entryAt("HCU\\RUN", "App", contosoApp),
         contosoApp,
         signedBy("Other Ltd"),
         nullptr},
        {"not signed",
         {contoso},
         entryAt("HCU\\RUN", "App", contosoApp),
         contosoApp,
         signedBy("", SignatureState::NotSigned),
         nullptr},
        {"signature broken",
         {contoso},
         entryAt("HCU\\RUN", "App", contosoApp),
         contosoApp,
         signedBy("Contoso Ltd", SignatureState::NotVerified),
         nullptr},
        {"outside the path",
         {contoso},
         entryAt("HCU\\RUN", "App", "C:\\Temp\\app.exe"),
         "C:\\Temp\\app.exe",
         signedBy("Contoso Ltd"),
         nullptr},
        {"a user's rule, an entry for all users",
         {contoso},
         entryAt("HLM\\RUN", "App", contosoApp),
         contosoApp,
         signedBy("Contoso Ltd"),
         nullptr},
        {"the machine's rule, an entry for all users",
         {machineWide},
         entryAt("HLM\\RUN", "App", contosoApp),
         contosoApp,
         signedBy("Contoso Ltd"),
         "machine"},
        {"name pattern",
         {anyAtPath},
         entryAt("HCU\\RUN", "Tool_8F3A", "C:\\Tools\\t.exe"),
         "C:\\Tools\\t.exe",
         signedBy("", SignatureState::NotSigned),
         "tools"},
        {"another name",
         {anyAtPath},
         entryAt("HCU\\RUN", "Updater", "C:\\Tools\\t.exe"),
         "C:\\Tools\\t.exe",
         signedBy("", SignatureState::NotSigned),
         nullptr},
        {"a host by its path",
         {anyAtPath},
         entryAt("HCU\\RUN", "Tool_1", "C:\\Tools\\rundll32.exe x.dll,Run"),
         "C:\\Tools\\rundll32.exe",
         signedBy("", SignatureState::NotSigned),
         nullptr},
        {"a host, exact command",
         {exactHost},
         entryAt("HCU\\RUN", "Ok", "C:\\Windows\\System32\\cmd.exe /c C:\\ok.cmd"),
         "C:\\Windows\\System32\\cmd.exe",
         signedBy("Microsoft Windows"),
         "host"},
        {"a host, another command",
         {exactHost},
         entryAt("HCU\\RUN", "Ok", "C:\\Windows\\System32\\cmd.exe /c C:\\evil.cmd"),
         "C:\\Windows\\System32\\cmd.exe",
         signedBy("Microsoft Windows"),
         nullptr},
    };
    for (const auto& c : cases) {
        int reads = 0;
        // The callback counts its calls; the checks below allow at most one signer read per entry,
        // however many fields a rule tests.
        const auto rule = ruleFor(c.rules, c.entry, c.program, env, [&] {
            ++reads;
            return c.signer;
        });
        // A null expected id and no matching rule both map to "none", so the two compare equal.
        EXPECT_EQ(rule ? rule->id : std::string("none"), c.matched ? c.matched : "none") << c.what;
        EXPECT_LE(reads, 1) << c.what;
    }
    // Another program's rule in the user's key never matches, whatever it says.
    Rule forged = contoso;
    // Identical to contoso, which matched in the first case, except that it is not confirmed; that
    // alone must stop the match.
    forged.confirmed = false;
    EXPECT_FALSE(ruleFor({forged}, entryAt("HCU\\RUN", "App", contosoApp), contosoApp, env,
                         [] { return signedBy("Contoso Ltd"); }));
}

// A rule written by ruleText and read back by parseRule keeps its publisher, path, name, scope and
// places. Texts that would let too much through, or that are ill-formed, give no rule at all.
TEST(RuleText, RoundTripsAndRefusesWhatLetsTooMuchThrough) {
    Rule rule;
    rule.publisher = "Contoso Ltd";
    rule.pathPattern = "%ProgramFiles%\\Contoso\\*";
    rule.namePattern = "Contoso*";
    rule.scope = RuleScope::User;
    rule.places = {"HCU\\RUN", "HCU\\RUNONCE"};
    const auto back = parseRule("rule 1", ruleText(rule));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->publisher, rule.publisher);
    EXPECT_EQ(back->pathPattern, rule.pathPattern);
    EXPECT_EQ(back->namePattern, rule.namePattern);
    EXPECT_EQ(back->scope, RuleScope::User);
    EXPECT_EQ(back->places, rule.places);
    const struct {
        const char* text;
        const char* what;
    } refused[] = {
        {"name=Updater*", "a name alone"},
        {"publisher=\npath=", "nothing at all"},
        {"path=C:\\x\\*\npath=C:\\*", "a field twice"},
        {"path=C:\\x\\*\nwhen=always", "a field this version does not know"},
        {"path=C:\\x\\*\nplaces=HCU\\NOWHERE", "a place Keelhold does not know"},
        {"path=C:\\x\\*\nscope=everyone", "an unknown scope"},
    };
    // Each refused text must yield no rule; the streamed reason names the failing case.
    for (const auto& r : refused)
        EXPECT_FALSE(parseRule("r", r.text)) << r.what;
    // A rule with only a path is summarised as "any program at this path:" followed by its
    // pattern.
    EXPECT_EQ(ruleSummary(*parseRule("r", "path=C:\\Tools\\*")),
              "any program at this path: C:\\Tools\\*");
}

// The fixture turns the guard on in the settings, gives the engine a history, and starts the
// ledger, expecting 0 back. Each test then works through the rule store as the engine reads it.
struct RuleKeys : ::testing::Test {
    RuleKeys() {
        rig.settings.write("Settings", "Enabled", "True");
        rig.engine.history = &history;
        EXPECT_EQ(startLedger(rig.backend), 0);
    }
    // Reads all rules anew on each call, so every lookup sees the writes made since, and returns a
    // copy of the one with this id.
    std::optional<Rule> named(const std::string& id) {
        for (Rule& rule : readRules(rig.engine))
            if (rule.id == id)
                return rule;
        return std::nullopt;
    }
    GuardRig rig;
    // Declared before history, and so built first, because History's constructor takes *files.
    std::unique_ptr<DurableFileSystem> files = makeDurableFileSystem();
    // The two logs are written in the rig's temporary directory.
    History history{*files, (rig.dir.path() / "u.log").string(),
                    (rig.dir.path() / "m.log").string()};
};

// addRule writes the new id into the rule it is given: the first added rule becomes "rule 1".
TEST_F(RuleKeys, KeptRemovedAndCountedAndAnotherProgramsRuleIsShownNotTrusted) {
    Rule rule;
    rule.pathPattern = "C:\\Tools\\*";
    rule.places = {"HCU\\RUN"};
    ASSERT_TRUE(addRule(rig.engine, rule).ok());
    EXPECT_EQ(rule.id, "rule 1");
    ASSERT_TRUE(named("rule 1"));
    EXPECT_TRUE(named("rule 1")->confirmed);

    // A name pattern alone is refused with kErrorInvalidData, as in the text tests above.
    Rule flawed;
    flawed.namePattern = "Anything*";
    EXPECT_EQ(addRule(rig.engine, flawed).code, kErrorInvalidData);

    // Written straight into the user's Rules key through rig.foreign rather than through addRule.
    ASSERT_EQ(rig.foreign.setValue({kHkeyCurrentUser, "Software\\Keelhold\\Rules", RegView::Native},
                                   "rule 9", kRegSz, stringData("path=C:\\*")),
              0);
    ASSERT_TRUE(named("rule 9"));
    EXPECT_FALSE(named("rule 9")->confirmed) << "shown, so that the user sees it; never matched";

    // The defaults ship; removed, they stay removed for this user.
    ASSERT_TRUE(named("onedrive"));
    ASSERT_TRUE(removeRule(rig.engine, *named("onedrive")).ok());
    EXPECT_FALSE(named("onedrive"));

    // Two hits 5000 clock units apart: hits reaches 2, and lastHit takes the clock's seconds at
    // the second hit.
    recordRuleHit(rig.engine, *named("rule 1"));
    rig.clock.now += 5000;
    recordRuleHit(rig.engine, *named("rule 1"));
    EXPECT_EQ(named("rule 1")->hits, 2u);
    EXPECT_EQ(named("rule 1")->lastHit, rig.clock.utcSeconds());
    ASSERT_TRUE(removeRule(rig.engine, *named("rule 1")).ok());
    EXPECT_FALSE(named("rule 1"));
}

// The rule lets through C:\Tools programs only under names like "Tool_*". "Stranger" sits at the
// same path but fails the name, so it alone is moved to Appeared and alerted. Tool_4F2C goes to
// Safe with no alert, one AllowedByRule history event, and one hit on the rule.
TEST_F(RuleKeys, ANewValueARuleMatchesIsAllowedWithoutAnAlert) {
    Rule rule;
    rule.pathPattern = "C:\\Tools\\*";
    rule.namePattern = "Tool_*";
    ASSERT_TRUE(addRule(rig.engine, rule).ok());
    CheckCycle cycle{rig.engine, rig.newcomerAlerts};
    rig.put(alias::HcuRun, "Tool_4F2C", "C:\\Tools\\tool.exe");
    rig.put(alias::HcuRun, "Stranger", "C:\\Tools\\stranger.exe");
    cycle.run();
    EXPECT_TRUE(rig.names(alias::HcuRun).empty());
    // Store value names join the entry's name, location and origin with "}{".
    EXPECT_EQ(rig.values(alias::HcuSafe).count("Tool_4F2C}{HCU\\RUN}{HCU\\RUN"), 1u);
    EXPECT_EQ(rig.values(alias::HcuAppeared).count("Stranger}{HCU\\RUN}{HCU\\RUN"), 1u);
    ASSERT_EQ(rig.alerts.calls.size(), 1u) << "the stranger's alone";
    EXPECT_EQ(rig.alerts.calls[0].firstLine, "Stranger");
    std::vector<HistoryEvent> byRule;
    for (const HistoryEvent& e : history.read(rig.clock.utcSeconds()))
        if (e.action == HistoryAction::AllowedByRule)
            byRule.push_back(e);
    ASSERT_EQ(byRule.size(), 1u);
    EXPECT_EQ(byRule[0].rule, "rule 1");
    EXPECT_EQ(byRule[0].name, "Tool_4F2C");
    EXPECT_EQ(named("rule 1")->hits, 1u);
}

} // namespace
} // namespace keelhold
