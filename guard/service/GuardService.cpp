// The guard service's parts and how they follow the users' hives.
#include "guard/service/GuardService.h"

#include <utility>

namespace keelhold {

namespace {

// An empty SID names the machine's part; any other SID is a user's protected part.
UserState stateOf(const std::string& sid) {
    return sid.empty() ? UserState::Machine : UserState::Protected;
}

// Without history files or a data folder no part keeps history. The machine's part (empty SID)
// leaves the user path empty and gets only the shared History.log; a user also gets
// Users\<sid>\History.log beside it.
std::unique_ptr<History> historyOf(ServiceSystem& system, const std::string& sid) {
    if (!system.historyFiles || system.dataFolder.empty())
        return nullptr;
    const std::string folder = system.dataFolder;
    const char sep = system.separator;
    std::string user;
    if (!sid.empty())
        user = folder + sep + "Users" + sep + sid + sep + "History.log";
    auto history =
        std::make_unique<History>(*system.historyFiles, user, folder + sep + "History.log");
    history->setProblems(&system.problems);
    if (system.historySink)
        history->addSink(system.historySink);
    return history;
}

// A user whose profile folders the platform cannot name: the service's own Startup folders
// (the system account's) are not that user's, so the user's part has none.
class NoStartupFolders final : public StartupFolders {
  public:
    std::optional<std::string> folderPath(int) override { return std::nullopt; }
    std::vector<StartupItem> items(const std::string&) override { return {}; }
    std::optional<ShortcutInfo> readShortcut(const std::string&) override { return std::nullopt; }
    std::optional<std::string> heldItemsFolder(bool) override { return std::nullopt; }
};

// The machine's part gets null, so the constructor hands the engine system.machineFolders. A user
// whose folders the platform cannot give, or where no userFolders function is set, gets
// NoStartupFolders rather than the system account's folders.
std::unique_ptr<StartupFolders> foldersOf(ServiceSystem& system, const std::string& sid) {
    if (sid.empty())
        return nullptr;
    std::unique_ptr<StartupFolders> folders;
    if (system.userFolders)
        folders = system.userFolders(sid);
    if (!folders)
        folders = std::make_unique<NoStartupFolders>();
    return folders;
}

} // namespace

// The engine takes this part's own folders when there are any, else the machine's. Its history may
// be null when historyOf found nowhere to write.
GuardedPart::GuardedPart(ServiceSystem& system, std::string sid, ServiceSink& sink)
    : sid_(std::move(sid)), hive_(system.registry, sid_, stateOf(sid_)), ledger_(hive_),
      reg_(ledger_, system.pump, system.wow64View), settings_(ledger_),
      ownFolders_(foldersOf(system, sid_)),
      history_(historyOf(system, sid_)), engine_{reg_,
                                                 settings_,
                                                 system.env,
                                                 system.fs,
                                                 system.processes,
                                                 ownFolders_ ? *ownFolders_ : system.machineFolders,
                                                 system.problems,
                                                 system.clock,
                                                 system.exe,
                                                 state_,
                                                 system.tasks,
                                                 system.services,
                                                 system.running},
      relay_(sink, sid_, late_), cycle_(engine_, relay_) {
    engine_.files = system.files;
    engine_.history = history_.get();
    engine_.actor = HistoryActor::Guard;
    // The service runs as the system: it may change what starts for all users.
    state_.machineRights = true;
    // Exactly one of guardsMachine and guardsUser is set, so the machine's part and the user parts
    // never guard the same entries.
    const bool machinePart = sid_.empty();
    engine_.guardsMachine = machinePart;
    engine_.guardsUser = !machinePart;
}

// late_ is cleared only when the cycle really ran; a skipped run leaves it for the next reports.
bool GuardedPart::check() {
    const bool ran = cycle_.run();
    if (ran)
        late_ = false;
    return ran;
}

// Only keys on this part's side are kept: HKCU keys for a user's part, every other root for the
// machine's part. Each kept key is passed through userKey with sid_ in its InHive state, so a
// user's watch lands in that user's loaded hive.
WatchedLocations GuardedPart::watched() {
    const bool user = !sid_.empty();
    const auto ours = [&](std::vector<KeyRef>& keys) {
        std::vector<KeyRef> kept;
        for (const KeyRef& key : keys)
            if ((key.root == kHkeyCurrentUser) == user)
                kept.push_back(userKey(key, sid_, UserState::InHive));
        keys = std::move(kept);
    };
    WatchedLocations where = watchedLocations(reg_, engine_.startupFolders);
    ours(where.keys);
    ours(where.trees);
    if (!user) {
        // The service's own Startup folders are the system account's: only the common ones.
        where.folders.clear();
        for (int csidl : {kCsidlCommonStartup, kCsidlCommonAltStartup})
            if (auto folder = engine_.startupFolders.folderPath(csidl))
                where.folders.push_back(std::move(*folder));
    }
    return where;
}

// Names under HKEY_USERS that isUserSid rejects are dropped. The kept ones are made canonical so
// that they match the keys of users_ and the mailbox's boxes.
std::vector<std::string> loadedUserHives(RegistryBackend& registry) {
    std::vector<std::string> sids;
    const SubkeyResult hives = registry.listSubkeys(KeyRef{kHkeyUsers, "", RegView::Native});
    for (const std::string& name : hives.names)
        if (isUserSid(name))
            sids.push_back(canonicalSid(name));
    return sids;
}

GuardService::GuardService(ServiceSystem& system, ServiceSink& sink)
    : system_(system), sink_(sink), machine_(system, {}, sink) {}

// users_ is rebuilt from the hives loaded now. A part whose hive is still loaded moves over with
// its state; a part whose hive went is destroyed with the old map. New parts are checked at once
// and returned. On the first call only, every new part, and the machine's part once for each of
// them, is marked as begun after log-on.
std::vector<std::string> GuardService::followHives() {
    const std::vector<std::string> loaded = loadedUserHives(system_.registry);
    std::map<std::string, std::unique_ptr<GuardedPart>> kept;
    std::vector<std::string> came;
    for (const std::string& sid : loaded) {
        auto it = users_.find(sid);
        if (it != users_.end()) {
            kept.emplace(sid, std::move(it->second));
            continue;
        }
        auto part = std::make_unique<GuardedPart>(system_, sid, sink_);
        // At the service's start, every loaded hive is a session that logged on without it;
        // so is the machine's part for their log-ons.
        if (!followed_) {
            part->beganAfterLogon();
            machine_.beganAfterLogon();
        }
        part->check();
        kept.emplace(sid, std::move(part));
        came.push_back(sid);
    }
    users_ = std::move(kept);
    followed_ = true;
    return came;
}

// The machine's part is checked first, then the users in SID order.
void GuardService::checkAll() {
    machine_.check();
    for (auto& [sid, part] : users_)
        part->check();
}

// Returns false only when no part holds this exact SID; the check's own result is not passed on.
bool GuardService::checkUser(const std::string& sid) {
    GuardedPart* part = user(sid);
    if (!part)
        return false;
    part->check();
    return true;
}

GuardedPart* GuardService::user(const std::string& sid) {
    const auto it = users_.find(sid);
    return it == users_.end() ? nullptr : it->second.get();
}

// The SIDs come out sorted, in the map's order.
std::vector<std::string> GuardService::users() const {
    std::vector<std::string> sids;
    for (const auto& [sid, part] : users_)
        sids.push_back(sid);
    return sids;
}

} // namespace keelhold
