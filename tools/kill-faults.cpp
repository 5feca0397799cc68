// Kills the log-on instance at random moments while it takes in 20 new Run values and 5
// Startup-folder items, and counts entries that ended up nowhere (lost) or in two places
// (duplicated), right after the kill and once a fresh instance has finished the batch.
// Built with the Windows flavour; scripts/kill-faults.sh runs it, ctest a short version.
//
// kill-faults.exe [ROUNDS] [SEED]
//   Uses the Keelhold.exe built for the tests (<build>/test-bin) with a second of 30 ms, the
//   real registry of the user and the user's Startup folder; puts back what it changed.
//   Exit code 0 when nothing was lost or duplicated.
#include <windows.h>

#include <shlobj.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "guard/stores/TakenInItems.h"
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

constexpr int kValues = 20;
constexpr int kItems = 5;
constexpr const char* kSecondMs = "30";

fs::path ownFolder() {
    wchar_t self[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    return fs::path(self).parent_path();
}

fs::path startupFolder() {
    wchar_t path[MAX_PATH] = {};
    SHGetFolderPathW(nullptr, CSIDL_STARTUP | CSIDL_FLAG_CREATE, nullptr, SHGFP_TYPE_CURRENT, path);
    return path;
}

std::string valueCommand(int i) {
    return "C:\\kf\\v" + std::to_string(i) + ".exe";
}
std::string itemFile(int i) {
    return "kfitem" + std::to_string(i) + ".bat";
}

UniqueKernelHandle startLogonInstance() {
    SetEnvironmentVariableW(L"KEELHOLD_TEST_SECOND_MS", toWide(kSecondMs).c_str());
    std::wstring line =
        L"\"" + (ownFolder().parent_path() / "test-bin" / "Keelhold.exe").wstring() + L"\" /load";
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    const BOOL started = CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                                        nullptr, &si, &pi);
    SetEnvironmentVariableW(L"KEELHOLD_TEST_SECOND_MS", nullptr);
    if (!started)
        return {};
    CloseHandle(pi.hThread);
    return UniqueKernelHandle(pi.hProcess);
}

struct Places {
    // Writes recorded in Keelhold's ledger: the tool plays the user, not another program.
    Win32Registry registry;
    LedgerBackend backend{registry};
    FunctionEventPump pump;
    basReg reg{backend, pump, systemHasWow64View()};
    fs::path startup = startupFolder();

    // Every value of the user's Run key and stores as (alias, name, data).
    struct Found {
        std::string alias, name, data;
    };
    std::vector<Found> all() {
        std::vector<Found> out;
        for (auto a : {alias::HcuRun, alias::HcuAppeared, alias::HcuSafe}) {
            const RegValueList l = reg.aGetValues(a);
            for (int32_t i = 1; i <= l.Count; ++i)
                out.push_back({std::string(a), l.Names[static_cast<size_t>(i)],
                               regDataToText(l.Data[static_cast<size_t>(i)])});
        }
        return out;
    }

    // How many places hold each entry: a value or record with its command, and for an item
    // also its file still in the Startup folder. A value naming a moved item counts only
    // while the moved file is there.
    std::vector<int> count() {
        std::vector<int> n(kValues + kItems, 0);
        const auto found = all();
        for (const Found& f : found) {
            for (int i = 0; i < kValues; ++i)
                n[static_cast<size_t>(i)] += f.data == valueCommand(i);
            for (int i = 0; i < kItems; ++i) {
                const fs::path moved = startup.parent_path() / itemFile(i);
                n[static_cast<size_t>(kValues + i)] +=
                    f.data.find(itemFile(i)) != std::string::npos && fs::exists(moved);
            }
        }
        for (int i = 0; i < kItems; ++i)
            n[static_cast<size_t>(kValues + i)] += fs::exists(startup / itemFile(i));
        return n;
    }

    bool batchTakenIn() {
        for (const Found& f : all())
            if (f.alias == alias::HcuRun && f.data.find("kf") != std::string::npos)
                return false;
        for (int i = 0; i < kItems; ++i)
            if (fs::exists(startup / itemFile(i)))
                return false;
        return true;
    }

    void clear() {
        for (const Found& f : all())
            if (f.data.find("C:\\kf\\") != std::string::npos ||
                f.data.find("kfitem") != std::string::npos)
                reg.aDeleteValue(f.alias, f.name);
        for (int i = 0; i < kItems; ++i) {
            std::error_code ec;
            fs::remove(startup / itemFile(i), ec);
            fs::remove(startup.parent_path() / itemFile(i), ec);
            forgetTakenIn(reg, Scope::User, itemFile(i));
        }
    }

    void writeBatch(int round) {
        for (int i = 0; i < kValues; ++i)
            reg.aSetValue(alias::HcuRun,
                          "KillFault" + std::to_string(round) + "_" + std::to_string(i),
                          valueCommand(i));
        for (int i = 0; i < kItems; ++i)
            std::ofstream(startup / itemFile(i)) << "@echo " << i << "\r\n";
    }
};

struct Tally {
    int lost = 0, duplicated = 0;
    void add(const std::vector<int>& n, bool afterKill) {
        for (int places : n) {
            lost += places == 0;
            // Right after a kill an item may be both registered and still in its folder: the
            // next intake finds its value and moves it; only the finished batch must be single.
            duplicated += !afterKill && places > 1;
        }
    }
};

} // namespace

int wmain(int argc, wchar_t** argv) {
    const int rounds = argc > 1 ? _wtoi(argv[1]) : 200;
    const unsigned seed = argc > 2 ? static_cast<unsigned>(_wtoi(argv[2])) : GetTickCount();
    std::mt19937 random(seed);

    Places places;
    RegistrySettings settings{places.backend};
    const std::string wasEnabled = settings.read("Settings", "Enabled", "");
    const std::string wasSite = settings.read("Settings", "SupportSite", "");
    settings.write("Settings", "Enabled", "True");
    settings.write("Settings", "SupportSite", "http://127.0.0.1:1");
    requestLogonStop(20000);
    places.clear();

    // One uninterrupted batch tells how long the whole take-in lasts; kills land within it.
    places.writeBatch(0);
    DWORD span = 0;
    {
        const DWORD start = GetTickCount();
        UniqueKernelHandle p = startLogonInstance();
        while (!places.batchTakenIn() && GetTickCount() - start < 20000)
            Sleep(5);
        span = GetTickCount() - start;
        requestLogonStop(20000);
    }
    places.clear();
    std::printf("seed %u; an uninterrupted batch took %lu ms\n", seed, span);

    Tally afterKill, afterRecovery;
    std::uniform_int_distribution<DWORD> when(0, span + span / 5);
    const DWORD began = GetTickCount();
    for (int round = 1; round <= rounds; ++round) {
        places.writeBatch(round);
        UniqueKernelHandle p = startLogonInstance();
        if (!p) {
            std::printf("Keelhold.exe did not start\n");
            return 2;
        }
        const DWORD delay = when(random);
        Sleep(delay);
        TerminateProcess(p.get(), 9);
        WaitForSingleObject(p.get(), 10000);
        p.reset();
        const Tally before = afterKill;
        afterKill.add(places.count(), true);

        // A fresh instance finishes the batch.
        UniqueKernelHandle again = startLogonInstance();
        const DWORD start = GetTickCount();
        while (!places.batchTakenIn() && GetTickCount() - start < 20000)
            Sleep(5);
        requestLogonStop(20000);
        const Tally recovered = afterRecovery;
        afterRecovery.add(places.count(), false);
        if (afterKill.lost != before.lost || afterRecovery.lost != recovered.lost ||
            afterRecovery.duplicated != recovered.duplicated)
            std::printf("round %d (kill after %lu ms): lost %d, duplicated %d\n", round, delay,
                        afterKill.lost - before.lost + afterRecovery.lost - recovered.lost,
                        afterRecovery.duplicated - recovered.duplicated);
        places.clear();
    }

    const auto put = [&](const char* key, const std::string& value) {
        if (value.empty())
            settings.remove("Settings", key);
        else
            settings.write("Settings", key, value);
    };
    put("SupportSite", wasSite);
    put("Enabled", wasEnabled);
    std::printf("%d rounds of %d values and %d Startup items in %lu s: lost after a kill %d, "
                "lost after recovery %d, duplicated %d\n",
                rounds, kValues, kItems, (GetTickCount() - began) / 1000, afterKill.lost,
                afterRecovery.lost, afterRecovery.duplicated);
    return afterKill.lost + afterRecovery.lost + afterRecovery.duplicated == 0 ? 0 : 1;
}
