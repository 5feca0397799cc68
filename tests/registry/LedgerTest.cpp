// The ledger of Keelhold's own writes: the digest it keeps, what it confirms before and after it
// starts, and that a write Keelhold makes is never taken for another program's, also when the
// write fails or a key goes.
#include <gtest/gtest.h>

#include <string>

#include "registry/Ledger.h"
#include "services/Sha256.h"
#include "tests/common/MemoryRegistry.h"

namespace keelhold {
namespace {

Bytes text(std::string_view s) {
    Bytes out(s.begin(), s.end());
    out.push_back(0);
    return out;
}

const KeyRef kSafe{kHkeyCurrentUser, "Software\\Keelhold\\SAFE", RegView::Native};
const KeyRef kSettings{kHkeyCurrentUser, "Software\\Keelhold\\Settings", RegView::Native};
const KeyRef kRun{kHkeyCurrentUser, "Software\\Microsoft\\Windows\\CurrentVersion\\Run",
                  RegView::Native};

TEST(Sha256, KnownDigests) {
    EXPECT_EQ(sha256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // Two blocks of padding, and a whole number of blocks.
    EXPECT_EQ(sha256Hex("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
              "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
    EXPECT_EQ(sha256Hex(std::string(64, 'a')),
              "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb");
}

TEST(Ledger, CoversOnlyTheUsersAllowedEntriesSwitchAndHiddenAlerts) {
    EXPECT_TRUE(isLedgered(kSafe, "Anything}{HCU\\RUN}{HCU\\RUN"));
    EXPECT_TRUE(isLedgered({kHkeyCurrentUser, "software\\keelhold\\safe\\names\\"}, "x"));
    EXPECT_TRUE(isLedgered({kHkeyCurrentUser, "Software\\Keelhold\\Hide"}, "C:\\a.exe"));
    EXPECT_TRUE(isLedgered(kSettings, "enabled"));
    EXPECT_FALSE(isLedgered(kSettings, "SearchAddress"));
    EXPECT_FALSE(isLedgered({kHkeyLocalMachine, "SOFTWARE\\Keelhold\\SAFE"}, "x"));
    EXPECT_FALSE(isLedgered({kHkeyCurrentUser, "Software\\Keelhold\\Disabled"}, "x"));
    EXPECT_FALSE(isLedgered(kRun, "x"));
    // A string reads back with or without its terminator; its type counts.
    EXPECT_EQ(valueDigest(kRegSz, text("a")), valueDigest(kRegSz, Bytes{'a'}));
    EXPECT_NE(valueDigest(kRegSz, text("a")), valueDigest(kRegExpandSz, text("a")));
}

class LedgerBackendTest : public ::testing::Test {
  protected:
    bool confirmed(const KeyRef& key, const std::string& name) {
        const ReadResult value = store.readValue(key, name);
        return value.value &&
               LedgerView::read(store).confirms(key, name, value.value->type, value.value->data);
    }

    MemoryRegistry store;
    LedgerBackend keelhold{store};
};

TEST_F(LedgerBackendTest, WhatStoodBeforeTheStartIsTheUsersAndLaterOnlyKeelholdsWritesAre) {
    ASSERT_EQ(store.setValue(kSafe, "Old", kRegSz, text("C:\\old.exe")), 0);
    EXPECT_TRUE(confirmed(kSafe, "Old")) << "nothing is doubted before the ledger starts";
    ASSERT_EQ(startLedger(keelhold), 0);
    EXPECT_TRUE(LedgerView::read(store).started());
    EXPECT_TRUE(confirmed(kSafe, "Old"));

    ASSERT_EQ(keelhold.setValue(kSafe, "Mine", kRegSz, text("C:\\mine.exe")), 0);
    ASSERT_EQ(store.setValue(kSafe, "Planted", kRegSz, text("C:\\evil.exe")), 0);
    ASSERT_EQ(store.setValue(kSafe, "Old", kRegSz, text("C:\\changed.exe")), 0);
    EXPECT_TRUE(confirmed(kSafe, "Mine"));
    EXPECT_FALSE(confirmed(kSafe, "Planted"));
    EXPECT_FALSE(confirmed(kSafe, "Old")) << "changed by another program";
    // Places the ledger does not cover are never doubted; writing them adds no line.
    ASSERT_EQ(store.setValue(kRun, "Any", kRegSz, text("C:\\any.exe")), 0);
    EXPECT_TRUE(confirmed(kRun, "Any"));
    const size_t lines =
        store.listValues({kHkeyCurrentUser, std::string(kLedgerPath)}).values.size();
    ASSERT_EQ(keelhold.setValue(kRun, "Other", kRegSz, text("C:\\o.exe")), 0);
    EXPECT_EQ(store.listValues({kHkeyCurrentUser, std::string(kLedgerPath)}).values.size(), lines);
    // A second start changes nothing.
    ASSERT_EQ(startLedger(keelhold), 0);
    EXPECT_FALSE(confirmed(kSafe, "Planted"));
}

// Another program deletes the ledger to have its forged entry taken for Keelhold's: the ledger
// is not rebuilt from what stands, the deletion is answered for the caller to tell, and nothing
// that stands is vouched for until Keelhold writes it again.
TEST_F(LedgerBackendTest, ADeletedLedgerIsToldAndNeverRebuiltFromWhatStands) {
    ASSERT_EQ(startLedger(keelhold), 0);
    ASSERT_EQ(keelhold.setValue(kSafe, "Mine", kRegSz, text("C:\\mine.exe")), 0);
    ASSERT_EQ(store.deleteTree({kHkeyCurrentUser, std::string(kLedgerPath)}), 0);
    ASSERT_EQ(store.setValue(kSafe, "Forged", kRegSz, text("C:\\evil.exe")), 0);
    EXPECT_TRUE(LedgerView::read(store).started());
    EXPECT_FALSE(confirmed(kSafe, "Forged"));
    EXPECT_FALSE(confirmed(kSafe, "Mine")) << "no line vouches for it any longer";
    EXPECT_FALSE(LedgerView::confirmsOne(store, kSafe, "Forged", kRegSz, text("C:\\evil.exe")));

    EXPECT_EQ(startLedger(keelhold), kLedgerMissing);
    EXPECT_FALSE(confirmed(kSafe, "Forged"));
    // Written again by Keelhold (the user allowed it again), it is Keelhold's.
    ASSERT_EQ(keelhold.setValue(kSafe, "Mine", kRegSz, text("C:\\mine.exe")), 0);
    EXPECT_TRUE(confirmed(kSafe, "Mine"));
    EXPECT_EQ(startLedger(keelhold), 0) << "told once";
}

// A ledger an earlier version started gets its witness at the next start.
TEST_F(LedgerBackendTest, AnEarlierLedgerGetsItsWitness) {
    ASSERT_EQ(store.setValue({kHkeyCurrentUser, std::string(kLedgerPath)},
                             std::string(kLedgerStartedMarker), kRegSz, text("1")),
              0);
    ASSERT_EQ(startLedger(keelhold), 0);
    EXPECT_TRUE(
        store.readValue({kHkeyCurrentUser, "Software\\Keelhold"}, std::string(kLedgerWitness))
            .value.has_value());
}

TEST_F(LedgerBackendTest, AFailedWriteKeepsTheOldValueConfirmedAndAGoneValueLeavesNoLine) {
    ASSERT_EQ(startLedger(keelhold), 0);
    ASSERT_EQ(keelhold.setValue(kSettings, "Enabled", kRegSz, text("True")), 0);
    store.failWrites(kSettings, 5);
    EXPECT_EQ(keelhold.setValue(kSettings, "Enabled", kRegSz, text("False")), 5);
    EXPECT_TRUE(confirmed(kSettings, "Enabled"));
    store.failWrites(kSettings, 0);

    // A ledger that refuses its line refuses the value with it.
    store.failWrites({kHkeyCurrentUser, std::string(kLedgerPath)}, 5);
    EXPECT_EQ(keelhold.setValue(kSafe, "New", kRegSz, text("C:\\new.exe")), 5);
    EXPECT_FALSE(store.readValue(kSafe, "New").value);
    store.failWrites({kHkeyCurrentUser, std::string(kLedgerPath)}, 0);

    // Deleted by Keelhold: the line goes. Deleted by another program: the line stays.
    ASSERT_EQ(keelhold.setValue(kSafe, "A", kRegSz, text("C:\\a.exe")), 0);
    ASSERT_EQ(keelhold.deleteValue(kSafe, "A").code, 0);
    EXPECT_FALSE(LedgerView::hasLine(store, kSafe, "A"));
    ASSERT_EQ(store.deleteValue(kSettings, "Enabled").code, 0);
    EXPECT_TRUE(LedgerView::hasLine(store, kSettings, "Enabled"));

    // A store key deleted whole takes its lines with it.
    ASSERT_EQ(keelhold.setValue(kSafe, "B", kRegSz, text("C:\\b.exe")), 0);
    ASSERT_EQ(keelhold.deleteTree(kSafe), 0);
    EXPECT_FALSE(LedgerView::hasLine(store, kSafe, "B"));
    EXPECT_TRUE(LedgerView::read(store).started());
}

} // namespace
} // namespace keelhold
