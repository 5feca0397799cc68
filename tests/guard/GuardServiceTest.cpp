// The guard service's engines over several users' hives: each user's newcomers go into that
// user's protected store, the machine's into the machine's, and nothing the user can write in
// the user's own hive changes what the service does.
#include <gtest/gtest.h>

#include "guard/service/AgentMailbox.h"
#include "guard/service/GuardService.h"
#include "guard/service/ServiceRequests.h"
#include "registry/LocationAliases.h"
#include "tests/common/Fakes.h"

namespace keelhold {
namespace {

using test::FolderStartupFolders;
using test::ManualClock;
using test::MapEnvironment;
using test::RecordingProblems;
using test::RecordingStarter;

// Two user SIDs that differ only in their last part; followHives is expected to list kAnn before
// kBob.
const std::string kAnn = "S-1-5-21-1004336348-1177238915-682003330-1001";
const std::string kBob = "S-1-5-21-1004336348-1177238915-682003330-1002";
// A Run path relative to a user's hive; the tests prefix it with the SID under kHkeyUsers.
constexpr std::string_view kRun = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
// The same Run path as it is written under kHkeyLocalMachine.
constexpr std::string_view kMachineRun = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";

// A sink that records what the service reports. announce appends newcomer names under the SID it
// is given, and the machine's newcomers arrive under the empty string (see the machine's checks
// below). tellTampering only counts changes, and fighters are ignored.
class Told final : public ServiceSink {
  public:
    void announce(const std::string& sid, std::vector<Newcomer> newcomers) override {
        for (const Newcomer& n : newcomers)
            names[sid].push_back(n.entry.name);
    }
    void tellTampering(const std::string& sid, std::vector<Tampering> changes) override {
        tampering[sid] += changes.size();
    }
    void tellFighter(const std::string&, Fighter) override {}
    std::map<std::string, std::vector<std::string>> names;
    std::map<std::string, size_t> tampering;
};

// A fixture in which the service and the test share one MemoryRegistry, so values the test writes
// are what the service sees. The common startup folder is created on disk so that the machine part
// has one real folder to watch.
class ServiceParts : public ::testing::Test {
  protected:
    ServiceParts() {
        machineFolders.folders[kCsidlCommonStartup] = dir.path() / "common";
        std::filesystem::create_directories(dir.path() / "common");
    }

    // A value in a user's own Run key (which loads the user's hive in this store).
    void userWrites(const std::string& sid, std::string_view path, const std::string& name,
                    const std::string& data) {
        // Writing under kHkeyUsers\<sid> creates that hive in the memory store, which is what
        // followHives later picks up as a loaded user.
        ASSERT_EQ(memory.setValue(KeyRef{kHkeyUsers, sid + "\\" + std::string(path)}, name, kRegSz,
                                  stringData(data)),
                  kErrorSuccess);
    }
    // The result code is not checked; only the names in the values listed are collected, in the
    // order listValues gives them.
    std::vector<std::string> names(const KeyRef& key) {
        std::vector<std::string> out;
        for (const RawValue& v : memory.listValues(key).values)
            out.push_back(v.name);
        return out;
    }
    // Switches a part's guard on as the service's own write.
    void switchOn(GuardedPart& part) {
        // Written through the part's engine settings, so the switch lives in the service's store
        // and not in the user's own hive.
        ASSERT_TRUE(part.engine().settings.write("Settings", "Enabled", "True"));
    }

    test::TempDir dir;
    MemoryRegistry memory;
    FunctionEventPump pump;
    MapEnvironment env;
    std::unique_ptr<FileSystem> fs = test::makeRealFileSystem();
    RecordingStarter processes;
    RecordingProblems problems;
    ManualClock clock;
    FolderStartupFolders machineFolders;
    ServiceSystem system{memory,
                         pump,
                         false,
                         env,
                         *fs,
                         processes,
                         problems,
                         clock,
                         ExecutableInfo{"C:\\Tools", "Keelhold", {1, 2, 60}},
                         machineFolders,
                         {}};
    Told told;
    // Stays null in this fixture, so the mailbox's user list is empty; AgentOfService points it at
    // its service.
    GuardService* served = nullptr;
    AgentMailbox mailbox{clock,
                         [this] { return served ? served->users() : std::vector<std::string>{}; }};
};

TEST_F(ServiceParts, EachUsersNewcomerGoesIntoThatUsersProtectedStore) {
    userWrites(kAnn, kRun, "AnnTool", "C:\\ann\\tool.exe");
    userWrites(kBob, kRun, "BobTool", "C:\\bob\\tool.exe");
    // Hives of the system's accounts and class registrations are no user's log-on places.
    userWrites("S-1-5-18", kRun, "SystemTool", "C:\\sys.exe");
    userWrites(kAnn + "_Classes", "Software\\x", "Class", "C:\\c.exe");
    ASSERT_EQ(memory.setValue(KeyRef{kHkeyLocalMachine, std::string(kMachineRun)}, "AllTool",
                              kRegSz, stringData("C:\\all\\tool.exe")),
              kErrorSuccess);

    GuardService service(system, told);
    switchOn(service.machine());
    // Only kAnn and kBob are followed: the S-1-5-18 hive and the "_Classes" hive written above are
    // left out.
    EXPECT_EQ(service.followHives(), (std::vector<std::string>{kAnn, kBob}));
    for (const std::string& sid : {kAnn, kBob})
        switchOn(*service.user(sid));
    // One pass over the machine part and every followed user part, each with its guard switched on
    // just above.
    service.checkAll();

    EXPECT_TRUE(names(KeyRef{kHkeyUsers, kAnn + "\\" + std::string(kRun)}).empty());
    EXPECT_TRUE(names(KeyRef{kHkeyUsers, kBob + "\\" + std::string(kRun)}).empty());
    EXPECT_TRUE(names(KeyRef{kHkeyLocalMachine, std::string(kMachineRun)}).empty());
    // The value in the S-1-5-18 hive stays, because no part watches that hive.
    EXPECT_EQ(names(KeyRef{kHkeyUsers, "S-1-5-18\\" + std::string(kRun)}).size(), 1u);

    // Each user's blocked newcomers are kept under kHkeyLocalMachine at
    // SOFTWARE\Keelhold\Users\<sid>\Appeared.
    const auto appeared = [&](const std::string& sid) {
        return names(KeyRef{kHkeyLocalMachine, "SOFTWARE\\Keelhold\\Users\\" + sid + "\\Appeared"});
    };
    // Stored names follow the form name}{location}{location, here with the user Run location.
    EXPECT_EQ(appeared(kAnn), (std::vector<std::string>{"AnnTool}{HCU\\RUN}{HCU\\RUN"}));
    EXPECT_EQ(appeared(kBob), (std::vector<std::string>{"BobTool}{HCU\\RUN}{HCU\\RUN"}));
    EXPECT_EQ(names(KeyRef{kHkeyLocalMachine, "SOFTWARE\\Keelhold\\Appeared"}),
              (std::vector<std::string>{"AllTool}{HLM\\RUN}{HLM\\RUN"}));
    // Nothing of Keelhold's lands in a hive its user can write.
    for (const std::string& sid : {kAnn, kBob})
        EXPECT_EQ(memory.listSubkeys(KeyRef{kHkeyUsers, sid + "\\Software\\Keelhold"}).code,
                  kErrorFileNotFound)
            << sid;

    EXPECT_EQ(told.names[kAnn], (std::vector<std::string>{"AnnTool"}));
    EXPECT_EQ(told.names[kBob], (std::vector<std::string>{"BobTool"}));
    // The machine part's newcomer is announced under the empty SID.
    EXPECT_EQ(told.names[""], (std::vector<std::string>{"AllTool"}));
}

TEST_F(ServiceParts, WhatTheUserWritesInTheOwnHiveNeitherSwitchesNorAllows) {
    GuardService service(system, told);
    // Creates Ann's hive with no Run entries, so the first followHives blocks nothing.
    userWrites(kAnn, "Volatile Environment", "USERNAME", "ann");
    service.followHives();
    switchOn(*service.user(kAnn));
    // A program of Ann's forges the state a user-space install would keep in her hive.
    userWrites(kAnn, "Software\\Keelhold\\Settings", "Enabled", "False");
    userWrites(kAnn, "Software\\Keelhold\\SAFE", "Forged}{HCU\\RUN}{HCU\\RUN", "C:\\evil.exe");
    userWrites(kAnn, kRun, "Forged", "C:\\evil.exe");
    service.checkAll();

    EXPECT_TRUE(names(KeyRef{kHkeyUsers, kAnn + "\\" + std::string(kRun)}).empty());
    // The forged SAFE entry in Ann's hive does not allow anything: "Forged" is blocked and
    // announced like any newcomer.
    EXPECT_EQ(told.names[kAnn], (std::vector<std::string>{"Forged"}));
    // The forged Enabled=False in Ann's hive leaves the guard on, because the switch is read from
    // the service's store.
    EXPECT_TRUE(service.user(kAnn)->engine().state.isGuardEnabled);
}

TEST_F(ServiceParts, AUserWithTheGuardOffIsLeftAlone) {
    userWrites(kAnn, kRun, "AnnTool", "C:\\ann\\tool.exe");
    userWrites(kBob, kRun, "BobTool", "C:\\bob\\tool.exe");
    GuardService service(system, told);
    service.followHives();
    switchOn(*service.user(kBob));
    service.checkAll();
    // Ann's guard was never switched on, so her Run entry stays where it was.
    EXPECT_EQ(names(KeyRef{kHkeyUsers, kAnn + "\\" + std::string(kRun)}),
              (std::vector<std::string>{"AnnTool"}));
    EXPECT_TRUE(names(KeyRef{kHkeyUsers, kBob + "\\" + std::string(kRun)}).empty());
}

TEST_F(ServiceParts, APartFollowsItsUsersHive) {
    GuardService service(system, told);
    EXPECT_TRUE(service.followHives().empty());
    userWrites(kAnn, kRun, "AnnTool", "C:\\ann\\tool.exe");
    ASSERT_EQ(service.followHives(), (std::vector<std::string>{kAnn}));
    switchOn(*service.user(kAnn));
    // checkUser returns true when a part exists for the SID; it returns false below once the hive
    // is gone.
    EXPECT_TRUE(service.checkUser(kAnn));
    EXPECT_TRUE(names(KeyRef{kHkeyUsers, kAnn + "\\" + std::string(kRun)}).empty());
    // Logged off: the hive unloads and its part goes; the user's state stays for the next
    // log-on.
    ASSERT_EQ(memory.deleteTree(KeyRef{kHkeyUsers, kAnn}), kErrorSuccess);
    EXPECT_TRUE(service.followHives().empty());
    EXPECT_TRUE(service.users().empty());
    EXPECT_FALSE(service.checkUser(kAnn));
    userWrites(kAnn, kRun, "Again", "C:\\ann\\again.exe");
    // The hive returns, and the switch written earlier still sits in the service's store, so the
    // check made when the hive arrives already blocks "Again".
    EXPECT_EQ(service.followHives(), (std::vector<std::string>{kAnn}));
    // Switched on before, it is guarded from the check the hive's arrival makes.
    EXPECT_TRUE(names(KeyRef{kHkeyUsers, kAnn + "\\" + std::string(kRun)}).empty());
}

TEST_F(ServiceParts, EachPartWatchesItsOwnPlacesAsTheRegistryNamesThem) {
    userWrites(kAnn, kRun, "AnnTool", "C:\\ann\\tool.exe");
    GuardService service(system, told);
    service.followHives();
    const WatchedLocations machine = service.machine().watched();
    const WatchedLocations ann = service.user(kAnn)->watched();
    // Both parts must watch some keys, or the loops below would pass without checking anything.
    ASSERT_FALSE(machine.keys.empty());
    ASSERT_FALSE(ann.keys.empty());
    for (const KeyRef& key : machine.keys)
        EXPECT_EQ(key.root, kHkeyLocalMachine) << key.path;
    for (const KeyRef& key : ann.keys) {
        EXPECT_EQ(key.root, kHkeyUsers) << key.path;
        // A user part's keys are its own hive's paths under kHkeyUsers, never the machine's or
        // another user's.
        EXPECT_TRUE(key.path.starts_with(kAnn + "\\")) << key.path;
    }
    EXPECT_TRUE(std::any_of(ann.keys.begin(), ann.keys.end(), [](const KeyRef& key) {
        return key.path == kAnn + "\\" + std::string(kRun);
    }));
    // The machine part watches exactly the common startup folder the fixture set up.
    EXPECT_EQ(machine.folders, (std::vector<std::string>{test::corePath(dir.path() / "common")}));
    // A user without folders the platform can name watches none of the service's own.
    EXPECT_TRUE(ann.folders.empty());
}

// The service answers for the caller the connection names: its own part, never another's.
TEST_F(ServiceParts, AStatusRequestAnswersForTheCallerTheConnectionNamed) {
    userWrites(kAnn, kRun, "AnnTool", "C:\\ann\\tool.exe");
    userWrites(kBob, kRun, "BobTool", "C:\\bob\\tool.exe");
    GuardService service(system, told);
    service.followHives();
    switchOn(*service.user(kBob));
    // Collects the answer's fields into a map; a field the answer lacks reads as an empty string
    // through operator[].
    const auto ask = [&](const Caller& caller) {
        std::map<std::string, std::string> out;
        const ServiceAnswer answer = answerRequest(service, mailbox, caller, kServiceOpStatus, {});
        EXPECT_TRUE(answer.status.ok());
        for (const auto& [key, value] : answer.fields)
            out[key] = value;
        return out;
    };
    auto ann = ask(Caller{kAnn, false});
    EXPECT_EQ(ann["sid"], kAnn);
    EXPECT_EQ(ann["elevated"], "0");
    EXPECT_EQ(ann["user-guard"], "off");
    EXPECT_EQ(ann["machine-guard"], "off");
    // Counts the users with a part, here Ann and Bob.
    EXPECT_EQ(ann["users"], "2");
    EXPECT_EQ(ask(Caller{kBob, true})["user-guard"], "on");
    // A SID with no followed hive and a Caller with no identity both report "none" rather than an
    // error.
    EXPECT_EQ(ask(Caller{"S-1-5-21-9-9-9-1003", false})["user-guard"], "none");
    EXPECT_EQ(ask(Caller{})["user-guard"], "none");

    // An operation name the service does not know fails with kErrorInvalidFunction and carries no
    // fields.
    const ServiceAnswer unknown =
        answerRequest(service, mailbox, Caller{kAnn, true}, "format-c", {});
    EXPECT_EQ(unknown.status.code, kErrorInvalidFunction);
    EXPECT_TRUE(unknown.fields.empty());
}

// A session's agent over the service's answers: what it is told, and what it may answer.
class AgentOfService : public ServiceParts {
  protected:
    // Here the mailbox is the service's sink, so newcomers turn into notices; served is set so the
    // mailbox can ask which users exist.
    AgentOfService() : service(system, mailbox) { served = &service; }

    ServiceAnswer ask(const Caller& caller, const std::string& op, ServiceFields fields = {}) {
        return answerRequest(service, mailbox, caller, op, fields);
    }
    // The notices after the cursor, as the agent reads them off the answer.
    std::vector<AgentNotice> notices(const std::string& sid, uint64_t after) {
        const ServiceAnswer answer =
            ask(Caller{sid, false}, kServiceOpNotices, {{"after", std::to_string(after)}});
        EXPECT_TRUE(answer.status.ok());
        std::vector<AgentNotice> out;
        for (size_t i = 0;; ++i) {
            const std::string* packed = answer.field("n" + std::to_string(i));
            if (!packed)
                break;
            const auto fields = unpackFields(*packed);
            EXPECT_TRUE(fields);
            const auto notice = noticeFrom(fields.value_or(ServiceFields{}));
            EXPECT_TRUE(notice);
            if (notice)
                out.push_back(*notice);
        }
        return out;
    }
    // The Appeared store for a user, kept under kHkeyLocalMachine.
    std::vector<std::string> appeared(const std::string& sid) {
        return names(KeyRef{kHkeyLocalMachine, "SOFTWARE\\Keelhold\\Users\\" + sid + "\\Appeared"});
    }
    // The SAFE store of allowed entries for a user, kept under kHkeyLocalMachine.
    std::vector<std::string> allowed(const std::string& sid) {
        return names(KeyRef{kHkeyLocalMachine, "SOFTWARE\\Keelhold\\Users\\" + sid + "\\SAFE"});
    }

    GuardService service;
};

TEST_F(AgentOfService, WhatWasBlockedWhileTheAgentWasEndedWaitsAndTheEndIsTold) {
    // The first call finds no hives; Ann's hive appears only with the next write.
    service.followHives();
    userWrites(kAnn, kRun, "First", "C:\\first.exe");
    ASSERT_EQ(service.followHives(), (std::vector<std::string>{kAnn}));
    switchOn(*service.user(kAnn));
    service.checkUser(kAnn);
    const ServiceAnswer hello = ask(Caller{kAnn, false}, kServiceOpHello);
    // No agent has been missed yet, so the first hello carries no ended-at.
    EXPECT_EQ(hello.field("ended-at"), nullptr);
    // One blocked entry, "First", is waiting for Ann's agent.
    EXPECT_EQ(*hello.field("waiting"), "1");
    std::vector<AgentNotice> got = notices(kAnn, 0);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].kind, AgentNotice::Kind::Blocked);
    EXPECT_EQ(got[0].name, "First");
    EXPECT_EQ(got[0].location, "HCU\\RUN");
    EXPECT_FALSE(got[0].machine);
    EXPECT_FALSE(got[0].mayHaveStarted);
    // The record that identifies the entry is 64 characters long; allow requests send it back.
    EXPECT_EQ(got[0].record.size(), 64u);
    // Shown: the next ask lets it go.
    EXPECT_TRUE(notices(kAnn, got[0].seq).empty());
    // The time of the last notices request; the next hello reports it as the moment the agent went
    // quiet.
    const int64_t lastAsked = clock.utcSeconds();

    // The agent is ended without a word; the guard goes on.
    clock.now += 60'000;
    userWrites(kAnn, kRun, "Second", "C:\\second.exe");
    service.checkUser(kAnn);
    EXPECT_TRUE(names(KeyRef{kHkeyUsers, kAnn + "\\" + std::string(kRun)}).empty());

    const ServiceAnswer again = ask(Caller{kAnn, false}, kServiceOpHello);
    ASSERT_NE(again.field("ended-at"), nullptr);
    // ended-at is the time of the last request, written as a decimal string.
    EXPECT_EQ(*again.field("ended-at"), std::to_string(lastAsked));
    // Asking again from cursor 0 returns only "Second": "First" was dropped once the agent had
    // asked past its seq.
    got = notices(kAnn, 0);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].name, "Second");
    // Another user's agent is told nothing of Ann's.
    EXPECT_TRUE(notices(kBob, 0).empty());

    // An agent that said goodbye is not missed.
    ask(Caller{kAnn, false}, kServiceOpBye);
    // After a bye the service no longer reports an ended-at.
    EXPECT_EQ(ask(Caller{kAnn, false}, kServiceOpHello).field("ended-at"), nullptr);
}

TEST_F(AgentOfService, WhatStoodBeforeTheServiceBeganMayHaveStartedAndMachineNewsGoesToAll) {
    userWrites(kAnn, kRun, "Early", "C:\\early.exe");
    userWrites(kBob, "Volatile Environment", "USERNAME", "bob");
    ASSERT_EQ(memory.setValue(KeyRef{kHkeyLocalMachine, std::string(kMachineRun)}, "ForAll", kRegSz,
                              stringData("C:\\all.exe")),
              kErrorSuccess);
    // The switches were on before the service began: the hives were loaded then.
    ASSERT_EQ(memory.setValue(
                  KeyRef{kHkeyLocalMachine, "SOFTWARE\\Keelhold\\Users\\" + kAnn + "\\Settings"},
                  "Enabled", kRegSz, stringData("True")),
              kErrorSuccess);
    ASSERT_EQ(memory.setValue(KeyRef{kHkeyLocalMachine, "SOFTWARE\\Keelhold\\Settings"}, "Enabled",
                              kRegSz, stringData("True")),
              kErrorSuccess);
    // Ann's switch is already in the service's store, so her part is guarded from the hive's
    // arrival on. Bob has none and stays off.
    service.followHives();
    service.checkMachine();
    userWrites(kAnn, kRun, "Later", "C:\\later.exe");
    service.checkUser(kAnn);

    std::map<std::string, bool> early;
    for (const AgentNotice& n : notices(kAnn, 0))
        early[n.name] = n.mayHaveStarted;
    // "Early" and "ForAll" were already there before the service's first checks, so they may have
    // started; "Later" came after the guard was on.
    EXPECT_EQ(early,
              (std::map<std::string, bool>{{"Early", true}, {"ForAll", true}, {"Later", false}}));
    // Bob's guard is off, so he is told only the machine's newcomer, marked as machine news.
    const std::vector<AgentNotice> bob = notices(kBob, 0);
    ASSERT_EQ(bob.size(), 1u);
    EXPECT_EQ(bob[0].name, "ForAll");
    EXPECT_TRUE(bob[0].machine);
}

// Allowing lets a program start: the caller's own entry with elevation (or the machine's
// policy), never another user's, and only the record the notice named.
TEST_F(AgentOfService, AllowTakesConsentAndActsOnlyOnTheRecordNamed) {
    userWrites(kAnn, kRun, "Tool", "C:\\tool.exe");
    userWrites(kBob, "Volatile Environment", "USERNAME", "bob");
    service.followHives();
    switchOn(*service.user(kAnn));
    service.checkUser(kAnn);
    const std::vector<AgentNotice> got = notices(kAnn, 0);
    ASSERT_EQ(got.size(), 1u);
    // The record string from the notice is the only thing that names the entry to allow.
    const ServiceFields record{{"record", got[0].record}};
    ASSERT_EQ(appeared(kAnn).size(), 1u);

    // Ann without elevation is refused while no policy lets users allow.
    EXPECT_EQ(ask(Caller{kAnn, false}, kServiceOpAllow, record).status.code,
              kErrorElevationRequired);
    // Bob, even elevated, cannot reach Ann's record: it is looked up in the caller's own store and
    // is not found there.
    EXPECT_EQ(ask(Caller{kBob, true}, kServiceOpAllow, record).status.code, kErrorFileNotFound);
    EXPECT_EQ(
        ask(Caller{kAnn, true}, kServiceOpAllow, {{"record", std::string(64, '0')}}).status.code,
        kErrorFileNotFound);
    // A request with no record field fails with kErrorInvalidData before elevation comes into it.
    EXPECT_EQ(ask(Caller{kAnn, false}, kServiceOpAllow).status.code, kErrorInvalidData);
    EXPECT_EQ(appeared(kAnn).size(), 1u);
    EXPECT_TRUE(allowed(kAnn).empty());

    // An elevated owner with the right record moves the entry from Appeared to SAFE.
    const ServiceAnswer done = ask(Caller{kAnn, true}, kServiceOpAllow, record);
    EXPECT_TRUE(done.status.ok()) << done.status.code;
    EXPECT_TRUE(appeared(kAnn).empty());
    EXPECT_EQ(allowed(kAnn).size(), 1u);
    // The record has already left Appeared, so allowing it a second time finds nothing.
    EXPECT_EQ(ask(Caller{kAnn, true}, kServiceOpAllow, record).status.code, kErrorFileNotFound);

    // The machine's owner lets users decide on their own entries.
    userWrites(kAnn, kRun, "Second", "C:\\second.exe");
    service.checkUser(kAnn);
    // The cursor after the first notice's seq returns only the new one.
    const std::vector<AgentNotice> second = notices(kAnn, got[0].seq);
    ASSERT_EQ(second.size(), 1u);
    // The machine policy UsersMayAllow=1 lets a user without elevation allow their own entries.
    ASSERT_EQ(memory.setValue(KeyRef{kHkeyLocalMachine, "SOFTWARE\\Policies\\Keelhold"},
                              "UsersMayAllow", kRegDword, Bytes{1, 0, 0, 0}),
              kErrorSuccess);
    EXPECT_TRUE(
        ask(Caller{kAnn, false}, kServiceOpAllow, {{"record", second[0].record}}).status.ok());
    EXPECT_EQ(allowed(kAnn).size(), 2u);
}

TEST_F(AgentOfService, SaferRequestsNeedNoRights) {
    userWrites(kAnn, "Volatile Environment", "USERNAME", "ann");
    service.followHives();
    EXPECT_EQ(*ask(Caller{kAnn, false}, kServiceOpStatus).field("user-guard"), "off");
    // Switching on makes the guard stricter, so it needs no elevation.
    EXPECT_TRUE(ask(Caller{kAnn, false}, kServiceOpSwitchOn).status.ok());
    EXPECT_EQ(*ask(Caller{kAnn, false}, kServiceOpStatus).field("user-guard"), "on");
    EXPECT_TRUE(ask(Caller{kAnn, false}, kServiceOpHide, {{"text", "C:\\nag.exe"}, {"name", "Nag"}})
                    .status.ok());
    // Hide stores the text as a value name with "1" in the user part's settings.
    EXPECT_EQ(service.user(kAnn)->engine().settings.read("Hide", "C:\\nag.exe", ""), "1");
    // No identity from the connection: nothing at all.
    for (const char* op : {kServiceOpHello, kServiceOpNotices, kServiceOpSwitchOn, kServiceOpHide})
        EXPECT_EQ(ask(Caller{}, op).status.code, kStatusAccessDenied) << op;
}

// A user-space install's state comes over when the service takes the user's part on: what
// lets a program start only with consent, and each value leaves the hive only once written.
TEST_F(AgentOfService, SwitchingOnMovesTheUserSpaceStateAndAllowedEntriesOnlyWithConsent) {
    // State laid out in Ann's hive the way a user-space install keeps it: one allowed, two
    // disabled, one appeared and one hidden.
    const std::string store = "Software\\Keelhold\\";
    userWrites(kAnn, store + "SAFE", "Tool}{HCU\\RUN}{HCU\\RUN", "C:\\tool.exe");
    userWrites(kAnn, store + "Disabled", "Old}{HCU\\RUN}{HCU\\RUN", "C:\\old.exe");
    userWrites(kAnn, store + "Disabled", "Clash}{HCU\\RUN}{HCU\\RUN", "C:\\mine.exe");
    userWrites(kAnn, store + "Appeared", "New}{HCU\\RUN}{HCU\\RUN", "C:\\new.exe");
    userWrites(kAnn, store + "Hide", "C:\\nag.exe", "1");
    service.followHives();
    // The service's store already holds "Clash" with different data, so moving Ann's "Clash" would
    // be a conflict.
    ASSERT_EQ(memory.setValue(
                  KeyRef{kHkeyLocalMachine, "SOFTWARE\\Keelhold\\Users\\" + kAnn + "\\Disabled"},
                  "Clash}{HCU\\RUN}{HCU\\RUN", kRegSz, stringData("C:\\other.exe")),
              kErrorSuccess);
    const auto hive = [&](const std::string& key) {
        return names(KeyRef{kHkeyUsers, kAnn + "\\" + store + key});
    };

    // Without elevation: moved is 3 ("Old", "New" and the Hide value), left is 1 (the SAFE entry
    // needs consent), conflicts is 1 ("Clash"), and no failed field is present.
    const ServiceAnswer plain = ask(Caller{kAnn, false}, kServiceOpSwitchOn);
    ASSERT_TRUE(plain.status.ok()) << plain.status.code;
    EXPECT_EQ(*plain.field("moved"), "3");
    EXPECT_EQ(*plain.field("left"), "1");
    EXPECT_EQ(*plain.field("conflicts"), "1");
    EXPECT_EQ(plain.field("failed"), nullptr);
    EXPECT_EQ(*ask(Caller{kAnn, false}, kServiceOpStatus).field("user-guard"), "on");
    // The conflicting value stays in the hive instead of overwriting the service's copy.
    EXPECT_EQ(hive("Disabled"), (std::vector<std::string>{"Clash}{HCU\\RUN}{HCU\\RUN"}));
    EXPECT_TRUE(hive("Appeared").empty());
    EXPECT_EQ(hive("SAFE").size(), 1u);
    EXPECT_TRUE(allowed(kAnn).empty());
    EXPECT_EQ(appeared(kAnn), (std::vector<std::string>{"New}{HCU\\RUN}{HCU\\RUN"}));
    EXPECT_EQ(service.user(kAnn)->engine().settings.read("Hide", "C:\\nag.exe", ""), "1");

    // An administrator's say brings the allowed entry over, as Keelhold's own write.
    const ServiceAnswer elevated = ask(Caller{kAnn, true}, kServiceOpSwitchOn);
    ASSERT_TRUE(elevated.status.ok());
    EXPECT_EQ(*elevated.field("moved"), "1");
    EXPECT_EQ(elevated.field("left"), nullptr);
    EXPECT_EQ(allowed(kAnn), (std::vector<std::string>{"Tool}{HCU\\RUN}{HCU\\RUN"}));
    // Once the hive's SAFE key is empty it is removed altogether.
    EXPECT_EQ(memory.listSubkeys(KeyRef{kHkeyUsers, kAnn + "\\" + store + "SAFE"}).code,
              kErrorFileNotFound);
    service.checkUser(kAnn);
    // The moved entry now counts as the user's own allowance, so a check reports it as allowed by
    // no one else.
    for (const AgentNotice& n : notices(kAnn, 0))
        EXPECT_NE(n.kind, AgentNotice::Kind::AllowedByOther) << n.name;
}

TEST(AgentMailbox, KeepsABoundedNumberAndSaysHowManyWentAndFitsAnyNoticeInOneAnswer) {
    test::ManualClock clock;
    // A mailbox that holds at most 3 notices.
    AgentMailbox mailbox(clock, {}, 3);
    std::vector<Newcomer> newcomers;
    for (int i = 0; i < 5; ++i) {
        Newcomer n;
        n.entry.name = "Entry" + std::to_string(i);
        n.entry.location = Location(std::string("HCU\\RUN"));
        // Long and not all valid UTF-8, as a hostile value may be.
        n.entry.rawData = std::string(20000, 'x') + "\xC3";
        n.entry.command = n.entry.rawData;
        n.record = n.entry;
        newcomers.push_back(n);
    }
    // Five notices into room for three: the oldest two are dropped.
    mailbox.announce(kAnn, newcomers);
    // hello counts all five announced, before the fetch reports the drops.
    EXPECT_EQ(mailbox.hello(kAnn).waiting, 5u);
    AgentMailbox::Batch batch = mailbox.fetch(kAnn, 0, kNoticesAnswerBytes, 40);
    // The fetch reports the two dropped notices, and the kept ones start at "Entry2".
    EXPECT_EQ(batch.dropped, 2u);
    ASSERT_EQ(batch.notices.size(), 3u);
    EXPECT_EQ(batch.notices[0].name, "Entry2");
    for (const AgentNotice& n : batch.notices) {
        // A full pack and unpack round trip must give back the same command.
        const auto back = noticeFrom(*unpackFields(packFields(noticeFields(n))));
        ASSERT_TRUE(back);
        EXPECT_EQ(back->command, n.command);
        // The raw data is cut to at most 4100 bytes, and the trailing invalid byte does not
        // survive.
        EXPECT_LE(n.rawData.size(), 4100u);
        EXPECT_EQ(n.rawData.find('\xC3'), std::string::npos);
    }
    // A small answer still carries one, and says more wait.
    batch = mailbox.fetch(kAnn, 0, 16 * 1024, 40);
    EXPECT_EQ(batch.dropped, 0u);
    EXPECT_EQ(batch.notices.size(), 1u);
    EXPECT_TRUE(batch.more);
}

// A service started again (a restart, a reboot) still has what waited for the next agent; what
// an agent was shown is not shown again.
TEST(AgentMailbox, WhatWaitsOutlivesTheService) {
    test::ManualClock clock;
    test::TempDir dir;
    const std::unique_ptr<DurableFileSystem> files = makeDurableFileSystem();
    const std::string folder = dir.path().string();
    // The per-user folder under Users\<sid> is created before keepIn points the mailbox at the
    // folder.
    ASSERT_TRUE(
        files->makeFolders(folder + files->separator() + "Users" + files->separator() + kAnn));
    const auto held = [](const std::string& name) {
        Newcomer n;
        n.entry.name = name;
        n.entry.command = "C:\\" + name + ".exe";
        n.entry.location = Location(std::string("HCU\\RUN"));
        n.record = n.entry;
        return n;
    };
    {
        // This mailbox is destroyed at the closing brace; only what it kept in the folder reaches
        // the next one.
        AgentMailbox first(clock, {});
        first.keepIn(*files, folder);
        first.announce(kAnn, {held("One"), held("Two")});
        first.announce("not-a-sid", {held("Nowhere")});
    }
    clock.now += 2'000;
    AgentMailbox second(clock, {});
    second.keepIn(*files, folder);
    // The second mailbox, reading the same folder, finds both of Ann's notices.
    EXPECT_EQ(second.hello(kAnn).waiting, 2u);
    AgentMailbox::Batch batch = second.fetch(kAnn, 0, kNoticesAnswerBytes, 40);
    ASSERT_EQ(batch.notices.size(), 2u);
    EXPECT_EQ(batch.notices[0].name, "One");
    EXPECT_EQ(batch.notices[1].command, "C:\\Two.exe");
    EXPECT_FALSE(batch.notices[0].record.empty());
    // Asking past the last notice's seq acknowledges both, so a third mailbox finds none waiting.
    second.fetch(kAnn, batch.notices[1].seq, kNoticesAnswerBytes, 40);

    AgentMailbox third(clock, {});
    third.keepIn(*files, folder);
    EXPECT_EQ(third.hello(kAnn).waiting, 0u);
}

TEST(PackedFields, TakesOnlyWhatPackingMakes) {
    // Values hold ':' , a newline and digit-colon text, and one key is empty, so the round trip
    // cannot depend on separators inside the text.
    const ServiceFields fields{{"a", ""}, {"name", "x:y\n3:z"}, {"", "v"}};
    EXPECT_EQ(unpackFields(packFields(fields)), fields);
    // Each rejected string breaks the packed form in one way: an unpaired item, trailing bytes, a
    // bad, signed or zero-padded length, or a length running past the end.
    for (const char* bad :
         {"1:a", "1:a2:bb1", "x:a1:b", "-1:a1:b", "99:a", ":a0:", "1:a+1:b", "0000000001:a1:b"})
        EXPECT_FALSE(unpackFields(bad)) << bad;
    // An empty input unpacks to an empty field list, not to a failure.
    EXPECT_EQ(unpackFields(""), ServiceFields{});
    // What travels on the pipe is valid UTF-8, a lone surrogate from the registry included.
    EXPECT_EQ(pipeText("ok \xC3\xA9"), "ok \xC3\xA9");
    EXPECT_EQ(pipeText("a\xC3"), "a\xEF\xBF\xBD");
    // Three invalid bytes in give three replacement sequences out, one for each byte.
    EXPECT_EQ(pipeText("\xED\xA0\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");
    // With a limit of 3, the text keeps "abc" and ends with a marker showing it was cut.
    EXPECT_EQ(pipeText("abcdef", 3), "abc\xE2\x80\xA6");
}

} // namespace
} // namespace keelhold
