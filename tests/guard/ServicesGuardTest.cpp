// Auto-start services: which may be newcomers, and the guard over them (baseline, newcomers
// switched to demand start and recorded with their former start type, Allow, rights).
#include <gtest/gtest.h>

#include "guard/road/CheckCycle.h"
#include "guard/sources/LogonValues.h"
#include "guard/road/ElevatedBlock.h"
#include "guard/GuardSwitch.h"
#include "guard/sources/LogonValues.h"
#include "guard/road/ServicesGuard.h"
#include "guard/sources/ServiceEntries.h"
#include "registry/LocationAliases.h"
#include "tests/common/Fakes.h"
#include "tests/common/StartupFakes.h"

namespace keelhold {
namespace {

using test::AlertAnswer;
using test::autoService;
using test::FakeServiceControl;
using test::GuardRig;
using Values = std::map<std::string, std::string>;

// The appeared-record name joins the service name, its former start type and its location with
// "}{". The known-record name puts the location in the middle field instead.
const std::string kVendorAppeared = "VendorSvc}{AUTO_START}{HLM\\SERVICES";
const std::string kVendorKnown = "VendorSvc}{HLM\\SERVICES}{HLM\\SERVICES";

// A service is guarded only when it is auto-start and not Windows' own. Each other start type is
// checked with ofWindows false, so the start type alone must rule it out.
TEST(ServiceFactsTest, OnlyAutoStartServicesNotOfWindowsAreGuarded) {
    struct Case {
        uint32_t startType;
        bool ofWindows;
        bool guarded;
    } cases[] = {
        {kServiceAutoStart, false, true},    {kServiceAutoStart, true, false},
        {kServiceDemandStart, false, false}, {kServiceDisabled, false, false},
        {kServiceBootStart, false, false},   {kServiceSystemStart, false, false},
    };
    for (const Case& c : cases) {
        // autoService builds an auto-start service, and each case then overrides only its start
        // type.
        ServiceFacts service = autoService("S", "C:\\s.exe", c.ofWindows);
        service.startType = c.startType;
        // The streamed start type and flag name the failing case in the test output.
        EXPECT_EQ(isGuardedService(service), c.guarded) << c.startType << " " << c.ofWindows;
    }
    // The row keeps the binary path exactly as given, quotes and trailing argument included, under
    // the HLM\SERVICES location and already checked.
    const EntryRow row = serviceRow(autoService("VendorSvc", "\"C:\\V\\svc.exe\" -k"));
    EXPECT_EQ(row.name, "VendorSvc");
    EXPECT_EQ(row.command, "\"C:\\V\\svc.exe\" -k");
    EXPECT_EQ(row.location, "HLM\\SERVICES");
    EXPECT_TRUE(row.checked);
}

class ServicesGuardTest : public ::testing::Test {
  protected:
    // The guard must be enabled in Settings for a cycle to act. The engine reads services from the
    // fake manager, which starts with one Windows service (Spooler) and one other (OldSvc).
    ServicesGuardTest() {
        rig.settings.write("Settings", "Enabled", "True");
        rig.engine.services = &manager;
        manager.services = {autoService("Spooler", "C:\\Windows\\System32\\spoolsv.exe", true),
                            autoService("OldSvc", "C:\\Old\\old.exe")};
    }
    GuardRig rig;
    FakeServiceControl manager;
    // Declared after rig and manager, so it is constructed after them, since it is given
    // rig.engine and rig.newcomerAlerts.
    CheckCycle cycle{rig.engine, rig.newcomerAlerts};
};

TEST_F(ServicesGuardTest, TheFirstCheckRecordsTheServicesThatAreNotWindows) {
    // The first cycle only takes a baseline. OldSvc is recorded as known with its path, Spooler is
    // skipped as Windows' own, and the services marker is set, without switching or announcing
    // anything.
    cycle.run();
    Values known = rig.values(alias::HlmKnown);
    known.erase(std::string(kLogonValuesRecordedMarker)); // the log-on values' own marker
    EXPECT_EQ(known, (Values{{"OldSvc}{HLM\\SERVICES}{HLM\\SERVICES", "C:\\Old\\old.exe"},
                             {"Services recorded", "1"}}));
    // changes counts start-type switches the fake manager accepted; zero means the baseline
    // touched no service.
    EXPECT_EQ(manager.changes, 0);
    EXPECT_TRUE(rig.alerts.calls.empty());
}

TEST_F(ServicesGuardTest, ANewAutoStartServiceIsRecordedSwitchedAndAnnounced) {
    cycle.run();
    // After the baseline, two auto-start services appear, but only the one that is not Windows'
    // own is a newcomer.
    manager.services.push_back(autoService("VendorSvc", "C:\\V\\svc.exe"));
    manager.services.push_back(autoService("NewWin", "C:\\Windows\\x.exe", true));
    cycle.run();
    // The newcomer is switched to demand start and recorded in HlmAppeared under kVendorAppeared
    // with its path, so its former start type can be restored.
    EXPECT_EQ(manager.find("VendorSvc")->startType, kServiceDemandStart);
    EXPECT_EQ(manager.find("NewWin")->startType, kServiceAutoStart) << "Windows' own";
    EXPECT_EQ(rig.values(alias::HlmAppeared), (Values{{kVendorAppeared, "C:\\V\\svc.exe"}}));
    ASSERT_EQ(rig.alerts.calls.size(), 1u);
    EXPECT_EQ(rig.alerts.calls[0].windowName, kBlockedAlertTitle);
    // The first line is the service name with " Service" appended; the second is its binary path.
    EXPECT_EQ(rig.alerts.calls[0].firstLine, "VendorSvc Service");
    EXPECT_EQ(rig.alerts.calls[0].secondLine, "C:\\V\\svc.exe");
    // With the appeared record in place, a further cycle raises no second alert.
    cycle.run();
    EXPECT_EQ(rig.alerts.calls.size(), 1u);
}

TEST_F(ServicesGuardTest, OnlyKeelholdsOwnServiceRunningThisCopyIsLeftRunning) {
    cycle.run();
    // The rig's copy is C:\Tools\Keelhold.exe.
    manager.services.push_back(
        autoService("KeelholdGuard", "\"C:\\Tools\\Keelhold.exe\" /service"));
    // The service's binary path, in quotes and with an argument, names this copy of Keelhold, so
    // it stays auto-start and unannounced.
    cycle.run();
    EXPECT_EQ(manager.find("KeelholdGuard")->startType, kServiceAutoStart);
    EXPECT_TRUE(rig.alerts.calls.empty());
    // The same name over another program is a stranger.
    manager.find("KeelholdGuard")->binaryPath = "C:\\Evil\\Keelhold.exe /service";
    cycle.run();
    EXPECT_EQ(manager.find("KeelholdGuard")->startType, kServiceDemandStart);
    EXPECT_EQ(rig.alerts.calls.size(), 1u);
}

TEST_F(ServicesGuardTest, AllowPutsTheStartTypeBack) {
    cycle.run();
    manager.services.push_back(autoService("VendorSvc", "C:\\V\\svc.exe"));
    // The queued answer is given to the alert raised in the next cycle.
    rig.alerts.answers = {AlertAnswer::Allow};
    cycle.run();
    // Allow restores auto start, drops the appeared record and writes a known record, so the next
    // cycle stays quiet.
    EXPECT_EQ(manager.find("VendorSvc")->startType, kServiceAutoStart);
    EXPECT_TRUE(rig.names(alias::HlmAppeared).empty());
    EXPECT_EQ(rig.values(alias::HlmKnown).at(kVendorKnown), "C:\\V\\svc.exe");
    cycle.run();
    EXPECT_EQ(rig.alerts.calls.size(), 1u);
}

TEST_F(ServicesGuardTest, AKnownServiceWithAnotherProgramIsANewcomer) {
    cycle.run();
    // The name and location are already known, but the binary path differs from the known record,
    // so the service counts as new.
    manager.find("OldSvc")->binaryPath = "C:\\Temp\\evil.exe";
    cycle.run();
    // The appeared record carries the new path, not the one in the known record.
    EXPECT_EQ(manager.find("OldSvc")->startType, kServiceDemandStart);
    EXPECT_EQ(rig.values(alias::HlmAppeared),
              (Values{{"OldSvc}{AUTO_START}{HLM\\SERVICES", "C:\\Temp\\evil.exe"}}));
}

TEST_F(ServicesGuardTest, ARefusedSwitchTakesTheRecordOutAndIsToldOnce) {
    cycle.run();
    manager.services.push_back(autoService("VendorSvc", "C:\\V\\svc.exe"));
    // The fake manager fails this service's switch with the given error code.
    manager.refuse["VendorSvc"] = 1058; // disabled by policy
    cycle.run();
    cycle.run();
    // After two cycles the start type is unchanged, no appeared record remains, the refusal is
    // reported once in total, and no alert is shown.
    EXPECT_EQ(manager.find("VendorSvc")->startType, kServiceAutoStart);
    EXPECT_TRUE(rig.names(alias::HlmAppeared).empty());
    EXPECT_EQ(rig.problems.reports.size(), 1u);
    EXPECT_TRUE(rig.alerts.calls.empty());
}

TEST_F(ServicesGuardTest, AServiceBeingDeletedIsLeftQuietly) {
    cycle.run();
    manager.services.push_back(autoService("VendorSvc", "C:\\V\\svc.exe"));
    // A service marked for deletion gets no record, no problem report and no alert.
    manager.refuse["VendorSvc"] = kErrorServiceMarkedForDelete;
    cycle.run();
    EXPECT_TRUE(rig.names(alias::HlmAppeared).empty());
    EXPECT_TRUE(rig.problems.reports.empty());
    EXPECT_TRUE(rig.alerts.calls.empty());
}

TEST_F(ServicesGuardTest, WithoutRightsANewServiceIsAnnouncedOnceAndNotChanged) {
    // Writes to every HLM location fail with access denied, so the guard can neither record nor
    // switch anything machine-wide.
    for (auto a :
         {alias::HlmSafe, alias::HlmAppeared, alias::HlmDisabled, alias::HlmRun, alias::HlmKnown})
        rig.memory->failWrites(*resolveAlias(a, true), kErrorAccessDenied);
    cycle.run();
    manager.services.push_back(autoService("VendorSvc", "C:\\V\\svc.exe"));
    // The alert shown is the machine-newcomer one, whose affirmative button reads "Block";
    // answering it starts an elevated Keelhold instead of acting here.
    rig.alerts.answers = {AlertAnswer::Allow};
    cycle.run();
    cycle.run();
    EXPECT_EQ(manager.find("VendorSvc")->startType, kServiceAutoStart);
    // No switch was even attempted without the rights to record it first.
    EXPECT_EQ(manager.changes, 0);
    ASSERT_EQ(rig.alerts.calls.size(), 1u);
    EXPECT_EQ(rig.alerts.calls[0].windowName, kMachineNewcomerTitle);
    EXPECT_EQ(rig.alerts.calls[0].allowCaption, "Block");

    // Block: an elevated Keelhold switches exactly that service, recorded first.
    ASSERT_EQ(rig.ui.elevatedStarts,
              std::vector<std::string>{"/block service \"HLM\\SERVICES\" hex:56656E646F72537663"});
    // The arguments are parsed back into a block request, as the elevated instance would do.
    const auto request = parseBlockArguments(rig.ui.elevatedStarts[0]);
    ASSERT_TRUE(request);
    // HlmAppeared still refuses writes, and the record comes before the switch, so the block is
    // refused and the service is left as it was.
    EXPECT_EQ(blockOneEntry(rig.ctx, *request).result, BlockResult::Refused)
        << "still without the rights to record it";
    EXPECT_EQ(manager.find("VendorSvc")->startType, kServiceAutoStart);
    // A zero error lifts the write failure on HlmAppeared only.
    rig.memory->failWrites(*resolveAlias(alias::HlmAppeared, true), 0);
    const BlockOutcome blocked = blockOneEntry(rig.ctx, *request);
    EXPECT_EQ(blocked.result, BlockResult::Blocked);
    EXPECT_EQ(blocked.name, "VendorSvc Service");
    EXPECT_EQ(manager.find("VendorSvc")->startType, kServiceDemandStart);
    EXPECT_EQ(rig.values(alias::HlmAppeared), (Values{{kVendorAppeared, "C:\\V\\svc.exe"}}));
    // Windows' own services and services that are not there are never touched.
    EXPECT_EQ(blockOneEntry(rig.ctx, {"HLM\\SERVICES", "Spooler", BlockKind::Service}).result,
              BlockResult::NotThere);
    EXPECT_EQ(blockOneEntry(rig.ctx, {"HLM\\SERVICES", "Gone", BlockKind::Service}).result,
              BlockResult::NotThere);
}

TEST_F(ServicesGuardTest, AServiceManagerThatRefusesTheChangeIsLikeMissingRights) {
    cycle.run();
    manager.services.push_back(autoService("VendorSvc", "C:\\V\\svc.exe"));
    // The manager itself refuses with access denied. Nothing is recorded, and the same
    // machine-newcomer alert as with missing rights is raised.
    manager.refuse["VendorSvc"] = kErrorAccessDenied;
    cycle.run();
    EXPECT_TRUE(rig.names(alias::HlmAppeared).empty()) << "no record of a change not made";
    ASSERT_EQ(rig.alerts.calls.size(), 1u);
    EXPECT_EQ(rig.alerts.calls[0].windowName, kMachineNewcomerTitle);
}

} // namespace
} // namespace keelhold
