// The setup program this build made, under Wine's 64-bit prefix, on the real registry: a silent
// install of the 64-bit build for all users and one for the current user, the guard switched on
// from the installed program, an upgrade that keeps everything, an upgrade over an earlier
// 32-bit install that moves it to the native Program Files, and an uninstall that gives every
// entry back; a setup over an open Keelhold and an uninstall facing a Run key that refuses
// changes stop and lose nothing. The tests put back everything they touch.
#include <gtest/gtest.h>

#include <windows.h>

#include <aclapi.h>
#include <shlobj.h>
#include <tlhelp32.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "app/win32/MainWindow.h"
#include "guard/launcher/LibraryHost.h"
#include "guard/Locations.h"
#include "platform/win32/GuardServiceControl.h"
#include "platform/win32/Handles.h"
#include "platform/win32/LogonStop.h"
#include "platform/win32/Utf.h"
#include "platform/win32/Win32Environment.h"
#include "platform/win32/Win32Registry.h"
#include "platform/win32/Win32RegistryViews.h"
#include "registry/Ledger.h"
#include "registry/RegistrySettings.h"
#include "registry/basReg.h"
#include "services/EventPump.h"

namespace keelhold {
namespace {

// Both stores of a kind, the user's and the machine's, as the test reads them together.
constexpr std::string_view kSafe = "both SAFE";
constexpr std::string_view kDisabled = "both DISABLED";
constexpr std::string_view kAppeared = "both APPEARED";

namespace fs = std::filesystem;

constexpr wchar_t kUninstallKey[] =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Keelhold";

enum class Scope { AllUsers, CurrentUser };

fs::path buildFolder() {
    wchar_t self[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    return fs::path(self).parent_path().parent_path(); // <build>/tests/test_installer.exe
}

fs::path shellFolder(int csidl) {
    wchar_t path[MAX_PATH] = {};
    SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, path);
    return path;
}

struct Process {
    UniqueKernelHandle handle;
    DWORD id = 0;
};

Process start(const std::wstring& commandLine) {
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    std::wstring line = commandLine;
    Process p;
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si,
                        &pi))
        return p;
    CloseHandle(pi.hThread);
    p.handle = UniqueKernelHandle(pi.hProcess);
    p.id = pi.dwProcessId;
    return p;
}

// The exit code, or -1 when the process did not end in time.
long finish(const Process& p, DWORD waitMs = 60000) {
    if (!p.handle || WaitForSingleObject(p.handle.get(), waitMs) != WAIT_OBJECT_0)
        return -1;
    DWORD code = 0;
    GetExitCodeProcess(p.handle.get(), &code);
    return static_cast<long>(code);
}

// A silent NSIS uninstaller copies itself to the temporary folder, starts the copy and ends at
// once: the copy's exit code is the uninstall's.
long finishUninstaller(const Process& launcher) {
    if (finish(launcher) != 0)
        return -2;
    for (int i = 0; i < 200; ++i) {
        UniqueKernelHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
        PROCESSENTRY32W entry{};
        entry.dwSize = sizeof entry;
        for (BOOL ok = Process32FirstW(snapshot.get(), &entry); ok;
             ok = Process32NextW(snapshot.get(), &entry)) {
            if (entry.th32ParentProcessID != launcher.id)
                continue;
            Process child;
            child.handle = UniqueKernelHandle(
                OpenProcess(SYNCHRONIZE | PROCESS_QUERY_INFORMATION, FALSE, entry.th32ProcessID));
            if (child.handle)
                return finish(child);
        }
        Sleep(10);
    }
    return -3; // the copy had already ended; its code is lost
}

template <typename Pred> bool waitFor(Pred pred, DWORD ms = 10000) {
    const DWORD start = GetTickCount();
    while (!pred()) {
        if (GetTickCount() - start > ms)
            return false;
        Sleep(20);
    }
    return true;
}

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool logonInstanceRuns() {
    return UniqueKernelHandle(OpenEventW(SYNCHRONIZE, FALSE, kLogonStopEventName)).operator bool();
}

struct UninstallEntry {
    bool present = false;
    std::map<std::wstring, std::wstring> text;
    std::map<std::wstring, DWORD> numbers;
};

// The native Program Files (the environment gives its native value to a 32-bit test too).
fs::path nativeProgramFiles() {
    return toWide(Win32Environment().get("ProgramFiles").value_or(""));
}

// The machine a program file is built for (IMAGE_FILE_MACHINE_*), 0 when it is none.
uint16_t machineOf(const fs::path& program) {
    const std::string bytes = [&] {
        std::ifstream in(program, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }();
    return peMachine(std::vector<uint8_t>(bytes.begin(), bytes.end())).value_or(0);
}

// The Add/Remove Programs entry in a view: the native one, where the setup writes it on 64-bit
// Windows; the 32-bit one is where earlier setups wrote an all-users entry.
UninstallEntry uninstallEntry(Scope scope, REGSAM view = KEY_WOW64_64KEY) {
    UninstallEntry e;
    UniqueHkey key;
    const HKEY root = scope == Scope::AllUsers ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
    if (RegOpenKeyExW(root, kUninstallKey, 0, KEY_READ | view, key.put()) != ERROR_SUCCESS)
        return e;
    e.present = true;
    wchar_t name[256];
    BYTE data[4096];
    for (DWORD i = 0;; ++i) {
        DWORD nameLength = 256, dataLength = sizeof data - 2, type = 0;
        if (RegEnumValueW(key.get(), i, name, &nameLength, nullptr, &type, data, &dataLength) !=
            ERROR_SUCCESS)
            break;
        if (type == REG_DWORD)
            e.numbers[name] = *reinterpret_cast<DWORD*>(data);
        else if (type == REG_SZ)
            e.text[name] = std::wstring(reinterpret_cast<wchar_t*>(data), dataLength / 2)
                               .c_str(); // without the terminator
    }
    return e;
}

using Raw = std::map<std::string, std::pair<uint32_t, Bytes>>;

bool isExport(const fs::path& path) {
    return path.filename().wstring().rfind(L"Keelhold entries ", 0) == 0 &&
           path.extension() == ".reg";
}

class InstallerTest : public ::testing::TestWithParam<Scope> {
  protected:
    // Writes as Keelhold writes them, recorded in its ledger: what the tests put into the
    // stores and settings is taken as the user's, not as another program's.
    Win32Registry real;
    LedgerBackend backend{real};
    FunctionEventPump pump;
    basReg reg{backend, pump, systemHasWow64View()};
    RegistrySettings settings{backend};
    std::string tag = std::to_string(GetCurrentProcessId());
    std::map<std::string, Raw> before;
    std::map<std::string, std::string> settingsBefore;
    std::vector<Process> started;
    fs::file_time_type startedAt = fs::file_time_type::clock::now();

    Scope scope() const { return GetParam(); }
    std::wstring scopeSwitch() const {
        return scope() == Scope::AllUsers ? L"/AllUsers" : L"/CurrentUser";
    }
    fs::path installFolder() const {
        return scope() == Scope::AllUsers
                   ? nativeProgramFiles() / "Keelhold"
                   : shellFolder(CSIDL_LOCAL_APPDATA) / "Programs" / "Keelhold";
    }
    fs::path shortcut() const {
        return shellFolder(scope() == Scope::AllUsers ? CSIDL_COMMON_PROGRAMS : CSIDL_PROGRAMS) /
               "Keelhold.lnk";
    }

    std::vector<std::string_view> watched() {
        std::vector<std::string_view> all(watchedRunKeys(reg.wow64View()));
        all.insert(all.end(),
                   {alias::HlmSafe, alias::HlmDisabled, alias::HlmAppeared, alias::HcuSafe,
                    alias::HcuDisabled, alias::HcuAppeared, kSafe, kDisabled, kAppeared});
        return all;
    }
    // A store of the machine or the user; kSafe, kDisabled and kAppeared name both together.
    Raw raw(std::string_view where) {
        Raw out;
        for (auto [both, user, machine] :
             {std::tuple{kSafe, alias::HcuSafe, alias::HlmSafe},
              std::tuple{kDisabled, alias::HcuDisabled, alias::HlmDisabled},
              std::tuple{kAppeared, alias::HcuAppeared, alias::HlmAppeared}})
            if (where == both) {
                out = raw(user);
                for (auto& entry : raw(machine))
                    out.insert(entry);
                return out;
            }
        for (auto& v : backend.listValues(*reg.resolve(where)).values)
            out[v.name] = {v.type, v.data};
        return out;
    }
    std::map<std::string, Raw> snapshot() {
        std::map<std::string, Raw> s;
        for (auto where : watched())
            s[std::string(where)] = raw(where);
        return s;
    }
    void putRaw(std::string_view where, const std::string& name, uint32_t type,
                std::string_view data) {
        ASSERT_EQ(reg.aSetTypedValue(where, name, type, Bytes(data.begin(), data.end())), 0);
    }

    void SetUp() override {
        ASSERT_FALSE(uninstallEntry(scope()).present) << "Keelhold is installed already";
        ASSERT_FALSE(uninstallEntry(scope(), KEY_WOW64_32KEY).present)
            << "a 32-bit Keelhold is installed already";
        before = snapshot();
        for (const auto& [section, key] : {std::pair{"Settings", "Enabled"},
                                           {"Settings", "SupportSite"},
                                           {"Guide", "GuideDisplayed"},
                                           {"Hide", "C:\\e2e\\new.exe"}})
            settingsBefore[std::string(section) + "\\" + key] = settings.read(section, key, "");
        prepareSettings();
    }
    // What every start of the installed program needs here: no update check over the
    // network, no help page in a browser. An uninstall removes them with the rest.
    void prepareSettings() {
        settings.write("Settings", "SupportSite", "http://127.0.0.1:1");
        settings.write("Guide", "GuideDisplayed", "1");
        // The keys below act on list rows, not on place headers.
        settings.write("Settings", "GroupByPlace", "False");
    }

    void TearDown() override {
        for (auto& p : started)
            if (p.handle && WaitForSingleObject(p.handle.get(), 0) == WAIT_TIMEOUT)
                TerminateProcess(p.handle.get(), 1);
        requestLogonStop(5000);
        // Uninstall what a failed test left, then put every value back.
        if (uninstallEntry(scope()).present) {
            finish(start(L"\"" + (installFolder() / "uninstall.exe").wstring() + L"\" /S _?=" +
                         installFolder().wstring()));
            fs::remove_all(installFolder());
            RegDeleteKeyExW(scope() == Scope::AllUsers ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER,
                            kUninstallKey, KEY_WOW64_64KEY, 0);
            fs::remove(shortcut());
        }
        const auto after = snapshot();
        for (const auto& [where, values] : after)
            for (const auto& [name, value] : values)
                if (!before[where].count(name))
                    reg.aDeleteValue(where, name);
        for (const auto& [where, values] : before)
            for (const auto& [name, value] : values)
                if (!after.at(where).count(name) || after.at(where).at(name) != value)
                    reg.aSetTypedValue(where, name, value.first, value.second);
        for (const auto& [path, value] : settingsBefore) {
            const auto slash = path.find('\\');
            if (value.empty())
                settings.remove(path.substr(0, slash), path.substr(slash + 1));
            else
                settings.write(path.substr(0, slash), path.substr(slash + 1), value);
        }
        // What a failed test of an earlier 32-bit install left.
        if (uninstallEntry(scope(), KEY_WOW64_32KEY).present) {
            fs::remove_all(old32Folder());
            RegDeleteKeyExW(scope() == Scope::AllUsers ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER,
                            kUninstallKey, KEY_WOW64_32KEY, 0);
        }
        // Every export this test made, also by the clean-up uninstall of a failed test.
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(shellFolder(CSIDL_PERSONAL), ec))
            if (isExport(entry.path()) && entry.last_write_time() >= startedAt)
                fs::remove(entry.path(), ec);
        wchar_t temp[MAX_PATH + 1] = {};
        GetTempPathW(MAX_PATH + 1, temp);
        fs::remove(fs::path(temp) / "Keelhold-uninstall.txt");
        fs::remove(fs::path(temp) / "Keelhold-setup.log");
    }

    // Where the 32-bit build's setup installed: for all users the 32-bit Program Files.
    fs::path old32Folder() const {
        return scope() == Scope::AllUsers ? shellFolder(CSIDL_PROGRAM_FILESX86) / "Keelhold"
                                          : installFolder();
    }

    long install(const fs::path& setup) {
        return finish(start(L"\"" + setup.wstring() + L"\" /S " + scopeSwitch()));
    }

    // Starts the installed program's main window and clicks its label-buttons.
    HWND openMainWindow() {
        // A profile outside C:\Users: no elevation question before the switch.
        SetEnvironmentVariableW(L"USERPROFILE", L"C:\\Documents and Settings\\tester");
        started.push_back(start(L"\"" + (installFolder() / "Keelhold.exe").wstring() + L"\""));
        HWND window = nullptr;
        waitFor([&] {
            window = FindWindowW(L"KeelholdMain", nullptr);
            return window && IsWindowVisible(window);
        });
        return window;
    }

    fs::path newestExport() {
        fs::path found;
        for (const auto& entry : fs::directory_iterator(shellFolder(CSIDL_PERSONAL)))
            if (isExport(entry.path()) &&
                (found.empty() || entry.last_write_time() > fs::last_write_time(found)))
                found = entry.path();
        return found;
    }
};

TEST_P(InstallerTest, InstallSwitchOnUpgradeAndUninstallGiveEveryEntryBack) {
    const fs::path build = buildFolder();
    const fs::path setup = build / "release" / KEELHOLD_SETUP_NAME;
    const fs::path newer = build / "installer-test" / KEELHOLD_UPGRADE_SETUP_NAME;
    ASSERT_TRUE(fs::exists(setup) && fs::exists(newer)) << "built by the setup targets";

    // -- Silent install.
    ASSERT_EQ(install(setup), 0);
    const fs::path folder = installFolder();
    for (const char* file : {"Keelhold.exe", "keelholdc.exe", "Keelhold.htm", "README.txt",
                             "LICENSE.txt", "uninstall.exe"})
        EXPECT_TRUE(fs::exists(folder / file)) << (folder / file).string();
    // The 64-bit build on 64-bit Windows, its entry in the native view alone.
    EXPECT_EQ(machineOf(folder / "Keelhold.exe"), kMachineAmd64);
    EXPECT_EQ(machineOf(folder / "keelholdc.exe"), kMachineAmd64);
    if (scope() == Scope::AllUsers) {
        EXPECT_FALSE(uninstallEntry(scope(), KEY_WOW64_32KEY).present);
    }
    EXPECT_TRUE(fs::exists(shortcut())) << shortcut().string();
    // For all users, the guard service runs the installed program.
    EXPECT_EQ(guardServiceInstalled(), scope() == Scope::AllUsers);
    UninstallEntry entry = uninstallEntry(scope());
    ASSERT_TRUE(entry.present);
    const std::wstring exe = (folder / "Keelhold.exe").wstring();
    EXPECT_EQ(entry.text[L"DisplayName"],
              scope() == Scope::AllUsers ? L"Keelhold" : L"Keelhold (current user)");
    EXPECT_EQ(entry.text[L"DisplayVersion"], toWide(KEELHOLD_VERSION));
    EXPECT_EQ(entry.text[L"Publisher"], L"Keelhold");
    EXPECT_EQ(entry.text[L"DisplayIcon"], exe + L",0");
    EXPECT_EQ(entry.text[L"InstallLocation"], folder.wstring());
    EXPECT_EQ(entry.text[L"UninstallString"],
              L"\"" + (folder / "uninstall.exe").wstring() + L"\" " + scopeSwitch());
    EXPECT_EQ(entry.text[L"QuietUninstallString"], entry.text[L"UninstallString"] + L" /S");
    EXPECT_GT(entry.numbers[L"EstimatedSize"], 500u); // KiB
    EXPECT_EQ(entry.numbers[L"NoModify"], 1u);
    EXPECT_EQ(entry.numbers[L"NoRepair"], 1u);

    // -- The installed program switches the guard on with three entries and disables one.
    const std::string a = "KhSetupA" + tag, b = "KhSetupB" + tag, c = "KhSetupC" + tag;
    // Files that exist but cannot be started: the launcher at log-on keeps such entries in
    // SAFE (a missing program file would have them disabled), and nothing runs.
    putRaw(alias::HcuRun, a, kRegSz, "C:\\windows\\win.ini --tray");
    putRaw(alias::HcuRun, b, kRegExpandSz, "%SystemRoot%\\win.ini");
    putRaw(alias::HlmRun, c, kRegSz, "C:\\windows\\system.ini");
    // A copy set up for the current user guards that user's entries alone: all users' entries
    // stay where they are, and it starts from the user's Run key.
    const bool forAll = scope() == Scope::AllUsers;
    const size_t moved = forAll ? 3 : 2;
    const std::string_view ownRun = forAll ? alias::HlmRun : alias::HcuRun;
    HWND window = openMainWindow();
    ASSERT_TRUE(window) << "no main window";
    PostMessageW(window, WM_COMMAND, MAKEWPARAM(kIdBtnEnable, BN_CLICKED), 0);
    const std::string ca = a + "}{HCU\\RUN}{HCU\\RUN", cb = b + "}{HCU\\RUN}{HCU\\RUN",
                      cc = c + "}{HLM\\RUN}{HLM\\RUN";
    // The setting is written once the entries have moved: both are waited for.
    ASSERT_TRUE(waitFor([&] {
        const Raw safe = raw(kSafe);
        return safe.count(ca) && safe.count(cb) && safe.count(cc) == (forAll ? 1u : 0u) &&
               raw(alias::HlmRun).count(c) == (forAll ? 0u : 1u) && !raw(alias::HcuRun).count(a) &&
               settings.read("Settings", "Enabled", "") == "True";
    })) << "the guard switch did not move the entries and switch on";
    EXPECT_EQ(raw(kSafe)[cb].first, kRegExpandSz) << "the switch keeps the type";
    // The switch processes pending events while it writes and while its notice shows: the
    // check box is changed once it is done.
    wchar_t caption[64] = {};
    ASSERT_TRUE(waitFor([&] {
        GetWindowTextW(GetDlgItem(window, kIdBtnEnable), caption, 63);
        return std::wstring(caption) == L"Disable Keelhold";
    }));
    ASSERT_TRUE(waitFor(
        [&] {
            for (int quiet = 0; quiet < 15; ++quiet, Sleep(20)) {
                HWND alert = FindWindowW(L"KeelholdAlert", nullptr);
                if (alert && IsWindowVisible(alert))
                    return false;
            }
            return true;
        },
        20000)); // the notice shows for five seconds
    // Space on the first row of the list clears its check box: that entry is disabled.
    HWND list = GetDlgItem(window, kIdList);
    // Sent, not posted: a posted key would be translated into a character message as well.
    DWORD_PTR unused = 0;
    SendMessageTimeoutW(list, WM_KEYDOWN, VK_HOME, 0, SMTO_NORMAL, 5000, &unused);
    SendMessageTimeoutW(list, WM_KEYDOWN, VK_SPACE, 0, SMTO_NORMAL, 5000, &unused);
    ASSERT_TRUE(waitFor([&] {
        return raw(kDisabled).size() == before[std::string(kDisabled)].size() + 1;
    })) << "no entry was disabled";
    Sleep(500);
    EXPECT_EQ(raw(kSafe).size(), before[std::string(kSafe)].size() + moved - 1) << "one entry only";
    PostMessageW(window, WM_CLOSE, 0, 0);
    EXPECT_EQ(finish(started.back(), 10000), 0);

    // -- The log-on instance, started by the own Run value's command, blocks a newcomer.
    const ReadResult ownValue = reg.aReadValue(ownRun, "Keelhold");
    ASSERT_TRUE(ownValue.value) << "no own Run value in " << ownRun;
    const std::string own(ownValue.value->data.begin(),
                          std::find(ownValue.value->data.begin(), ownValue.value->data.end(), 0));
    EXPECT_EQ(own, "\"" + toUtf8(exe) + "\" /load");
    if (!forAll) {
        EXPECT_FALSE(raw(alias::HlmRun).count("Keelhold")) << "no start for all users";
    }
    started.push_back(start(toWide(own)));
    Process& logon = started.back();
    ASSERT_TRUE(waitFor(logonInstanceRuns));
    const std::string newcomer = "KhSetupNew" + tag;
    // The installed program keeps real time: no fifteen-second alert for the newcomer.
    settings.write("Hide", "C:\\e2e\\new.exe", "1");
    putRaw(alias::HcuRun, newcomer, kRegSz, "C:\\e2e\\new.exe");
    ASSERT_TRUE(waitFor([&] {
        return raw(kAppeared).count(newcomer + "}{HCU\\RUN}{HCU\\RUN") > 0;
    })) << "the newcomer was not blocked";

    // -- Silent upgrade: the log-on instance ends and starts again; files are replaced; store,
    // settings and the own Run value stay.
    fs::resize_file(folder / "Keelhold.htm", 10);
    const auto stores = snapshot();
    ASSERT_EQ(install(newer), 0);
    EXPECT_EQ(finish(logon, 1000), 0) << "the log-on instance was not asked to end";
    EXPECT_TRUE(waitFor(logonInstanceRuns)) << "the log-on instance was not started again";
    EXPECT_EQ(readFile(folder / "Keelhold.htm"), readFile(build / "bin" / "Keelhold.htm"));
    EXPECT_EQ(uninstallEntry(scope()).text[L"DisplayVersion"], toWide(KEELHOLD_NEXT_VERSION));
    EXPECT_TRUE(snapshot() == stores);
    EXPECT_EQ(settings.read("Settings", "Enabled", ""), "True");

    // -- Silent uninstall: everything back, the records in the export, nothing left.
    const Raw safe = raw(kSafe);
    const Raw disabled = raw(kDisabled);
    const Raw appeared = raw(kAppeared);
    ASSERT_EQ(safe.size() + disabled.size(),
              moved + before[std::string(kSafe)].size() + before[std::string(kDisabled)].size());
    entry = uninstallEntry(scope());
    EXPECT_EQ(finishUninstaller(start(entry.text[L"QuietUninstallString"])), 0);
    for (const auto& [composite, value] : safe) {
        const auto parts = *parseCompositeName(composite);
        const Raw back = raw(parts.location);
        ASSERT_TRUE(back.count(parts.name)) << parts.name << " is not back in " << parts.location;
        EXPECT_EQ(back.at(parts.name), value) << parts.name;
    }
    EXPECT_TRUE(raw(alias::HcuRun).count(a) || disabled.count(ca));
    EXPECT_FALSE(logonInstanceRuns());
    EXPECT_FALSE(guardServiceInstalled());
    EXPECT_FALSE(fs::exists(folder));
    EXPECT_FALSE(fs::exists(shortcut()));
    EXPECT_FALSE(uninstallEntry(scope()).present);
    EXPECT_TRUE(raw(kSafe).empty() && raw(kDisabled).empty() && raw(kAppeared).empty());
    EXPECT_TRUE(raw(alias::HlmRun).count(c) || disabled.count(cc));
    EXPECT_FALSE(raw(alias::HlmRun).count("Keelhold"));
    EXPECT_FALSE(raw(alias::HcuRun).count("Keelhold"));
    EXPECT_EQ(settings.read("Settings", "Enabled", "missing"), "missing");

    // The export, imported by the registry editor, puts the disabled entries back into their
    // Run keys as they were; the appeared one waits in it as a comment.
    const fs::path saved = newestExport();
    ASSERT_FALSE(saved.empty()) << "no export in the Documents folder";
    std::map<std::string, Raw> runKeys;
    const auto runKeyOf = [&](const std::string& composite) -> std::optional<CompositeName> {
        const auto parts = parseCompositeName(composite);
        const auto place = parts ? Place::of(parts->location) : std::nullopt;
        if (!place || (place->kind() != PlaceKind::Run && place->kind() != PlaceKind::RunOnce))
            return std::nullopt;
        if (!runKeys.count(parts->location))
            runKeys[parts->location] = raw(parts->location);
        return parts;
    };
    for (const auto& [composite, value] : disabled)
        runKeyOf(composite);
    // Imported into the native view, as a double click on the file does with the 64-bit
    // editor. Under Wine a 32-bit process that starts regedit.exe gets the 32-bit editor,
    // which imports into the 32-bit view; reg.exe can be told the view.
    EXPECT_EQ(finish(start(L"reg.exe import \"" + saved.wstring() + L"\" /reg:64")), 0);
    int restored = 0;
    for (const auto& [composite, value] : disabled) {
        const auto parts = runKeyOf(composite);
        if (!parts || runKeys[parts->location].count(parts->name))
            continue; // another value of that name was there: held back as a comment
        const Raw back = raw(parts->location);
        ASSERT_TRUE(back.count(parts->name)) << parts->name << " is not back";
        EXPECT_EQ(back.at(parts->name), value) << parts->name;
        reg.aDeleteValue(parts->location, parts->name);
        ++restored;
    }
    EXPECT_GE(restored, 1) << "the entry disabled in the window";
    EXPECT_FALSE(raw(alias::HcuRun).count(newcomer)) << "appeared entries are not imported";
    for (auto where :
         {alias::HlmDisabled, alias::HlmAppeared, alias::HcuDisabled, alias::HcuAppeared})
        backend.deleteTree(*reg.resolve(where));
    backend.deleteLeafKey(KeyRef{kHkeyLocalMachine, "SOFTWARE\\Keelhold"});
}

TEST_P(InstallerTest, AnEarlier32BitInstallIsReplacedByThe64BitBuildKeepingEverything) {
    const fs::path build = buildFolder();
    const fs::path setup = build / "release" / KEELHOLD_SETUP_NAME;
    const fs::path probe = build / "tests" / "fixtures" / "khprobe32.exe";
    ASSERT_TRUE(fs::exists(setup) && fs::exists(probe));

    // What the 32-bit build's setup left: its files, its entry (for all users in the 32-bit
    // view), its own Run value, and the guard on with one allowed program.
    const fs::path old = old32Folder();
    fs::create_directories(old);
    for (const char* file : {"Keelhold.exe", "keelholdc.exe", "Keelhold.htm"})
        fs::copy_file(build / "bin" / file, old / file, fs::copy_options::overwrite_existing);
    for (const char* file : {"README.txt", "LICENSE.txt", "uninstall.exe"})
        std::ofstream(old / file) << "earlier";
    ASSERT_EQ(machineOf(old / "Keelhold.exe"), kMachineI386);
    {
        UniqueHkey entry;
        ASSERT_EQ(
            RegCreateKeyExW(scope() == Scope::AllUsers ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER,
                            kUninstallKey, 0, nullptr, 0, KEY_SET_VALUE | KEY_WOW64_32KEY, nullptr,
                            entry.put(), nullptr),
            ERROR_SUCCESS);
        for (const auto& [name, value] :
             {std::pair<std::wstring, std::wstring>{L"DisplayName", L"Keelhold"},
              {L"DisplayVersion", L"1.2.59"},
              {L"InstallLocation", old.wstring()},
              {L"UninstallString", L"\"" + (old / "uninstall.exe").wstring() + L"\""}})
            RegSetValueExW(entry.get(), name.c_str(), 0, REG_SZ,
                           reinterpret_cast<const BYTE*>(value.c_str()),
                           static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
    }
    const std::string oldOwn = "\"" + toUtf8((old / "Keelhold.exe").wstring()) + "\" /load";
    ASSERT_EQ(reg.aSetValue(alias::HlmRun, "Keelhold", oldOwn), 0);
    const std::string record = "KhEarlier" + tag + "}{HCU\\RUN}{HCU\\RUN";
    putRaw(alias::HcuSafe, record, kRegSz, "\"" + toUtf8(probe.wstring()) + "\" earlier");
    settings.write("Settings", "Enabled", "True");
    wchar_t temp[MAX_PATH + 1] = {};
    GetTempPathW(MAX_PATH + 1, temp);
    const fs::path log = fs::path(temp) / ("keelhold-upgrade-probe-" + tag + ".log");
    fs::remove(log);
    SetEnvironmentVariableW(L"KEELHOLD_PROBE_LOG", log.wstring().c_str());
    const auto starts = [&] {
        std::ifstream in(log);
        return std::count(std::istreambuf_iterator<char>(in), {}, '\n');
    };
    // Its log-on instance runs and has started the allowed program once.
    started.push_back(start(toWide(oldOwn)));
    ASSERT_TRUE(waitFor([&] { return logonInstanceRuns() && starts() == 1; }));

    ASSERT_EQ(install(setup), 0);
    const fs::path folder = installFolder();
    EXPECT_EQ(machineOf(folder / "Keelhold.exe"), kMachineAmd64);
    UninstallEntry entry = uninstallEntry(scope());
    ASSERT_TRUE(entry.present);
    EXPECT_EQ(entry.text[L"InstallLocation"], folder.wstring());
    if (scope() == Scope::AllUsers) {
        EXPECT_NE(folder, old);
        EXPECT_FALSE(fs::exists(old)) << "the earlier copy's folder went";
        EXPECT_FALSE(uninstallEntry(scope(), KEY_WOW64_32KEY).present);
    }
    // The own Run value starts the new copy (a copy for the current user from that user's Run
    // key: the start for all users it had left is taken over); the store and settings stayed;
    // the log-on instance runs again without starting the allowed program a second time.
    const ReadResult own =
        reg.aReadValue(scope() == Scope::AllUsers ? alias::HlmRun : alias::HcuRun, "Keelhold");
    ASSERT_TRUE(own.value);
    const Bytes& ownData = own.value->data;
    EXPECT_EQ(std::string(ownData.begin(), std::find(ownData.begin(), ownData.end(), 0)),
              "\"" + toUtf8((folder / "Keelhold.exe").wstring()) + "\" /load");
    if (scope() == Scope::CurrentUser) {
        EXPECT_FALSE(reg.aReadValue(alias::HlmRun, "Keelhold").value);
    }
    EXPECT_TRUE(raw(alias::HcuSafe).count(record));
    EXPECT_EQ(settings.read("Settings", "Enabled", ""), "True");
    EXPECT_TRUE(waitFor(logonInstanceRuns)) << "the log-on instance was not started again";
    Sleep(1500);
    EXPECT_EQ(starts(), 1) << "the allowed program was started twice";
    SetEnvironmentVariableW(L"KEELHOLD_PROBE_LOG", nullptr);
    fs::remove(log);
}

// A deny entry for everyone on the right to set values of a key, for as long as it lives.
class DenySetValue {
  public:
    explicit DenySetValue(const std::wstring& path) {
        if (RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0,
                          READ_CONTROL | WRITE_DAC | KEY_WOW64_64KEY, key_.put()) != ERROR_SUCCESS)
            return;
        if (GetSecurityInfo(key_.get(), SE_REGISTRY_KEY, DACL_SECURITY_INFORMATION, nullptr,
                            nullptr, &oldDacl_, nullptr, &oldSd_) != ERROR_SUCCESS)
            return;
        EXPLICIT_ACCESSW deny{};
        deny.grfAccessPermissions = KEY_SET_VALUE;
        deny.grfAccessMode = DENY_ACCESS;
        deny.Trustee.TrusteeForm = TRUSTEE_IS_NAME;
        deny.Trustee.TrusteeType = TRUSTEE_IS_WELL_KNOWN_GROUP;
        deny.Trustee.ptstrName = const_cast<wchar_t*>(L"EVERYONE");
        PACL denied = nullptr;
        if (SetEntriesInAclW(1, &deny, oldDacl_, &denied) != ERROR_SUCCESS)
            return;
        denying_ = SetSecurityInfo(key_.get(), SE_REGISTRY_KEY, DACL_SECURITY_INFORMATION, nullptr,
                                   nullptr, denied, nullptr) == ERROR_SUCCESS;
        LocalFree(denied);
    }
    ~DenySetValue() {
        lift();
        LocalFree(oldSd_);
    }
    DenySetValue(const DenySetValue&) = delete;
    DenySetValue& operator=(const DenySetValue&) = delete;

    bool denying() const { return denying_; }
    void lift() {
        if (denying_)
            SetSecurityInfo(key_.get(), SE_REGISTRY_KEY, DACL_SECURITY_INFORMATION, nullptr,
                            nullptr, oldDacl_, nullptr);
        denying_ = false;
    }

  private:
    UniqueHkey key_;
    PACL oldDacl_ = nullptr; // inside oldSd_
    PSECURITY_DESCRIPTOR oldSd_ = nullptr;
    bool denying_ = false;
};

TEST_P(InstallerTest, AnOpenWindowOrARefusingRunKeyStopsWithNothingLost) {
    const fs::path setup = buildFolder() / "release" / KEELHOLD_SETUP_NAME;
    ASSERT_EQ(install(setup), 0);
    const fs::path folder = installFolder();
    wchar_t temp[MAX_PATH + 1] = {};
    GetTempPathW(MAX_PATH + 1, temp);

    // An open main window holds the program file: a setup over it stops and says why, and
    // the log-on instance it asked to end guards again.
    settings.write("Settings", "Enabled", "True");
    started.push_back(start(L"\"" + (folder / "Keelhold.exe").wstring() + L"\" /load"));
    ASSERT_TRUE(waitFor(logonInstanceRuns));
    HWND window = openMainWindow();
    ASSERT_TRUE(window);
    EXPECT_EQ(install(setup), 3);
    const std::string log = readFile(fs::path(temp) / "Keelhold-setup.log");
    const std::wstring said(reinterpret_cast<const wchar_t*>(log.data()), log.size() / 2);
    EXPECT_NE(said.find(L"Keelhold's window is open. Close it"), std::wstring::npos);
    EXPECT_NE(said.find(L"The guard goes on meanwhile."), std::wstring::npos);
    EXPECT_TRUE(waitFor(logonInstanceRuns)) << "the log-on instance was left stopped";
    PostMessageW(window, WM_CLOSE, 0, 0);
    EXPECT_EQ(finish(started.back(), 10000), 0);
    requestLogonStop(5000);
    settings.write("Settings", "Enabled", "False");

    // The guard is on with an entry from the user's Run key and a disabled one.
    const std::string name = "KhRefused" + tag;
    putRaw(alias::HlmSafe, name + "}{HCU\\RUN}{HCU\\RUN", kRegSz, "C:\\e2e\\refused.exe");
    putRaw(alias::HlmDisabled, "KhOff" + tag + "}{HCU\\RUN}{HCU\\RUN", kRegSz, "C:\\e2e\\off.exe");
    settings.write("Settings", "Enabled", "True");
    const auto stores = snapshot();
    const fs::path exportBefore = newestExport();

    DenySetValue deny(toWide(std::string(kRunKeyPath)));
    ASSERT_TRUE(deny.denying());
    // Run in place (_?=), so that the uninstall's own exit code comes back.
    EXPECT_EQ(finish(start(L"\"" + (folder / "uninstall.exe").wstring() + L"\" /S _?=" +
                           folder.wstring())),
              3);
    // UTF-16LE after its byte-order mark.
    const std::string bytes = readFile(fs::path(temp) / "Keelhold-uninstall.txt");
    ASSERT_GE(bytes.size(), 2u);
    const std::string report = toUtf8(
        std::wstring(reinterpret_cast<const wchar_t*>(bytes.data() + 2), (bytes.size() - 2) / 2));
    EXPECT_NE(report.find("Keelhold may not change HKEY_CURRENT_USER\\Software\\Microsoft\\"
                          "Windows\\CurrentVersion\\Run (access denied)"),
              std::string::npos)
        << report;
    EXPECT_NE(report.find("Left in HKEY_LOCAL_MACHINE\\SOFTWARE\\Keelhold\\SAFE: 1 entry"),
              std::string::npos);
    // Nothing changed, nothing was removed, and the program is still there.
    EXPECT_TRUE(snapshot() == stores);
    EXPECT_EQ(settings.read("Settings", "Enabled", ""), "True");
    EXPECT_TRUE(fs::exists(folder / "Keelhold.exe"));
    EXPECT_TRUE(fs::exists(folder / "uninstall.exe"));
    EXPECT_TRUE(fs::exists(shortcut()));
    EXPECT_TRUE(uninstallEntry(scope()).present);
    EXPECT_EQ(newestExport(), exportBefore) << "nothing saved before the stop";

    // With the refusal lifted the same uninstall completes.
    deny.lift();
    EXPECT_EQ(finishUninstaller(start(L"\"" + (folder / "uninstall.exe").wstring() + L"\" /S")), 0);
    EXPECT_EQ(raw(alias::HcuRun).count(name), 1u);
    EXPECT_FALSE(fs::exists(folder));
    EXPECT_FALSE(uninstallEntry(scope()).present);
}

INSTANTIATE_TEST_SUITE_P(Scopes, InstallerTest,
                         ::testing::Values(Scope::AllUsers, Scope::CurrentUser),
                         [](const auto& info) {
                             return info.param == Scope::AllUsers ? "AllUsers" : "CurrentUser";
                         });

} // namespace
} // namespace keelhold
