// Times how long a value that reg.exe writes into the user's Run key stays there while a
// Keelhold log-on instance guards it. Built with the Windows flavour, run by
// scripts/measure-block-latency.sh.
//
// block-latency-probe.exe COUNT NAME_PREFIX COMMAND_LINE
// For each of COUNT rounds it arms a change notification on the Run key, starts
// "reg.exe add" for the value NAME_PREFIX<round> with COMMAND_LINE as data, and notes the
// moment the key changes with the value in it (the write) and the moment it changes with the
// value gone (the block). It prints each round's milliseconds, then the median and the worst.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

#include "platform/win32/Handles.h"

using keelhold::UniqueHkey;
using keelhold::UniqueKernelHandle;

namespace {

constexpr wchar_t kRunKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
// Longer than one check period and an alert's countdown together.
constexpr DWORD kGiveUpMs = 30000;
// Lets the run that follows each block (the guard's own delete is a change too) pass before
// the next value is written.
constexpr DWORD kPauseBetweenRoundsMs = 1500;

double nowMs() {
    static LARGE_INTEGER frequency = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return f;
    }();
    LARGE_INTEGER t;
    QueryPerformanceCounter(&t);
    return static_cast<double>(t.QuadPart) * 1000.0 / static_cast<double>(frequency.QuadPart);
}

bool valuePresent(HKEY key, const std::wstring& name) {
    return RegQueryValueExW(key, name.c_str(), nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
}

bool arm(HKEY key, HANDLE event) {
    return RegNotifyChangeKeyValue(key, FALSE, REG_NOTIFY_CHANGE_NAME | REG_NOTIFY_CHANGE_LAST_SET,
                                   event, TRUE) == ERROR_SUCCESS;
}

UniqueKernelHandle startRegAdd(const std::wstring& name, const std::wstring& data) {
    std::wstring line = L"reg.exe add \"HKCU\\" + std::wstring(kRunKey) + L"\" /v \"" + name +
                        L"\" /t REG_SZ /d \"" + data + L"\" /f";
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                        nullptr, &si, &pi))
        return {};
    UniqueKernelHandle thread(pi.hThread);
    return UniqueKernelHandle(pi.hProcess);
}

// One round: the milliseconds from the write to the block, or a negative number on failure.
double round(const std::wstring& name, const std::wstring& data) {
    UniqueHkey key;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, kRunKey, 0, KEY_NOTIFY | KEY_QUERY_VALUE | KEY_WOW64_64KEY,
                      key.put()) != ERROR_SUCCESS)
        return -1;
    UniqueKernelHandle event(CreateEventW(nullptr, FALSE, FALSE, nullptr));
    if (!event || !arm(key.get(), event.get()))
        return -1;
    UniqueKernelHandle reg = startRegAdd(name, data);
    if (!reg)
        return -1;

    double written = -1;
    const double start = nowMs();
    while (nowMs() - start < kGiveUpMs) {
        if (WaitForSingleObject(event.get(), 1000) != WAIT_OBJECT_0)
            continue;
        const double t = nowMs();
        arm(key.get(), event.get());
        const bool present = valuePresent(key.get(), name);
        if (written < 0) {
            // The first change after reg.exe started is its write; if the value is already
            // gone again, both fell between two looks and the round took no measurable time.
            written = t;
            if (present)
                continue;
        }
        if (!present) {
            WaitForSingleObject(reg.get(), kGiveUpMs);
            return t - written;
        }
    }
    return -1;
}

} // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 4) {
        std::fwprintf(stderr, L"usage: block-latency-probe COUNT NAME_PREFIX COMMAND_LINE\n");
        return 2;
    }
    const int count = _wtoi(argv[1]);
    std::vector<double> times;
    for (int i = 1; i <= count; ++i) {
        const double ms = round(argv[2] + std::to_wstring(i), argv[3]);
        if (ms < 0) {
            std::wprintf(L"round %d: the value was not removed within %lu ms\n", i,
                         static_cast<unsigned long>(kGiveUpMs));
            return 1;
        }
        std::wprintf(L"round %d: %.1f ms\n", i, ms);
        std::fflush(stdout);
        times.push_back(ms);
        Sleep(kPauseBetweenRoundsMs);
    }
    std::sort(times.begin(), times.end());
    const size_t n = times.size();
    const double median = n % 2 ? times[n / 2] : (times[n / 2 - 1] + times[n / 2]) / 2;
    std::wprintf(L"median %.1f ms, worst %.1f ms over %zu values\n", median, times.back(), n);
    return 0;
}
