// What the list shows about each entry's program file, and how those facts are gathered
// without slowing the list: a cache by path, size and time, and a few worker threads that only
// hand results back for the user-interface thread to collect.
#pragma once
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "services/Environment.h"
#include "guard/launcher/ProgramFile.h"
#include "services/EntryList.h"
#include "services/FileFacts.h"
#include "services/FileSystem.h"

namespace keelhold {

// The columns of the entry list, in order.
enum class EntryColumn { Name, Command, Location, Publisher, Signature };
inline constexpr size_t kEntryColumnCount = 5;

struct ColumnSpec {
    EntryColumn column;
    const char* header;
    int weight; // share of the list's width, in design twips
};
const std::vector<ColumnSpec>& entryColumns();

// Texts of the fact columns; facts not known yet show as empty.
std::string publisherText(const FileFacts* facts);
std::string signatureText(const FileFacts* facts);
// A date as a window shows it: the user's local date and time, in the user's format. Without
// one, "2026-12-13 16:04 UTC".
using DateText = std::function<std::string(int64_t utcSeconds)>;
std::string dateText(const DateText& dates, int64_t utcSeconds);
// A cell's text: the row's own fields for the first three columns (the location readable, with
// the reason Keelhold moved a record on its own and when).
std::string columnText(const EntryRow& row, EntryColumn column, const FileFacts* facts,
                       const DateText& dates = {});
// The row's tool tip: the location alias and the whole command line.
std::string rowToolTip(const EntryRow& row, const FileFacts* facts, const DateText& dates = {});
// True when the row is to be drawn as broken: its program file is not there.
bool rowFileMissing(const FileFacts* facts);

// Sorting by one column. The order is stable: rows of equal text keep the lister's order.
struct SortOrder {
    std::optional<EntryColumn> column; // nothing: the lister's order
    bool ascending = true;
};
// The order in which to show rows, as indexes into the list, given each row's text.
std::vector<size_t> sortedOrder(size_t count, const std::function<std::string(size_t)>& textOf,
                                const SortOrder& sort);
// Where a new row goes among rows already shown in that order.
size_t insertPosition(const std::vector<size_t>& shown, size_t newRow,
                      const std::function<std::string(size_t)>& textOf, const SortOrder& sort);

// Facts by path; an entry counts only while the file's stamp is the one it was read at.
// Paths compare without regard to ASCII letter case, as Windows names do.
class FactCache {
  public:
    std::optional<FileFacts> find(const std::string& path) const;
    std::optional<FileFacts> findCurrent(const std::string& path, const FileStamp& stamp) const;
    void put(const std::string& path, const FileFacts& facts);
    size_t size() const;

  private:
    mutable std::mutex mutex_;
    std::map<std::string, FileFacts> entries_;
};

// A few worker threads that read facts for a queue of paths, first come first read: a
// signature check is mostly hashing, so files are checked side by side. Results are never
// delivered to windows from a worker: wake() is called (from a worker) when results are
// waiting, and the owner's thread collects them with takeResults().
class FactsWorker {
  public:
    // Threads: zero chooses by the machine's processors (two to four).
    FactsWorker(const FileFactsSource& source, FactCache& cache, std::function<void()> wake,
                size_t threads = 0);
    ~FactsWorker();
    FactsWorker(const FactsWorker&) = delete;
    FactsWorker& operator=(const FactsWorker&) = delete;

    // Each thread readies itself for facts now, before the first request: a window calls it
    // as it opens, so that this overlaps with reading the list.
    void prepare();
    // Replaces the paths still waiting (a refill makes the old ones moot).
    void request(std::vector<std::string> paths);
    std::vector<std::pair<std::string, FileFacts>> takeResults();
    // No path waiting and none being read, and every thread asked to get ready is.
    bool idle() const;
    // Idle, and every result taken: what was asked for is all with the caller.
    bool settled() const;

  private:
    void loop();

    const FileFactsSource& source_;
    FactCache& cache_;
    std::function<void()> wake_;
    mutable std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<std::string> queue_;
    std::vector<std::pair<std::string, FileFacts>> results_;
    size_t busy_ = 0;      // workers reading a file or getting ready now
    size_t toPrepare_ = 0; // threads still to get ready after prepare()
    bool prepareAsked_ = false;
    bool stop_ = false;
    std::vector<std::thread> threads_;
};

} // namespace keelhold
