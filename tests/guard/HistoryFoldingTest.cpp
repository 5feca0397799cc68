// One program cannot flush the history: an entry written back again and again is one line and
// a count, a burst at one place is its first lines and a count, and the event log still gets
// every event.
#include <gtest/gtest.h>

#include "guard/history/History.h"
#include "guard/history/HistoryFolding.h"
#include "guard/history/HistoryUndo.h"
#include "services/DurableFile.h"
#include "tests/common/TempDir.h"

namespace keelhold {
namespace {

constexpr int64_t kNow = 1'796'400'000;

HistoryEvent blocked(const std::string& name, const std::string& command = "C:\\x.exe") {
    HistoryEvent e;
    e.action = HistoryAction::Blocked;
    e.location = "HCU\\RUN";
    e.name = name;
    e.command = command;
    e.by = HistoryActor::Guard;
    return e;
}

class CountingSink final : public HistorySink {
  public:
    void recorded(const HistoryEvent&) noexcept override { ++events; }
    size_t events = 0;
};

class HistoryFoldingTest : public ::testing::Test {
  protected:
    std::unique_ptr<History> open() {
        auto h = std::make_unique<History>(*files, (dir.path() / "u.log").string(),
                                           (dir.path() / "m.log").string());
        h->addSink(&sink);
        return h;
    }
    test::TempDir dir;
    std::unique_ptr<DurableFileSystem> files = makeDurableFileSystem();
    CountingSink sink;
};

TEST_F(HistoryFoldingTest, AnEntryWrittenBackAgainAndAgainIsOneLineAndACount) {
    auto history = open();
    for (int i = 0; i < 30; ++i)
        history->record(blocked("Chatty"), kNow + i * 5);
    // Another command under the same name is another event.
    history->record(blocked("Chatty", "C:\\other.exe"), kNow + 200);
    const auto events = history->read(kNow + 300);
    ASSERT_EQ(events.size(), 3u);
    size_t total = 0;
    for (const HistoryEvent& e : events)
        total += e.command == "C:\\x.exe" ? e.count : 0;
    EXPECT_EQ(total, 30u) << "a count says only what happened";
    EXPECT_EQ(sink.events, 31u) << "the event log gets every event";

    // Once its time is over, the entry starts a line of its own again.
    history->record(blocked("Chatty"), kNow + kHistoryRepeatSeconds + 10);
    const auto later = history->read(kNow + kHistoryRepeatSeconds + 20);
    EXPECT_EQ(later.front().count, 1u);
    EXPECT_EQ(later.front().name, "Chatty");
}

TEST_F(HistoryFoldingTest, ABurstAtOnePlaceFlushesNothingEarlier) {
    auto history = open();
    HistoryEvent mine = blocked("MyOwnEntry");
    mine.action = HistoryAction::Allowed;
    mine.by = HistoryActor::User;
    history->record(mine, kNow);
    // 5,000 values in a burst, each recorded as it appeared and as it was blocked.
    for (int i = 0; i < 5000; ++i) {
        HistoryEvent appeared = blocked("Flood" + std::to_string(i));
        appeared.action = HistoryAction::Appeared;
        history->record({appeared, blocked("Flood" + std::to_string(i))}, kNow + 1 + i / 500);
    }
    const auto events = history->read(kNow + 30);
    EXPECT_EQ(events.back().name, "MyOwnEntry");
    EXPECT_LE(events.size(), 2 * kHistoryBurstLines + 3);
    uint32_t appeared = 0;
    uint32_t blockedCount = 0;
    for (const HistoryEvent& e : events) {
        if (e.action == HistoryAction::Appeared)
            appeared += e.count;
        if (e.action == HistoryAction::Blocked)
            blockedCount += e.count;
        if (e.burst) {
            EXPECT_TRUE(e.name.empty()) << "a burst's rest names no entry";
            EXPECT_EQ(undoOf(e).kind, UndoKind::None) << "nor takes anything back";
        }
    }
    EXPECT_EQ(appeared, 5000u);
    EXPECT_EQ(blockedCount, 5000u);
    EXPECT_EQ(sink.events, 10001u);
}

TEST_F(HistoryFoldingTest, OpenCountsAreWrittenWhenTheHistoryCloses) {
    {
        auto history = open();
        for (int i = 0; i < 4; ++i)
            history->record(blocked("Chatty"), kNow + i);
    }
    auto again = open();
    const auto events = again->read(kNow + 10);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].count + events[1].count, 4u);
}

TEST(HistoryLines, CountsAndBurstsRoundTrip) {
    HistoryEvent e = blocked("Chatty");
    e.sequence = 7;
    e.time = kNow;
    e.count = 29;
    auto back = decodeHistoryLine(encodeHistoryLine(e));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->count, 29u);
    EXPECT_FALSE(back->burst);
    e.name.clear();
    e.burst = true;
    back = decodeHistoryLine(encodeHistoryLine(e));
    ASSERT_TRUE(back);
    EXPECT_TRUE(back->burst);
}
} // namespace
} // namespace keelhold
