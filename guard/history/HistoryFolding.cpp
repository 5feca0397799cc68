// Counting repeats and bursts before they reach the history file.
#include "guard/history/HistoryFolding.h"

#include <utility>

#include "services/Text.h"

namespace keelhold {

namespace {

int actionNumber(const HistoryEvent& e) {
    return static_cast<int>(e.action);
}

} // namespace

// A repeat's line is its latest event with count set to the repeats after the first; the first
// went out on its own, or into a burst. Example: one event taken four times within the window
// gives one line, then a line with count 3.
HistoryEvent HistoryFolding::repeatLine(const Repeat& repeat) {
    HistoryEvent line = repeat.last;
    line.count = repeat.more;
    return line;
}

// Only the burst's place, action and actor are kept, with the time of the last held event; name
// and command stay empty because the line stands for many entries.
HistoryEvent HistoryFolding::burstLine(const Burst& burst) {
    HistoryEvent line;
    line.time = burst.rest.time;
    line.action = burst.rest.action;
    line.unknownAction = burst.rest.unknownAction;
    line.scope = burst.rest.scope;
    line.location = burst.rest.location;
    line.by = burst.rest.by;
    line.count = burst.more;
    line.burst = true;
    return line;
}

// Both windows run from when a repeat or burst opened, not from its latest event, so a steady
// flood still yields a line each window.
void HistoryFolding::expire(int64_t now, std::vector<HistoryEvent>& out) {
    // Oldest first, and only as far as the first that is not due: a flood keeps thousands of
    // entries open, and each event must not walk all of them.
    while (!repeatOrder_.empty() && now - repeatOrder_.front().first >= kHistoryRepeatSeconds) {
        const auto it = repeats_.find(repeatOrder_.front().second);
        repeatOrder_.pop_front();
        if (it == repeats_.end())
            continue;
        // A repeat that never recurred was already written in full, so it leaves without a line.
        if (it->second.more)
            out.push_back(repeatLine(it->second));
        repeats_.erase(it);
    }
    // Bursts are walked in full on every call, since they are not kept in time order.
    for (auto it = bursts_.begin(); it != bursts_.end();) {
        if (now - it->second.since < kHistoryBurstSeconds) {
            ++it;
            continue;
        }
        if (it->second.more)
            out.push_back(burstLine(it->second));
        it = bursts_.erase(it);
    }
}

std::vector<HistoryEvent> HistoryFolding::take(std::vector<HistoryEvent> events, int64_t now) {
    std::vector<HistoryEvent> out;
    expire(now, out);
    for (HistoryEvent& event : events) {
        // The time of taking replaces any time the event came with.
        event.time = now;
        // Only what happened to entries is counted: a switch, a setup or an undo stands alone.
        if (event.name.empty() || event.burst) {
            out.push_back(std::move(event));
            continue;
        }
        const RepeatKey repeatKey{actionNumber(event),        static_cast<int>(event.scope),
                                  static_cast<int>(event.by), foldCase(event.location),
                                  foldCase(event.name),       event.command};
        const auto repeat = repeats_.find(repeatKey);
        if (repeat != repeats_.end()) {
            // A count of zero is taken as one.
            repeat->second.more += event.count ? event.count : 1;
            repeat->second.last = std::move(event);
            continue;
        }
        const BurstKey burstKey{actionNumber(event), static_cast<int>(event.scope),
                                static_cast<int>(event.by), foldCase(event.location)};
        Burst& burst = bursts_[burstKey];
        if (burst.written == 0 && burst.more == 0)
            burst.since = now;
        // A new entry opens its repeat even when the burst holds it back, so its own repeats are
        // still counted by name.
        repeats_[repeatKey] = Repeat{event, now, 0};
        repeatOrder_.emplace_back(now, repeatKey);
        // Once a place has written kHistoryBurstLines new entries within its window, further new
        // entries there only raise the burst's count.
        if (burst.written >= kHistoryBurstLines) {
            burst.rest = event;
            burst.more += event.count ? event.count : 1;
            continue;
        }
        ++burst.written;
        out.push_back(std::move(event));
    }
    return out;
}

// Every open count is written regardless of its window, and all state is emptied.
std::vector<HistoryEvent> HistoryFolding::drain() {
    std::vector<HistoryEvent> out;
    for (auto& [key, repeat] : repeats_)
        if (repeat.more)
            out.push_back(repeatLine(repeat));
    for (auto& [key, burst] : bursts_)
        if (burst.more)
            out.push_back(burstLine(burst));
    repeats_.clear();
    repeatOrder_.clear();
    bursts_.clear();
    return out;
}

bool HistoryFolding::holdsCounts() const {
    for (const auto& [key, repeat] : repeats_)
        if (repeat.more)
            return true;
    for (const auto& [key, burst] : bursts_)
        if (burst.more)
            return true;
    return false;
}

} // namespace keelhold
