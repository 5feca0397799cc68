// The one road a newcomer of every kind takes: held in Appeared and told as a newcomer, told
// once for an administrator when this copy may not hold it, reported once when it cannot be
// held; the same for a Run value, a log-on value, a scheduled task and a service.
#include <gtest/gtest.h>

#include <functional>

#include "guard/sources/Sources.h"
#include "guard/road/NewcomerRoad.h"
#include "registry/LocationAliases.h"
#include "tests/common/Fakes.h"
#include "tests/common/StartupFakes.h"

namespace keelhold {
namespace {

using test::GuardRig;

class NewcomerRoadTest : public ::testing::Test {
  protected:
    NewcomerRoadTest() {
        rig.env.vars["SystemRoot"] = "C:\\Windows";
        rig.engine.tasks = &scheduler;
        rig.engine.services = &manager;
        rig.put(alias::HcuRun, "Updater", "C:\\u\\updater.exe");
        rig.put(alias::HcuLoad, "Load", "C:\\Evil\\load.exe");
        scheduler.tasks.push_back(test::logonTask("\\Sync", "C:\\s\\sync.exe"));
        manager.services.push_back(test::autoService("VendorSvc", "C:\\V\\svc.exe"));
    }

    struct Kind {
        const char* what;
        EntrySource& (*source)();
        std::string_view store;                     // where its record goes
        std::function<bool(NewcomerRoadTest&)> out; // taken out of where it starts
        bool heldChecked;                           // how its record lists once held
    };
    static std::vector<Kind> kinds() {
        return {
            {"run value", runValueSource, alias::HcuAppeared,
             [](NewcomerRoadTest& t) { return !t.rig.values(alias::HcuRun).count("Updater"); },
             true},
            {"log-on value", logonValueSource, alias::HcuAppeared,
             [](NewcomerRoadTest& t) { return !t.rig.values(alias::HcuLoad).count("Load"); }, true},
            {"task", taskSource, alias::HcuAppeared,
             [](NewcomerRoadTest& t) { return !t.scheduler.find("\\Sync")->enabled; }, false},
            {"service", serviceSource, alias::HlmAppeared,
             [](NewcomerRoadTest& t) {
                 return t.manager.find("VendorSvc")->startType == kServiceDemandStart;
             },
             false},
        };
    }
    EntryRow standing(const Kind& kind) {
        const EntryRows rows = kind.source().list(rig.engine);
        EXPECT_EQ(rows.size(), 1u) << kind.what;
        return rows.empty() ? EntryRow{} : rows.front();
    }

    GuardRig rig;
    test::FakeTaskScheduler scheduler;
    test::FakeServiceControl manager;
};

TEST_F(NewcomerRoadTest, EveryKindIsHeldInAppearedAndToldAsANewcomer) {
    for (const Kind& kind : kinds()) {
        NewcomerRoad road(rig.engine);
        std::vector<Newcomer> told;
        const EntryRow entry = standing(kind);
        EXPECT_TRUE(road.meet({entry}, told).held()) << kind.what;
        EXPECT_TRUE(kind.out(*this)) << kind.what;
        ASSERT_EQ(told.size(), 1u) << kind.what;
        EXPECT_EQ(told[0].kind, Newcomer::Kind::Held);
        EXPECT_EQ(told[0].entry.valueName, entry.valueName);
        EXPECT_EQ(told[0].record.held.where, kind.store) << kind.what;
        EXPECT_EQ(rig.values(kind.store).count(told[0].record.held.name), 1u) << kind.what;
        EXPECT_EQ(told[0].record.checked, kind.heldChecked) << kind.what;
        EXPECT_TRUE(rig.problems.reports.empty()) << kind.what;
    }
}

TEST_F(NewcomerRoadTest, ARefusedRecordLeavesEveryKindWhereItStartsAndIsReportedOnce) {
    // The user's store alone: a refused machine store reads as missing rights (below).
    rig.memory->failWrites(*resolveAlias(alias::HcuAppeared, true), 1015);
    for (const Kind& kind : kinds()) {
        if (kind.store != alias::HcuAppeared)
            continue;
        NewcomerRoad road(rig.engine);
        std::vector<Newcomer> told;
        const EntryRow entry = standing(kind);
        const size_t before = rig.problems.reports.size();
        EXPECT_EQ(road.meet({entry}, told).hold.result, HoldResult::NotRecorded) << kind.what;
        EXPECT_EQ(road.meet({entry}, told).hold.result, HoldResult::NotRecorded) << kind.what;
        EXPECT_FALSE(kind.out(*this)) << kind.what;
        EXPECT_TRUE(told.empty()) << kind.what;
        ASSERT_EQ(rig.problems.reports.size(), before + 1) << kind.what << ": once";
        // Worded for the kind: it names the entry.
        const std::string& text = rig.problems.reports.back().text;
        EXPECT_NE(text.find(entry.name), std::string::npos) << text;
    }
}

TEST_F(NewcomerRoadTest, WhatThisCopyMayNotHoldIsToldOnceForAnAdministratorAndLeftAlone) {
    NewcomerRoad road(rig.engine);
    std::vector<Newcomer> told;
    const Kind service = kinds()[3];
    Arrival arrival{standing(service)};
    arrival.forAdministratorOnly = true;
    road.meet(arrival, told);
    road.meet(arrival, told);
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].kind, Newcomer::Kind::NeedsAdministrator);
    EXPECT_FALSE(service.out(*this));
    EXPECT_TRUE(rig.names(alias::HlmAppeared).empty());

    // Switched off in Task Manager, it would not have started: held as disabled, told to nobody.
    Arrival off{standing(kinds()[0]), StoreKind::Disabled};
    EXPECT_TRUE(road.meet(off, told).held());
    EXPECT_EQ(told.size(), 1u);
    EXPECT_EQ(rig.names(alias::HcuDisabled).size(), 1u);
}

} // namespace
} // namespace keelhold
