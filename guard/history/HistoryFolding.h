// What keeps one program from flushing the history: the same event of one entry again and
// again becomes one line with its count, and a burst of events from one place becomes the
// first few lines and then one line with the count of the rest.
#pragma once
#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "guard/history/History.h"

namespace keelhold {

// An event met again within this long of its first time is counted, not written.
inline constexpr int64_t kHistoryRepeatSeconds = 600;
// Of one place, one action and one actor, this many events are written within a minute;
// the rest of that minute is one line.
inline constexpr uint32_t kHistoryBurstLines = 50;
inline constexpr int64_t kHistoryBurstSeconds = 60;

class HistoryFolding {
  public:
    // The events to write now, in order: those that stand for themselves, and the counted
    // lines of repeats and bursts whose time is over. Events are stamped with `now`.
    std::vector<HistoryEvent> take(std::vector<HistoryEvent> events, int64_t now);
    // Every counted line still open (before a reading, or at the end).
    std::vector<HistoryEvent> drain();
    bool holdsCounts() const;

  private:
    using RepeatKey = std::tuple<int, int, int, std::string, std::string, std::string>;
    using BurstKey = std::tuple<int, int, int, std::string>;
    struct Repeat {
        HistoryEvent last; // the latest of the events counted
        int64_t since = 0;
        uint32_t more = 0; // met again since the written one
    };
    struct Burst {
        int64_t since = 0;
        uint32_t written = 0;
        HistoryEvent rest; // what the rest looks like: the place, action and actor
        uint32_t more = 0;
    };
    void expire(int64_t now, std::vector<HistoryEvent>& out);
    static HistoryEvent repeatLine(const Repeat& repeat);
    static HistoryEvent burstLine(const Burst& burst);

    std::map<RepeatKey, Repeat> repeats_;
    // When each open repeat began, in the order they began.
    std::deque<std::pair<int64_t, RepeatKey>> repeatOrder_;
    std::map<BurstKey, Burst> bursts_;
};

} // namespace keelhold
