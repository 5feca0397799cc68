// The writers of "list": CSV quoting, type names, and the same fields under the same names in
// JSON and CSV.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "cli/Csv.h"
#include "cli/EntryOutput.h"

namespace keelhold::cli {
namespace {

// csvField quotes only fields holding a comma, a quote, CR, LF or a leading or trailing space,
// doubling quotes inside. For example say "hi" becomes "say ""hi""", and non-ASCII text alone
// stays bare.
TEST(Csv, FieldsAreQuotedOnlyWhereTheyMustBe) {
    const std::pair<const char*, const char*> cases[] = {
        {"", ""},
        {"plain", "plain"},
        {"C:\\Tools\\a.exe /x", "C:\\Tools\\a.exe /x"},
        {"a,b", "\"a,b\""},
        {"say \"hi\"", "\"say \"\"hi\"\"\""},
        {"\"", "\"\"\"\""},
        {"two\nlines", "\"two\nlines\""},
        {"cr\rhere", "\"cr\rhere\""},
        {" padded", "\" padded\""},
        {"padded ", "\"padded \""},
        {"Käse – 日本", "Käse – 日本"},
        {"Käse, \"Brot\"", "\"Käse, \"\"Brot\"\"\""},
    };
    for (const auto& [text, field] : cases)
        EXPECT_EQ(csvField(text), field) << text;
    // csvLine joins fields with commas and ends in CRLF; an empty last field leaves a trailing
    // comma, and no fields give CRLF alone.
    EXPECT_EQ(csvLine({"a", "b,c", ""}), "a,\"b,c\",\r\n");
    EXPECT_EQ(csvLine({}), "\r\n");
}

TEST(Csv, TextsASpreadsheetWouldRunAsFormulasGetAQuoteBeforeThem) {
    // spreadsheetText puts an apostrophe before text starting with =, +, -, @ or a tab. A sign
    // further in, a leading apostrophe or empty text is left as it is.
    const std::pair<const char*, const char*> cases[] = {
        {"=HYPERLINK(\"http://x\")", "'=HYPERLINK(\"http://x\")"},
        {"+1", "'+1"},
        {"-cmd", "'-cmd"},
        {"@SUM(A1)", "'@SUM(A1)"},
        {"\tx", "'\tx"},
        {"a=b", "a=b"},
        {"'already", "'already"},
        {"", ""},
    };
    for (const auto& [text, shown] : cases)
        EXPECT_EQ(spreadsheetText(text), shown) << text;
}

TEST(TypeNames, ReadBackAndRefuseTheUnknown) {
    // Every type number round-trips through its name, the 32-bit extremes included, so unknown
    // types take a numbered REG_TYPE_n form.
    for (uint32_t type : {0u, 1u, 2u, 3u, 4u, 7u, 11u, 12u, 0x7fffffffu, 0xffffffffu})
        EXPECT_EQ(parseRegTypeName(regTypeName(type)), type) << type;
    EXPECT_EQ(regTypeName(kRegExpandSz), "REG_EXPAND_SZ");
    EXPECT_EQ(regTypeName(20), "REG_TYPE_20");
    // Wrong case, a missing or non-numeric number, and numbers too big for 32 bits are refused
    // rather than cut short.
    for (const char* bad :
         {"", "REG_sz", "REG_TYPE_", "REG_TYPE_x1", "REG_TYPE_4294967296", "REG_TYPE_99999999999"})
        EXPECT_FALSE(parseRegTypeName(bad)) << bad;
}

// A disabled user entry whose name, command, record and publisher all need CSV quoting and whose
// since and reason are set, so every writer has quoting and time formatting to do.
ListedEntry sample() {
    ListedEntry e;
    e.entry.row.valueName = "Käse, \"Brot\"";
    e.entry.row.name = e.entry.row.valueName;
    e.entry.row.rawData = "\"C:\\Program Files\\Käse\\k.exe\" /a,b";
    e.entry.row.location = "HCU\\RUN";
    e.entry.row.origin = "HCU\\RUN";
    e.entry.row.held.name = "Käse, \"Brot\"}{HCU\\RUN}{HCU\\RUN";
    e.entry.row.type = kRegExpandSz;
    e.entry.state = EntryState::Disabled;
    e.entry.scope = Scope::User;
    e.entry.store = "HCU\\DISABLED";
    e.program = "C:\\Program Files\\Käse\\k.exe";
    e.facts.exists = true;
    e.facts.publisher = "Käserei, GmbH";
    e.facts.signature = SignatureState::NotVerified;
    // Moved there by the launcher at a log-on.
    e.entry.row.since = 1796400000;
    e.entry.row.reason = "file not found at log-on";
    return e;
}

TEST(ListWriters, JsonAndCsvCarryTheSameFieldsInTheSameOrder) {
    const std::vector<ListedEntry> entries = {sample()};
    // ordered_json keeps keys in the order written, so they can be compared with the order of
    // listFields.
    const auto json = nlohmann::ordered_json::parse(entriesAsJson(entries));
    ASSERT_TRUE(json.is_array());
    ASSERT_EQ(json.size(), 1u);
    std::vector<std::string> jsonNames;
    for (const auto& [name, value] : json[0].items())
        jsonNames.push_back(name);
    std::vector<std::string> fieldNames;
    for (const FieldSpec& f : listFields())
        fieldNames.emplace_back(f.name);
    // listFields fixes the field names and their order; the JSON keys must match it exactly.
    EXPECT_EQ(jsonNames, fieldNames);
    const std::string csv = entriesAsCsv(entries);
    std::string header;
    for (size_t i = 0; i < fieldNames.size(); ++i)
        header += (i ? "," : "") + fieldNames[i];
    // The CSV header is the same names joined by commas in the same order.
    EXPECT_EQ(csv.substr(0, csv.find("\r\n")), header);
    EXPECT_EQ(csv.substr(csv.find("\r\n") + 2),
              "disabled,user,HCU\\RUN,Current user – Run,HCU\\RUN,HCU\\DISABLED,"
              "\"Käse, \"\"Brot\"\"}{HCU\\RUN}{HCU\\RUN\",\"Käse, \"\"Brot\"\"\","
              "\"\"\"C:\\Program Files\\Käse\\k.exe\"\" /a,b\",REG_EXPAND_SZ,"
              "C:\\Program Files\\Käse\\k.exe,true,\"Käserei, GmbH\",notVerified,,,,,"
              "2026-12-04T16:00:00Z,file not found at log-on,,\r\n");
    EXPECT_EQ(json[0]["signer"], nullptr);
    EXPECT_EQ(json[0]["file"], nullptr);
    EXPECT_EQ(json[0]["fileExists"], true);
    EXPECT_EQ(json[0]["name"], "Käse, \"Brot\"");
    EXPECT_EQ(json[0]["since"], "2026-12-04T16:00:00Z");
    EXPECT_EQ(json[0]["reason"], "file not found at log-on");
    // The table puts the reason and the since time in parentheses after the command.
    EXPECT_NE(entriesAsTable(entries).find("(file not found at log-on, 2026-12-04T16:00:00Z)"),
              std::string::npos);
}

TEST(ListWriters, CsvWritesFormulasAsTextUnlessAskedForTheCellsAsTheyAre) {
    ListedEntry e = sample();
    e.entry.row.valueName = "=cmd|' /C calc'!A0";
    e.entry.row.rawData = "-x";
    // By default, cells that look like formulas get an apostrophe; passing true writes them as
    // they are, and the header is the same either way.
    const std::string guarded = entriesAsCsv({e});
    EXPECT_NE(guarded.find(",'=cmd|' /C calc'!A0,'-x,"), std::string::npos) << guarded;
    const std::string raw = entriesAsCsv({e}, true);
    EXPECT_NE(raw.find(",=cmd|' /C calc'!A0,-x,"), std::string::npos) << raw;
    EXPECT_EQ(guarded.substr(0, guarded.find("\r\n")), raw.substr(0, raw.find("\r\n")));
}

TEST(ListWriters, AMissingFileHasNoPublisherNorSignature) {
    ListedEntry e = sample();
    // Reset facts mark the file missing, so the stale publisher must be hidden and the signature
    // reported unknown.
    e.facts = FileFacts{};
    e.facts.publisher = "stale";
    const auto json = nlohmann::json::parse(entriesAsJson({e}));
    EXPECT_EQ(json[0]["fileExists"], false);
    EXPECT_EQ(json[0]["publisher"], nullptr);
    EXPECT_EQ(json[0]["signature"], "unknown");
    // An empty program path is written as null, not as an empty string.
    e.program.clear();
    EXPECT_EQ(nlohmann::json::parse(entriesAsJson({e}))[0]["program"], nullptr);
}

TEST(ListWriters, NamesThatAreNoUnicodeTextDoNotSpoilTheList) {
    ListedEntry e = sample();
    // A byte sequence that is not valid UTF-8 text.
    e.entry.row.valueName = "lone \xED\xA0\x80 surrogate";
    const auto json = nlohmann::json::parse(entriesAsJson({e}));
    // The bad bytes are replaced instead of making the JSON invalid or dropping the entry.
    EXPECT_EQ(json[0]["name"], "lone \xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD surrogate");
    // An empty input gives an empty array and a newline, while CSV gives its header line alone.
    EXPECT_EQ(entriesAsJson({}), "[]\n");
    EXPECT_EQ(entriesAsCsv({}).find("\r\n"), entriesAsCsv({}).size() - 2) << "the header alone";
}

TEST(ListWriters, TheTableLinesUpByCharactersNotBytes) {
    ListedEntry a = sample();
    ListedEntry b = sample();
    b.entry.row.name = "Tool";
    const std::string table = entriesAsTable({a, b});
    std::vector<std::string> lines;
    // Splits on '\n', which must give the header and the two rows.
    for (size_t at = 0, next; (next = table.find('\n', at)) != std::string::npos; at = next + 1)
        lines.push_back(table.substr(at, next - at));
    ASSERT_EQ(lines.size(), 3u);
    // Counts characters before what by skipping UTF-8 continuation bytes (top bits 10), so it
    // measures display columns rather than bytes.
    const auto column = [](const std::string& line, const std::string& what) {
        const size_t bytes = line.find(what);
        size_t chars = 0;
        for (size_t i = 0; i < bytes; ++i)
            chars += (static_cast<unsigned char>(line[i]) & 0xC0) != 0x80;
        return chars;
    };
    // One name holds multi-byte characters and the other does not; padding by bytes would shift
    // the command column between the rows.
    EXPECT_EQ(column(lines[1], "\"C:"), column(lines[2], "\"C:"));
    EXPECT_EQ(column(lines[0], "COMMAND"), column(lines[2], "\"C:"));
    // An empty table still prints its header, then a placeholder line.
    EXPECT_EQ(entriesAsTable({}), "STATE  LOCATION  NAME  COMMAND\n(no entries)\n");
}

} // namespace
} // namespace keelhold::cli
