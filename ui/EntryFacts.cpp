// Column texts, the program path of a command line, the fact cache and its worker.
#include "ui/EntryFacts.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "services/Text.h"
#include "services/UtcTime.h"
#include "guard/LocationNames.h"
#include "guard/sources/TaskManagerSwitch.h"

namespace keelhold {

namespace {

// Why and when Keelhold moved the record on its own, in words: "file not found at log-on,
// 13/12/2026 08:15".
std::string reasonText(const EntryRow& row, const DateText& dates) {
    // Returns empty when there is no reason. With no time recorded, it returns the reason alone.
    // Otherwise the date follows after a comma.
    if (row.reason.empty())
        return {};
    return row.since ? row.reason + ", " + dateText(dates, row.since) : row.reason;
}

// The location in words, and Task Manager's "off" beside it: the row is unchecked for that
// reason, not because Keelhold disabled it.
std::string locationText(const EntryRow& row, const DateText& dates) {
    // Parts are appended in a fixed order: location, start text, Task Manager's off, Keelhold's
    // reason, flaw. Each of the last three is wrapped in its own parentheses.
    std::string text = shownLocation(row);
    if (!row.starts.empty())
        text.append(" \xE2\x80\x93 ").append(row.starts);
    if (row.taskManagerOff)
        text.append(" (").append(kDisabledInTaskManager).append(")");
    if (!row.reason.empty())
        text.append(" (").append(reasonText(row, dates)).append(")");
    if (!row.flawText.empty())
        text.append(" (").append(row.flawText).append(")");
    return text;
}

} // namespace

// Built once, on the first call. The weights add up to 9950, so the command column takes 3400 of
// that, about a third of the width.
const std::vector<ColumnSpec>& entryColumns() {
    static const std::vector<ColumnSpec> columns = {
        {EntryColumn::Name, "Process Name", 1450},    {EntryColumn::Command, "Process Path", 3400},
        {EntryColumn::Location, "Appeared in", 1700}, {EntryColumn::Publisher, "Publisher", 1500},
        {EntryColumn::Signature, "Signature", 1900},
    };
    return columns;
}

// Unknown facts and a missing file both give an empty publisher.
std::string publisherText(const FileFacts* facts) {
    if (!facts || !facts->exists)
        return {};
    return facts->publisher;
}

// Unknown facts give empty text, so the cell stays blank until the worker reports. A missing file
// is named as such, and an Unknown signature shows nothing.
std::string signatureText(const FileFacts* facts) {
    if (!facts)
        return {};
    if (!facts->exists)
        return "File not found";
    switch (facts->signature) {
    case SignatureState::NotSigned:
        return "Not signed";
    case SignatureState::Verified:
        return facts->signer.empty() ? "Verified" : "Verified: " + facts->signer;
    case SignatureState::NotVerified:
        return facts->signer.empty() ? "Not verified" : "Not verified: " + facts->signer;
    case SignatureState::Unknown:
        break;
    }
    return {};
}

// Without a formatter, the function keeps the first ten characters of the ISO text and the five
// that start at the twelfth. That means the date and the hours and minutes, joined by a space
// instead of the character between them.
std::string dateText(const DateText& dates, int64_t utcSeconds) {
    if (dates)
        return dates(utcSeconds);
    const std::string iso = isoUtc(utcSeconds);
    return iso.substr(0, 10) + " " + iso.substr(11, 5) + " UTC";
}

// Only the publisher and signature columns depend on facts. The other three are built from the row
// alone.
std::string columnText(const EntryRow& row, EntryColumn column, const FileFacts* facts,
                       const DateText& dates) {
    switch (column) {
    case EntryColumn::Name:
        return row.name;
    case EntryColumn::Command:
        return row.command;
    case EntryColumn::Location:
        return locationText(row, dates);
    case EntryColumn::Publisher:
        return publisherText(facts);
    case EntryColumn::Signature:
        return signatureText(facts);
    }
    return {};
}

// The first line is the full command. The second is the readable location, and further lines are
// added only for Task Manager's off, Keelhold's reason, a flaw and a known signature.
std::string rowToolTip(const EntryRow& row, const FileFacts* facts, const DateText& dates) {
    std::string tip = row.command + "\n" + shownLocation(row);
    if (!row.starts.empty())
        tip.append(" \xE2\x80\x93 ").append(row.starts);
    // A taken-in item: where it lay, and the Run value Keelhold keeps it as.
    if (!row.takenFrom.empty())
        tip.append(": ")
            .append(row.takenFrom)
            .append(", kept as a value of ")
            .append(readableLocation(row.location));
    // The alias always closes the location line, even when the readable name says the same.
    tip.append(" (").append(row.location.alias()).append(")");
    if (row.taskManagerOff)
        tip.append("\n").append(kDisabledInTaskManager).append(": tick it to switch it on");
    if (!row.reason.empty())
        tip.append("\nMoved here by Keelhold: ").append(reasonText(row, dates));
    if (!row.flawText.empty())
        tip.append("\nNot started: ").append(row.flawText);
    const std::string signature = signatureText(facts);
    if (!signature.empty())
        tip += "\n" + signature;
    return tip;
}

// Unknown facts do not count as missing, so a row is drawn broken only once its check has said the
// file is not there.
bool rowFileMissing(const FileFacts* facts) {
    return facts && !facts->exists;
}

namespace {

// Texts are compared case-folded. Equal texts fall back to list order, which keeps std::sort,
// itself unstable, from swapping rows of equal text.
bool before(const std::string& a, size_t ia, const std::string& b, size_t ib, bool ascending) {
    const std::string fa = foldCase(a);
    const std::string fb = foldCase(b);
    if (fa != fb)
        return ascending ? fa < fb : fb < fa;
    return ia < ib;
}

} // namespace

std::vector<size_t> sortedOrder(size_t count, const std::function<std::string(size_t)>& textOf,
                                const SortOrder& sort) {
    std::vector<size_t> order(count);
    for (size_t i = 0; i < count; ++i)
        order[i] = i;
    // Without a sort column, the identity order is returned and textOf is never called.
    if (!sort.column)
        return order;
    // Each text is fetched once, so the comparator does not call textOf on every comparison.
    std::vector<std::string> texts(count);
    for (size_t i = 0; i < count; ++i)
        texts[i] = textOf(i);
    std::sort(order.begin(), order.end(),
              [&](size_t a, size_t b) { return before(texts[a], a, texts[b], b, sort.ascending); });
    return order;
}

// Without a sort column, a new row goes last. Otherwise the scan stops at the first shown row that
// is not before it. For example, ascending rows "a", "c" with new "b" give 1.
size_t insertPosition(const std::vector<size_t>& shown, size_t newRow,
                      const std::function<std::string(size_t)>& textOf, const SortOrder& sort) {
    if (!sort.column)
        return shown.size();
    const std::string text = textOf(newRow);
    size_t at = 0;
    while (at < shown.size() && before(textOf(shown[at]), shown[at], text, newRow, sort.ascending))
        ++at;
    return at;
}

// The stamp is ignored here, so this can return facts about a file that has since changed.
std::optional<FileFacts> FactCache::find(const std::string& path) const {
    std::lock_guard lock(mutex_);
    auto it = entries_.find(foldCase(path));
    if (it == entries_.end())
        return std::nullopt;
    return it->second;
}

// Only an existing file read at exactly this stamp counts. A change in size or time forces a fresh
// read.
std::optional<FileFacts> FactCache::findCurrent(const std::string& path,
                                                const FileStamp& stamp) const {
    std::lock_guard lock(mutex_);
    auto it = entries_.find(foldCase(path));
    if (it == entries_.end() || !it->second.exists || !(it->second.stamp == stamp))
        return std::nullopt;
    return it->second;
}

// A later put for the same path, in any letter case, replaces the earlier facts.
void FactCache::put(const std::string& path, const FileFacts& facts) {
    std::lock_guard lock(mutex_);
    entries_[foldCase(path)] = facts;
}

size_t FactCache::size() const {
    std::lock_guard lock(mutex_);
    return entries_.size();
}

// The threads start running loop at once, so the source and the cache must outlive the worker.
FactsWorker::FactsWorker(const FileFactsSource& source, FactCache& cache,
                         std::function<void()> wake, size_t threads)
    : source_(source), cache_(cache), wake_(std::move(wake)) {
    if (threads == 0)
        // Twice the processors, up to four: a check also waits on the disk and the system.
        threads = std::clamp<size_t>(2 * std::thread::hardware_concurrency(), 2, 4);
    threads_.reserve(threads);
    for (size_t i = 0; i < threads; ++i)
        threads_.emplace_back([this] { loop(); });
}

// stop_ is set and waiting paths are dropped under the lock. A thread in the middle of a file or a
// prepare finishes it, then sees stop_ at its next wait and leaves before join returns.
FactsWorker::~FactsWorker() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
        queue_.clear();
    }
    cv_.notify_all();
    for (auto& t : threads_)
        t.join();
}

// Each thread takes one unit of toPrepare_ in loop, so setting it to the thread count readies
// every thread once.
void FactsWorker::prepare() {
    {
        std::lock_guard lock(mutex_);
        // Once: a thread gets ready once in its life.
        if (prepareAsked_)
            return;
        prepareAsked_ = true;
        toPrepare_ = threads_.size();
    }
    cv_.notify_all();
}

// Paths already taken by a thread are not in the queue, so they still finish and deliver their
// results after a refill.
void FactsWorker::request(std::vector<std::string> paths) {
    {
        std::lock_guard lock(mutex_);
        queue_.assign(paths.begin(), paths.end());
    }
    cv_.notify_all();
}

// Emptying results_ lets the next result count as the first one again, which wakes the owner
// again.
std::vector<std::pair<std::string, FileFacts>> FactsWorker::takeResults() {
    std::lock_guard lock(mutex_);
    return std::exchange(results_, {});
}

// Results may still be waiting when idle is true. settled also requires them to have been taken.
bool FactsWorker::idle() const {
    std::lock_guard lock(mutex_);
    return queue_.empty() && busy_ == 0 && toPrepare_ == 0;
}

bool FactsWorker::settled() const {
    std::lock_guard lock(mutex_);
    return queue_.empty() && busy_ == 0 && toPrepare_ == 0 && results_.empty();
}

void FactsWorker::loop() {
    // Local to each thread, so a thread that has prepared never takes a second prepare unit.
    bool prepared = false;
    for (;;) {
        std::string path;
        {
            std::unique_lock lock(mutex_);
            const auto mayPrepare = [&] { return !prepared && toPrepare_ > 0; };
            cv_.wait(lock, [&] { return stop_ || !queue_.empty() || mayPrepare(); });
            // Stop wins over both work and preparing. Queued paths are left unread.
            if (stop_)
                return;
            // Preparing comes before any queued path for a thread that has not prepared yet.
            if (mayPrepare()) {
                // One thread each: a thread that has prepared leaves the rest to the others.
                --toPrepare_;
                // busy_ covers the prepare, so idle stays false until it ends. The lock is
                // released during the slow call.
                ++busy_;
                lock.unlock();
                prepared = true;
                try {
                    source_.prepare();
                } catch (const std::exception&) {
                    // Not ready is only slower: the first file readies the thread instead.
                }
                // The lock is taken back before lowering busy_, because busy_ is shared. Continue
                // then waits again.
                lock.lock();
                --busy_;
                continue;
            }
            // Paths are read in queue order, oldest first.
            path = std::move(queue_.front());
            queue_.pop_front();
            ++busy_;
        }
        FileFacts facts;
        try {
            const auto stamp = source_.stamp(path);
            // No stamp means no file. The result says so and nothing goes into the cache.
            if (!stamp) {
                facts.exists = false;
            } else if (auto known = cache_.findCurrent(path, *stamp)) {
                facts = *known;
            } else {
                facts = source_.facts(path);
                // Only fresh readings of existing files are stored in the cache.
                cache_.put(path, facts);
            }
        } catch (const std::exception&) {
            // A file that cannot be read shows no facts rather than ending the worker.
            facts = FileFacts{};
            // A failed read is shown as existing with no facts, so the row is not drawn broken. It
            // is not cached, so a later request tries again.
            facts.exists = true;
        }
        bool first = false;
        {
            std::lock_guard lock(mutex_);
            // Only the result that finds the list empty wakes the owner. Later results ride on
            // that one wake until takeResults empties the list.
            first = results_.empty();
            results_.emplace_back(path, std::move(facts));
            // Counted idle only with its result waiting, so idle() never runs ahead of it.
            --busy_;
        }
        // wake runs on this worker thread, outside the lock.
        if (first && wake_)
            wake_();
    }
}

} // namespace keelhold
