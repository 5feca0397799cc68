// export and import: the document round trip, the merge by the move rule, conflicts left as
// they are, the dry run, interruptions and documents that are not to be read.
#include <gtest/gtest.h>

#include <filesystem>

#include "cli/ExitCodes.h"
#include "cli/Transfer.h"
#include "guard/Locations.h"
#include "guard/stores/Records.h"
#include "registry/RegistrySettings.h"
#include "tests/cli/CliRig.h"

namespace keelhold {
namespace {

using test::CliRig;
using Json = nlohmann::json;
using Values = std::map<std::string, std::string>;
namespace code = cli::exit_code;

// Every store key and the full names kept beside its records, value by value with type
// and bytes.
using Snapshot = std::map<std::string, std::map<std::string, std::pair<uint32_t, Bytes>>>;

// Reads each store key first, then appends \Names to the same resolved key and reads it too. The
// order matters because key.path is changed in place. Each value keeps its type and bytes, so two
// snapshots compare equal only when names, types and data all match. An import that kept the text
// but changed a value's type would still fail.
Snapshot stores(test::GuardRig& rig) {
    Snapshot s;
    // Covers the three store kinds. The Run keys are left out, so a record moved out of a Run key
    // shows up here only on its arrival side.
    for (StoreKind kind : {StoreKind::Safe, StoreKind::Disabled, StoreKind::Appeared})
        for (std::string_view store : storeAliases(kind)) {
            KeyRef key = *rig.reg.resolve(store);
            for (const RawValue& v : rig.backend.listValues(key).values)
                s[std::string(store)][v.name] = {v.type, v.data};
            // Turns the store's own key into its \Names subkey. Entries are filed in the snapshot
            // as "<store>\Names".
            key.path += "\\Names";
            for (const RawValue& v : rig.backend.listValues(key).values)
                s[std::string(store) + "\\Names"][v.name] = {v.type, v.data};
        }
    return s;
}

// Empties every store and the four settings sections the export writes. This includes Settings,
// which holds the guard's Enabled switch, so a test that needs the guard on must write Enabled
// again after the wipe.
void wipe(test::GuardRig& rig) {
    for (StoreKind kind : {StoreKind::Safe, StoreKind::Disabled, StoreKind::Appeared})
        for (std::string_view store : storeAliases(kind))
            rig.backend.deleteTree(*rig.reg.resolve(store));
    // Exactly the sections that fillStores and the tests write. A setting in any other section
    // would outlive the wipe.
    for (const char* section : {"Settings", "Hide", "Guide", "UpdateCheck"})
        rig.backend.deleteTree(settingsKey(section));
}

std::string readText(const std::string& path) {
    std::string text;
    makeDurableFileSystem()->readAll(path, text);
    return text;
}

// ASSERT_TRUE in a helper that returns void only returns from the helper. The calling test goes on
// after a failed write, but the failure is still recorded.
void writeText(const std::string& path, const std::string& text) {
    ASSERT_TRUE(makeDurableFileSystem()->replace(path, text));
}

// Records of every kind of value, both scopes, a second record of one name and one whose
// name is too long for a record's name.
void fillStores(test::GuardRig& rig) {
    // Record names have the form name}{origin}{location. The data holds quotes and an argument, so
    // the round trip must keep them verbatim.
    rig.put(alias::HcuSafe, "Tool}{HCU\\RUN}{HCU\\RUN", "\"C:\\Tools\\tool.exe\" /min");
    rig.put(alias::HlmSafe, "Agent}{HLM\\RUN}{HLM\\RUN", "C:\\agent.exe");
    // A name with non-ASCII text, stored as REG_EXPAND_SZ. The import must restore the same type
    // as well as the same text.
    rig.reg.aSetTypedValue(alias::HcuDisabled, "Käse – 日本}{HCU\\RUNONCE}{HCU\\RUNONCE",
                           kRegExpandSz, stringData("%APPDATA%\\käse.exe"));
    // Four little-endian bytes 0x10, 0, 0, 0 make the DWORD 16. The test later expects the export
    // to carry it as the JSON number 16.
    rig.reg.aSetTypedValue(alias::HlmDisabled, "Count}{HLM\\RUN}{HLM\\RUN", kRegDword,
                           Bytes{0x10, 0, 0, 0});
    // Binary data has no text form. The export carries these three bytes as hex "0001ff".
    rig.reg.aSetTypedValue(alias::HlmAppeared, "Blob}{HLM\\RUNONCE}{HLM\\RUNONCE", kRegBinary,
                           Bytes{0, 1, 0xff});
    // The first of two records that share the name Twin.
    rig.put(alias::HcuAppeared, "Twin}{HCU\\RUN}{HCU\\RUN", "C:\\one.exe");
    // Writes a second record for the name Twin under the record name Twin (2). The setup requires
    // the result to report moved(); otherwise the assertion ends fillStores early.
    ASSERT_TRUE(writeValue(rig.reg,
                           {std::string(alias::HcuAppeared), "Twin (2)}{HCU\\RUN}{HCU\\RUN"},
                           {kRegSz, stringData("C:\\two.exe")}, std::string("Twin"))
                    .moved());
    // With Enabled written by the test, these make four settings. The seven records are Tool,
    // Agent, the Käse record, Count, Blob and both Twin records. That is where the "7 records and
    // 4 settings" of the export message comes from.
    rig.settings.write("Hide", "C:\\noisy.exe", "1");
    rig.settings.write("UpdateCheck", "Keelhold", "5");
    rig.settings.write("Settings", "SupportSite", "http://example.invalid");
}

TEST(Transfer, ExportWipeImportGivesTheSameStores) {
    CliRig cli;
    // Written before the export, so the document's guardEnabled is true.
    cli.rig.settings.write("Settings", "Enabled", "True");
    fillStores(cli.rig);
    // The baseline that the import after the wipe must restore exactly.
    const Snapshot before = stores(cli.rig);
    const std::string file = cli.file("backup.json");
    CliRig::Run r = cli.run({"export", file});
    ASSERT_EQ(r.code, code::Done) << r.err;
    // Seven records and four settings, as counted in fillStores.
    EXPECT_EQ(r.out, "Exported 7 records and 4 settings to " + file + ".\n");

    const Json doc = Json::parse(readText(file));
    EXPECT_EQ(doc["format"], "keelhold-export");
    EXPECT_EQ(doc["version"], 1);
    EXPECT_EQ(doc["program"], "Keelhold 1.2.60");
    EXPECT_EQ(doc["exported"], "2024-05-01T10:30:00Z");
    EXPECT_EQ(doc["guardEnabled"], true);
    ASSERT_EQ(doc["records"].size(), 7u);
    // Tool was written to the HCU safe store, so its state is "allowed". Origin and location are
    // the two parts after the name in the record name.
    const Json first = {{"state", "allowed"},
                        {"name", "Tool"},
                        {"origin", "HCU\\RUN"},
                        {"location", "HCU\\RUN"},
                        {"record", "Tool}{HCU\\RUN}{HCU\\RUN"},
                        {"type", "REG_SZ"},
                        {"data", "\"C:\\Tools\\tool.exe\" /min"}};
    EXPECT_EQ(doc["records"][0], first);
    EXPECT_EQ(doc["settings"]["Hide"]["C:\\noisy.exe"], "1");
    // Each value shape has its own JSON form: the DWORD as a number, the binary value as hex.
    for (const Json& rec : doc["records"]) {
        if (rec["name"] == "Count") {
            EXPECT_EQ(rec["data"], 16);
        }
        if (rec["name"] == "Blob") {
            EXPECT_EQ(rec["hex"], "0001ff");
        }
    }

    wipe(cli.rig);
    // The guard switch is not imported, so this computer's switch is turned on again here. With
    // the guard off, allowed records go back into their Run keys instead of the safe stores, as
    // the move test shows. The snapshot would then differ.
    cli.rig.settings.write("Settings", "Enabled", "True");
    r = cli.run({"import", file});
    EXPECT_EQ(r.code, code::Done) << r.err << r.out;
    // Seven records were added, none moved or in conflict. Every store is byte-for-byte as it was
    // before the export.
    EXPECT_TRUE(stores(cli.rig) == before);
    EXPECT_EQ(cli.rig.settings.read("Hide", "C:\\noisy.exe", ""), "1");
    EXPECT_EQ(cli.rig.settings.read("UpdateCheck", "Keelhold", ""), "5");
    EXPECT_NE(r.out.find("Records: 7 added, 0 moved, 0 unchanged, 0 in conflict."),
              std::string::npos)
        << r.out;

    // The same document a second time changes nothing.
    r = cli.run({"import", file});
    // A repeated import counts every record as unchanged and leaves the stores untouched.
    EXPECT_EQ(r.code, code::Done);
    EXPECT_NE(r.out.find("Records: 0 added, 0 moved, 7 unchanged"), std::string::npos) << r.out;
    EXPECT_TRUE(stores(cli.rig) == before);
}

TEST(Transfer, RulesTravelWithTheStoresAndAFlawedOneRefusesTheDocument) {
    CliRig cli;
    // Adds one user rule by publisher, path and place. --yes answers the confirmation so the run
    // does not wait for input.
    ASSERT_EQ(cli.run({"rules", "add", "--publisher", "Contoso Ltd", "--path",
                       "%ProgramFiles%\\Contoso\\*", "--place", "HCU\\RUN", "--yes"})
                  .code,
              code::Done);
    const std::string file = cli.file("rules.json");
    ASSERT_EQ(cli.run({"export", file}).code, code::Done);
    const Json doc = Json::parse(readText(file));
    // Only the rule added above is exported.
    ASSERT_EQ(doc["rules"].size(), 1u) << "the defaults that ship are not written";
    // Fields the rule did not set are written as empty strings. "places" is always an array.
    EXPECT_EQ(doc["rules"][0], (Json{{"store", "user"},
                                     {"publisher", "Contoso Ltd"},
                                     {"path", "%ProgramFiles%\\Contoso\\*"},
                                     {"name", ""},
                                     {"command", ""},
                                     {"scope", "user"},
                                     {"places", Json::array({"HCU\\RUN"})}}));

    // Removing the rule and importing again must add it back. A second import then finds it
    // unchanged.
    ASSERT_EQ(cli.run({"rules", "remove", "rule 1"}).code, code::Done);
    CliRig::Run r = cli.run({"import", file});
    EXPECT_EQ(r.code, code::Done) << r.err << r.out;
    EXPECT_NE(r.out.find("Rules: 1 added, 0 unchanged"), std::string::npos) << r.out;
    r = cli.run({"import", file});
    EXPECT_NE(r.out.find("Rules: 0 added, 1 unchanged"), std::string::npos) << r.out;

    // A name alone would let any program that takes the name through.
    Json flawed = doc;
    // The rule keeps only a store and a name pattern. The import must refuse the whole document
    // and name the faulty entry by its index.
    flawed["rules"][0] = Json{{"store", "user"}, {"name", "Contoso*"}};
    const std::string bad = cli.file("flawed.json");
    ASSERT_TRUE(makeDurableFileSystem()->replace(bad, flawed.dump()));
    r = cli.run({"import", bad});
    EXPECT_EQ(r.code, code::Failed);
    EXPECT_NE(r.err.find("rules[0]"), std::string::npos) << r.err;
}

TEST(Transfer, AConflictingDocumentChangesNothingAndSaysWhy) {
    CliRig cli;
    // The disabled store already holds Tool with other data than the document gives.
    cli.rig.put(alias::HcuDisabled, "Tool}{HCU\\RUN}{HCU\\RUN", "C:\\mine.exe");
    // HCU's Run key already holds Agent with other data than the document's allowed Agent.
    cli.rig.put(alias::HcuRun, "Agent", "C:\\my-agent.exe");
    // The setting that the document wants as "1" is "0" here.
    cli.rig.settings.write("Hide", "C:\\noisy.exe", "0");
    const Snapshot before = stores(cli.rig);
    const std::string file = cli.file("theirs.json");
    // The document leaves out origin, record and type. The reader still accepts it, since both
    // runs reach the conflict check.
    writeText(file, R"({"format": "keelhold-export", "version": 1, "records": [
        {"state": "disabled", "name": "Tool", "location": "HCU\\RUN", "data": "C:\\theirs.exe"},
        {"state": "allowed", "name": "Agent", "location": "HCU\\RUN", "data": "C:\\agent.exe"}],
        "settings": {"Hide": {"C:\\noisy.exe": "1"}}})");
    // The dry run and the real run must give the same verdict. Neither may change anything when
    // conflicts stand.
    for (bool dry : {true, false}) {
        const CliRig::Run r =
            dry ? cli.run({"import", "--dry-run", file}) : cli.run({"import", file});
        EXPECT_EQ(r.code, code::Conflicts) << r.out << r.err;
        // A conflict names what stands in the way: the store that already holds a value of that
        // name.
        EXPECT_NE(r.out.find("conflict    disabled \"Tool\" (Current user \xE2\x80\x93 Run): "
                             "another value of that name stands in \"Keelhold, current user "
                             "\xE2\x80\x93 Disabled\""),
                  std::string::npos)
            << r.out;
        EXPECT_NE(r.out.find("conflict    allowed \"Agent\""), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("conflict    setting Hide\\C:\\noisy.exe: this computer has \"0\""),
                  std::string::npos)
            << r.out;
        // Two records are in conflict. The setting conflict is counted in the settings totals, not
        // here.
        EXPECT_NE(r.out.find("0 unchanged, 2 in conflict"), std::string::npos) << r.out;
        // Nothing moved in the stores, the Run key or the settings.
        EXPECT_TRUE(stores(cli.rig) == before);
        EXPECT_EQ(cli.rig.values(alias::HcuRun), (Values{{"Agent", "C:\\my-agent.exe"}}));
        EXPECT_EQ(cli.rig.settings.read("Hide", "C:\\noisy.exe", ""), "0");
    }
}

TEST(Transfer, AnEntryHereInAnotherStateIsMovedIntoTheDocumentsState) {
    CliRig cli;
    // Tool is current: it sits in the Run key itself, not in any store.
    cli.rig.put(alias::HcuRun, "Tool", "C:\\tool.exe");
    // Agent is waiting in the HLM appeared store.
    cli.rig.put(alias::HlmAppeared, "Agent}{HLM\\RUN}{HLM\\RUN", "C:\\agent.exe");
    const std::string file = cli.file("baseline.json");
    writeText(file, R"({"format": "keelhold-export", "version": 1, "records": [
        {"state": "disabled", "name": "Tool", "location": "HCU\\RUN", "data": "C:\\tool.exe"},
        {"state": "allowed", "name": "Agent", "location": "HLM\\RUN", "data": "C:\\agent.exe"},
        {"state": "appeared", "name": "New", "location": "HLM\\RUNONCE", "data": "C:\\new.exe"}]})");
    // The dry run says what would happen and does none of it.
    CliRig::Run r = cli.run({"import", "--dry-run", file});
    EXPECT_EQ(r.code, code::Done) << r.err;
    // Tool moves from current, Agent moves from appeared, and New is added. That gives 1 to add
    // and 2 to move.
    EXPECT_EQ(r.out, "move        disabled \"Tool\" (Current user \xE2\x80\x93 Run): was current\n"
                     "move        allowed \"Agent\" (All users \xE2\x80\x93 Run): was appeared\n"
                     "add         appeared \"New\" (All users \xE2\x80\x93 RunOnce)\n"
                     "Dry run, nothing was changed. Records: 1 to add, 2 to move, 0 unchanged, "
                     "0 in conflict. Settings: 0 to add, 0 unchanged, 0 in conflict.\n");
    // The dry run leaves console.held unset. The real import below sets it.
    EXPECT_FALSE(cli.console.held);
    // After the dry run, Tool is still only in the Run key and the disabled store is empty.
    EXPECT_EQ(cli.rig.values(alias::HcuRun), (Values{{"Tool", "C:\\tool.exe"}}));
    EXPECT_TRUE(cli.rig.names(alias::HcuDisabled).empty());

    // The guard is off here: an allowed entry goes back into its Run key.
    r = cli.run({"import", file});
    EXPECT_EQ(r.code, code::Done) << r.err;
    EXPECT_TRUE(cli.console.held);
    // Tool has left the Run key. It is in the disabled store under its full record name.
    EXPECT_TRUE(cli.rig.names(alias::HcuRun).empty());
    EXPECT_EQ(cli.rig.values(alias::HcuDisabled),
              (Values{{"Tool}{HCU\\RUN}{HCU\\RUN", "C:\\tool.exe"}}));
    // With the guard off, the allowed Agent goes into HLM's Run key under its plain name.
    EXPECT_EQ(cli.rig.values(alias::HlmRun), (Values{{"Agent", "C:\\agent.exe"}}));
    // The document gave no origin for New, so both parts of its record name are taken from its
    // location.
    EXPECT_TRUE(cli.rig.names(alias::HlmAppeared).size() == 1 &&
                cli.rig.names(alias::HlmAppeared)[0] == "New}{HLM\\RUNONCE}{HLM\\RUNONCE");
}

TEST(Transfer, AnInterruptedImportStopsBetweenRecordsAndFinishesWhenRunAgain) {
    CliRig cli;
    const std::string file = cli.file("three.json");
    writeText(file, R"({"format": "keelhold-export", "version": 1, "records": [
        {"state": "disabled", "name": "A", "location": "HCU\\RUN", "data": "a.exe"},
        {"state": "disabled", "name": "B", "location": "HCU\\RUN", "data": "b.exe"},
        {"state": "disabled", "name": "C", "location": "HCU\\RUN", "data": "c.exe"}]})");
    // Lets one step finish before the interruption. The report counts records and settings
    // together.
    cli.console.interruptAfter = 1;
    CliRig::Run r = cli.run({"import", file});
    EXPECT_EQ(r.code, code::Failed);
    EXPECT_NE(r.out.find("Interrupted after 1 of 3 records and settings"), std::string::npos)
        << r.out;
    // The import stops between records: A was written, B and C were not.
    EXPECT_EQ(cli.rig.names(alias::HcuDisabled).size(), 1u);
    cli.console.interruptAfter.reset();
    // The second run finds A unchanged and adds B and C. That gives "2 added, 1 unchanged" and
    // three names in the store.
    r = cli.run({"import", file});
    EXPECT_EQ(r.code, code::Done);
    EXPECT_NE(r.out.find("2 added, 0 moved, 1 unchanged"), std::string::npos) << r.out;
    EXPECT_EQ(cli.rig.names(alias::HcuDisabled).size(), 3u);
}

TEST(Transfer, RecordsForAllUsersWithoutTheRightsNeedAnElevatedPrompt) {
    CliRig cli;
    // Every HLM store and HLM's Run key refuse writes with access denied. This uses the memory
    // backend's failWrites hook.
    for (auto a : {alias::HlmSafe, alias::HlmDisabled, alias::HlmAppeared, alias::HlmRun})
        cli.rig.memory->failWrites(*resolveAlias(a, true), kErrorAccessDenied);
    const std::string file = cli.file("mixed.json");
    writeText(file, R"({"format": "keelhold-export", "version": 1, "records": [
        {"state": "disabled", "name": "Machine", "location": "HLM\\RUN", "data": "m.exe"},
        {"state": "disabled", "name": "Mine", "location": "HCU\\RUN", "data": "u.exe"}]})");
    // The HLM record needs rights the run lacks, so the exit code is NeedsAdministrator. The HCU
    // record in the same document is still imported.
    CliRig::Run r = cli.run({"import", file});
    EXPECT_EQ(r.code, code::NeedsAdministrator) << r.out;
    EXPECT_NE(r.out.find("needs administrator  disabled \"Machine\""), std::string::npos) << r.out;
    // The advice goes to standard error. The per-record line goes to standard output.
    EXPECT_NE(r.err.find("Run as administrator"), std::string::npos);
    EXPECT_EQ(cli.rig.names(alias::HcuDisabled).size(), 1u) << "the user's own came in";

    // A store that refuses the write: told, and the import says so in its exit code.
    cli.rig.memory->failWrites(*resolveAlias(alias::HcuAppeared, true), kErrorRegistryCorrupt);
    writeText(file, R"({"format": "keelhold-export", "version": 1, "records": [
        {"state": "appeared", "name": "Mine", "location": "HCU\\RUN", "data": "x.exe"}]})");
    r = cli.run({"import", file});
    EXPECT_EQ(r.code, code::Failed) << r.out;
    EXPECT_NE(r.out.find("refused     appeared \"Mine\""), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("is damaged and cannot be changed; nothing was changed"),
              std::string::npos)
        << r.out;
}

TEST(Transfer, TheGuardSwitchIsNotImported) {
    CliRig cli;
    const std::string file = cli.file("on.json");
    // The switch in Settings, a known section (Guide) and an unknown section (Elsewhere).
    writeText(file, R"({"format": "keelhold-export", "version": 1,
        "settings": {"Settings": {"Enabled": "True"}, "Guide": {"GuideDisplayed": "1"},
                     "Elsewhere": {"x": "y"}}})");
    const CliRig::Run r = cli.run({"import", file});
    EXPECT_EQ(r.code, code::Done) << r.out;
    // The run succeeds, but it reports that the document's switch differs from this computer's and
    // was not applied.
    EXPECT_NE(r.out.find("the guard switch is not imported: the document's guard is on, this "
                         "computer's off"),
              std::string::npos)
        << r.out;
    // Enabled is not written. Guide is imported. The unknown section Elsewhere is not written.
    EXPECT_EQ(cli.rig.settings.read("Settings", "Enabled", "missing"), "missing");
    EXPECT_EQ(cli.rig.settings.read("Guide", "GuideDisplayed", ""), "1");
    EXPECT_EQ(cli.rig.settings.read("Elsewhere", "x", "missing"), "missing");
}

TEST(Transfer, StandardStreamsCarryTheDocument) {
    CliRig cli;
    cli.rig.put(alias::HcuDisabled, "Tool}{HCU\\RUN}{HCU\\RUN", "C:\\tool.exe");
    // "-" sends the export to standard output and reads the import from standard input.
    const CliRig::Run out = cli.run({"export", "-"});
    EXPECT_EQ(out.code, code::Done);
    EXPECT_EQ(Json::parse(out.out)["records"][0]["name"], "Tool");
    wipe(cli.rig);
    // The exported text becomes standard input for the import.
    cli.console.input = out.out;
    EXPECT_EQ(cli.run({"import", "-"}).code, code::Done);
    EXPECT_EQ(cli.rig.values(alias::HcuDisabled),
              (Values{{"Tool}{HCU\\RUN}{HCU\\RUN", "C:\\tool.exe"}}));
}

// A document of one disabled HCU\RUN record named `name`.
std::string oneRecordNamed(const std::string& name) {
    // The name is spliced into the JSON text as it is, so it must hold no quote or backslash.
    return R"({"format": "keelhold-export", "version": 1, "records": [
        {"state": "disabled", "name": ")" +
           name + R"(", "location": "HCU\\RUN", "data": "a"}]})";
}

TEST(Transfer, DocumentsThatAreNotToBeReadAreRefusedWhole) {
    // 8,192 characters outside the BMP: two UTF-16 units each, one more than a name may hold.
    std::string wide;
    // The name has 8,192 code points, 16,384 UTF-16 units and 32,768 UTF-8 bytes. It is refused,
    // so the limit is not counted in code points.
    for (int i = 0; i < 8192; ++i)
        wide += "\xF0\x9F\x98\x80";
    // Each pair is a document and a piece of text its error must contain. cases[4], the version 2
    // document, is used again further down by index. Reordering the list changes what that part
    // tests.
    const std::pair<std::string, std::string> cases[] = {
        {"", "not a JSON document"},
        {"[]", "not a Keelhold export"},
        {R"({"format": "other", "version": 1})", "not a Keelhold export"},
        {R"({"format": "keelhold-export"})", "\"version\": missing"},
        {R"({"format": "keelhold-export", "version": 2})", "written by a later Keelhold"},
        {R"({"format": "keelhold-export", "version": 1, "records": {}})",
         "\"records\": not an array"},
        {R"({"format": "keelhold-export", "version": 1, "records": [
            {"state": "disabled", "name": "Ok", "location": "HCU\\RUN", "data": "a"},
            {"state": "current", "name": "X", "location": "HCU\\RUN", "data": "a"}]})",
         "records[1].state: \"current\" is not allowed, disabled or appeared"},
        {R"({"format": "keelhold-export", "version": 1, "records": [
            {"state": "disabled", "location": "HCU\\RUN", "data": "a"}]})",
         "records[0].name: missing"},
        {R"({"format": "keelhold-export", "version": 1, "records": [
            {"state": "disabled", "name": "X", "location": "HLM\\SAFE", "data": "a"}]})",
         "records[0].location: \"HLM\\SAFE\" is no Run key"},
        {R"({"format": "keelhold-export", "version": 1, "records": [
            {"state": "disabled", "name": "X", "location": "HCU\\RUN"}]})",
         "give the value as \"data\" or as \"hex\""},
        {R"({"format": "keelhold-export", "version": 1, "records": [
            {"state": "disabled", "name": "X", "location": "HCU\\RUN", "hex": "0g"}]})",
         "records[0].hex: not pairs"},
        {R"({"format": "keelhold-export", "version": 1, "records": [
            {"state": "disabled", "name": "X", "location": "HCU\\RUN", "type": "REG_DWORD",
             "data": 4294967296}]})",
         "records[0].data: a text for REG_SZ"},
        {R"({"format": "keelhold-export", "version": 1, "records": [
            {"state": "disabled", "name": "X", "location": "HCU\\RUN", "type": "REG_WHAT",
             "data": "a"}]})",
         "unknown type \"REG_WHAT\""},
        {R"({"format": "keelhold-export", "version": 1, "settings": {"Hide": {"a": 1}}})",
         "settings.Hide.a: not a text"},
        // Every field of the wrong type, not only those the import needs.
        {R"({"format": 5, "version": 1})", "\"format\": not a text"},
        {R"({"format": "keelhold-export", "version": 1, "program": ["x"]})",
         "\"program\": not a text"},
        {R"({"format": "keelhold-export", "version": 1, "guardEnabled": "yes"})",
         "\"guardEnabled\": not true or false"},
        {R"({"format": "keelhold-export", "version": 1, "records": [
            {"state": "disabled", "name": "X", "location": "HCU\\RUN", "origin": 1, "data": "a"}]})",
         "records[0].origin: not a text"},
        {R"({"format": "keelhold-export", "version": 1, "records": [
            {"state": "disabled", "name": "X", "location": "HCU\\RUN", "hex": 12}]})",
         "records[0].hex: not a text"},
        // A key given twice, anywhere, by its path.
        {R"({"format": "keelhold-export", "version": 1, "version": 1})",
         "\"version\": given twice"},
        {R"({"format": "keelhold-export", "version": 1, "records": [{}, {}, {}, {"state":
            "disabled", "name": "X", "location": "HCU\\RUN", "name": "Y", "data": "a"}]})",
         "records[3].name: given twice"},
        {R"({"format": "keelhold-export", "version": 1, "settings": {"Hide": {"a": "1", "a": "2"}}})",
         "settings.Hide.a: given twice"},
        // The parser's own faults say in which field they stand.
        {R"({"format": "keelhold-export", "version": 1, "records": [{"state": "disabled",
            "name": }]})",
         "not a JSON document (in records[0].name): parse error at line 2, column 21"},
        {std::string(40, '[') + std::string(40, ']'), "nested more than 32 levels deep"},
        // Names the registry cannot hold.
        {oneRecordNamed(wide), "records[0].name: longer than the registry's limit of 16,383"},
        {R"({"format": "keelhold-export", "version": 1, "records": [{"state": "disabled",
            "name": "X", "location": "HCU\\RUN", "record": ")" +
             std::string(16384, 'r') + R"(", "data": "a"}]})",
         "records[0].record: longer than the registry's limit"},
        {R"({"format": "keelhold-export", "version": 1, "settings": {"Hide": {")" +
             std::string(16384, 'k') + R"(": "1"}}})",
         "settings.Hide: a name longer than the registry's limit"},
    };
    // Every case must give no document and an error that contains the expected text.
    for (const auto& [text, error] : cases) {
        const cli::DocumentRead read = cli::documentFromJson(text);
        EXPECT_FALSE(read.doc) << text;
        EXPECT_NE(read.error.find(error), std::string::npos) << text << "\ngave: " << read.error;
        // Exception text from the JSON library must not reach the message. The reader rewords its
        // faults.
        EXPECT_EQ(read.error.find("[json.exception"), std::string::npos) << read.error;
    }
    // 16,383 ASCII characters, the limit exactly, are accepted. Together with the 16,384 cases
    // this pins the boundary.
    EXPECT_TRUE(cli::documentFromJson(oneRecordNamed(std::string(16383, 'x'))).doc)
        << "a name of the registry's limit exactly";

    // The file (or standard input) is named before what is wrong, and nothing is changed.
    CliRig cli;
    const std::string file = cli.file("later.json");
    // The version 2 document from the table.
    writeText(file, cases[4].first);
    CliRig::Run r = cli.run({"import", file});
    EXPECT_EQ(r.code, code::Failed);
    // The error names the source, then the reason, then says that nothing was imported.
    EXPECT_EQ(r.err, "keelholdc: " + file +
                         ": written by a later Keelhold (document version 2); this one reads "
                         "version 1. Nothing was imported.\n");
    writeText(file, R"({"format": {"name": "keelhold-export"}, "version": 1})");
    // The dry run reads and checks the document the same way, and fails the same way.
    r = cli.run({"import", "--dry-run", file});
    EXPECT_EQ(r.code, code::Failed);
    EXPECT_EQ(r.err, "keelholdc: " + file + ": \"format\": not a text. Nothing was imported.\n");
    // A name one character over the limit, given on standard input.
    cli.console.input = oneRecordNamed(std::string(16384, 'x'));
    r = cli.run({"import", "-"});
    EXPECT_EQ(r.code, code::Failed);
    // rfind with position 0 only matches at the start, so this checks a prefix. Standard input is
    // named "standard input" in place of a path.
    EXPECT_EQ(r.err.rfind("keelholdc: standard input: records[0].name: longer than", 0), 0u)
        << r.err;
    // The refused document wrote nothing.
    EXPECT_TRUE(cli.rig.names(alias::HcuDisabled).empty());
    // A path that does not exist fails with a read error, not a JSON error.
    const CliRig::Run missing = cli.run({"import", cli.file("nothing-here.json")});
    EXPECT_EQ(missing.code, code::Failed);
    EXPECT_NE(missing.err.find("could not be read"), std::string::npos) << missing.err;
}

TEST(Transfer, ADocumentLargerThan64MBIsRefusedUnread) {
    CliRig cli;
    const auto tooLarge = [](const std::string& source) {
        return "keelholdc: " + source +
               " is larger than 64 MB, the most an import reads; nothing was imported.\n";
    };
    // A file of the limit exactly is read (and is no JSON); one byte more is not.
    const std::string file = cli.file("big.json");
    // Creates the file empty. resize_file then extends it with zero bytes to each size.
    writeText(file, "");
    // At the limit exactly, the file is read and then fails as JSON, since zero bytes are not
    // JSON. One byte more is refused before any parsing.
    for (const size_t size : {cli::kDocumentLimit, cli::kDocumentLimit + 1}) {
        std::filesystem::resize_file(cli.rig.dir.path() / "big.json", size);
        const CliRig::Run r = cli.run({"import", file});
        EXPECT_EQ(r.code, code::Failed);
        if (size > cli::kDocumentLimit)
            EXPECT_EQ(r.err, tooLarge(file));
        else
            EXPECT_NE(r.err.find("not a JSON document"), std::string::npos) << r.err;
    }
    // Spaces alone would also fail to parse. Only the size message shows that the limit applies to
    // standard input as well.
    cli.console.input = std::string(cli::kDocumentLimit + 1, ' ');
    EXPECT_EQ(cli.run({"import", "-"}).err, tooLarge("standard input"));
#ifndef _WIN32
    // A file without end is read no further than the limit.
    EXPECT_EQ(cli.run({"import", "/dev/zero"}).err, tooLarge("/dev/zero"));
#endif
}

// The dry run's report in the words of the real run's.
std::string pastTense(std::string report) {
    // Pairs of dry-run wording and real-run wording. The "Dry run, nothing was changed. " prefix
    // is removed outright.
    const std::pair<std::string, std::string> words[] = {
        {"Dry run, nothing was changed. ", ""},
        {"add         ", "added       "},
        {"move        ", "moved       "},
        {" to add,", " added,"},
        {" to move,", " moved,"},
    };
    // The search resumes after the inserted text, so replaced words are never matched again. For
    // example, " to add," becomes " added," and the next search starts just past it.
    for (const auto& [dry, done] : words)
        for (size_t at = report.find(dry); at != std::string::npos;
             at = report.find(dry, at + done.size()))
            report.replace(at, dry.size(), done);
    return report;
}

TEST(Transfer, TheDryRunReportsWhatTheImportThenDoes) {
    CliRig cli;
    cli.rig.put(alias::HcuRun, "Tool", "C:\\tool.exe");
    cli.rig.put(alias::HlmAppeared, "Agent}{HLM\\RUN}{HLM\\RUN", "C:\\agent.exe");
    // kept.exe already has the value the document gives it, so it counts as unchanged.
    cli.rig.settings.write("Hide", "kept.exe", "1");
    // Each step meets what the steps before it left: the Run key the first record empties, a
    // record of a name written just before (in either letter case), a setting likewise.
    const std::string file = cli.file("steps.json");
    // The six records total 2 added, 2 moved, 1 unchanged and 1 in conflict. Twin twice adds then
    // finds it unchanged; TWIN with other data conflicts. In Hide, kept.exe is unchanged. Of
    // new.exe and NEW.EXE, one is added and the other, the same name in another letter case with
    // another value, is in conflict.
    writeText(file, R"({"format": "keelhold-export", "version": 1, "records": [
        {"state": "disabled", "name": "Tool", "location": "HCU\\RUN", "data": "C:\\tool.exe"},
        {"state": "allowed", "name": "Tool", "location": "HCU\\RUN", "data": "C:\\tool.exe"},
        {"state": "disabled", "name": "Twin", "location": "HCU\\RUN", "data": "C:\\one.exe"},
        {"state": "disabled", "name": "Twin", "location": "HCU\\RUN", "data": "C:\\one.exe"},
        {"state": "disabled", "name": "TWIN", "location": "HCU\\RUN", "data": "C:\\two.exe"},
        {"state": "allowed", "name": "Agent", "location": "HLM\\RUN", "data": "C:\\agent.exe"}],
        "settings": {"Hide": {"new.exe": "1", "NEW.EXE": "2", "kept.exe": "1"}}})");
    const Snapshot before = stores(cli.rig);
    const CliRig::Run dry = cli.run({"import", "--dry-run", file});
    // The dry run changed no store, no Run key and no setting.
    EXPECT_TRUE(stores(cli.rig) == before);
    EXPECT_EQ(cli.rig.values(alias::HcuRun), (Values{{"Tool", "C:\\tool.exe"}}));
    EXPECT_EQ(cli.rig.settings.read("Hide", "new.exe", "missing"), "missing");

    const CliRig::Run real = cli.run({"import", file});
    // The same exit code and, after rewording, the same report. This shows the dry run accounts
    // for what each earlier step would leave.
    EXPECT_EQ(dry.code, real.code);
    EXPECT_EQ(pastTense(dry.out), real.out);
    EXPECT_NE(real.out.find("Records: 2 added, 2 moved, 1 unchanged, 1 in conflict. Settings: 1 "
                            "added, 1 unchanged, 1 in conflict."),
              std::string::npos)
        << real.out;
}

TEST(Transfer, ValuesKeepTheirTypeAndBytesThroughTheDocument) {
    // The document is built in memory and passed through documentToJson and documentFromJson
    // directly, without the command line.
    cli::ExportDocument doc;
    const std::pair<uint32_t, Bytes> values[] = {
        {kRegSz, stringData("plain")},
        {kRegSz, Bytes{'n', 'o', 'n', 'u', 'l'}}, // no terminator: the same text
        {kRegSz, Bytes{'a', 0, 'b', 0}},          // a NUL inside: bytes
        {kRegExpandSz, stringData("%TEMP%\\x")},
        {kRegMultiSz, Bytes{'a', 0, 'b', 0, 0}},
        {kRegDword, Bytes{1, 2, 3, 4}},
        {kRegDword, Bytes{1, 2}}, // short: bytes
        {kRegBinary, Bytes{}},
        {kRegSz, Bytes{0xED, 0xA0, 0x80, 0}}, // a lone surrogate: bytes
        {12345, Bytes{9}},
    };
    // Every value becomes a disabled record named N. Only its type and data differ.
    for (const auto& [type, data] : values)
        doc.records.push_back({cli::EntryState::Disabled, "N", "HCU\\RUN", "HCU\\RUN",
                               "N}{HCU\\RUN}{HCU\\RUN", type, data});
    // The serialised text must pass the reader's checks, so the writer and the reader agree on
    // every form used above.
    const cli::DocumentRead read = cli::documentFromJson(cli::documentToJson(doc));
    ASSERT_TRUE(read.doc) << read.error;
    ASSERT_EQ(read.doc->records.size(), std::size(values));
    for (size_t i = 0; i < std::size(values); ++i) {
        const auto& r = read.doc->records[i];
        // The type survives exactly, including the unknown type 12345.
        EXPECT_EQ(r.type, values[i].first) << i;
        // Data is compared with sameStoredValue rather than byte for byte. A value may come back
        // in a form sameStoredValue deems equal, as the unterminated "nonul" case allows.
        EXPECT_TRUE(
            sameStoredValue(RawValue{"", r.type, r.data}, {values[i].first, values[i].second}))
            << i;
    }
}

} // namespace
} // namespace keelhold
