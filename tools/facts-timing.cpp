// Times the main window's facts worker on Windows over 200 program files: version resource,
// signature (WinVerifyTrust over the whole file) and icon, read cold and then from the cache.
// Also times the two signers a changed allowed entry's check reads. Built with the Windows
// flavour, run by scripts/measure-facts.sh.
//
// facts-timing.exe SIGNED_PROGRAM [RUNS [THREADS [PREPARE]]]
//   Copies SIGNED_PROGRAM 100 times into a scratch folder (each copy is checked on its own) and
//   takes up to 100 programs of the system folder beside them; prints, per run, the time until
//   all 200 have their facts, cold (a new cache) and warm (the cache of the cold run). THREADS:
//   the worker's threads (default: as the window chooses). PREPARE 1: the threads get ready
//   first, as the window has them do while it reads the list; that time is printed apart.
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/win32/Utf.h"
#include "platform/win32/Win32FileFacts.h"
#include "ui/EntryFacts.h"

using keelhold::FactCache;
using keelhold::FactsWorker;
using keelhold::Win32FileFacts;

namespace {

constexpr size_t kCopies = 100;
constexpr size_t kTotal = 200;

double msSince(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

// The milliseconds until every path has its facts.
double factsFor(const Win32FileFacts& source, FactCache& cache,
                const std::vector<std::string>& paths, size_t threads, bool prepare,
                double& readyMs, size_t& signedCount) {
    auto t0 = std::chrono::steady_clock::now();
    FactsWorker worker(source, cache, {}, threads);
    readyMs = 0;
    if (prepare) {
        worker.prepare();
        while (!worker.idle())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        readyMs = msSince(t0);
        t0 = std::chrono::steady_clock::now();
    }
    worker.request(paths);
    size_t got = 0;
    signedCount = 0;
    while (got < paths.size()) {
        for (const auto& [path, facts] : worker.takeResults()) {
            ++got;
            signedCount += facts.signature == keelhold::SignatureState::Verified ||
                           facts.signature == keelhold::SignatureState::NotVerified;
        }
        if (got < paths.size())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return msSince(t0);
}

} // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 2) {
        std::fwprintf(stderr, L"usage: facts-timing SIGNED_PROGRAM [RUNS [THREADS]]\n");
        return 2;
    }
    const int runs = argc > 2 ? std::max(1, _wtoi(argv[2])) : 3;
    const size_t threads = argc > 3 ? static_cast<size_t>(std::max(0, _wtoi(argv[3]))) : 0;
    const bool prepare = argc > 4 && _wtoi(argv[4]) != 0;
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path scratch = fs::temp_directory_path(ec) / L"keelhold-facts-timing";
    fs::remove_all(scratch, ec);
    fs::create_directories(scratch, ec);
    std::vector<std::string> paths;
    for (size_t i = 0; i < kCopies; ++i) {
        const fs::path copy = scratch / (L"program" + std::to_wstring(i) + L".exe");
        if (!fs::copy_file(argv[1], copy, fs::copy_options::overwrite_existing, ec)) {
            std::fwprintf(stderr, L"could not copy %ls\n", argv[1]);
            return 1;
        }
        paths.push_back(keelhold::toUtf8(copy.wstring()));
    }
    wchar_t system[MAX_PATH] = {};
    GetSystemDirectoryW(system, MAX_PATH);
    for (const auto& entry : fs::directory_iterator(system, ec)) {
        if (paths.size() >= kTotal)
            break;
        if (entry.path().extension() == L".exe")
            paths.push_back(keelhold::toUtf8(entry.path().wstring()));
    }

    const Win32FileFacts source;
    for (int run = 1; run <= runs; ++run) {
        FactCache cache;
        size_t signedCount = 0;
        double ready = 0, unused = 0;
        const double cold = factsFor(source, cache, paths, threads, prepare, ready, signedCount);
        const double warm = factsFor(source, cache, paths, threads, false, unused, signedCount);
        if (prepare)
            std::wprintf(L"run %d: threads ready in %.0f ms, then ", run, ready);
        else
            std::wprintf(L"run %d: ", run);
        std::wprintf(L"%zu files (%zu signed): cold %.0f ms, from the cache %.1f ms\n",
                     paths.size(), signedCount, cold, warm);
        std::fflush(stdout);
    }
    // What the guard pays on the way of an allowed entry whose command changed: the signers of
    // the program before and now, read on the checking thread (first copy, then a second one,
    // so that no file is read twice).
    std::vector<double> pairs;
    for (size_t i = 0; i + 1 < kCopies && pairs.size() < 20; i += 2) {
        const auto t0 = std::chrono::steady_clock::now();
        const auto before = source.facts(paths[i]);
        const auto after = source.facts(paths[i + 1]);
        pairs.push_back(msSince(t0));
        if (before.signer != after.signer)
            std::fwprintf(stderr, L"the copies read apart\n");
    }
    std::sort(pairs.begin(), pairs.end());
    std::wprintf(L"a changed entry's two signers: median %.1f ms, slowest %.1f ms (%zu pairs)\n",
                 pairs[pairs.size() / 2], pairs.back(), pairs.size());
    fs::remove_all(scratch, ec);
    return 0;
}
