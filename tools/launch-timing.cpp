// Times the log-on instance's launch of many allowed entries: writes N records into the user's
// allowed store, each starting the launch probe with its own number, starts this build's
// Keelhold.exe /load (the product, real timings) and measures from its start until every probe
// has written its line, over several runs. Built with the Windows flavour;
// scripts/measure-launch.sh runs it.
//
// launch-timing.exe PROBE.EXE [COUNT] [RUNS]
//   Uses the real registry of the user; puts back what it changed. Prints each run's time to
//   the first and to the last start, and their medians.
#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/win32/Handles.h"
#include "platform/win32/LogonStop.h"
#include "platform/win32/Utf.h"
#include "platform/win32/Win32Registry.h"
#include "platform/win32/Win32RegistryViews.h"
#include "registry/LocationAliases.h"
#include "registry/Ledger.h"
#include "registry/RegistrySettings.h"
#include "registry/basReg.h"
#include "services/EventPump.h"

namespace fs = std::filesystem;
using namespace keelhold;

namespace {

fs::path ownFolder() {
    wchar_t self[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    return fs::path(self).parent_path();
}

long lines(const fs::path& log) {
    std::ifstream in(log);
    return static_cast<long>(std::count(std::istreambuf_iterator<char>(in), {}, '\n'));
}

std::string record(int i) {
    return "KhLaunchTiming" + std::to_string(i) + "}{HCU\\RUN}{HCU\\RUN";
}

DWORD median(std::vector<DWORD> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

} // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 2) {
        std::printf("usage: launch-timing PROBE.EXE [COUNT] [RUNS]\n");
        return 2;
    }
    const std::string probe = toUtf8(argv[1]);
    const int count = argc > 2 ? _wtoi(argv[2]) : 50;
    const int runs = argc > 3 ? _wtoi(argv[3]) : 5;

    // Writes recorded in Keelhold's ledger: the tool plays the user, not another program.
    Win32Registry registry;
    LedgerBackend backend{registry};
    FunctionEventPump pump;
    basReg reg{backend, pump, systemHasWow64View()};
    RegistrySettings settings{backend};
    const std::string wasEnabled = settings.read("Settings", "Enabled", "");
    const std::string wasSite = settings.read("Settings", "SupportSite", "");
    settings.write("Settings", "Enabled", "True");
    settings.write("Settings", "SupportSite", "http://127.0.0.1:1");
    requestLogonStop(20000);

    wchar_t temp[MAX_PATH + 1] = {};
    GetTempPathW(MAX_PATH + 1, temp);
    const fs::path log = fs::path(temp) / "keelhold-launch-timing.log";
    SetEnvironmentVariableW(L"KEELHOLD_PROBE_LOG", log.wstring().c_str());
    const std::wstring keelhold = (ownFolder() / "Keelhold.exe").wstring();

    std::vector<DWORD> firsts, alls;
    int status = 0;
    for (int run = 1; run <= runs; ++run) {
        fs::remove(log);
        for (int i = 0; i < count; ++i)
            reg.aSetValue(alias::HcuSafe, record(i), "\"" + probe + "\" " + std::to_string(i));
        std::wstring line = L"\"" + keelhold + L"\" /load";
        STARTUPINFOW si{};
        si.cb = sizeof si;
        PROCESS_INFORMATION pi{};
        const DWORD start = GetTickCount();
        if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si,
                            &pi)) {
            std::printf("Keelhold.exe did not start\n");
            status = 2;
            break;
        }
        UniqueKernelHandle process(pi.hProcess);
        UniqueKernelHandle thread(pi.hThread);
        DWORD first = 0;
        long seen = 0;
        while ((seen = lines(log)) < count && GetTickCount() - start < 60000) {
            if (seen > 0 && first == 0)
                first = GetTickCount() - start;
            Sleep(2);
        }
        const DWORD all = GetTickCount() - start;
        if (first == 0)
            first = all;
        if (seen < count) {
            // Which did not start, and where their records are now.
            std::ifstream in(log);
            std::vector<bool> startedAt(static_cast<size_t>(count), false);
            for (std::string text; std::getline(in, text);) {
                const int i = std::atoi(text.c_str());
                if (i >= 0 && i < count)
                    startedAt[static_cast<size_t>(i)] = true;
            }
            for (int i = 0; i < count; ++i)
                if (!startedAt[static_cast<size_t>(i)])
                    std::printf("run %d: entry %d did not start; its record is %s\n", run, i,
                                reg.aReadValue(alias::HcuSafe, record(i)).value ? "still allowed"
                                : reg.aReadValue(alias::HcuDisabled, record(i)).value ? "disabled"
                                                                                      : "gone");
        }
        requestLogonStop(20000);
        for (int i = 0; i < count; ++i)
            reg.aDeleteValue(alias::HcuSafe, record(i));
        if (seen < count) {
            std::printf("run %d: only %ld of %d started within 60 s\n", run, seen, count);
            status = 1;
            continue;
        }
        firsts.push_back(first);
        alls.push_back(all);
        std::printf("run %d: first start %lu ms, all %d started %lu ms after Keelhold.exe /load\n",
                    run, first, count, all);
    }
    fs::remove(log);
    const auto put = [&](const char* key, const std::string& value) {
        if (value.empty())
            settings.remove("Settings", key);
        else
            settings.write("Settings", key, value);
    };
    put("SupportSite", wasSite);
    put("Enabled", wasEnabled);
    if (!alls.empty())
        std::printf("median of %zu runs: first start %lu ms, all %d started %lu ms\n", alls.size(),
                    median(firsts), count, median(alls));
    return status;
}
