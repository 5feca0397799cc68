// The elevated run's block request: it names one entry by kind, machine-wide place and exact
// name, reads back as written whatever the name holds, and blocks that entry and no other; any
// other request is refused without a change.
#include <gtest/gtest.h>

#include "guard/road/ElevatedBlock.h"
#include "guard/Lister.h"
#include "guard/Locations.h"
#include "guard/sources/RunOnceEx.h"
#include "tests/common/Fakes.h"

namespace keelhold {
namespace {

using namespace std::string_literals;
using test::GuardRig;

// Each name is built into an argument string with blockArguments and parsed back, for each of the
// four kinds. Location, name and kind must all come back unchanged.
TEST(BlockRequest, ReadsBackWhateverTheNameHolds) {
    // The names include an empty one, a leading and an embedded NUL (the s suffix keeps the bytes
    // after the NUL), CR LF, quotes and a backslash, and non-ASCII bytes. The last literal is
    // split so the hex escape ends before the 'e'.
    const std::string names[] = {"Updater",
                                 "",
                                 "\0Hidden"s,
                                 "Visible\0Tail"s,
                                 "two\r\nlines",
                                 "say \"hi\" \\ there",
                                 "Gr\xC3\xBC\xC3\x9F"
                                 "e"};
    for (BlockKind kind :
         {BlockKind::Value, BlockKind::Section, BlockKind::Task, BlockKind::Service})
        for (const std::string& name : names) {
            const std::string args = blockArguments("HLM\\RUN", name, kind);
            const auto request = parseBlockArguments(args);
            ASSERT_TRUE(request) << args;
            EXPECT_EQ(request->valueName, name) << args;
            EXPECT_EQ(request->location, "HLM\\RUN");
            EXPECT_EQ(request->kind, kind) << args;
            // Whatever the name holds, the argument string carries no NUL and no newline. The
            // refused forms below show the name travels as "hex:" followed by an even number of
            // hex digits.
            EXPECT_EQ(args.find('\0'), std::string::npos);
            EXPECT_EQ(args.find('\n'), std::string::npos);
        }
}

// Every string here is taken for a block request, yet none of them parses. The failures are a
// missing kind, the unknown kind "entry", a name without "hex:", an odd digit count, a non-hex
// digit, a trailing word, no name, a capitalised kind, a doubled quote in the location, and
// "/BLOCK" alone.
TEST(BlockRequest, AnyOtherFormIsRefusedNotGuessed) {
    const char* refused[] = {
        "/block \"HLM\\RUN\" \"Updater\"", // an earlier copy's form: value or section unsaid
        "/block entry \"HLM\\RUN\" hex:41",
        "/block value \"HLM\\RUN\" 41",
        "/block value \"HLM\\RUN\" hex:4",
        "/block value \"HLM\\RUN\" hex:4G",
        "/block value \"HLM\\RUN\" hex:41 extra",
        "/block value \"HLM\\RUN\"",
        "/block Value \"HLM\\RUN\" hex:41",
        "/block value \"HLM\\RU\"\"N\" hex:41",
        "/BLOCK",
    };
    // Both checks are needed: a malformed block request must still be recognised as one, so it is
    // refused rather than read as some other command line.
    for (const char* args : refused) {
        EXPECT_FALSE(parseBlockArguments(args)) << args;
        EXPECT_TRUE(isBlockArgument(args)) << args;
    }
    // Neither another switch nor an empty command line counts as a block request.
    EXPECT_FALSE(isBlockArgument("/load"));
    EXPECT_FALSE(isBlockArgument(""));
}

class ElevatedBlockTest : public ::testing::Test {
  protected:
    // Sets up a value "0001" directly in the machine's RunOnceEx key and a subkey "0001" with a
    // default and a "1" value. Because they share a name, blocking one kind must leave the other
    // standing.
    ElevatedBlockTest() {
        // A value and a section of one name in the machine's RunOnceEx key.
        rig.put(alias::HlmRunOnceEx, "0001", "C:\\value.exe");
        KeyRef section = *rig.reg.resolve(alias::HlmRunOnceEx);
        section.path += "\\0001";
        rig.backend.setValue(section, "", kRegSz, stringData("Setup"));
        rig.backend.setValue(section, "1", kRegSz, stringData("C:\\section.exe"));
    }
    // Returns true while the RunOnceEx lister reports any row for the machine's key. The value
    // "0001" is not among those rows, since the first test expects false while that value still
    // exists.
    bool sectionStands() {
        EntryRows rows;
        aGetRunOnceExEntries(rig.engine, alias::HlmRunOnceEx, rows, true);
        return !rows.empty();
    }
    // Blocks one entry through the rig's engine and keeps only the result, dropping the rest of
    // what blockOneEntry returns.
    BlockResult block(std::string_view where, const std::string& name, BlockKind kind) {
        return blockOneEntry(rig.engine, {std::string(where), name, kind}).result;
    }

    GuardRig rig;
};

// Blocking the section deletes only the subkey, and the value of the same name keeps its data.
TEST_F(ElevatedBlockTest, AValueAndASectionOfOneNameAreEachBlockedAlone) {
    EXPECT_EQ(block(alias::HlmRunOnceEx, "0001", BlockKind::Section), BlockResult::Blocked);
    EXPECT_FALSE(sectionStands());
    EXPECT_EQ(rig.values(alias::HlmRunOnceEx).at("0001"), "C:\\value.exe");

    // Blocking the value then empties the key. After the two blocks there are two records in the
    // machine's Appeared store.
    EXPECT_EQ(block(alias::HlmRunOnceEx, "0001", BlockKind::Value), BlockResult::Blocked);
    EXPECT_TRUE(rig.values(alias::HlmRunOnceEx).empty());
    EXPECT_EQ(rig.names(alias::HlmAppeared).size(), 2u);
}

// Keelhold's own Run value is skipped, so "Keelhold" gives NotThere even though a value of that
// name exists. The name "Keelhold", NUL, "x" is a different exact name and is blocked.
TEST_F(ElevatedBlockTest, TheExactNameOnlyAndNeverKeelholdsOwnValue) {
    const std::string own = ownRunValueData(rig.engine.exe);
    rig.put(alias::HlmRun, "Keelhold", own);
    // setValue returns 0 on success, so this guards the setup before the blocks run.
    ASSERT_EQ(rig.backend.setValue(*rig.reg.resolve(alias::HlmRun), "Keelhold\0x"s, kRegSz,
                                   stringData("C:\\hidden.exe")),
              0);
    EXPECT_EQ(block(alias::HlmRun, "Keelhold", BlockKind::Value), BlockResult::NotThere);
    EXPECT_EQ(block(alias::HlmRun, "Keelhold\0x"s, BlockKind::Value), BlockResult::Blocked);
    // Only Keelhold's own value is left, with its data untouched.
    EXPECT_EQ(rig.names(alias::HlmRun), std::vector<std::string>{"Keelhold"});
    EXPECT_EQ(rig.values(alias::HlmRun).at("Keelhold"), own);
}

// NotWatched comes back in four cases: for a user place, for a kind that does not fit the place
// (Section or Task on HlmRun), for Keelhold's Appeared store, and for an unknown location.
TEST_F(ElevatedBlockTest, AUsersPlaceOrAKindThatDoesNotFitIsRefused) {
    rig.put(alias::HcuRun, "Mine", "C:\\mine.exe");
    rig.put(alias::HlmRun, "ForAll", "C:\\all.exe");
    // The elevated run's own user places are the administrator's, not the asking user's.
    EXPECT_EQ(block(alias::HcuRun, "Mine", BlockKind::Value), BlockResult::NotWatched);
    EXPECT_EQ(block(alias::HlmRun, "ForAll", BlockKind::Section), BlockResult::NotWatched);
    EXPECT_EQ(block(alias::HlmRun, "ForAll", BlockKind::Task), BlockResult::NotWatched);
    EXPECT_EQ(block(alias::HlmAppeared, "x", BlockKind::Value), BlockResult::NotWatched);
    EXPECT_EQ(block("HLM\\NOWHERE", "ForAll", BlockKind::Value), BlockResult::NotWatched);
    // Nothing was deleted and no record was written by any refused request.
    EXPECT_EQ(rig.names(alias::HcuRun), std::vector<std::string>{"Mine"});
    EXPECT_EQ(rig.names(alias::HlmRun), std::vector<std::string>{"ForAll"});
    EXPECT_TRUE(rig.names(alias::HlmAppeared).empty());
}

// A blocked Winlogon Shell value is rewritten to "explorer.exe" instead of deleted. A second block
// then finds only the default and answers NotThere.
TEST_F(ElevatedBlockTest, AWinlogonValueGetsItsDefaultBack) {
    rig.put(alias::HlmShell, "Shell", "explorer.exe C:\\evil.exe");
    EXPECT_EQ(block(alias::HlmShell, "Shell", BlockKind::Value), BlockResult::Blocked);
    EXPECT_EQ(rig.values(alias::HlmShell).at("Shell"), "explorer.exe");
    EXPECT_EQ(block(alias::HlmShell, "Shell", BlockKind::Value), BlockResult::NotThere);
}

} // namespace
} // namespace keelhold
