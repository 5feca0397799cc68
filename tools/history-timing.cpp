// Times the history on Windows: recording events one by one into the user's history file and
// reading 10,000 back, in a scratch folder; prints microseconds per event and the file's size.
#include <windows.h>

#include <cstdio>
#include <string>

#include "guard/history/History.h"
#include "platform/win32/Utf.h"
#include "platform/win32/Win32LocalTime.h"
#include "ui/HistoryView.h"

using namespace keelhold;

namespace {

// Reads the counter and its frequency on every call and returns milliseconds; only the difference
// between two calls means anything.
double nowMs() {
    LARGE_INTEGER f, c;
    QueryPerformanceFrequency(&f);
    QueryPerformanceCounter(&c);
    return 1000.0 * static_cast<double>(c.QuadPart) / static_cast<double>(f.QuadPart);
}

// Builds the i-th sample event: odd i is Blocked by the guard, even i Appeared by another program,
// and names cycle through 50 values.
HistoryEvent typical(size_t i) {
    HistoryEvent e;
    e.action = i % 2 ? HistoryAction::Blocked : HistoryAction::Appeared;
    e.location = "HCU\\RUN";
    e.name = "Updater " + std::to_string(i % 50);
    e.command = "\"C:\\Program Files\\Contoso\\Updater\\updater.exe\" /background /check";
    e.by = i % 2 ? HistoryActor::Guard : HistoryActor::AnotherProgram;
    e.valueName = e.name;
    // Only removals carry the value; one in ten here.
    if (i % 10 == 0) {
        // Every tenth event (i = 0, 10, 20…) becomes a removal with a payload of twice the
        // command's length plus two bytes, so the file mixes small and larger records.
        e.action = HistoryAction::Removed;
        e.type = 1;
        e.data.assign(e.command.size() * 2 + 2, 0x41);
    }
    e.held = {"HCU\\APPEARED", e.name + "}{HCU\\RUN}{HCU\\RUN", false};
    return e;
}

} // namespace

int wmain(int argc, wchar_t** argv) {
    wchar_t temp[MAX_PATH + 1] = {};
    GetTempPathW(MAX_PATH + 1, temp);
    const std::string folder =
        toUtf8(argc > 1 ? std::wstring(argv[1]) : std::wstring(temp) + L"keelhold-history-timing");
    auto files = makeDurableFileSystem();
    files->makeFolders(folder);
    const std::string path = folder + "\\History.log";
    DeleteFileW(toWide(path).c_str());
    History history(*files, path, "");
    // One fixed time serves both recording and reading, so no event looks older than another
    // between the two phases.
    const int64_t now = 1'796'400'000;
    // Records exactly as many events as the history keeps, so the read below should return the
    // full count.
    const size_t count = static_cast<size_t>(kHistoryKeep);
    const double start = nowMs();
    for (size_t i = 0; i < count; ++i)
        if (!history.record(typical(i), now))
            return 1;
    const double recorded = nowMs() - start;
    const double readStart = nowMs();
    const std::vector<HistoryEvent> events = history.read(now);
    const size_t read = events.size();
    const double readMs = nowMs() - readStart;
    // What the window's History view does besides: every cell's text, for its virtual list.
    const double cellsStart = nowMs();
    std::vector<std::wstring> cells;
    // Reserves one string per event and column, as the loop below fills it.
    cells.reserve(events.size() * historyColumns().size());
    for (const HistoryEvent& event : events)
        for (const auto& column : historyColumns())
            cells.push_back(toWide(historyCellText(event, column.column, localDateTimeText)));
    const double cellsMs = nowMs() - cellsStart;
    WIN32_FILE_ATTRIBUTE_DATA info{};
    GetFileAttributesExW(toWide(path).c_str(), GetFileExInfoStandard, &info);
    // The per-event time is recorded milliseconds × 1000 / count, and the cells' size divided by
    // the column count gives the events the view covered.
    std::printf("record: %.1f us per event (%zu events)\nread %zu events: %.1f ms\n"
                "the History view's cells of %zu events: %.1f ms\nfile: %lu bytes\n",
                1000.0 * recorded / static_cast<double>(count), count, read, readMs,
                cells.size() / historyColumns().size(), cellsMs,
                static_cast<unsigned long>(info.nFileSizeLow));
    DeleteFileW(toWide(path).c_str());
    // The history leaves a ".lock" file beside the log, and the folder can only be removed once
    // both are gone.
    DeleteFileW(toWide(path + ".lock").c_str());
    RemoveDirectoryW(toWide(folder).c_str());
    return 0;
}
