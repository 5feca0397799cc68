// The guard service's engines over several users' hives: each user's newcomers go into that
// user's protected store, the machine's into the machine's, and nothing the user can write in
// the user's own hive changes what the service does.
#include <gtest/gtest.h>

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

const std::string kAnn = "S-1-5-21-1004336348-1177238915-682003330-1001";
const std::string kBob = "S-1-5-21-1004336348-1177238915-682003330-1002";
constexpr std::string_view kRun = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr std::string_view kMachineRun = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";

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

class ServiceParts : public ::testing::Test {
  protected:
    ServiceParts() {
        machineFolders.folders[kCsidlCommonStartup] = dir.path() / "common";
        std::filesystem::create_directories(dir.path() / "common");
    }

    // A value in a user's own Run key (which loads the user's hive in this store).
    void userWrites(const std::string& sid, std::string_view path, const std::string& name,
                    const std::string& data) {
        ASSERT_EQ(memory.setValue(KeyRef{kHkeyUsers, sid + "\\" + std::string(path)}, name, kRegSz,
                                  stringData(data)),
                  kErrorSuccess);
    }
    std::vector<std::string> names(const KeyRef& key) {
        std::vector<std::string> out;
        for (const RawValue& v : memory.listValues(key).values)
            out.push_back(v.name);
        return out;
    }
    // Switches a part's guard on as the service's own write.
    void switchOn(GuardedPart& part) {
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
    EXPECT_EQ(service.followHives(), (std::vector<std::string>{kAnn, kBob}));
    for (const std::string& sid : {kAnn, kBob})
        switchOn(*service.user(sid));
    service.checkAll();

    EXPECT_TRUE(names(KeyRef{kHkeyUsers, kAnn + "\\" + std::string(kRun)}).empty());
    EXPECT_TRUE(names(KeyRef{kHkeyUsers, kBob + "\\" + std::string(kRun)}).empty());
    EXPECT_TRUE(names(KeyRef{kHkeyLocalMachine, std::string(kMachineRun)}).empty());
    EXPECT_EQ(names(KeyRef{kHkeyUsers, "S-1-5-18\\" + std::string(kRun)}).size(), 1u);

    const auto appeared = [&](const std::string& sid) {
        return names(KeyRef{kHkeyLocalMachine, "SOFTWARE\\Keelhold\\Users\\" + sid + "\\Appeared"});
    };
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
    EXPECT_EQ(told.names[""], (std::vector<std::string>{"AllTool"}));
}

TEST_F(ServiceParts, WhatTheUserWritesInTheOwnHiveNeitherSwitchesNorAllows) {
    GuardService service(system, told);
    userWrites(kAnn, "Volatile Environment", "USERNAME", "ann");
    service.followHives();
    switchOn(*service.user(kAnn));
    // A program of Ann's forges the state a user-space install would keep in her hive.
    userWrites(kAnn, "Software\\Keelhold\\Settings", "Enabled", "False");
    userWrites(kAnn, "Software\\Keelhold\\SAFE", "Forged}{HCU\\RUN}{HCU\\RUN", "C:\\evil.exe");
    userWrites(kAnn, kRun, "Forged", "C:\\evil.exe");
    service.checkAll();

    EXPECT_TRUE(names(KeyRef{kHkeyUsers, kAnn + "\\" + std::string(kRun)}).empty());
    EXPECT_EQ(told.names[kAnn], (std::vector<std::string>{"Forged"}));
    EXPECT_TRUE(service.user(kAnn)->engine().state.isGuardEnabled);
}

TEST_F(ServiceParts, AUserWithTheGuardOffIsLeftAlone) {
    userWrites(kAnn, kRun, "AnnTool", "C:\\ann\\tool.exe");
    userWrites(kBob, kRun, "BobTool", "C:\\bob\\tool.exe");
    GuardService service(system, told);
    service.followHives();
    switchOn(*service.user(kBob));
    service.checkAll();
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
    EXPECT_TRUE(service.checkUser(kAnn));
    EXPECT_TRUE(names(KeyRef{kHkeyUsers, kAnn + "\\" + std::string(kRun)}).empty());
    // Logged off: the hive unloads and its part goes; the user's state stays for the next
    // log-on.
    ASSERT_EQ(memory.deleteTree(KeyRef{kHkeyUsers, kAnn}), kErrorSuccess);
    EXPECT_TRUE(service.followHives().empty());
    EXPECT_TRUE(service.users().empty());
    EXPECT_FALSE(service.checkUser(kAnn));
    userWrites(kAnn, kRun, "Again", "C:\\ann\\again.exe");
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
    ASSERT_FALSE(machine.keys.empty());
    ASSERT_FALSE(ann.keys.empty());
    for (const KeyRef& key : machine.keys)
        EXPECT_EQ(key.root, kHkeyLocalMachine) << key.path;
    for (const KeyRef& key : ann.keys) {
        EXPECT_EQ(key.root, kHkeyUsers) << key.path;
        EXPECT_TRUE(key.path.starts_with(kAnn + "\\")) << key.path;
    }
    EXPECT_TRUE(std::any_of(ann.keys.begin(), ann.keys.end(), [](const KeyRef& key) {
        return key.path == kAnn + "\\" + std::string(kRun);
    }));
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
    const auto ask = [&](const Caller& caller) {
        std::map<std::string, std::string> out;
        const ServiceAnswer answer = answerRequest(service, caller, kServiceOpStatus, {});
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
    EXPECT_EQ(ann["users"], "2");
    EXPECT_EQ(ask(Caller{kBob, true})["user-guard"], "on");
    EXPECT_EQ(ask(Caller{"S-1-5-21-9-9-9-1003", false})["user-guard"], "none");
    EXPECT_EQ(ask(Caller{})["user-guard"], "none");

    const ServiceAnswer unknown = answerRequest(service, Caller{kAnn, true}, "format-c", {});
    EXPECT_EQ(unknown.status.code, kErrorInvalidFunction);
    EXPECT_TRUE(unknown.fields.empty());
}

} // namespace
} // namespace keelhold
