// The service adapter and the guard over services on Wine's real service manager: a new
// auto-start service is switched to demand start, recorded with its former start type and
// announced, and Allow puts that start type back. The stores live in a scratch subtree.
#include <windows.h>

#include <gtest/gtest.h>

#include "guard/Actions.h"
#include "guard/road/CheckCycle.h"
#include "guard/road/ElevatedBlock.h"
#include "guard/sources/ServiceEntries.h"
#include "platform/win32/Handles.h"
#include "platform/win32/Utf.h"
#include "platform/win32/Win32Services.h"
#include "registry/LocationAliases.h"
#include "tests/common/Fakes.h"

namespace keelhold {
namespace {

using test::AlertAnswer;
using test::Backend;
using test::GuardRig;

// A service of this test's own, deleted whatever the test did.
class ScratchService {
  public:
    // If the service manager cannot be opened or the service cannot be created, service_ stays
    // empty and the object tests false. The name is used for both the service name and the display
    // name.
    ScratchService(const std::string& name, const std::string& binary, DWORD startType)
        : name_(name) {
        UniqueScHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
        if (!manager)
            return;
        service_.reset(CreateServiceW(manager.get(), toWide(name).c_str(), toWide(name).c_str(),
                                      SERVICE_ALL_ACCESS, SERVICE_WIN32_OWN_PROCESS, startType,
                                      SERVICE_ERROR_NORMAL, toWide(binary).c_str(), nullptr,
                                      nullptr, nullptr, nullptr, nullptr));
    }
    // DeleteService only marks the service for deletion; it goes once its handles close, and
    // service_ closes this one right after.
    ~ScratchService() {
        if (service_)
            DeleteService(service_.get());
    }
    ScratchService(const ScratchService&) = delete;
    ScratchService& operator=(const ScratchService&) = delete;
    explicit operator bool() const { return static_cast<bool>(service_); }

    // 8192 bytes are taken to suffice for the configuration. On failure 0xFFFFFFFF is returned,
    // which matches no start type, so the comparisons in the tests fail.
    DWORD startType() const {
        std::vector<BYTE> buffer(8192);
        DWORD needed = 0;
        auto* cfg = reinterpret_cast<QUERY_SERVICE_CONFIGW*>(buffer.data());
        if (!QueryServiceConfigW(service_.get(), cfg, static_cast<DWORD>(buffer.size()), &needed))
            return 0xFFFFFFFF;
        return cfg->dwStartType;
    }

  private:
    std::string name_;
    UniqueScHandle service_;
};

// The process id and the tick count keep the name apart from earlier runs' services that may still
// linger.
std::string uniqueName() {
    return "KeelholdSvc-" + std::to_string(GetCurrentProcessId()) + "-" +
           std::to_string(GetTickCount());
}

// The pointer points into listing and is valid only while listing lives; nullptr means no service
// has that exact name.
const ServiceFacts* findService(const ServiceListing& listing, const std::string& name) {
    for (const ServiceFacts& s : listing.services)
        if (s.name == name)
            return &s;
    return nullptr;
}

TEST(ServicesOnWine, TheListHoldsWinesOwnServicesAsWindowsAndANewOneWithItsConfiguration) {
    const std::string name = uniqueName();
    ScratchService service(name, "\"C:\\Keelhold Test\\svc.exe\" -k run", SERVICE_AUTO_START);
    ASSERT_TRUE(service) << "CreateServiceW failed: " << GetLastError();
    Win32Services services;
    const ServiceListing listing = services.list();
    ASSERT_EQ(listing.code, 0) << listing.error;
    // Counts the services flagged ofWindows; at least one must be there.
    size_t windows = 0;
    for (const ServiceFacts& s : listing.services)
        windows += s.ofWindows ? 1 : 0;
    EXPECT_GT(windows, 0u) << "Wine's own services live in its system folder";
    const ServiceFacts* mine = findService(listing, name);
    ASSERT_NE(mine, nullptr);
    // The command line comes back unchanged, quotes and arguments included.
    EXPECT_EQ(mine->binaryPath, "\"C:\\Keelhold Test\\svc.exe\" -k run");
    EXPECT_EQ(mine->startType, kServiceAutoStart);
    EXPECT_FALSE(mine->ofWindows);
    EXPECT_EQ(mine->displayName, name);

    // 0 means success; an unknown name returns the service manager's own error code.
    EXPECT_EQ(services.setStartType(name, kServiceDemandStart), 0);
    EXPECT_EQ(service.startType(), static_cast<DWORD>(SERVICE_DEMAND_START));
    EXPECT_EQ(services.setStartType(name + "-gone", kServiceDemandStart),
              ERROR_SERVICE_DOES_NOT_EXIST);
}

TEST(ServicesOnWine, ProgramPathsOfServiceCommandLines) {
    struct Case {
        const wchar_t* binary;
        const wchar_t* program;
    } cases[] = {
        {L"\"C:\\Program Files\\V\\svc.exe\" -k", L"C:\\Program Files\\V\\svc.exe"},
        {L"C:\\Program Files\\V\\svc.exe -k", L"C:\\Program Files\\V\\svc.exe"},
        {L"C:\\tools\\agent", L"C:\\tools\\agent"},
        {L"\\??\\C:\\drv\\x.sys", L"C:\\drv\\x.sys"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(serviceProgramPath(c.binary), c.program) << toUtf8(c.binary);
    // The environment variable is expanded to a root that depends on the machine, so only the tail
    // and the absence of '%' are checked.
    const std::wstring root = serviceProgramPath(L"%SystemRoot%\\system32\\svchost.exe -k x");
    EXPECT_TRUE(root.ends_with(L"\\system32\\svchost.exe"));
    EXPECT_EQ(root.find(L'%'), std::wstring::npos);
}

TEST(ServicesOnWine, ANewAutoStartServiceIsSwitchedRecordedAnnouncedAndAllowedBack) {
    GuardRig rig(Backend::Registry);
    rig.settings.write("Settings", "Enabled", "True");
    Win32Services services;
    rig.engine.services = &services;
    CheckCycle cycle(rig.engine, rig.newcomerAlerts);
    cycle.run(); // the baseline: Wine's services and whatever stands there already
    // The first run records the existing services as known and raises no alert.
    EXPECT_EQ(rig.values(alias::HlmKnown).count("Services recorded"), 1u);
    EXPECT_TRUE(rig.alerts.calls.empty());

    const std::string name = uniqueName();
    const std::string binary = "C:\\Keelhold Test\\agent.exe";
    // Made after the baseline, so the next run meets it as a newcomer.
    ScratchService service(name, binary, SERVICE_AUTO_START);
    ASSERT_TRUE(service);
    // One scripted answer for the one alert expected.
    rig.alerts.answers = {AlertAnswer::Close};
    cycle.run();
    EXPECT_EQ(service.startType(), static_cast<DWORD>(SERVICE_DEMAND_START));
    // The record's name joins the service name, its former start type and the location with "}{".
    const std::string record = name + "}{AUTO_START}{HLM\\SERVICES";
    EXPECT_EQ(rig.values(alias::HlmAppeared),
              (std::map<std::string, std::string>{{record, binary}}));
    ASSERT_EQ(rig.alerts.calls.size(), 1u);
    EXPECT_EQ(rig.alerts.calls[0].windowName, kBlockedAlertTitle);
    EXPECT_EQ(rig.alerts.calls[0].secondLine, binary);
    // Now demand start and recorded, the service raises no second alert.
    cycle.run();
    EXPECT_EQ(rig.alerts.calls.size(), 1u) << "switched once, announced once";

    // Allow, as the appeared view's check box or the alert's button does it.
    EntryRow row = serviceRow(*findService(services.list(), name));
    // Filled in as the row from the appeared view would be: origin, store and the stored name.
    row.origin = std::string(kAutoStartOrigin);
    row.held.where = std::string(alias::HlmAppeared);
    row.held.name = serviceAppearedName(row.valueName);
    const ActionOutcome allowed = apply(rig.engine, row, Action::Allow);
    ASSERT_TRUE(allowed.done()) << allowed.message;
    // Allow read the former start type from the record and put it back.
    EXPECT_EQ(service.startType(), static_cast<DWORD>(SERVICE_AUTO_START));
    EXPECT_TRUE(rig.names(alias::HlmAppeared).empty());
    // Known now, so another run leaves it at auto start and raises no alert.
    cycle.run();
    EXPECT_EQ(service.startType(), static_cast<DWORD>(SERVICE_AUTO_START)) << "known now";
    EXPECT_EQ(rig.alerts.calls.size(), 1u);
}

// The elevated run that the "Block" button of a newcomer for all users starts.
TEST(ServicesOnWine, TheElevatedBlockHoldsExactlyTheServiceItNames) {
    GuardRig rig(Backend::Registry);
    Win32Services services;
    rig.engine.services = &services;
    const std::string name = uniqueName();
    const std::string binary = "C:\\Keelhold Test\\blocked.exe";
    ScratchService service(name, binary, SERVICE_AUTO_START);
    ASSERT_TRUE(service);
    // The request goes through blockArguments and back through parseBlockArguments, as the started
    // process would receive it.
    const auto request =
        parseBlockArguments(blockArguments("HLM\\SERVICES", name, BlockKind::Service));
    ASSERT_TRUE(request);
    EXPECT_EQ(blockOneEntry(rig.ctx, *request).result, BlockResult::Blocked);
    EXPECT_EQ(service.startType(), static_cast<DWORD>(SERVICE_DEMAND_START));
    EXPECT_EQ(rig.values(alias::HlmAppeared),
              (std::map<std::string, std::string>{{name + "}{AUTO_START}{HLM\\SERVICES", binary}}));
    // After the first block the service is demand start, so a repeat finds nothing to hold.
    EXPECT_EQ(blockOneEntry(rig.ctx, *request).result, BlockResult::NotThere)
        << "it no longer starts by itself";
}

} // namespace
} // namespace keelhold
