// keelholdc.exe as its own process under Wine, on the real registry and the real Startup
// folder: its list against what the registry holds, field by field; status and its exit
// codes; every action and its exit codes, a refused write among them; export, a wipe and
// import. Each test puts back everything it touched.
#include <gtest/gtest.h>

#include <windows.h>

#include <shlobj.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "guard/Locations.h"
#include "guard/Scopes.h"
#include "platform/win32/Handles.h"
#include "platform/win32/LogonStop.h"
#include "platform/win32/Utf.h"
#include "platform/win32/Win32FileFacts.h"
#include "platform/win32/Win32Registry.h"
#include "platform/win32/Win32RegistryViews.h"
#include "services/Text.h"
#include "tests/win32/DeniedWrites.h"
#include "registry/Ledger.h"
#include "registry/RegistrySettings.h"
#include "registry/basReg.h"
#include "services/EventPump.h"

namespace keelhold {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

// Goes two folders up from the running executable, so keelholdc.exe is expected in the bin folder
// beside the tests folder.
fs::path buildFolder() {
    wchar_t self[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    return fs::path(self).parent_path().parent_path(); // <build>/tests/test_console.exe
}

// One folder per test process, named by its process id and created if needed. It holds the child's
// output files and the exported documents.
fs::path scratchFolder() {
    wchar_t temp[MAX_PATH + 1] = {};
    GetTempPathW(MAX_PATH + 1, temp);
    const fs::path folder =
        fs::path(temp) / ("keelholdc-test-" + std::to_string(GetCurrentProcessId()));
    fs::create_directories(folder);
    return folder;
}

// Reads the whole file as raw bytes, with no newline translation.
std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct Output {
    // Starts as all ones, so a process that never started cannot report code 0.
    DWORD code = 0xFFFFFFFF;
    std::string out;
    std::string err;
};

// Runs keelholdc with the arguments (already quoted as a command line wants them); standard
// output and error go to files of their own, standard input is empty.
Output keelholdc(const std::string& arguments) {
    // static, so the folder is made once per process. Both output files are recreated on every run
    // (CREATE_ALWAYS), so each Output holds only that run's text.
    static const fs::path scratch = scratchFolder();
    const fs::path outPath = scratch / "out.txt";
    const fs::path errPath = scratch / "err.txt";
    // The handles must be inheritable, and CreateProcessW is called with inheritance on; otherwise
    // the child could not use them as its standard streams.
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    const auto create = [&](const fs::path& p, DWORD access, DWORD disposition) {
        return adoptFileHandle(CreateFileW(p.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                           &inherit, disposition, FILE_ATTRIBUTE_NORMAL, nullptr));
    };
    Output result;
    {
        UniqueKernelHandle out = create(outPath, GENERIC_WRITE, CREATE_ALWAYS);
        UniqueKernelHandle err = create(errPath, GENERIC_WRITE, CREATE_ALWAYS);
        UniqueKernelHandle in = create(L"NUL", GENERIC_READ, OPEN_EXISTING);
        STARTUPINFOW si{};
        si.cb = sizeof si;
        si.dwFlags = STARTF_USESTDHANDLES;
        si.hStdInput = in.get();
        si.hStdOutput = out.get();
        si.hStdError = err.get();
        PROCESS_INFORMATION pi{};
        // The program path is quoted so a build folder with spaces stays one argument. The
        // arguments follow exactly as given.
        std::wstring line = L"\"" + (buildFolder() / "bin" / "keelholdc.exe").wstring() + L"\" " +
                            toWide(arguments);
        if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr,
                            nullptr, &si, &pi)) {
            ADD_FAILURE() << "keelholdc.exe did not start";
            return result;
        }
        const UniqueKernelHandle process(pi.hProcess);
        const UniqueKernelHandle thread(pi.hThread);
        // A child still running after 60 seconds is ended with code 99 and the test is marked
        // failed. The exit code read next is then the one it ended with.
        if (WaitForSingleObject(process.get(), 60000) != WAIT_OBJECT_0) {
            TerminateProcess(process.get(), 99);
            ADD_FAILURE() << "keelholdc " << arguments << " did not end";
        }
        GetExitCodeProcess(process.get(), &result.code);
    }
    result.out = readFile(outPath);
    result.err = readFile(errPath);
    return result;
}

// Runs another program of the system (reg.exe) and gives its exit code.
DWORD run(const std::wstring& commandLine) {
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    std::wstring line = commandLine;
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                        nullptr, &si, &pi))
        return 0xFFFFFFFF;
    const UniqueKernelHandle process(pi.hProcess);
    const UniqueKernelHandle thread(pi.hThread);
    // Stays all ones if the wait does not end within 60 seconds, which no reg.exe step expects.
    DWORD code = 0xFFFFFFFF;
    if (WaitForSingleObject(process.get(), 60000) == WAIT_OBJECT_0)
        GetExitCodeProcess(process.get(), &code);
    return code;
}

// Only surrounds the argument with quotes; quotes inside it are not escaped.
std::string quoted(const std::string& arg) {
    return "\"" + arg + "\"";
}

// Every key keelholdc reads or changes, value by value with type and bytes.
using Snapshot = std::map<std::string, std::map<std::string, std::pair<uint32_t, Bytes>>>;

struct ConsoleEndToEnd : ::testing::Test {
    // Writes as Keelhold writes them, recorded in its ledger: what the tests put into the
    // stores and settings is taken as the user's, not as another program's.
    Win32Registry real;
    LedgerBackend backend{real};
    FunctionEventPump pump;
    // basReg is told whether the system has the 32-bit registry view. This decides whether the
    // 32-bit Run keys are among the watched keys.
    basReg reg{backend, pump, systemHasWow64View()};
    RegistrySettings settings{backend};
    // The process id goes into every planted name, so the values of one test process do not
    // collide with another's.
    const std::string tag = std::to_string(GetCurrentProcessId());
    std::string previousEnabled;
    Snapshot before;
    std::vector<fs::path> files;

    using Keys = std::vector<std::pair<std::string, KeyRef>>;
    // Both stores of each kind and the full names kept beside their records.
    Keys storeKeys() {
        // Each store alias gives two keys, the store itself and its Names subkey, e.g. alias A
        // yields "A" and "A\\Names". Every alias is expected to resolve.
        Keys out;
        for (StoreKind kind : {StoreKind::Safe, StoreKind::Disabled, StoreKind::Appeared})
            for (auto a : storeAliases(kind)) {
                KeyRef key = *reg.resolve(a);
                out.emplace_back(std::string(a), key);
                key.path += "\\Names";
                out.emplace_back(std::string(a) + "\\Names", key);
            }
        return out;
    }
    Keys keys() {
        Keys out = storeKeys();
        // The watched Run keys come after the store keys; the 32-bit ones are included only when
        // reg reports that view.
        for (auto a : watchedRunKeys(reg.wow64View()))
            out.emplace_back(std::string(a), *reg.resolve(a));
        return out;
    }
    Snapshot snapshotOf(const Keys& which) {
        // Every key in which gets an entry, even one with no values, so TearDown's at() calls find
        // each name in both snapshots.
        Snapshot s;
        for (const auto& [name, key] : which) {
            auto& values = s[name];
            for (const RawValue& v : backend.listValues(key).values)
                values[v.name] = {v.type, v.data};
        }
        return s;
    }
    Snapshot snapshot() { return snapshotOf(keys()); }
    Snapshot stores() { return snapshotOf(storeKeys()); }
    void wipeStores() {
        for (StoreKind kind : {StoreKind::Safe, StoreKind::Disabled, StoreKind::Appeared})
            for (auto a : storeAliases(kind))
                backend.deleteTree(*reg.resolve(a));
    }

    void SetUp() override {
        // An empty read stands for "no setting", so TearDown removes the value instead of writing
        // an empty one; an existing empty value is treated the same way.
        previousEnabled = settings.read("Settings", "Enabled", "");
        // Each test starts with the guard off. The snapshot is taken after this write.
        settings.write("Settings", "Enabled", "False");
        before = snapshot();
    }
    void TearDown() override {
        const Snapshot after = snapshot();
        for (const auto& [name, key] : keys()) {
            const auto& was = before.at(name);
            // First deletes values that appeared during the test, then rewrites any value that
            // vanished or whose type or bytes changed. Values equal to before are left alone.
            for (const auto& [value, data] : after.at(name))
                if (!was.count(value))
                    backend.deleteValue(key, value);
            for (const auto& [value, data] : was) {
                const auto now = after.at(name).find(value);
                if (now == after.at(name).end() || now->second != data)
                    backend.setValue(key, value, data.first, data.second);
            }
        }
        if (previousEnabled.empty())
            settings.remove("Settings", "Enabled");
        else
            settings.write("Settings", "Enabled", previousEnabled);
        // Errors are ignored, so a listed file the test never created does not fail teardown.
        for (const fs::path& f : files) {
            std::error_code ec;
            fs::remove(f, ec);
        }
    }

    void put(std::string_view alias, const std::string& name, const std::string& data,
             uint32_t type = kRegSz) {
        // ASSERT_EQ inside a void helper ends only the helper, so the test goes on and fails later
        // at its own checks.
        ASSERT_EQ(reg.aSetTypedValue(alias, name, type, stringData(data)), 0) << name;
    }
    bool has(std::string_view alias, const std::string& name) {
        // Any value under the name counts, whatever its type or data.
        return reg.aReadValue(alias, name).value.has_value();
    }
};

// Linear search returning the first entry with that name, or null.
const Json* byName(const Json& list, const std::string& name) {
    for (const Json& e : list)
        if (e["name"] == name)
            return &e;
    return nullptr;
}

TEST_F(ConsoleEndToEnd, ListMatchesTheRegistryFieldByField) {
    const std::string cur = "KhcCur" + tag;
    const std::string machine = "KhcMach" + tag;
    const std::string wow = "KhcWow" + tag;
    // A name with a comma, double quotes and multi-byte UTF-8 characters, for the JSON and CSV
    // quoting checks below.
    const std::string odd = "Khc, \"Q\" \xE2\x80\x93 K\xC3\xA4se \xE6\x97\xA5\xE6\x9C\xAC" + tag;
    const std::string off = "KhcOff" + tag;
    const std::string safe = "KhcSafe" + tag;
    const std::string appeared = "KhcNew" + tag;
    put(alias::HcuRun, cur, "\"C:\\Program Files\\Khc\\cur.exe\" /min");
    put(alias::HcuRun, odd, "C:\\odd.exe \"a,b\"");
    put(alias::HlmRun, machine, "%SystemRoot%\\system32\\notepad.exe", kRegExpandSz);
    if (reg.wow64View())
        put(alias::HlmRun32, wow, "C:\\x86\\wow.exe");
    // Store records join the entry's name and two place aliases with "}{". The listing below shows
    // the part before the first "}{" as name and the whole string as record.
    put(alias::HcuDisabled, off + "}{HCU\\RUNONCE}{HCU\\RUNONCE", "C:\\off.exe");
    put(alias::HlmSafe, safe + "}{HLM\\RUN}{HLM\\RUN", "C:\\safe.exe -s");
    put(alias::HlmAppeared, appeared + "}{HLM\\RUN}{HLM\\RUN", "C:\\new.exe");
    wchar_t startup[MAX_PATH] = {};
    ASSERT_EQ(SHGetFolderPathW(nullptr, CSIDL_STARTUP, nullptr, SHGFP_TYPE_CURRENT, startup), S_OK);
    // The item name is widened so that this path matches the one keelholdc reports in UTF-8.
    const fs::path item = fs::path(startup) / toWide("KhcItem" + tag + ".cmd");
    fs::create_directories(item.parent_path());
    std::ofstream(item) << "@echo off\r\n";
    // Recorded so TearDown deletes the file.
    files.push_back(item);

    const Output r = keelholdc("list --json");
    ASSERT_EQ(r.code, 0u) << r.err;
    const Json list = Json::parse(r.out);
    ASSERT_TRUE(list.is_array());

    // Every entry listed stands where it says, with the command line it says.
    for (const Json& e : list) {
        const std::string data = e["command"];
        // File entries are only checked to exist. Registry entries are read back either under
        // their record in the store or under their name at their location.
        if (!e["file"].is_null()) {
            EXPECT_TRUE(fs::exists(toWide(e["file"].get<std::string>()))) << e.dump();
            continue;
        }
        const std::string where = e["store"].is_null() ? e["location"] : e["store"];
        const std::string name = e["store"].is_null() ? e["name"] : e["record"];
        const ReadResult read = reg.aReadValue(where, name);
        ASSERT_TRUE(read.value) << e.dump();
        // Compares the bytes up to the first zero, so the string's terminating zero is not part of
        // the comparison.
        EXPECT_EQ(std::string(read.value->data.begin(),
                              std::find(read.value->data.begin(), read.value->data.end(), 0)),
                  data);
    }

    const Json* c = byName(list, cur);
    ASSERT_TRUE(c) << r.out;
    // Checked as one whole object, so an extra or missing field fails as well. The program file
    // does not exist, so publisher and signer are null and the signature is "unknown".
    const Json expectCur = {{"state", "current"},
                            {"scope", "user"},
                            {"location", "HCU\\RUN"},
                            {"locationName", "Current user \xE2\x80\x93 Run"},
                            {"origin", "HCU\\RUN"},
                            {"store", nullptr},
                            {"record", nullptr},
                            {"name", cur},
                            {"command", "\"C:\\Program Files\\Khc\\cur.exe\" /min"},
                            {"type", "REG_SZ"},
                            {"program", "C:\\Program Files\\Khc\\cur.exe"},
                            {"fileExists", false},
                            {"publisher", nullptr},
                            {"signature", "unknown"},
                            {"signer", nullptr},
                            {"file", nullptr},
                            {"taskManager", "on"},
                            {"enabled", nullptr},
                            {"since", nullptr},
                            {"reason", nullptr},
                            {"problem", nullptr},
                            {"takenFrom", nullptr}};
    EXPECT_EQ(*c, expectCur);

    // A program that is there: its facts as this process reads them.
    const Json* m = byName(list, machine);
    ASSERT_TRUE(m);
    EXPECT_EQ((*m)["scope"], "machine");
    EXPECT_EQ((*m)["type"], "REG_EXPAND_SZ");
    EXPECT_EQ((*m)["command"], "%SystemRoot%\\system32\\notepad.exe");
    const std::string program = (*m)["program"];
    EXPECT_TRUE(endsWithIgnoringCase(program, "\\system32\\notepad.exe")) << program;
    // The expected publisher and signature come from this process reading the same file, not from
    // fixed values, so the check holds on any system.
    const FileFacts facts = Win32FileFacts(false).facts(program);
    EXPECT_TRUE(facts.exists);
    EXPECT_EQ((*m)["fileExists"], true);
    EXPECT_EQ((*m)["publisher"], facts.publisher.empty() ? Json() : Json(facts.publisher));
    // NotSigned and Verified map to their own words; any other state is expected as "notVerified".
    EXPECT_EQ((*m)["signature"], facts.signature == SignatureState::NotSigned  ? "notSigned"
                                 : facts.signature == SignatureState::Verified ? "verified"
                                                                               : "notVerified");

    // The wow value was planted only when the 32-bit view exists.
    if (reg.wow64View()) {
        const Json* w = byName(list, wow);
        ASSERT_TRUE(w);
        EXPECT_EQ((*w)["location"], "HLM\\RUN32");
        EXPECT_EQ((*w)["locationName"], "All users \xE2\x80\x93 Run (32-bit)");
    }
    const Json* o = byName(list, odd);
    ASSERT_TRUE(o) << "a name with commas, quotes and other scripts comes through whole";
    EXPECT_EQ((*o)["command"], "C:\\odd.exe \"a,b\"");

    // Only the listed fields of each stored entry are checked, not the whole object.
    const std::pair<std::string, std::vector<std::pair<const char*, Json>>> stored[] = {
        {off,
         {{"state", "disabled"},
          {"scope", "user"},
          {"store", "HCU\\DISABLED"},
          {"location", "HCU\\RUNONCE"},
          {"record", off + "}{HCU\\RUNONCE}{HCU\\RUNONCE"}}},
        {safe,
         {{"state", "allowed"},
          {"scope", "machine"},
          {"store", "HLM\\SAFE"},
          {"location", "HLM\\RUN"},
          {"command", "C:\\safe.exe -s"}}},
        {appeared, {{"state", "appeared"}, {"scope", "machine"}, {"store", "HLM\\APPEARED"}}},
    };
    for (const auto& [name, fields] : stored) {
        const Json* e = byName(list, name);
        ASSERT_TRUE(e) << name;
        for (const auto& [field, value] : fields)
            EXPECT_EQ((*e)[field], value) << name << "." << field;
    }

    // A Startup-folder item is listed under its file name.
    const Json* i = byName(list, "KhcItem" + tag + ".cmd");
    ASSERT_TRUE(i);
    EXPECT_EQ((*i)["location"], "STARTUP\\USER");
    EXPECT_EQ((*i)["scope"], "user");
    EXPECT_EQ(fs::path(toWide((*i)["file"].get<std::string>())), item);
    EXPECT_EQ((*i)["fileExists"], true);
    EXPECT_TRUE(fs::exists(item)) << "listing takes nothing out of the folder";

    // The same as CSV: quoted where it must be, the text as UTF-8.
    const Output csv = keelholdc("list --csv --scope user --state current");
    ASSERT_EQ(csv.code, 0u) << csv.err;
    // rfind at position 0 checks that the output begins with this header.
    EXPECT_EQ(csv.out.rfind("state,scope,location,locationName,origin,store,record,name,", 0), 0u);
    // A field with a comma or a quote is wrapped in quotes with inner quotes doubled, e.g. "a,b"
    // becomes ""a,b"" inside the quoted command field. Nulls are empty fields, and rows end with
    // CRLF.
    EXPECT_NE(csv.out.find(
                  "current,user,HCU\\RUN,Current user \xE2\x80\x93 Run,HCU\\RUN,,,\"Khc, "
                  "\"\"Q\"\" \xE2\x80\x93 K\xC3\xA4se \xE6\x97\xA5\xE6\x9C\xAC" +
                  tag +
                  "\",\"C:\\odd.exe \"\"a,b\"\"\",REG_SZ,C:\\odd.exe,false,,unknown,,,on,,,,,\r\n"),
              std::string::npos)
        << csv.out;
    // --scope user must leave out every machine-wide location.
    EXPECT_EQ(csv.out.find("HLM\\"), std::string::npos) << "only the user's";
}

// The further log-on values at their real keys: each planted value is listed with its place
// (alias and words), its name and its command; a list (BootExecute) with every item.
TEST_F(ConsoleEndToEnd, EveryFurtherLogonValueIsListedAtItsPlace) {
    struct Point {
        Place place;
        uint32_t type;
        std::string planted; // a list's items separated by NULs
        std::string command;
    };
    using namespace std::string_literals;
    // The s suffix keeps the embedded zero of the BootExecute list; without it the literal would
    // end there. The list's items are expected in the listing joined by "; ".
    const std::vector<Point> points = {
        {places::HcuLogonScript, kRegExpandSz, "%USERPROFILE%\\kh\\logon" + tag + ".cmd",
         "%USERPROFILE%\\kh\\logon" + tag + ".cmd"},
        {places::HcuPolShell, kRegSz, "C:\\kh\\shell" + tag + ".exe",
         "C:\\kh\\shell" + tag + ".exe"},
        {places::HlmPolShell, kRegSz, "C:\\kh\\allshell" + tag + ".exe",
         "C:\\kh\\allshell" + tag + ".exe"},
        {places::HlmTaskman, kRegSz, "C:\\kh\\taskman" + tag + ".exe",
         "C:\\kh\\taskman" + tag + ".exe"},
        {places::HlmAppSetup, kRegSz, "C:\\kh\\setup" + tag + ".cmd",
         "C:\\kh\\setup" + tag + ".cmd"},
        {places::HlmVmApplet, kRegSz, "C:\\kh\\applet" + tag + ".exe",
         "C:\\kh\\applet" + tag + ".exe"},
        {places::HlmBootExecute, kRegMultiSz, "autocheck autochk *\0C:\\kh\\boot"s + tag,
         "autocheck autochk *; C:\\kh\\boot" + tag},
    };
    // What each value held before, put back whatever the test does.
    struct Restore {
        ConsoleEndToEnd& t;
        std::vector<std::pair<KeyRef, RawValue>> was;
        std::vector<std::pair<KeyRef, std::string>> absent;
        // Runs even when an ASSERT ends the test early, and before the fixture's TearDown. Values
        // that existed are rewritten, and values that did not are deleted.
        ~Restore() {
            for (const auto& [key, value] : was)
                t.backend.setValue(key, value.name, value.type, value.data);
            for (const auto& [key, name] : absent)
                t.backend.deleteValue(key, name);
        }
    } restore{*this, {}, {}};
    for (const Point& p : points) {
        const KeyRef key = *reg.resolve(p.place.alias());
        const std::string name(p.place.valueName());
        bool found = false;
        // Names are compared ignoring case. A value found is kept with its type and bytes; a name
        // not found is deleted afterwards.
        for (const RawValue& v : backend.listValues(key).values)
            if (equalsIgnoringCase(v.name, name)) {
                restore.was.emplace_back(key, v);
                found = true;
            }
        if (!found)
            restore.absent.emplace_back(key, name);
        // The planted text gets a terminating zero, and a multi-string gets a second one to end
        // the list, e.g. "a\0b" is written as "a\0b\0\0".
        Bytes data(p.planted.begin(), p.planted.end());
        data.push_back(0);
        if (p.type == kRegMultiSz)
            data.push_back(0);
        ASSERT_EQ(reg.aSetTypedValue(p.place.alias(), name, p.type, data), 0) << p.place.alias();
    }

    const Output r = keelholdc("list --json");
    ASSERT_EQ(r.code, 0u) << r.err;
    const Json list = Json::parse(r.out);
    for (const Point& p : points) {
        const Json* found = nullptr;
        // If several entries share the location, the last one is checked.
        for (const Json& e : list)
            if (e["location"] == std::string(p.place.alias()))
                found = &e;
        ASSERT_TRUE(found) << p.place.alias() << " is not listed:\n" << r.out;
        EXPECT_EQ((*found)["name"], std::string(p.place.valueName()));
        EXPECT_EQ((*found)["locationName"], std::string(p.place.shownName()));
        EXPECT_EQ((*found)["command"], p.command);
        EXPECT_EQ((*found)["state"], "current");
        EXPECT_EQ((*found)["scope"], p.place.scope() == Scope::User ? "user" : "machine");
    }
}

TEST_F(ConsoleEndToEnd, StatusExitsThreeWhileEntriesWaitInAppeared) {
    // The Appeared stores empty for the test (put back afterwards).
    for (auto a : storeAliases(StoreKind::Appeared))
        backend.deleteTree(*reg.resolve(a));
    // Guard off, no log-on instance and nothing appeared: status exits 0.
    Output r = keelholdc("status");
    EXPECT_EQ(r.code, 0u) << r.out << r.err;
    EXPECT_NE(r.out.find("Guard: off\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Log-on instance: does not run in this session\n"), std::string::npos);
    EXPECT_NE(r.out.find("Appeared: 0\n"), std::string::npos);

    put(alias::HcuAppeared, "KhcWaits" + tag + "}{HCU\\RUN}{HCU\\RUN", "C:\\waits.exe");
    // With the guard on and one entry waiting in Appeared, status is expected to exit 3.
    settings.write("Settings", "Enabled", "True");
    // A log-on instance holds the session's mutex; the test holds it for one.
    const UniqueKernelHandle logon(CreateMutexW(nullptr, TRUE, kLogonInstanceMutexName));
    // The handle keeps the mutex for the rest of the test, so keelholdc sees a log-on instance
    // running.
    ASSERT_TRUE(logon);
    r = keelholdc("status --json");
    EXPECT_EQ(r.code, 3u) << r.err;
    const Json status = Json::parse(r.out);
    EXPECT_EQ(status["guardEnabled"], true);
    EXPECT_EQ(status["logonInstanceRunning"], true);
    // The counts are those of the list.
    std::map<std::string, int> listed = {
        {"current", 0}, {"allowed", 0}, {"disabled", 0}, {"appeared", 0}};
    // Every state the list reports is counted. A state other than these four would add a key that
    // is then compared against status as well.
    for (const Json& e : Json::parse(keelholdc("list --json").out))
        ++listed[e["state"].get<std::string>()];
    EXPECT_EQ(listed["appeared"], 1);
    for (const auto& [state, n] : listed)
        EXPECT_EQ(status["counts"][state], n) << state;
}

TEST_F(ConsoleEndToEnd, ActionsMoveEntriesAndARefusedWriteChangesNothing) {
    const std::string name = "KhcAct" + tag;
    const std::string record = name + "}{HCU\\RUN}{HCU\\RUN";
    // An entry is named by its location alias followed by the quoted value name.
    const std::string entry = "HCU\\RUN " + quoted(name);
    put(alias::HcuRun, name, "C:\\act.exe");

    Output r = keelholdc("disable " + entry);
    EXPECT_EQ(r.code, 0u) << r.err;
    EXPECT_FALSE(has(alias::HcuRun, name));
    EXPECT_TRUE(has(alias::HcuDisabled, record));
    // Disabling an entry that is already disabled still exits 0 and says so.
    r = keelholdc("disable " + entry);
    EXPECT_EQ(r.code, 0u) << r.err;
    EXPECT_NE(r.out.find("already"), std::string::npos) << r.out;
    // enable takes the record name alone, without a location.
    r = keelholdc("enable " + quoted(record));
    EXPECT_EQ(r.code, 0u) << r.err;
    EXPECT_TRUE(has(alias::HcuRun, name));
    EXPECT_FALSE(has(alias::HcuDisabled, record));
    r = keelholdc("block " + entry);
    EXPECT_EQ(r.code, 0u) << r.err;
    // block moves the entry into the user's Appeared store under the same record name.
    EXPECT_TRUE(has(alias::HcuAppeared, record));
    EXPECT_FALSE(has(alias::HcuRun, name));
    r = keelholdc("allow " + entry);
    EXPECT_EQ(r.code, 0u) << r.err;
    EXPECT_TRUE(has(alias::HcuRun, name)) << "the guard is off: back into its Run key";
    EXPECT_FALSE(has(alias::HcuAppeared, record));

    // The user's Disabled store refuses the write: told, a non-zero code, nothing changed.
    {
        // The refusal lasts only for this block, so the later steps write normally. The assert
        // makes sure the refusal was actually set.
        test::DeniedWrites denied;
        ASSERT_TRUE(denied.deny(*reg.resolve(alias::HcuDisabled)));
        r = keelholdc("disable " + entry);
        EXPECT_EQ(r.code, 1u) << r.out << r.err;
        EXPECT_NE(r.err.find("Could not move it into Disabled Programs"), std::string::npos)
            << r.err;
        EXPECT_TRUE(has(alias::HcuRun, name));
        EXPECT_FALSE(has(alias::HcuDisabled, record));
    }

    // Machine-wide without the rights: an elevated prompt is needed, nothing changes.
    const std::string forAll = "KhcAll" + tag;
    put(alias::HlmRun, forAll, "C:\\all.exe");
    {
        test::DeniedWrites denied;
        ASSERT_TRUE(denied.deny(*reg.resolve(alias::HlmRun)));
        r = keelholdc("disable HLM\\RUN " + quoted(forAll));
        // A refused machine-wide write exits 5 and leaves the value in place, while the refused
        // user-store write above exits 1.
        EXPECT_EQ(r.code, 5u) << r.out << r.err;
        EXPECT_NE(r.err.find("elevated prompt"), std::string::npos) << r.err;
        EXPECT_TRUE(has(alias::HlmRun, forAll));
    }

    r = keelholdc("remove " + entry);
    EXPECT_EQ(r.code, 1u) << "no --yes, no console to ask at";
    EXPECT_TRUE(has(alias::HcuRun, name));
    r = keelholdc("remove --yes " + entry);
    EXPECT_EQ(r.code, 0u) << r.err;
    EXPECT_FALSE(has(alias::HcuRun, name));
    r = keelholdc("remove --yes " + entry);
    // Removing an entry that is no longer there exits 4.
    EXPECT_EQ(r.code, 4u);
    r = keelholdc("disable " + quoted("no separator"));
    // An argument without a location part and an unknown command both exit 2; the unknown command
    // also prints the usage.
    EXPECT_EQ(r.code, 2u);
    r = keelholdc("frobnicate");
    EXPECT_EQ(r.code, 2u);
    EXPECT_NE(r.err.find("Usage: keelholdc"), std::string::npos);
}

TEST_F(ConsoleEndToEnd, ExportWipeImportGivesTheSameStoresAndAConflictChangesNothing) {
    settings.write("Settings", "Enabled", "True");
    put(alias::HcuSafe, "KhcA" + tag + "}{HCU\\RUN}{HCU\\RUN", "C:\\a.exe");
    put(alias::HlmSafe, "KhcB" + tag + "}{HLM\\RUN}{HLM\\RUN", "C:\\b.exe");
    put(alias::HcuDisabled, "KhcC" + tag + "}{HCU\\RUNONCE}{HCU\\RUNONCE", "%TEMP%\\c.exe",
        kRegExpandSz);
    // Written directly because put only writes string data. The binary value holds a zero byte and
    // a 0xff byte.
    ASSERT_EQ(reg.aSetTypedValue(alias::HlmDisabled, "KhcD" + tag + "}{HLM\\RUN}{HLM\\RUN",
                                 kRegBinary, Bytes{0, 1, 0xff}),
              0);
    put(alias::HcuAppeared, "KhcE \xE6\x97\xA5" + tag + "}{HCU\\RUN}{HCU\\RUN", "C:\\e.exe");
    put(alias::HlmAppeared, "KhcF" + tag + "}{HLM\\RUNONCE}{HLM\\RUNONCE", "C:\\f.exe");
    // Every store, Names keys included, as the import must reproduce it.
    const Snapshot full = stores();
    const fs::path file = scratchFolder() / "backup.json";
    files.push_back(file);

    Output r = keelholdc("export " + quoted(toUtf8(file.wstring())));
    ASSERT_EQ(r.code, 0u) << r.err;
    const Json doc = Json::parse(readFile(file));
    EXPECT_EQ(doc["format"], "keelhold-export");
    EXPECT_EQ(doc["guardEnabled"], true);

    wipeStores();
    // Makes sure the wipe changed something, so equal stores after the import show that the import
    // wrote them.
    ASSERT_TRUE(stores() != full);
    r = keelholdc("import " + quoted(toUtf8(file.wstring())));
    EXPECT_EQ(r.code, 0u) << r.out << r.err;
    EXPECT_TRUE(stores() == full) << r.out;

    // A record here with other data under the document's name: reported, and left.
    const std::string conflicting = "KhcC" + tag + "}{HCU\\RUNONCE}{HCU\\RUNONCE";
    // Overwrites a record that the document also holds, but with other data.
    put(alias::HcuDisabled, conflicting, "C:\\mine.exe");
    const Snapshot mine = stores();
    r = keelholdc("import --dry-run " + quoted(toUtf8(file.wstring())));
    // A dry run and a real import both exit 6 on the conflict. Afterwards the stores must be
    // exactly as they were before either import.
    EXPECT_EQ(r.code, 6u) << r.out << r.err;
    r = keelholdc("import " + quoted(toUtf8(file.wstring())));
    EXPECT_EQ(r.code, 6u) << r.out << r.err;
    EXPECT_NE(r.out.find("conflict    disabled \"KhcC" + tag + "\""), std::string::npos) << r.out;
    EXPECT_TRUE(stores() == mine);
}

TEST_F(ConsoleEndToEnd, RoundTripsKeepEveryTypeByteAndOverLongName) {
    // Values as installers write them, with reg.exe; an export of the Run key before and
    // after every entry went into the store and back must be the same file.
    const std::wstring run = L"HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run";
    const std::wstring t = toWide(tag);
    struct Typed {
        const wchar_t* name;
        const wchar_t* type;
        const wchar_t* data;
    };
    // reg.exe reads \0 in REG_MULTI_SZ data as the item separator and REG_BINARY data as hex
    // digits.
    const Typed typed[] = {
        {L"KhcSz", L"REG_SZ", L"C:\\Program Files\\Sz\\sz.exe /tray"},
        {L"KhcExpand", L"REG_EXPAND_SZ", L"%SystemRoot%\\system32\\expand.exe -x"},
        {L"KhcMulti", L"REG_MULTI_SZ", L"first.exe\\0second part"},
        {L"KhcBinary", L"REG_BINARY", L"4b65656c686f6c6400ff"},
        {L"KhcEmpty", L"REG_SZ", L""},
    };
    for (const Typed& v : typed)
        ASSERT_EQ(::keelhold::run(L"reg.exe add " + run + L" /v " + v.name + t + L" /t " + v.type +
                                  L" /d \"" + v.data + L"\" /f"),
                  0u)
            << toUtf8(v.name);
    // A name at the registry's limit, whose composite record name would pass it.
    const Snapshot storesBefore = stores();
    // The name is exactly 16370 characters long: 7 for "KhcLong", plus the tag, plus the padding.
    // For example, tag "1234" gives 7 + 4 + 16359.
    const std::string longName = "KhcLong" + tag + std::string(16370 - 7 - tag.size(), 'n');
    put(alias::HcuRun, longName, "C:\\long.exe");

    const fs::path before = scratchFolder() / "before.reg";
    const fs::path after = scratchFolder() / "after.reg";
    files.push_back(before);
    files.push_back(after);
    const auto exportTo = [&](const fs::path& file) {
        // /y overwrites an existing export file without asking.
        return ::keelhold::run(L"reg.exe export " + run + L" \"" + file.wstring() + L"\" /y");
    };
    ASSERT_EQ(exportTo(before), 0u);

    // The long name goes first, then each typed value under its tagged name.
    std::vector<std::string> names{longName};
    for (const Typed& v : typed)
        names.push_back(toUtf8(v.name) + tag);
    // Each entry goes through disable, enable, block and allow, and ends back in the Run key. An
    // ASSERT stops the loop at the first step that fails.
    for (const std::string& name : names) {
        const std::string entry = "HCU\\RUN " + quoted(name);
        Output r = keelholdc("disable " + entry);
        // Only the first 20 characters are printed, so the long name does not flood the output.
        ASSERT_EQ(r.code, 0u) << name.substr(0, 20) << r.err;
        EXPECT_FALSE(has(alias::HcuRun, name));
        r = keelholdc("enable " + entry);
        ASSERT_EQ(r.code, 0u) << name.substr(0, 20) << r.err;
        r = keelholdc("block " + entry);
        ASSERT_EQ(r.code, 0u) << name.substr(0, 20) << r.err;
        EXPECT_FALSE(has(alias::HcuRun, name));
        r = keelholdc("allow " + entry);
        ASSERT_EQ(r.code, 0u) << name.substr(0, 20) << r.err;
        EXPECT_TRUE(has(alias::HcuRun, name)) << name.substr(0, 20) << ": back under its own name";
    }
    ASSERT_EQ(exportTo(after), 0u);
    // Equal exports mean every value came back with the same name, type and bytes.
    EXPECT_EQ(readFile(before), readFile(after));
    const Snapshot left = stores();
    // storesBefore was taken after the reg.exe values were added but before the long name was put.
    // Equal stores show that no record and no kept name was left behind.
    EXPECT_TRUE(left == storesBefore) << "no record or kept name left behind";
}

} // namespace
} // namespace keelhold
