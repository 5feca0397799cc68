// The guard service as the service manager runs it (under Wine): registered and started as the
// all-users setup does, it takes newcomers out of the machine's Run key and of the loaded
// user's, keeps its records where only administrators write, leaves itself alone, answers on
// its pipe for the caller the connection carries (and drops a client that misbehaves), and
// sweeps what was written while it was stopped when it starts again.
#include <windows.h>

#include <sddl.h>

#include <gtest/gtest.h>

#include <map>

#include "guard/service/AgentMailbox.h"

#include "app/win32/GuardPipe.h"
#include "platform/win32/GuardServiceControl.h"
#include "platform/win32/Handles.h"
#include "platform/win32/Utf.h"
#include "platform/win32/Win32Registry.h"
#include "tests/win32/EndToEndSupport.h"

namespace keelhold {
namespace {

constexpr DWORD kStartLimitMs = 30000;
constexpr DWORD kGoneLimitMs = 20000;
const KeyRef kMachineRun{kHkeyLocalMachine, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run"};
const KeyRef kUserRun{kHkeyCurrentUser, "Software\\Microsoft\\Windows\\CurrentVersion\\Run"};
const KeyRef kMachineSettings{kHkeyLocalMachine, "SOFTWARE\\Keelhold\\Settings"};
const KeyRef kMachineAppeared{kHkeyLocalMachine, "SOFTWARE\\Keelhold\\Appeared"};

std::string ownSid() {
    HANDLE raw = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &raw))
        return {};
    const UniqueKernelHandle token(raw);
    DWORD size = 0;
    GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
    std::vector<BYTE> buffer(size);
    if (!GetTokenInformation(token.get(), TokenUser, buffer.data(), size, &size))
        return {};
    wchar_t* text = nullptr;
    if (!ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &text))
        return {};
    const UniqueHlocal owner(text);
    return toUtf8(text);
}

class GuardServiceOnWine : public test::EndToEndFixture {
  protected:
    void SetUp() override {
        EndToEndFixture::SetUp();
        removeGuardService(kStartLimitMs);
        sid = ownSid();
        ASSERT_FALSE(sid.empty());
        userState = KeyRef{kHkeyLocalMachine, "SOFTWARE\\Keelhold\\Users\\" + sid};
        keepSecurity();
    }
    void TearDown() override {
        EXPECT_EQ(removeGuardService(kStartLimitMs), 0);
        real.deleteTree(userState);
        real.deleteValue(kMachineSettings, "Enabled");
        for (const char* name : {"KhServiceMachine", "KhServiceUser", "KhWhileStopped"}) {
            real.deleteValue(kMachineRun, name);
            real.deleteValue(kUserRun, name);
        }
        putSecurityBack();
        EndToEndFixture::TearDown();
    }

    void write(const KeyRef& key, const std::string& name, const std::string& data) {
        ASSERT_EQ(real.setValue(key, name, kRegSz, stringData(data)), kErrorSuccess);
    }
    bool holds(const KeyRef& key, const std::string& name) {
        return real.readValue(key, name).value.has_value();
    }
    // Waits until every one of the values is gone; false after the limit.
    bool goneSoon(std::vector<std::pair<KeyRef, std::string>> values) {
        const ULONGLONG deadline = GetTickCount64() + kGoneLimitMs;
        for (;;) {
            bool standing = false;
            for (const auto& [key, name] : values)
                standing = standing || holds(key, name);
            if (!standing)
                return true;
            if (GetTickCount64() >= deadline)
                return false;
            Sleep(20);
        }
    }
    std::vector<std::string> names(const KeyRef& key) {
        std::vector<std::string> out;
        for (const RawValue& v : real.listValues(key).values)
            out.push_back(v.name);
        return out;
    }
    KeyRef userAppeared() const { return KeyRef{kHkeyLocalMachine, userState.path + "\\Appeared"}; }

    std::string sid;
    KeyRef userState;

  private:
    // The service closes Keelhold's machine key to users; the shared test machine gets its
    // earlier rights back afterwards.
    void keepSecurity() {
        UniqueHkey key;
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Keelhold", 0,
                          READ_CONTROL | KEY_WOW64_64KEY, key.put()) != ERROR_SUCCESS)
            return;
        DWORD size = 0;
        RegGetKeySecurity(key.get(), DACL_SECURITY_INFORMATION, nullptr, &size);
        security_.resize(size);
        if (RegGetKeySecurity(key.get(), DACL_SECURITY_INFORMATION, security_.data(), &size) !=
            ERROR_SUCCESS)
            security_.clear();
    }
    void putSecurityBack() {
        UniqueHkey key;
        if (security_.empty() ||
            RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Keelhold", 0, WRITE_DAC | KEY_WOW64_64KEY,
                          key.put()) != ERROR_SUCCESS)
            return;
        RegSetKeySecurity(key.get(), DACL_SECURITY_INFORMATION, security_.data());
    }
    std::vector<BYTE> security_;
};

TEST_F(GuardServiceOnWine, TakesOutTheMachinesAndTheUsersNewcomersAndSweepsAfterAStop) {
    write(kMachineSettings, "Enabled", "True");
    write(KeyRef{kHkeyLocalMachine, userState.path + "\\Settings"}, "Enabled", "True");
    ASSERT_EQ(installGuardService(test::testProgramPath().wstring()), 0);
    ASSERT_EQ(startGuardService(kStartLimitMs), 0);

    write(kMachineRun, "KhServiceMachine", "C:\\kh\\machine.exe");
    write(kUserRun, "KhServiceUser", "C:\\kh\\user.exe");
    ASSERT_TRUE(goneSoon({{kMachineRun, "KhServiceMachine"}, {kUserRun, "KhServiceUser"}}));
    EXPECT_TRUE(holds(kMachineAppeared, "KhServiceMachine}{HLM\\RUN}{HLM\\RUN"));
    EXPECT_EQ(names(userAppeared()),
              (std::vector<std::string>{"KhServiceUser}{HCU\\RUN}{HCU\\RUN"}));
    // Nothing of the user's part lands in the user's own hive.
    EXPECT_FALSE(holds(KeyRef{kHkeyCurrentUser, "Software\\Keelhold\\Appeared"},
                       "KhServiceUser}{HCU\\RUN}{HCU\\RUN"));

    // The guard does not take its own service out.
    {
        const UniqueScHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
        const UniqueScHandle service(
            OpenServiceW(manager.get(), kServiceNameWide, SERVICE_QUERY_CONFIG));
        ASSERT_TRUE(service);
        DWORD size = 0;
        QueryServiceConfigW(service.get(), nullptr, 0, &size);
        std::vector<BYTE> buffer(size);
        auto* config = reinterpret_cast<QUERY_SERVICE_CONFIGW*>(buffer.data());
        ASSERT_TRUE(QueryServiceConfigW(service.get(), config, size, &size));
        EXPECT_EQ(config->dwStartType, static_cast<DWORD>(SERVICE_AUTO_START));
    }

    // Asked over its pipe, the service names the caller the connection carries.
    Win32GuardServiceLink link;
    ServiceAnswer status = link.ask(kServiceOpStatus, {});
    ASSERT_TRUE(status.status.ok()) << status.status.detail << " " << status.status.code;
    ASSERT_TRUE(status.field("sid"));
    EXPECT_EQ(*status.field("sid"), sid);
    EXPECT_EQ(*status.field("user-guard"), "on");
    EXPECT_EQ(*status.field("machine-guard"), "on");
    for (int i = 0; i < 8; ++i)
        EXPECT_TRUE(link.ask(kServiceOpStatus, {}).status.ok()) << "ask " << i;
    // A client that sends a frame beyond the bound, or nothing at all, is dropped; the
    // service answers the next one.
    {
        UniqueKernelHandle hostile(CreateFileW(kGuardPipeName, GENERIC_READ | GENERIC_WRITE, 0,
                                               nullptr, OPEN_EXISTING, 0, nullptr));
        ASSERT_NE(hostile.get(), INVALID_HANDLE_VALUE);
        const char huge[] = "\xff\xff\xff\x7fjunk";
        DWORD written = 0;
        WriteFile(hostile.get(), huge, sizeof huge - 1, &written, nullptr);
        UniqueKernelHandle silent(CreateFileW(kGuardPipeName, GENERIC_READ | GENERIC_WRITE, 0,
                                              nullptr, OPEN_EXISTING, 0, nullptr));
        status = link.ask(kServiceOpStatus, {});
        EXPECT_TRUE(status.status.ok()) << status.status.detail;
        if (silent.get() == INVALID_HANDLE_VALUE)
            silent.release();
    }
    EXPECT_EQ(link.ask("format-c", {}).status.code, ERROR_INVALID_FUNCTION);

    // The session's agent is told what was taken out, for the user and for all users.
    const auto notices = [&link](const std::string& epoch) {
        std::map<std::string, AgentNotice> byName;
        ServiceAnswer answer = link.ask(kServiceOpNotices, {{"after", "0"}, {"epoch", epoch}});
        EXPECT_TRUE(answer.status.ok()) << answer.status.code;
        for (size_t i = 0; answer.field("n" + std::to_string(i)); ++i) {
            const auto fields = unpackFields(*answer.field("n" + std::to_string(i)));
            const auto notice = fields ? noticeFrom(*fields) : std::nullopt;
            EXPECT_TRUE(notice);
            if (notice)
                byName[notice->name] = *notice;
        }
        return byName;
    };
    ServiceAnswer hello = link.ask(kServiceOpHello, {});
    ASSERT_TRUE(hello.status.ok()) << hello.status.code << " " << hello.status.detail;
    EXPECT_EQ(hello.field("ended-at"), nullptr);
    const std::string epoch = *hello.field("epoch");
    auto told = notices(epoch);
    ASSERT_EQ(told.count("KhServiceUser"), 1u);
    EXPECT_EQ(told["KhServiceUser"].kind, AgentNotice::Kind::Blocked);
    ASSERT_EQ(told.count("KhServiceMachine"), 1u);
    EXPECT_TRUE(told["KhServiceMachine"].machine);
    // The agent is ended without a word; what the service takes out meanwhile waits, and the
    // next agent is told when the one before stopped answering.
    write(kUserRun, "KhWhileAgentEnded", "C:\\kh\\ended.exe");
    ASSERT_TRUE(goneSoon({{kUserRun, "KhWhileAgentEnded"}}));
    hello = link.ask(kServiceOpHello, {});
    ASSERT_TRUE(hello.status.ok());
    EXPECT_NE(hello.field("ended-at"), nullptr);
    EXPECT_EQ(notices(epoch).count("KhWhileAgentEnded"), 1u);
    EXPECT_TRUE(link.ask(kServiceOpBye, {}).status.ok());

    // What a program writes while the service is stopped goes at its next start.
    ASSERT_EQ(stopGuardService(kStartLimitMs), 0);
    write(kUserRun, "KhWhileStopped", "C:\\kh\\stopped.exe");
    Sleep(200);
    EXPECT_TRUE(holds(kUserRun, "KhWhileStopped"));
    EXPECT_EQ(link.ask(kServiceOpStatus, {}).status.code, ERROR_SERVICE_NOT_ACTIVE);
    ASSERT_EQ(startGuardService(kStartLimitMs), 0);
    EXPECT_TRUE(goneSoon({{kUserRun, "KhWhileStopped"}}));
    EXPECT_TRUE(holds(userAppeared(), "KhWhileStopped}{HCU\\RUN}{HCU\\RUN"));
    // The session was there before the service began: Windows may have started it.
    const auto afterStart = notices(epoch);
    ASSERT_EQ(afterStart.count("KhWhileStopped"), 1u);
    EXPECT_TRUE(afterStart.at("KhWhileStopped").mayHaveStarted);
    // What no agent has let go of outlived the service's stop.
    EXPECT_EQ(afterStart.count("KhWhileAgentEnded"), 1u);
}

} // namespace
} // namespace keelhold
