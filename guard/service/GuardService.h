// The guard service's engines: one for the machine's places, with the scheduled tasks and
// services, and one for each user whose hive is loaded, all the same engine over the registry
// mapped for each, with every user's state where only the system and administrators write.
#pragma once
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "guard/Engine.h"
#include "guard/Newcomers.h"
#include "guard/road/CheckCycle.h"
#include "guard/road/WatchedLocations.h"
#include "registry/Ledger.h"
#include "registry/RegistrySettings.h"
#include "registry/UserHive.h"
#include "services/DurableFile.h"

namespace keelhold {

// What one check of one engine met, for the user it concerns (an empty SID: the machine's,
// to be told to every user whose agent may see them).
class ServiceSink {
  public:
    virtual ~ServiceSink() = default;
    virtual void announce(const std::string& sid, std::vector<Newcomer> newcomers) = 0;
    virtual void tellTampering(const std::string& sid, std::vector<Tampering> changes) = 0;
    virtual void tellFighter(const std::string& sid, Fighter fighter) = 0;
};

// What the platform gives the service.
struct ServiceSystem {
    RegistryBackend& registry; // the whole registry: HKEY_LOCAL_MACHINE and HKEY_USERS
    EventPump& pump;
    bool wow64View = false;
    Environment& env;
    FileSystem& fs;
    ProcessStarter& processes;
    ProblemReporter& problems;
    Clock& clock;
    ExecutableInfo exe;
    // The common Startup folders, and a user's own (from the user's profile), by SID.
    StartupFolders& machineFolders;
    std::function<std::unique_ptr<StartupFolders>(const std::string& sid)> userFolders;
    TaskScheduler* tasks = nullptr;
    ServiceControl* services = nullptr;
    RunningPrograms* running = nullptr;
    const FileFactsSource* files = nullptr;
    // Where the machine's history and each user's are kept (%ProgramData%\Keelhold); empty for
    // none.
    DurableFileSystem* historyFiles = nullptr;
    std::string dataFolder;
    // Where every part's history also goes (the event log), where the platform has one.
    HistorySink* historySink = nullptr;
    char separator = '\\';
};

// One engine over one part of the registry, with its own state and check cycle.
class GuardedPart {
  public:
    // sid empty: the machine's part.
    GuardedPart(ServiceSystem& system, std::string sid, ServiceSink& sink);
    GuardedPart(const GuardedPart&) = delete;
    GuardedPart& operator=(const GuardedPart&) = delete;

    const std::string& sid() const { return sid_; }
    Engine& engine() { return engine_; }
    // The part's registry beneath its engine: the protected store for Software\Keelhold, with
    // what Keelhold writes kept in the ledger.
    RegistryBackend& store() { return ledger_; }
    basReg& reg() { return reg_; }
    // One check; false when this part's guard is switched off.
    bool check();
    // The part's places were there before the service began (a user logged on already): what
    // its first check meets may have been started by Windows meanwhile, and is told so.
    void beganAfterLogon() { late_ = true; }
    // What to watch for changes to this part's places, as the whole registry names the keys:
    // the machine's keys and common Startup folders, or the user's keys in the user's hive
    // and the user's own folders.
    WatchedLocations watched();

  private:
    class Relay final : public NewcomerSink {
      public:
        Relay(ServiceSink& sink, const std::string& sid, const bool& late)
            : sink_(sink), sid_(sid), late_(late) {}
        void announce(std::vector<Newcomer> newcomers) override {
            for (Newcomer& newcomer : newcomers)
                newcomer.mayHaveStarted = newcomer.mayHaveStarted || late_;
            sink_.announce(sid_, std::move(newcomers));
        }
        void tellTampering(std::vector<Tampering> changes) override {
            sink_.tellTampering(sid_, std::move(changes));
        }
        void tellFighter(Fighter fighter) override { sink_.tellFighter(sid_, std::move(fighter)); }

      private:
        ServiceSink& sink_;
        const std::string& sid_;
        const bool& late_;
    };

    std::string sid_;
    bool late_ = false;
    UserHiveBackend hive_;
    LedgerBackend ledger_;
    basReg reg_;
    RegistrySettings settings_;
    GuardState state_;
    std::unique_ptr<StartupFolders> ownFolders_;
    std::unique_ptr<History> history_;
    Engine engine_;
    Relay relay_;
    CheckCycle cycle_;
};

// The SIDs of the users whose hives are loaded now, in the registry's order.
std::vector<std::string> loadedUserHives(RegistryBackend& registry);

class GuardService {
  public:
    GuardService(ServiceSystem& system, ServiceSink& sink);

    // Follows the loaded hives: a user whose hive came gets an engine and is checked at once
    // (before the shell reads the user's places, when the hive loads at log-on); a user whose
    // hive is gone loses it. The SIDs that came.
    std::vector<std::string> followHives();
    // Checks the machine's part, then each user's.
    void checkAll();
    // Checks one user's part (a change in that user's places, or a log-off's last sweep);
    // false when that user has no part.
    bool checkUser(const std::string& sid);
    void checkMachine() { machine_.check(); }

    GuardedPart& machine() { return machine_; }
    RegistryBackend& registry() { return system_.registry; }
    // Where the histories are kept (each user's below Users\<SID>); empty for none.
    const std::string& dataFolder() const { return system_.dataFolder; }
    GuardedPart* user(const std::string& sid);
    std::vector<std::string> users() const;

  private:
    ServiceSystem& system_;
    ServiceSink& sink_;
    bool followed_ = false;
    GuardedPart machine_;
    std::map<std::string, std::unique_ptr<GuardedPart>> users_;
};

} // namespace keelhold
