// What the list shows about an entry: program path of a command line, the fact columns,
// readable locations, sorting, the fact cache and its worker, and the window's layout.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <numeric>
#include <set>
#include <thread>

#include "tests/common/Fakes.h"
#include "ui/EntryFacts.h"
#include "ui/ListLayout.h"
#include "guard/LocationNames.h"

namespace keelhold {
namespace {

using namespace test;

// Files that exist by name, with stamps the test sets; counts the full reads.
class FakeFactsSource final : public FileFactsSource {
  public:
    // Only files set by the test have a stamp and all others read as absent, which lets a test see
    // that a missing file gets no full read.
    std::optional<FileStamp> stamp(const std::string& path) const override {
        std::lock_guard lock(mutex);
        auto it = files.find(path);
        if (it == files.end())
            return std::nullopt;
        return it->second;
    }
    // Each full read is counted under the lock because the worker calls it from its own threads. A
    // missing path still gets a publisher, but exists is false.
    FileFacts facts(const std::string& path) const override {
        std::lock_guard lock(mutex);
        ++reads;
        FileFacts f;
        auto it = files.find(path);
        f.exists = it != files.end();
        if (f.exists)
            f.stamp = it->second;
        f.publisher = "Pub of " + path;
        f.signature = SignatureState::NotSigned;
        return f;
    }
    void set(const std::string& path, FileStamp s) {
        std::lock_guard lock(mutex);
        files[path] = s;
    }
    mutable std::mutex mutex;
    std::map<std::string, FileStamp> files;
    mutable int reads = 0;
};

// A file system where the listed paths exist.
class ListedFiles final : public FileSystem {
  public:
    // Only exists answers from the list; every other query fails or comes back empty, which is all
    // programPathOf needs here.
    explicit ListedFiles(std::set<std::string> p) : paths(std::move(p)) {}
    bool exists(const std::string& path) const override { return paths.count(path) > 0; }
    bool isDirectory(const std::string&) const override { return false; }
    bool remove(const std::string&) override { return false; }
    bool moveNoReplace(const std::string&, const std::string&) override { return false; }
    std::optional<Date> lastModifiedDate(const std::string&) const override { return {}; }
    std::optional<std::string> findFirst(const std::string&) const override { return {}; }
    std::optional<std::vector<DirEntry>> list(const std::string&) const override { return {}; }
    bool makeFolders(const std::string&) override { return false; }
    bool sameFile(const std::string& a, const std::string& b) const override { return a == b; }
    std::set<std::string> paths;
};

// programPathOf takes the program out of a command line. Quotes are honoured, and a name with
// ".exe" inside is taken to its end. Variables expand from the environment, and a bare name is
// found under the Windows folders the file system lists. An unknown bare word comes back as it is,
// a UNC path is kept, and a blank command gives "".
TEST(ProgramPath, TakesTheProgramOutOfTheCommandLine) {
    MapEnvironment env({{"windir", "C:\\Windows"}, {"ProgramFiles", "C:\\Program Files"}});
    ListedFiles fs({"C:\\Windows\\system32\\rundll32.exe", "C:\\Windows\\regedit.exe"});
    struct Case {
        const char* command;
        const char* path;
    } cases[] = {
        {"\"C:\\Program Files\\Tool\\Tool.EXE\" /min", "C:\\Program Files\\Tool\\Tool.EXE"},
        {"C:\\Apps\\a.exe.config.exe -x", "C:\\Apps\\a.exe.config.exe"},
        {"%ProgramFiles%\\Acme\\acme.exe", "C:\\Program Files\\Acme\\acme.exe"},
        {"C:\\Tools\\run.cmd arg", "C:\\Tools\\run.cmd"},
        {"rundll32 shell32.dll,Control_RunDLL", "C:\\Windows\\system32\\rundll32.exe"},
        {"regedit.exe /s x.reg", "C:\\Windows\\regedit.exe"},
        {"unknown-tool --flag", "unknown-tool"},
        {"\\\\server\\share\\agent.exe", "\\\\server\\share\\agent.exe"},
        {"   ", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(programPathOf(env, fs, c.command), c.path) << c.command;
    EXPECT_EQ(fileNameOf("C:\\a\\b.exe"), "b.exe");
    EXPECT_EQ(folderOf("C:\\a\\b.exe"), "C:\\a");
    EXPECT_EQ(folderOf("b.exe"), "");
}

// nullptr means not read yet and shows nothing. A missing file is the only case counted as broken.
// The signer's name follows both Verified and Not verified, and an Unknown signature shows no
// text.
TEST(FactColumns, SayWhatIsKnownAboutTheFile) {
    FileFacts missing;
    FileFacts unsigned_;
    unsigned_.exists = true;
    unsigned_.publisher = "Acme";
    unsigned_.signature = SignatureState::NotSigned;
    FileFacts verified = unsigned_;
    verified.signature = SignatureState::Verified;
    verified.signer = "Acme Corp";
    FileFacts tampered = verified;
    tampered.signature = SignatureState::NotVerified;
    FileFacts posix = unsigned_;
    posix.signature = SignatureState::Unknown;
    struct Case {
        const FileFacts* facts;
        const char* publisher;
        const char* signature;
        bool broken;
    } cases[] = {
        {nullptr, "", "", false}, // not read yet
        {&missing, "", "File not found", true},
        {&unsigned_, "Acme", "Not signed", false},
        {&verified, "Acme", "Verified: Acme Corp", false},
        {&tampered, "Acme", "Not verified: Acme Corp", false},
        {&posix, "Acme", "", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(publisherText(c.facts), c.publisher);
        EXPECT_EQ(signatureText(c.facts), c.signature);
        EXPECT_EQ(rowFileMissing(c.facts), c.broken);
    }
    EntryRow row;
    row.name = "Tool";
    row.command = "C:\\t.exe /q";
    row.location = "HLM\\RUN32";
    EXPECT_EQ(columnText(row, EntryColumn::Location, nullptr),
              "All users \xE2\x80\x93 Run (32-bit)");
    // The tool tip keeps the raw alias beside the words and says when the file is missing.
    const std::string tip = rowToolTip(row, &missing);
    EXPECT_NE(tip.find("HLM\\RUN32"), std::string::npos) << "the alias itself is in the tool tip";
    EXPECT_NE(tip.find("File not found"), std::string::npos);
    // A scheduled task says when it starts beside where it is.
    row.location = "HCU\\TASKS";
    row.starts = "At log-on of PC\\alice";
    EXPECT_EQ(columnText(row, EntryColumn::Location, nullptr),
              "Task Scheduler \xE2\x80\x93 At log-on of PC\\alice");
    EXPECT_NE(rowToolTip(row, nullptr).find("At log-on of PC\\alice (HCU\\TASKS)"),
              std::string::npos);
    // The header order is fixed, and the first three are read by index.
    ASSERT_EQ(entryColumns().size(), kEntryColumnCount);
    EXPECT_STREQ(entryColumns()[0].header, "Process Name");
    EXPECT_STREQ(entryColumns()[1].header, "Process Path");
    EXPECT_STREQ(entryColumns()[2].header, "Appeared in");
}

// taskManagerOff adds a note to both the location column and the tool tip, and clearing it removes
// every mention of Task Manager.
TEST(FactColumns, AnEntrySwitchedOffInTaskManagerSaysSoBesideItsLocation) {
    EntryRow row;
    row.name = "Tool";
    row.location = "HCU\\RUN";
    row.taskManagerOff = true;
    EXPECT_EQ(columnText(row, EntryColumn::Location, nullptr),
              "Current user \xE2\x80\x93 Run (Disabled in Task Manager)");
    EXPECT_NE(rowToolTip(row, nullptr).find("Disabled in Task Manager"), std::string::npos);
    row.taskManagerOff = false;
    EXPECT_EQ(columnText(row, EntryColumn::Location, nullptr), "Current user \xE2\x80\x93 Run");
    EXPECT_EQ(rowToolTip(row, nullptr).find("Task Manager"), std::string::npos);
}

// Each known alias maps to words. Anything else, including a known alias in lower case, comes back
// unchanged, and hasReadableLocation tells the two apart.
TEST(LocationNames, ReadableForEveryKnownAliasAndTheAliasOtherwise) {
    const std::string dash = " \xE2\x80\x93 ";
    struct Case {
        const char* alias;
        std::string text;
    } cases[] = {
        {"HCU\\RUN", "Current user" + dash + "Run"},
        {"HLM\\RUNONCE", "All users" + dash + "RunOnce"},
        {"HLM\\RUN32", "All users" + dash + "Run (32-bit)"},
        {"HLM\\RUNONCEEX", "All users" + dash + "RunOnceEx"},
        {"HCU\\SAFE", "Keelhold, current user" + dash + "Allowed"},
        {"HLM\\POLRUN", "All users" + dash + "Run (policy)"},
        {"HCU\\POLRUN", "Current user" + dash + "Run (policy)"},
        {"HLM\\POLRUN32", "All users" + dash + "Run (policy, 32-bit)"},
        {"STARTUP\\USER", "Startup folder"},
        {"Task Scheduler", "Task Scheduler"},
        {"HXX\\ODD", "HXX\\ODD"},
        {"hcu\\run", "hcu\\run"}, // aliases compare exactly, as the registry layer's do
    };
    for (const auto& c : cases)
        EXPECT_EQ(readableLocation(c.alias), c.text) << c.alias;
    EXPECT_FALSE(hasReadableLocation("HXX\\ODD"));
}

// An empty sort key keeps the given order. Sorting ignores letter case and is stable: "Alpha" (1)
// stays ahead of "alpha" (3) both ascending and descending. The empty text sorts first ascending
// and last descending.
TEST(Sorting, StableByTextWithLetterCaseIgnored) {
    const std::vector<std::string> texts = {"beta", "Alpha", "gamma", "alpha", ""};
    auto textOf = [&](size_t i) { return texts[i]; };
    EXPECT_EQ(sortedOrder(5, textOf, {}), (std::vector<size_t>{0, 1, 2, 3, 4}));
    EXPECT_EQ(sortedOrder(5, textOf, {EntryColumn::Name, true}),
              (std::vector<size_t>{4, 1, 3, 0, 2}));
    EXPECT_EQ(sortedOrder(5, textOf, {EntryColumn::Name, false}),
              (std::vector<size_t>{2, 0, 1, 3, 4}));
    // A row added later lands where a full sort would put it.
    std::vector<size_t> shown = {1, 0, 2};
    // shown lists Alpha, beta, gamma. The new "alpha" ties with Alpha and goes after it, at 1;
    // with no sort key, the new row goes at the end, 3.
    EXPECT_EQ(insertPosition(shown, 3, textOf, {EntryColumn::Name, true}), 1u);
    EXPECT_EQ(insertPosition(shown, 3, textOf, {}), 3u);
}

// findCurrent matches the path with letter case ignored but demands the exact stamp, so a change
// in either stamp value misses. find ignores the stamp, so old facts stay on show until a fresh
// read replaces them.
TEST(FactCache, CountsOnlyWhileTheStampHolds) {
    FactCache cache;
    FileFacts f;
    f.exists = true;
    f.stamp = {100, 5};
    f.publisher = "Acme";
    cache.put("C:\\A\\Tool.exe", f);
    EXPECT_TRUE(cache.findCurrent("c:\\a\\tool.exe", {100, 5}).has_value()) << "case ignored";
    EXPECT_FALSE(cache.findCurrent("C:\\A\\Tool.exe", {101, 5}).has_value()) << "size changed";
    EXPECT_FALSE(cache.findCurrent("C:\\A\\Tool.exe", {100, 6}).has_value()) << "time changed";
    EXPECT_EQ(cache.find("C:\\A\\TOOL.EXE")->publisher, "Acme") << "shown until read again";
}

// The worker reads requested files and wakes the caller through the callback. collect waits up to
// ten seconds for idle and then takes the results; settled turns true only after they are taken. A
// path with no stamp comes back as missing without a read. A repeated request is served from the
// cache, and a new stamp forces one more read.
TEST(FactsWorker, ReadsEachFileOnceAndAgainWhenItChanges) {
    FakeFactsSource source;
    source.set("C:\\a.exe", {1, 1});
    source.set("C:\\b.exe", {2, 2});
    FactCache cache;
    std::atomic<int> wakes{0};
    FactsWorker worker(source, cache, [&] { ++wakes; });
    std::map<std::string, FileFacts> got;
    auto collect = [&] {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!worker.idle() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // Idle with results waiting is not settled: the caller has not got them yet.
        EXPECT_FALSE(worker.settled());
        for (auto& [path, facts] : worker.takeResults())
            got[path] = facts;
        EXPECT_TRUE(worker.settled());
    };
    worker.request({"C:\\a.exe", "C:\\b.exe", "C:\\gone.exe"});
    collect();
    ASSERT_EQ(got.size(), 3u);
    EXPECT_FALSE(got["C:\\gone.exe"].exists);
    EXPECT_EQ(got["C:\\a.exe"].publisher, "Pub of C:\\a.exe");
    EXPECT_EQ(source.reads, 2) << "a missing file is not read";
    EXPECT_GE(wakes.load(), 1);

    worker.request({"C:\\a.exe", "C:\\b.exe"}); // a refill: both from the cache
    collect();
    EXPECT_EQ(source.reads, 2);
    source.set("C:\\b.exe", {3, 2}); // rewritten by an update
    worker.request({"C:\\a.exe", "C:\\b.exe"});
    collect();
    EXPECT_EQ(source.reads, 3);
}

// Each read waits until another runs beside it (or gives up after a while), so a worker that
// reads one file at a time shows as a peak of one.
class SideBySideSource final : public FileFactsSource {
  public:
    std::optional<FileStamp> stamp(const std::string&) const override { return FileStamp{1, 1}; }
    // Each read counts itself in, wakes the others, and waits until a second read is inside or ten
    // seconds pass. After the first meeting, done stays true so later reads pass straight through.
    // peak records the most reads seen at once.
    FileFacts facts(const std::string&) const override {
        std::unique_lock lock(mutex);
        peak = std::max(peak, ++inside);
        cv.notify_all();
        cv.wait_for(lock, std::chrono::seconds(10), [this] { return inside >= 2 || done; });
        done = true; // the first pair met: the rest need not wait
        --inside;
        FileFacts f;
        f.exists = true;
        f.stamp = {1, 1};
        return f;
    }
    mutable std::mutex mutex;
    mutable std::condition_variable cv;
    mutable int inside = 0;
    mutable int peak = 0;
    mutable bool done = false;
};

// Three threads share 40 paths, and the loop drains results until all arrive or 20 seconds pass.
// Each path must come back exactly once, and at least two reads must have overlapped.
TEST(FactsWorker, ReadsFilesSideBySideAndDeliversEachOnce) {
    SideBySideSource source;
    FactCache cache;
    FactsWorker worker(source, cache, {}, 3);
    std::vector<std::string> paths;
    for (int i = 0; i < 40; ++i)
        paths.push_back("C:\\p" + std::to_string(i) + ".exe");
    worker.request(paths);
    std::map<std::string, int> got;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (got.size() < paths.size() && std::chrono::steady_clock::now() < deadline) {
        for (auto& [path, facts] : worker.takeResults())
            ++got[path];
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(worker.idle());
    ASSERT_EQ(got.size(), paths.size());
    for (const auto& [path, count] : got)
        EXPECT_EQ(count, 1) << path;
    EXPECT_GE(source.peak, 2);
}

// Counts the threads that got ready, and whether any read a file before it was ready.
class PreparingSource final : public FileFactsSource {
  public:
    std::optional<FileStamp> stamp(const std::string&) const override { return FileStamp{1, 1}; }
    // A read on a thread that has not yet called prepare counts as unready.
    FileFacts facts(const std::string&) const override {
        std::lock_guard lock(mutex);
        unready += ready.count(std::this_thread::get_id()) == 0;
        return FileFacts{};
    }
    void prepare() const override {
        std::lock_guard lock(mutex);
        ++ready[std::this_thread::get_id()];
    }
    mutable std::mutex mutex;
    mutable std::map<std::thread::id, int> ready;
    mutable int unready = 0;
};

// prepare is asked for twice, yet each of the three threads runs the source's prepare exactly once
// and before any read. The loop waits for settled as well as for all results.
TEST(FactsWorker, EveryThreadGetsReadyOnceBeforeItsFirstFile) {
    PreparingSource source;
    FactCache cache;
    FactsWorker worker(source, cache, {}, 3);
    worker.prepare();
    worker.prepare(); // once is all: the worker still settles
    std::vector<std::string> paths;
    for (int i = 0; i < 30; ++i)
        paths.push_back("C:\\p" + std::to_string(i) + ".exe");
    worker.request(paths);
    size_t got = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while ((got < paths.size() || !worker.settled()) &&
           std::chrono::steady_clock::now() < deadline) {
        got += worker.takeResults().size();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_EQ(got, paths.size());
    std::lock_guard lock(source.mutex);
    EXPECT_EQ(source.ready.size(), 3u);
    for (const auto& [thread, times] : source.ready)
        EXPECT_EQ(times, 1);
    EXPECT_EQ(source.unready, 0) << "a thread read a file before it was ready";
}

// The layout is checked for each font and DPI at a narrow, a medium and a wide client. The test
// uses the larger of the given size and the layout's minimum. Buttons and menu must sit in one row
// without touching, inside the client and below the list. The title must be left of the guard
// switch, and the list must end 120 design pixels short of the right edge.
TEST(MainLayout, LabelButtonsNeverOverlapWhateverTheFont) {
    // Text sizes of a narrow and of a wide font, at 96 and 144 DPI.
    struct Fonts {
        int dpi;
        double scale; // width per design width
    } fonts[] = {{96, 1.0}, {96, 1.6}, {144, 1.0}, {144, 1.5}};
    for (const auto& f : fonts) {
        // Scales a 96-DPI design width by the font's width factor and the DPI, while height
        // follows the DPI only. For example, 130 at 144 DPI with a factor of 1.5 gives 292 by 22.
        auto size = [&](int w96) {
            return PixelSize{static_cast<int>(w96 * f.scale * f.dpi / 96), 15 * f.dpi / 96};
        };
        MainLayoutInput in;
        in.dpi = f.dpi;
        in.title = size(130);
        in.guardSwitch = size(110);
        in.viewButtons = {size(150), size(125), size(135)};
        in.menu = size(32);
        for (int width : {200, 466, 900}) {
            in.clientWidth = width * f.dpi / 96;
            in.clientHeight = 300 * f.dpi / 96;
            const MainLayout l = layoutMainWindow(in);
            const int w = std::max(in.clientWidth, l.minClientWidth);
            const int h = std::max(in.clientHeight, l.minClientHeight);
            std::vector<PixelRect> row(l.viewButtons.begin(), l.viewButtons.end());
            row.push_back(l.menu);
            for (size_t i = 1; i < row.size(); ++i)
                EXPECT_GT(row[i].left, row[i - 1].right()) << f.dpi << " " << f.scale << " " << i;
            EXPECT_LE(l.menu.right(), w);
            EXPECT_LE(l.menu.bottom(), h);
            EXPECT_GT(l.viewButtons[0].top, l.list.bottom());
            EXPECT_LT(l.title.right(), l.guardSwitch.left);
            EXPECT_LE(l.guardSwitch.bottom(), l.list.top);
            EXPECT_EQ(l.list.right(), w - designPixels(120, f.dpi)) << "the list fills the width";
        }
    }
    // shareWidths splits a total by weights. 100 over three equal weights gives 33, 33 and 34,
    // with the leftover going to the last, and the 437 case checks that the parts add up to the
    // total.
    EXPECT_EQ(shareWidths(100, {1, 1, 1}), (std::vector<int>{33, 33, 34}));
    const auto cols = shareWidths(437, {1450, 3400, 1700, 1500, 1900});
    EXPECT_EQ(std::accumulate(cols.begin(), cols.end(), 0), 437);
}

} // namespace
} // namespace keelhold
