// The registry contract cases, and their run against the portable backends.
#include "tests/registry/RegistryContract.h"

#include <algorithm>

#include "guard/Locations.h"
#include "services/DurableFile.h"
#include "tests/common/MemoryRegistry.h"
#include "registry/SubstituteStore.h"
#include "tests/common/TempDir.h"

namespace keelhold::test {
namespace {

// Dereferences the resolved alias without a check, so it is used only with aliases the cases
// expect to resolve. The key it gives is passed to backend(), which places it in the scratch
// subtree just as the layer's own keys are.
KeyRef keyOf(std::string_view aliasText) {
    return *resolveAlias(aliasText, true);
}

// Copies the characters byte for byte and adds nothing. A NUL is stored only when it lies inside
// the view's length, as in std::string_view("abc\0", 4).
Bytes bytesOf(std::string_view text) {
    return Bytes(text.begin(), text.end());
}

// An empty result has no placeholder at all: Count is 0 and every array is empty. A non-empty
// list, by contrast, starts its arrays with an unused slot 0.
void expectEmpty(const RegValueList& list) {
    EXPECT_EQ(list.Count, 0);
    EXPECT_TRUE(list.Names.empty());
    EXPECT_TRUE(list.Data.empty());
    EXPECT_TRUE(list.Types.empty());
    EXPECT_TRUE(list.Lengths.empty());
}

// A key that was never written and a key whose only value was deleted must list alike. Listing the
// raw backend key in between returns 0, so the last delete leaves the key itself in place.
TEST_P(RegistryContract, MissingAndEmptyKeysListNothing) {
    expectEmpty(reg().aGetValues(alias::HlmSafe));
    ASSERT_EQ(reg().aSetValue(alias::HlmSafe, "Only", "x"), 0);
    ASSERT_EQ(reg().aDeleteValue(alias::HlmSafe, "Only"), 0);
    ASSERT_EQ(backend().listValues(keyOf(alias::HlmSafe)).code, 0) << "the key stays";
    expectEmpty(reg().aGetValues(alias::HlmSafe));
}

// The layer's lists run from 1: slot 0 holds an empty name, type 0 and length 0, so three values
// give arrays of four. The loop checks that entries follow the backend's own listValues order,
// slot i against raw entry i - 1. The sorted copy then checks only the set of names; byte order
// puts "Beta" and "Gamma" before "alpha".
TEST_P(RegistryContract, EntriesRunFromOneInTheBackendsOrder) {
    for (const char* name : {"Gamma", "alpha", "Beta"})
        ASSERT_EQ(reg().aSetValue(alias::HcuRun, name, std::string("data of ") + name), 0);
    const RegValueList list = reg().aGetValues(alias::HcuRun);
    ASSERT_EQ(list.Count, 3);
    ASSERT_EQ(list.Names.size(), 4u);
    ASSERT_EQ(list.Data.size(), 4u);
    ASSERT_EQ(list.Types.size(), 4u);
    ASSERT_EQ(list.Lengths.size(), 4u);
    EXPECT_EQ(list.Names[0], "");
    EXPECT_EQ(list.Types[0], 0);
    EXPECT_EQ(list.Lengths[0], 0);
    const ListResult raw = backend().listValues(keyOf(alias::HcuRun));
    ASSERT_EQ(raw.values.size(), 3u);
    for (int i = 1; i <= 3; ++i) {
        EXPECT_EQ(list.Names[i], raw.values[i - 1].name);
        EXPECT_EQ(list.Data[i], RegData("data of " + list.Names[i]));
    }
    std::vector<std::string> names(list.Names.begin() + 1, list.Names.end());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"Beta", "Gamma", "alpha"}));
}

TEST_P(RegistryContract, TextWrittenByTheLayerReadsBackWithItsTerminator) {
    const std::string texts[] = {
        "seventeen chars!!",
        "",
        "\"C:\\Program Files\\App\\app.exe\" /a=b \\\\server\\share\\ ;[x]@",
        "two\r\nlines\nand \"quotes\"",
    };
    // Each name is "v" plus its index into texts, so the check below finds the written text
    // whatever order the backend lists them in.
    for (size_t i = 0; i < std::size(texts); ++i)
        ASSERT_EQ(reg().aSetValue(alias::HlmRun, "v" + std::to_string(i), texts[i]), 0);
    const RegValueList list = reg().aGetValues(alias::HlmRun);
    ASSERT_EQ(list.Count, static_cast<int32_t>(std::size(texts)));
    // Worked length: "seventeen chars!!" has 17 bytes, is stored as 18 with its NUL and reads back
    // with length 19. The empty text reads back with length 2.
    for (int i = 1; i <= list.Count; ++i) {
        const std::string& text = texts[std::stoi(list.Names[i].substr(1))];
        EXPECT_EQ(list.Data[i], RegData(text)) << list.Names[i];
        EXPECT_EQ(list.Types[i], 1);
        // Written with its terminating NUL; the length is one more than the bytes stored.
        EXPECT_EQ(list.Lengths[i], static_cast<int32_t>(text.size()) + 2) << list.Names[i];
    }
}

// Values go straight to the backend with explicit types and are read through the layer, which
// converts each by type. A terminated REG_SZ loses its NUL but reports its byte count plus one (4
// bytes, length 5). Expand and multi strings keep every NUL and report just their byte count. A
// DWORD's four bytes are read low byte first as a signed 32-bit number into a double, so FF FF FF
// FF gives -1. Binary bytes pass through unchanged, even when empty.
TEST_P(RegistryContract, TypedValuesConvertByType) {
    struct Case {
        const char* name;
        uint32_t type;
        Bytes data;
        RegData expected;
        int32_t length;
    };
    // The explicit length keeps the trailing NUL inside the string: 20 visible characters plus the
    // NUL make 21.
    const std::string expand("%SystemRoot%\\app.exe\0", 21);
    const std::string multi("one\0two\0\0", 9);
    const Case cases[] = {
        {"terminated", kRegSz, bytesOf(std::string_view("abc\0", 4)), std::string("abc"), 5},
        {"expand", kRegExpandSz, bytesOf(expand), expand, 21},
        {"multi", kRegMultiSz, bytesOf(multi), multi, 9},
        {"sixteen", kRegDword, {0x10, 0, 0, 0}, 16.0, 4},
        {"allOnes", kRegDword, {0xFF, 0xFF, 0xFF, 0xFF}, -1.0, 4},
        {"lowest", kRegDword, {0, 0, 0, 0x80}, -2147483648.0, 4},
        {"binary", kRegBinary, {0x00, 0x7F, 0x80, 0xFF}, Bytes{0x00, 0x7F, 0x80, 0xFF}, 4},
        {"emptyBinary", kRegBinary, {}, Bytes{}, 0},
    };
    const KeyRef key = keyOf(alias::HlmRunOnce);
    for (const auto& c : cases)
        ASSERT_EQ(backend().setValue(key, c.name, c.type, c.data), 0) << c.name;
    const RegValueList list = reg().aGetValues(alias::HlmRunOnce);
    ASSERT_EQ(list.Count, static_cast<int32_t>(std::size(cases)));
    for (const auto& c : cases) {
        const auto at = std::find(list.Names.begin() + 1, list.Names.end(), c.name);
        ASSERT_NE(at, list.Names.end()) << c.name;
        const auto i = at - list.Names.begin();
        EXPECT_EQ(list.Types[i], static_cast<int32_t>(c.type)) << c.name;
        EXPECT_EQ(list.Data[i], c.expected) << c.name;
        EXPECT_EQ(list.Lengths[i], c.length) << c.name;
    }
}

// Deleting at a key that does not exist yet returns 0. Once the key exists, a missing value
// returns 2, so deleting the same value twice gives 0 and then 2.
TEST_P(RegistryContract, DeletingAMissingValueGivesTwoAndAtAMissingKeyZero) {
    EXPECT_EQ(reg().aDeleteValue(alias::HlmDisabled, "Nothing"), 0);
    ASSERT_EQ(reg().aSetValue(alias::HlmDisabled, "Present", "x"), 0);
    EXPECT_EQ(reg().aDeleteValue(alias::HlmDisabled, "Nothing"), 2);
    EXPECT_EQ(reg().aDeleteValue(alias::HlmDisabled, "Present"), 0);
    EXPECT_EQ(reg().aDeleteValue(alias::HlmDisabled, "Present"), 2);
}

// Aliases must match exactly: a lower-case spelling, a trailing space and the empty string are all
// unknown. For each of them, reads list nothing, writes fail with a non-zero code and deletes
// report 0. The value under the real alias stays as written.
TEST_P(RegistryContract, UnknownAliasReadsEmptyAndWritesNothing) {
    ASSERT_EQ(reg().aSetValue(alias::HlmRun, "Kept", "x"), 0);
    for (const char* unknown : {"hlm\\run", "HLM\\RUN ", ""}) {
        expectEmpty(reg().aGetValues(unknown));
        EXPECT_NE(reg().aSetValue(unknown, "Kept", "overwritten"), 0) << unknown;
        EXPECT_EQ(reg().aDeleteValue(unknown, "Kept"), 0) << unknown;
    }
    const RegValueList list = reg().aGetValues(alias::HlmRun);
    ASSERT_EQ(list.Count, 1);
    EXPECT_EQ(list.Data[1], RegData(std::string("x")));
}

// Names and data are UTF-8 bytes passed through unchanged, and the length counts bytes, not
// characters.
TEST_P(RegistryContract, NonAsciiNamesAndDataRoundTrip) {
    const std::string name = "Grüße \xE2\x9C\x93 \xE6\x97\xA5\xE6\x9C\xAC";
    const std::string data = "C:\\Programme\\Überprüfung\\\xF0\x9F\x98\x80.exe /\xC3\xA9";
    ASSERT_EQ(reg().aSetValue(alias::HcuRunOnce, name, data), 0);
    const RegValueList list = reg().aGetValues(alias::HcuRunOnce);
    ASSERT_EQ(list.Count, 1);
    EXPECT_EQ(list.Names[1], name);
    EXPECT_EQ(list.Data[1], RegData(data));
    EXPECT_EQ(list.Lengths[1], static_cast<int32_t>(data.size()) + 2);
}

// A name that differs only in letter case refers to the same value. The second write replaces the
// first, leaving one entry that holds "second", and a lower-case delete removes it.
TEST_P(RegistryContract, NamesIgnoreLetterCase) {
    ASSERT_EQ(reg().aSetValue(alias::HcuRun, "Updater", "first"), 0);
    ASSERT_EQ(reg().aSetValue(alias::HcuRun, "UPDATER", "second"), 0);
    RegValueList list = reg().aGetValues(alias::HcuRun);
    ASSERT_EQ(list.Count, 1);
    EXPECT_EQ(list.Data[1], RegData(std::string("second")));
    EXPECT_EQ(reg().aDeleteValue(alias::HcuRun, "updater"), 0);
    expectEmpty(reg().aGetValues(alias::HcuRun));

    // The store key written in other letters is the same key.
    ASSERT_EQ(reg().aSetValueAt(kHkeyLocalMachine, "software\\KEELHOLD\\safe", "Entry", "x"), 0);
    list = reg().aGetValues(alias::HlmSafe);
    ASSERT_EQ(list.Count, 1);
    EXPECT_EQ(list.Names[1], "Entry");
}

// One write creates every missing key on the path. The value is stored as REG_SZ with its
// terminating NUL, and the parent key exists (code 0) with no values of its own.
TEST_P(RegistryContract, WritesCreateMissingParentKeys) {
    KeyRef deep;
    deep.root = kHkeyCurrentUser;
    deep.path = "Software\\KeelholdContract\\One\\Two";
    ASSERT_EQ(reg().aSetValueAt(deep.root, deep.path, "v", "d"), 0);
    const ListResult values = backend().listValues(deep);
    ASSERT_EQ(values.code, 0);
    ASSERT_EQ(values.values.size(), 1u);
    EXPECT_EQ(values.values[0].type, kRegSz);
    EXPECT_EQ(values.values[0].data, bytesOf(std::string("d\0", 2)));
    KeyRef parent = deep;
    parent.path = "Software\\KeelholdContract\\One";
    EXPECT_EQ(backend().listValues(parent).code, 0);
    EXPECT_TRUE(backend().listValues(parent).values.empty());
}

// A write to HlmAppeared lets pending events run once, before the value is stored, when the name
// holds two or more "}{" separators. "a}{b}{c}{d", with three, still gives one run. With only one
// separator, as in "Old}{HLM\\RUN" and "}{}", there is no run.
TEST_P(RegistryContract, TwoSeparatorsLetPendingEventsRunBeforeTheWrite) {
    struct Case {
        const char* name;
        int runs;
    };
    const Case cases[] = {
        {"Updater}{HCU\\RUN}{HCU\\RUN", 1},
        {"a}{b}{c}{d", 1},
        {"Old}{HLM\\RUN", 0},
        {"Plain", 0},
        {"}{}", 0},
    };
    for (const auto& c : cases) {
        // Starts true, so EXPECT_FALSE below passes only if the callback ran and found the name
        // not yet listed.
        bool writtenBefore = true;
        onPendingEvents_ = [&] {
            const RegValueList list = reg().aGetValues(alias::HlmAppeared);
            writtenBefore =
                std::find(list.Names.begin(), list.Names.end(), c.name) != list.Names.end();
        };
        // The fixture's counter keeps counting across writes, so each case restarts it from zero.
        pendingEventRuns_ = 0;
        ASSERT_EQ(reg().aSetValue(alias::HlmAppeared, c.name, "cmd"), 0);
        EXPECT_EQ(pendingEventRuns_, c.runs) << c.name;
        if (c.runs) {
            EXPECT_FALSE(writtenBefore) << c.name;
        }
    }
    // The write at a root and path never waits for events.
    pendingEventRuns_ = 0;
    ASSERT_EQ(reg().aSetValueAt(kHkeyLocalMachine, "SOFTWARE\\Keelhold\\Appeared",
                                "X}{HCU\\RUN}{HCU\\RUN", "cmd"),
              0);
    EXPECT_EQ(pendingEventRuns_, 0);
}

// The backends that build everywhere. Each substitute store gets a folder of its own.
std::shared_ptr<RegistryBackend> makeSubstituteStore() {
    // Member order matters: dir is built before store reads dir.str(), and store is destroyed
    // before dir.
    struct Bundle {
        TempDir dir;
        SubstituteStore store{makeDurableFileSystem(), StorePlace{dir.str(), "contract"}};
    };
    auto bundle = std::make_shared<Bundle>();
    // The aliasing constructor makes the pointer point at store while sharing ownership of the
    // whole bundle. The folder therefore lives as long as any copy of the pointer.
    return std::shared_ptr<RegistryBackend>(bundle, &bundle->store);
}

// SetUp calls make for every case, so each case gets a fresh MemoryRegistry or a new store in a
// folder of its own. backendName turns each factory's name into the suffix of the case names.
INSTANTIATE_TEST_SUITE_P(Portable, RegistryContract,
                         ::testing::Values(BackendFactory{"SubstituteStore", makeSubstituteStore},
                                           BackendFactory{
                                               "MemoryRegistry",
                                               [] { return std::make_shared<MemoryRegistry>(); }}),
                         backendName);

} // namespace
} // namespace keelhold::test
