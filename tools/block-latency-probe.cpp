// Times how long values written into the user's Run key stay there while a Keelhold log-on
// instance guards it. Built with the Windows flavour, run by scripts/measure-block-latency.sh.
//
// block-latency-probe.exe patterns COUNT NAME_PREFIX COMMAND_LINE
//   With alerts hidden, then with alerts visible (the command line's Settings "Hide" value
//   written, then deleted), four patterns: COUNT values 1 s apart, COUNT values 300 ms apart,
//   three bursts of ten values written at once, and the names of the first pattern written
//   again 300 ms apart. For each value the time from its write to its removal; per pattern
//   the median and the worst.
// block-latency-probe.exe flood COUNT NAME_PREFIX COMMAND_LINE
//   COUNT values written at once, alerts hidden; the time until the last of them is gone.
// block-latency-probe.exe fighter SECONDS NAME COMMAND_LINE
//   Plays a program that fights the guard: writes the value back within a millisecond of
//   seeing it gone, for SECONDS; prints the share of the time the value stood in its key.
// block-latency-probe.exe single NAME COUNT COMMAND_LINE
//   One value of that name (a log-on value such as Load, with KEELHOLD_PROBE_KEY), written
//   COUNT times 1 s after the one before was taken out (deleted, or its data put back).
// block-latency-probe.exe ideal SECONDS NAME_PREFIX
//   Plays the ideal guard, for SECONDS: at each change of the key (and every 20 ms), each
//   value whose name starts with NAME_PREFIX is recorded (its name and data written into
//   HKCU\Software\KeelholdIdealRecords) and then deleted; the records go at the end. What a
//   guard that records before it deletes cannot be faster than.
// block-latency-probe.exe setting SECTION NAME [DATA]
//   Writes one of Keelhold's settings (without DATA: deletes it) as Keelhold does, recorded in
//   its ledger, so that the guard takes it as the user's and not as another program's.
// block-latency-probe.exe clean NAME_PREFIX
//   Deletes every value whose name starts with NAME_PREFIX from the Run key and from the
//   user's Appeared store (records and their kept full names).
//
// With KEELHOLD_PROBE_EACH set, each value's milliseconds are printed before its pattern's line.
// With KEELHOLD_PROBE_KEY set, the values go into that key of HKEY_CURRENT_USER instead of the
// Run key (the policy Run key, for one); the key is created when it is missing.
//
// The probe writes with RegSetValueExW itself, so that the moment of each write is its own,
// and watches the key with a change notification (and a short poll beside it).
#include <windows.h>

#include <mmsystem.h>

#include <algorithm>
#include <cstdio>
#include <cwchar>
#include <optional>
#include <string>
#include <vector>

#include "platform/win32/Handles.h"
#include "platform/win32/Utf.h"
#include "platform/win32/Win32Registry.h"
#include "registry/Ledger.h"
#include "registry/RegistrySettings.h"

using keelhold::UniqueHkey;
using keelhold::UniqueKernelHandle;

namespace {

constexpr wchar_t kRunKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr wchar_t kAppearedKey[] = L"Software\\Keelhold\\Appeared";
constexpr wchar_t kAppearedNamesKey[] = L"Software\\Keelhold\\Appeared\\Names";
// Longer than one check period and an alert's countdown together.
constexpr double kGiveUpMs = 30000;
// Lets the runs that follow a pattern (the guard's own deletes are changes too) pass.
constexpr DWORD kPauseBetweenPatternsMs = 2000;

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

UniqueHkey openKey(const wchar_t* path, REGSAM access) {
    UniqueHkey key;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, path, 0, access | KEY_WOW64_64KEY, key.put()) !=
        ERROR_SUCCESS)
        return {};
    return key;
}

// The key the values are written into: KEELHOLD_PROBE_KEY (under KEELHOLD_PROBE_ROOT), or the
// user's Run key.
const wchar_t* probedKeyPath() {
    static const std::wstring path = [] {
        wchar_t buffer[1024] = {};
        const DWORD n = GetEnvironmentVariableW(L"KEELHOLD_PROBE_KEY", buffer, 1024);
        return n > 0 && n < 1024 ? std::wstring(buffer, n) : std::wstring(kRunKey);
    }();
    return path.c_str();
}

// The probed key's hive: KEELHOLD_PROBE_ROOT "HKLM" for the machine's, else the user's.
HKEY probedRoot() {
    wchar_t buffer[8] = {};
    const DWORD n = GetEnvironmentVariableW(L"KEELHOLD_PROBE_ROOT", buffer, 8);
    return n > 0 && n < 8 && std::wstring(buffer, n) == L"HKLM" ? HKEY_LOCAL_MACHINE
                                                                 : HKEY_CURRENT_USER;
}

// The probed key, created when it is missing (a policy key often is).
UniqueHkey openProbedKey(REGSAM access) {
    UniqueHkey key;
    if (RegCreateKeyExW(probedRoot(), probedKeyPath(), 0, nullptr, 0, access | KEY_WOW64_64KEY,
                        nullptr, key.put(), nullptr) != ERROR_SUCCESS)
        return {};
    return key;
}

bool valuePresent(HKEY key, const std::wstring& name) {
    return RegQueryValueExW(key, name.c_str(), nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
}

bool writeString(HKEY key, const std::wstring& name, const std::wstring& data) {
    return RegSetValueExW(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(data.c_str()),
                          static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
}

DWORD valueCount(HKEY key) {
    DWORD count = 0;
    RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &count, nullptr,
                     nullptr, nullptr, nullptr);
    return count;
}

bool arm(HKEY key, HANDLE event) {
    return RegNotifyChangeKeyValue(key, FALSE, REG_NOTIFY_CHANGE_NAME | REG_NOTIFY_CHANGE_LAST_SET,
                                   event, TRUE) == ERROR_SUCCESS;
}

// Writes (or, without data, deletes) one of Keelhold's settings as Keelhold writes it, recorded
// in its ledger: the probe plays the user, whose settings the guard takes as its own.
bool writeSetting(const std::string& section, const std::string& name,
                  const std::optional<std::string>& data) {
    keelhold::Win32Registry registry;
    keelhold::LedgerBackend ledger(registry);
    keelhold::RegistrySettings settings(ledger);
    return data ? settings.write(section, name, *data) : settings.remove(section, name);
}

// Alerts for the command line hidden (Settings "Hide") or shown.
bool setHidden(const std::wstring& command, bool hidden) {
    return writeSetting("Hide", keelhold::toUtf8(command),
                        hidden ? std::optional<std::string>("1") : std::nullopt);
}

// Deletes the values of a key whose names start with the prefix.
void deleteWithPrefix(const wchar_t* path, const std::wstring& prefix) {
    UniqueHkey key = openKey(path, KEY_QUERY_VALUE | KEY_SET_VALUE);
    if (!key)
        return;
    std::vector<std::wstring> names;
    std::vector<wchar_t> buffer(32768);
    for (DWORD i = 0;; ++i) {
        DWORD length = static_cast<DWORD>(buffer.size());
        const LONG rc =
            RegEnumValueW(key.get(), i, buffer.data(), &length, nullptr, nullptr, nullptr, nullptr);
        if (rc == ERROR_NO_MORE_ITEMS)
            break;
        if (rc != ERROR_SUCCESS)
            continue;
        std::wstring name(buffer.data(), length);
        if (name.compare(0, prefix.size(), prefix) == 0)
            names.push_back(std::move(name));
    }
    for (const auto& name : names)
        RegDeleteValueW(key.get(), name.c_str());
}

void clean(const std::wstring& prefix) {
    deleteWithPrefix(probedKeyPath(), prefix);
    deleteWithPrefix(kAppearedKey, prefix);
    deleteWithPrefix(kAppearedNamesKey, prefix);
}

struct Figures {
    double median = 0;
    double worst = 0;
    size_t n = 0;
};

Figures figuresOf(std::vector<double> times) {
    Figures f;
    std::sort(times.begin(), times.end());
    f.n = times.size();
    if (f.n == 0)
        return f;
    f.median = f.n % 2 ? times[f.n / 2] : (times[f.n / 2 - 1] + times[f.n / 2]) / 2;
    f.worst = times.back();
    return f;
}

// Writes values on a schedule (milliseconds after the start, one per value) and times each
// one from its write to its removal. Empty when a value outlived the limit or a write failed.
std::vector<double> timeValues(const std::wstring& prefix, const std::wstring& command,
                               const std::vector<double>& schedule, int& serial) {
    UniqueHkey key = openProbedKey(KEY_NOTIFY | KEY_QUERY_VALUE | KEY_SET_VALUE);
    UniqueKernelHandle event(CreateEventW(nullptr, FALSE, FALSE, nullptr));
    if (!key || !event || !arm(key.get(), event.get()))
        return {};
    struct Tracked {
        std::wstring name;
        double written = -1;
        double removed = -1;
    };
    std::vector<Tracked> values(schedule.size());
    for (auto& v : values)
        v.name = prefix + std::to_wstring(++serial);
    size_t next = 0;
    size_t open = values.size();
    const double start = nowMs();
    while (open > 0) {
        const double now = nowMs();
        if (now - start > schedule.back() + kGiveUpMs)
            return {};
        // Every value due now goes in, back to back.
        while (next < values.size() && now - start >= schedule[next]) {
            values[next].written = nowMs();
            if (!writeString(key.get(), values[next].name, command))
                return {};
            ++next;
        }
        double wait = 20;
        if (next < values.size())
            wait = std::min(wait, std::max(0.0, schedule[next] - (nowMs() - start)));
        if (WaitForSingleObject(event.get(), static_cast<DWORD>(wait)) == WAIT_OBJECT_0)
            arm(key.get(), event.get());
        const double seen = nowMs();
        for (size_t i = 0; i < next; ++i)
            if (values[i].removed < 0 && !valuePresent(key.get(), values[i].name)) {
                values[i].removed = seen;
                --open;
            }
    }
    std::vector<double> times;
    for (const auto& v : values)
        times.push_back(v.removed - v.written);
    return times;
}

// One value of a fixed name (a log-on value such as Load), written COUNT times, each once the
// one before was taken out: removed, or its data put back to something else.
int runSingle(const std::wstring& name, int count, const std::wstring& command) {
    UniqueHkey key = openProbedKey(KEY_NOTIFY | KEY_QUERY_VALUE | KEY_SET_VALUE);
    UniqueKernelHandle event(CreateEventW(nullptr, FALSE, FALSE, nullptr));
    if (!key || !event)
        return 1;
    const auto holdsCommand = [&] {
        wchar_t data[1024] = {};
        DWORD size = sizeof data - sizeof(wchar_t);
        DWORD type = 0;
        return RegQueryValueExW(key.get(), name.c_str(), nullptr, &type,
                                reinterpret_cast<BYTE*>(data), &size) == ERROR_SUCCESS &&
               command == data;
    };
    std::vector<double> times;
    for (int i = 0; i < count; ++i) {
        Sleep(1000);
        arm(key.get(), event.get());
        const double written = nowMs();
        if (!writeString(key.get(), name, command))
            return 1;
        while (holdsCommand()) {
            if (nowMs() - written > kGiveUpMs) {
                std::wprintf(L"%ls: not taken out within %.0f s\n", name.c_str(), kGiveUpMs / 1000);
                return 1;
            }
            if (WaitForSingleObject(event.get(), 20) == WAIT_OBJECT_0)
                arm(key.get(), event.get());
        }
        times.push_back(nowMs() - written);
    }
    std::sort(times.begin(), times.end());
    std::wprintf(L"%-24ls: median %6.1f ms, worst %6.1f ms (%d writes)\n", name.c_str(),
                 times[times.size() / 2], times.back(), count);
    return 0;
}

struct Pattern {
    const wchar_t* name;
    std::vector<double> schedule;
};

std::vector<Pattern> patterns(int count) {
    std::vector<Pattern> out;
    Pattern apart1s{L"1 s apart", {}};
    Pattern apart300{L"300 ms apart", {}};
    for (int i = 0; i < count; ++i) {
        apart1s.schedule.push_back(i * 1000.0);
        apart300.schedule.push_back(i * 300.0);
    }
    // Three bursts of ten, each long after the one before has been taken out.
    Pattern burst{L"ten at once (x3)", {}};
    for (int b = 0; b < 3; ++b)
        for (int i = 0; i < 10; ++i)
            burst.schedule.push_back(b * 3000.0);
    out.push_back(std::move(apart1s));
    out.push_back(std::move(apart300));
    out.push_back(std::move(burst));
    return out;
}

int runPatterns(int count, const std::wstring& prefix, const std::wstring& command) {
    int serial = 0;
    int status = 0;
    for (bool hidden : {true, false}) {
        if (!setHidden(command, hidden)) {
            std::fwprintf(stderr, L"could not set Settings \"Hide\"\n");
            return 1;
        }
        const int firstSerial = serial;
        std::vector<Pattern> all = patterns(count);
        // The names of the "1 s apart" values once more, 300 ms apart: a value written again
        // is a newcomer like any other.
        Pattern again{L"same names again", {}};
        for (int i = 0; i < count; ++i)
            again.schedule.push_back(i * 300.0);
        all.push_back(std::move(again));
        for (const Pattern& p : all) {
            int againSerial = firstSerial;
            const bool repeat = p.name == std::wstring(L"same names again");
            const std::vector<double> times =
                timeValues(prefix, command, p.schedule, repeat ? againSerial : serial);
            if (times.empty()) {
                std::wprintf(L"alerts %-7ls %-17ls: a value was not removed within %.0f s\n",
                             hidden ? L"hidden" : L"visible", p.name, kGiveUpMs / 1000);
                status = 1;
            } else {
                const Figures f = figuresOf(times);
                if (_wgetenv(L"KEELHOLD_PROBE_EACH")) {
                    for (double t : times)
                        std::wprintf(L" %.0f", t);
                    std::wprintf(L"\n");
                }
                std::wprintf(L"alerts %-7ls %-17ls: median %6.1f ms, worst %6.1f ms (%zu values)\n",
                             hidden ? L"hidden" : L"visible", p.name, f.median, f.worst, f.n);
            }
            std::fflush(stdout);
            clean(prefix);
            Sleep(kPauseBetweenPatternsMs);
        }
    }
    setHidden(command, true);
    return status;
}

// A program that fights the guard: it writes its value back within a millisecond of seeing it
// gone, for SECONDS; the share of the time the value stood in its key.
int runFighter(int seconds, const std::wstring& name, const std::wstring& command) {
    if (!setHidden(command, true))
        return 1;
    UniqueHkey key = openProbedKey(KEY_QUERY_VALUE | KEY_SET_VALUE);
    if (!key || !writeString(key.get(), name, command))
        return 1;
    const double start = nowMs();
    double last = start, present = 0;
    bool stood = true;
    long rewrites = 0;
    timeBeginPeriod(1);
    while (nowMs() - start < seconds * 1000.0) {
        const double now = nowMs();
        if (stood)
            present += now - last;
        last = now;
        stood = valuePresent(key.get(), name);
        if (!stood) {
            writeString(key.get(), name, command);
            ++rewrites;
            stood = true;
            last = nowMs();
        }
        Sleep(1);
    }
    timeEndPeriod(1);
    const double total = nowMs() - start;
    RegDeleteValueW(key.get(), name.c_str());
    std::wprintf(L"fighter %-16ls: present %5.1f %% of %d s, written back %ld times\n",
                 name.c_str(), 100.0 * present / total, seconds, rewrites);
    return 0;
}

int runFlood(int count, const std::wstring& prefix, const std::wstring& command) {
    if (!setHidden(command, true))
        return 1;
    UniqueHkey key = openProbedKey(KEY_QUERY_VALUE | KEY_SET_VALUE);
    if (!key)
        return 1;
    const DWORD before = valueCount(key.get());
    const double first = nowMs();
    for (int i = 1; i <= count; ++i)
        if (!writeString(key.get(), prefix + L"Flood" + std::to_wstring(i), command))
            return 1;
    const double last = nowMs();
    double gone = -1;
    // A poll, not the change notification: waking at every one of the guard's deletes to
    // count the values of a key that holds thousands would load the registry it measures.
    while (nowMs() - last < 10 * kGiveUpMs) {
        Sleep(20);
        if (valueCount(key.get()) <= before) {
            gone = nowMs();
            break;
        }
    }
    if (gone < 0) {
        std::wprintf(L"flood of %d: %lu values still there after %.0f s\n", count,
                     static_cast<unsigned long>(valueCount(key.get()) - before),
                     10 * kGiveUpMs / 1000);
        clean(prefix);
        return 1;
    }
    std::wprintf(L"flood of %d values (alerts hidden): written in %.0f ms, all gone %.0f ms after "
                 L"the first write (%.0f ms after the last)\n",
                 count, last - first, gone - first, gone - last);
    std::fflush(stdout);
    Sleep(kPauseBetweenPatternsMs);
    clean(prefix);
    return 0;
}

int runIdeal(int seconds, const std::wstring& prefix) {
    UniqueHkey key = openProbedKey(KEY_QUERY_VALUE | KEY_SET_VALUE | KEY_NOTIFY);
    UniqueHkey records;
    if (!key || RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\KeelholdIdealRecords", 0, nullptr, 0,
                                KEY_SET_VALUE | KEY_WOW64_64KEY, nullptr, records.put(),
                                nullptr) != ERROR_SUCCESS)
        return 1;
    UniqueKernelHandle changed(CreateEventW(nullptr, FALSE, FALSE, nullptr));
    const double end = nowMs() + seconds * 1000.0;
    unsigned long taken = 0;
    std::vector<wchar_t> name(16384);
    std::vector<BYTE> data(65536);
    while (nowMs() < end) {
        arm(key.get(), changed.get());
        for (DWORD i = 0;;) {
            DWORD nameLength = static_cast<DWORD>(name.size());
            DWORD dataLength = static_cast<DWORD>(data.size());
            DWORD type = 0;
            if (RegEnumValueW(key.get(), i, name.data(), &nameLength, nullptr, &type, data.data(),
                              &dataLength) != ERROR_SUCCESS)
                break;
            const std::wstring found(name.data(), nameLength);
            if (found.rfind(prefix, 0) != 0) {
                ++i;
                continue;
            }
            // Recorded first, as a guard that loses nothing must; then deleted.
            if (RegSetValueExW(records.get(), found.c_str(), 0, type, data.data(), dataLength) !=
                    ERROR_SUCCESS ||
                RegDeleteValueW(key.get(), found.c_str()) != ERROR_SUCCESS)
                ++i;
            else
                ++taken;
        }
        WaitForSingleObject(changed.get(), 20);
    }
    records.reset();
    RegDeleteKeyExW(HKEY_CURRENT_USER, L"Software\\KeelholdIdealRecords", KEY_WOW64_64KEY, 0);
    std::wprintf(L"ideal guard: %lu values recorded and taken out\n", taken);
    return 0;
}

} // namespace

int wmain(int argc, wchar_t** argv) {
    const std::wstring mode = argc > 1 ? argv[1] : L"";
    if (mode == L"clean" && argc == 3) {
        clean(argv[2]);
        return 0;
    }
    if (mode == L"ideal" && argc == 4)
        return runIdeal(_wtoi(argv[2]), argv[3]);
    if (mode == L"fighter" && argc == 5)
        return runFighter(_wtoi(argv[2]), argv[3], argv[4]);
    if (mode == L"single" && argc == 5)
        return runSingle(argv[2], _wtoi(argv[3]), argv[4]);
    if (mode == L"setting" && (argc == 4 || argc == 5)) {
        using keelhold::toUtf8;
        return writeSetting(toUtf8(argv[2]), toUtf8(argv[3]),
                            argc == 5 ? std::optional<std::string>(toUtf8(argv[4])) : std::nullopt)
                   ? 0
                   : 1;
    }
    if ((mode == L"patterns" || mode == L"flood") && argc == 5) {
        const int count = _wtoi(argv[2]);
        return mode == L"patterns" ? runPatterns(count, argv[3], argv[4])
                                   : runFlood(count, argv[3], argv[4]);
    }
    std::fwprintf(stderr, L"usage: block-latency-probe patterns|flood COUNT NAME_PREFIX "
                          L"COMMAND_LINE\n       block-latency-probe clean NAME_PREFIX\n"
                          L"       block-latency-probe setting SECTION NAME [DATA]\n"
                          L"       block-latency-probe single NAME COUNT COMMAND_LINE\n"
                          L"       block-latency-probe fighter SECONDS NAME COMMAND_LINE\n");
    return 2;
}
