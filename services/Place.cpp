// The table of places. The en dash (U+2013) in a shown name separates whose key it is from
// which key it is.
#include "services/Place.h"

#include <ostream>

namespace keelhold {

namespace {

// Being a plain string literal, it joins the literals on either side at compile time, so each
// shown name in the table is one literal that a string_view can hold; it is undefined right after
// the table.
#define KH_DASH " \xE2\x80\x93 "

// One row per PlaceId. All its texts are string_views into string literals, so the views that
// alias() and shownName() hand out stay valid for the whole run of the program.
struct PlaceRow {
    PlaceId id;
    // Matched by Place::of with exact comparison; Location and scopeOfText depend on it.
    std::string_view alias;
    PlaceKind kind;
    Scope scope;
    // Zero marks the places that are not registry keys (the Startup folders, scheduled tasks and
    // services); their path is empty and key() gives nothing.
    uint32_t root; // 0: no registry key
    std::string_view path;
    // Rows in the 32-bit view carry the same path as their native twin, such as HlmRun and
    // HlmRun32, and differ only here; the open in that view does the redirection.
    RegView view;
    // True only for the three Policies\Explorer\Run rows; the policy shells are LogonValue rows
    // with this false.
    bool policy;
    // Set only on the Store rows; storePlace maps a kind and scope back to one of them.
    std::optional<StoreKind> store;
    // Built from the scope's words, the dash and the key's name, such as "All users", dash, "Run
    // (32-bit)".
    std::string_view shown;
    // Task Manager's switches for its entries: the StartupApproved subkey, in the native view
    // under the same root; empty where Task Manager switches nothing.
    std::string_view approval;
};

// Shorthands for the two roots, used by the table and again by approvalKey.
constexpr uint32_t kUser = kHkeyCurrentUser;
constexpr uint32_t kMachine = kHkeyLocalMachine;

// In the order of PlaceId. The 32-bit view's keys are named by their path without
// WOW6432Node, opened in that view: that name is the redirection's own, not for programs.
const PlaceRow kPlaces[] = {
    {PlaceId::HcuRun, alias::HcuRun, PlaceKind::Run, Scope::User, kUser,
     "Software\\Microsoft\\Windows\\CurrentVersion\\Run", RegView::Native, false, std::nullopt,
     "Current user" KH_DASH "Run", "Run"},
    {PlaceId::HcuRunOnce,
     alias::HcuRunOnce,
     PlaceKind::RunOnce,
     Scope::User,
     kUser,
     "Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce",
     RegView::Native,
     false,
     std::nullopt,
     "Current user" KH_DASH "RunOnce",
     {}},
    {PlaceId::HcuRunOnceEx,
     alias::HcuRunOnceEx,
     PlaceKind::RunOnceEx,
     Scope::User,
     kUser,
     "Software\\Microsoft\\Windows\\CurrentVersion\\RunOnceEx",
     RegView::Native,
     false,
     std::nullopt,
     "Current user" KH_DASH "RunOnceEx",
     {}},
    {PlaceId::HlmRun, alias::HlmRun, PlaceKind::Run, Scope::Machine, kMachine,
     "Software\\Microsoft\\Windows\\CurrentVersion\\Run", RegView::Native, false, std::nullopt,
     "All users" KH_DASH "Run", "Run"},
    {PlaceId::HlmRunOnce,
     alias::HlmRunOnce,
     PlaceKind::RunOnce,
     Scope::Machine,
     kMachine,
     "Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce",
     RegView::Native,
     false,
     std::nullopt,
     "All users" KH_DASH "RunOnce",
     {}},
    {PlaceId::HlmRunOnceEx,
     alias::HlmRunOnceEx,
     PlaceKind::RunOnceEx,
     Scope::Machine,
     kMachine,
     "Software\\Microsoft\\Windows\\CurrentVersion\\RunOnceEx",
     RegView::Native,
     false,
     std::nullopt,
     "All users" KH_DASH "RunOnceEx",
     {}},
    {PlaceId::HlmRun32, alias::HlmRun32, PlaceKind::Run, Scope::Machine, kMachine,
     "Software\\Microsoft\\Windows\\CurrentVersion\\Run", RegView::Wow32, false, std::nullopt,
     "All users" KH_DASH "Run (32-bit)", "Run32"},
    {PlaceId::HlmRunOnce32,
     alias::HlmRunOnce32,
     PlaceKind::RunOnce,
     Scope::Machine,
     kMachine,
     "Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce",
     RegView::Wow32,
     false,
     std::nullopt,
     "All users" KH_DASH "RunOnce (32-bit)",
     {}},
    {PlaceId::HcuPolRun,
     alias::HcuPolRun,
     PlaceKind::Run,
     Scope::User,
     kUser,
     "Software\\Microsoft\\Windows\\CurrentVersion\\Policies\\Explorer\\Run",
     RegView::Native,
     true,
     std::nullopt,
     "Current user" KH_DASH "Run (policy)",
     {}},
    {PlaceId::HlmPolRun,
     alias::HlmPolRun,
     PlaceKind::Run,
     Scope::Machine,
     kMachine,
     "Software\\Microsoft\\Windows\\CurrentVersion\\Policies\\Explorer\\Run",
     RegView::Native,
     true,
     std::nullopt,
     "All users" KH_DASH "Run (policy)",
     {}},
    {PlaceId::HlmPolRun32,
     alias::HlmPolRun32,
     PlaceKind::Run,
     Scope::Machine,
     kMachine,
     "Software\\Microsoft\\Windows\\CurrentVersion\\Policies\\Explorer\\Run",
     RegView::Wow32,
     true,
     std::nullopt,
     "All users" KH_DASH "Run (policy, 32-bit)",
     {}},
    // Keelhold's own stores: the machine's, then the user's (beside the user's settings
    // sections, under the same names).
    {PlaceId::HlmDisabled,
     alias::HlmDisabled,
     PlaceKind::Store,
     Scope::Machine,
     kMachine,
     "SOFTWARE\\Keelhold\\Disabled",
     RegView::Native,
     false,
     StoreKind::Disabled,
     "Keelhold" KH_DASH "Disabled",
     {}},
    {PlaceId::HlmAppeared,
     alias::HlmAppeared,
     PlaceKind::Store,
     Scope::Machine,
     kMachine,
     "SOFTWARE\\Keelhold\\Appeared",
     RegView::Native,
     false,
     StoreKind::Appeared,
     "Keelhold" KH_DASH "Appeared",
     {}},
    {PlaceId::HlmSafe,
     alias::HlmSafe,
     PlaceKind::Store,
     Scope::Machine,
     kMachine,
     "SOFTWARE\\Keelhold\\SAFE",
     RegView::Native,
     false,
     StoreKind::Safe,
     "Keelhold" KH_DASH "Allowed",
     {}},
    {PlaceId::HcuSafe,
     alias::HcuSafe,
     PlaceKind::Store,
     Scope::User,
     kUser,
     "Software\\Keelhold\\SAFE",
     RegView::Native,
     false,
     StoreKind::Safe,
     "Keelhold, current user" KH_DASH "Allowed",
     {}},
    {PlaceId::HcuDisabled,
     alias::HcuDisabled,
     PlaceKind::Store,
     Scope::User,
     kUser,
     "Software\\Keelhold\\Disabled",
     RegView::Native,
     false,
     StoreKind::Disabled,
     "Keelhold, current user" KH_DASH "Disabled",
     {}},
    {PlaceId::HcuAppeared,
     alias::HcuAppeared,
     PlaceKind::Store,
     Scope::User,
     kUser,
     "Software\\Keelhold\\Appeared",
     RegView::Native,
     false,
     StoreKind::Appeared,
     "Keelhold, current user" KH_DASH "Appeared",
     {}},
    // What was there when the guard was switched on (scheduled tasks and services).
    {PlaceId::HlmKnown,
     alias::HlmKnown,
     PlaceKind::Store,
     Scope::Machine,
     kMachine,
     "SOFTWARE\\Keelhold\\Known",
     RegView::Native,
     false,
     StoreKind::Known,
     "Keelhold" KH_DASH "Known",
     {}},
    {PlaceId::HcuKnown,
     alias::HcuKnown,
     PlaceKind::Store,
     Scope::User,
     kUser,
     "Software\\Keelhold\\Known",
     RegView::Native,
     false,
     StoreKind::Known,
     "Keelhold, current user" KH_DASH "Known",
     {}},
    {PlaceId::StartupUser,
     alias::StartupUser,
     PlaceKind::StartupFolder,
     Scope::User,
     0,
     {},
     RegView::Native,
     false,
     std::nullopt,
     "Startup folder",
     "StartupFolder"},
    {PlaceId::StartupCommon,
     alias::StartupCommon,
     PlaceKind::StartupFolder,
     Scope::Machine,
     0,
     {},
     RegView::Native,
     false,
     std::nullopt,
     "Startup folder (all users)",
     "StartupFolder"},
    // Scheduled tasks that start at log-on or boot: this user's own, and everyone else's.
    {PlaceId::HcuTasks,
     alias::HcuTasks,
     PlaceKind::Tasks,
     Scope::User,
     0,
     {},
     RegView::Native,
     false,
     std::nullopt,
     "Task Scheduler",
     {}},
    {PlaceId::HlmTasks,
     alias::HlmTasks,
     PlaceKind::Tasks,
     Scope::Machine,
     0,
     {},
     RegView::Native,
     false,
     std::nullopt,
     "Task Scheduler (all users)",
     {}},
    {PlaceId::HlmServices,
     alias::HlmServices,
     PlaceKind::Services,
     Scope::Machine,
     0,
     {},
     RegView::Native,
     false,
     std::nullopt,
     "Services",
     {}},
    // Single values that Windows reads at log-on: the user's "Load" and "Run" of the old
    // Windows section (each a list of programs), and the shell and user set-up programs
    // Winlogon starts (the machine's, and the user's own shell, which overrides it). Only the
    // native view counts: Winlogon and Explorer are native programs.
    {PlaceId::HcuLoad,
     alias::HcuLoad,
     PlaceKind::LogonValue,
     Scope::User,
     kUser,
     "Software\\Microsoft\\Windows NT\\CurrentVersion\\Windows",
     RegView::Native,
     false,
     std::nullopt,
     "Current user" KH_DASH "Windows Load",
     {}},
    {PlaceId::HcuWindowsRun,
     alias::HcuWindowsRun,
     PlaceKind::LogonValue,
     Scope::User,
     kUser,
     "Software\\Microsoft\\Windows NT\\CurrentVersion\\Windows",
     RegView::Native,
     false,
     std::nullopt,
     "Current user" KH_DASH "Windows Run",
     {}},
    {PlaceId::HlmShell,
     alias::HlmShell,
     PlaceKind::LogonValue,
     Scope::Machine,
     kMachine,
     "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Winlogon",
     RegView::Native,
     false,
     std::nullopt,
     "All users" KH_DASH "Winlogon Shell",
     {}},
    {PlaceId::HlmUserinit,
     alias::HlmUserinit,
     PlaceKind::LogonValue,
     Scope::Machine,
     kMachine,
     "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Winlogon",
     RegView::Native,
     false,
     std::nullopt,
     "All users" KH_DASH "Winlogon Userinit",
     {}},
    {PlaceId::HcuShell,
     alias::HcuShell,
     PlaceKind::LogonValue,
     Scope::User,
     kUser,
     "Software\\Microsoft\\Windows NT\\CurrentVersion\\Winlogon",
     RegView::Native,
     false,
     std::nullopt,
     "Current user" KH_DASH "Winlogon Shell",
     {}},
    // Further single values read at log-on or boot, each the name of a program: the user's
    // log-on script (userinit runs it), the shell that policy puts in place of Explorer,
    // Winlogon's task manager, set-up and Virtual memory programs, and the Session Manager's
    // boot-time programs (native programs that run before any log-on).
    {PlaceId::HcuLogonScript,
     alias::HcuLogonScript,
     PlaceKind::LogonValue,
     Scope::User,
     kUser,
     "Environment",
     RegView::Native,
     false,
     std::nullopt,
     "Current user" KH_DASH "Log-on script",
     {}},
    {PlaceId::HcuPolShell,
     alias::HcuPolShell,
     PlaceKind::LogonValue,
     Scope::User,
     kUser,
     "Software\\Microsoft\\Windows\\CurrentVersion\\Policies\\System",
     RegView::Native,
     false,
     std::nullopt,
     "Current user" KH_DASH "Policy shell",
     {}},
    {PlaceId::HlmPolShell,
     alias::HlmPolShell,
     PlaceKind::LogonValue,
     Scope::Machine,
     kMachine,
     "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Policies\\System",
     RegView::Native,
     false,
     std::nullopt,
     "All users" KH_DASH "Policy shell",
     {}},
    {PlaceId::HlmTaskman,
     alias::HlmTaskman,
     PlaceKind::LogonValue,
     Scope::Machine,
     kMachine,
     "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Winlogon",
     RegView::Native,
     false,
     std::nullopt,
     "All users" KH_DASH "Winlogon Taskman",
     {}},
    {PlaceId::HlmAppSetup,
     alias::HlmAppSetup,
     PlaceKind::LogonValue,
     Scope::Machine,
     kMachine,
     "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Winlogon",
     RegView::Native,
     false,
     std::nullopt,
     "All users" KH_DASH "Winlogon AppSetup",
     {}},
    {PlaceId::HlmVmApplet,
     alias::HlmVmApplet,
     PlaceKind::LogonValue,
     Scope::Machine,
     kMachine,
     "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Winlogon",
     RegView::Native,
     false,
     std::nullopt,
     "All users" KH_DASH "Winlogon VmApplet",
     {}},
    {PlaceId::HlmBootExecute,
     alias::HlmBootExecute,
     PlaceKind::LogonValue,
     Scope::Machine,
     kMachine,
     "SYSTEM\\CurrentControlSet\\Control\\Session Manager",
     RegView::Native,
     false,
     std::nullopt,
     "All users" KH_DASH "Boot execute",
     {}},
    // One value in each subkey: the debugger started in place of the program the subkey names
    // (a 32-bit program's is looked up in the 32-bit view), the monitor started when it exits,
    // the command Active Setup runs once for every user who logs on, and Winlogon's
    // notification library.
    {PlaceId::HlmIfeo,
     alias::HlmIfeo,
     PlaceKind::LogonValue,
     Scope::Machine,
     kMachine,
     "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Image File Execution Options",
     RegView::Native,
     false,
     std::nullopt,
     "All users" KH_DASH "Image hijack",
     {}},
    {PlaceId::HlmIfeo32,
     alias::HlmIfeo32,
     PlaceKind::LogonValue,
     Scope::Machine,
     kMachine,
     "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Image File Execution Options",
     RegView::Wow32,
     false,
     std::nullopt,
     "All users" KH_DASH "Image hijack (32-bit)",
     {}},
    {PlaceId::HlmSilentExit,
     alias::HlmSilentExit,
     PlaceKind::LogonValue,
     Scope::Machine,
     kMachine,
     "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\SilentProcessExit",
     RegView::Native,
     false,
     std::nullopt,
     "All users" KH_DASH "Exit monitor",
     {}},
    {PlaceId::HlmActiveSetup,
     alias::HlmActiveSetup,
     PlaceKind::LogonValue,
     Scope::Machine,
     kMachine,
     "SOFTWARE\\Microsoft\\Active Setup\\Installed Components",
     RegView::Native,
     false,
     std::nullopt,
     "All users" KH_DASH "Active Setup",
     {}},
    {PlaceId::HlmActiveSetup32,
     alias::HlmActiveSetup32,
     PlaceKind::LogonValue,
     Scope::Machine,
     kMachine,
     "SOFTWARE\\Microsoft\\Active Setup\\Installed Components",
     RegView::Wow32,
     false,
     std::nullopt,
     "All users" KH_DASH "Active Setup (32-bit)",
     {}},
    {PlaceId::HlmNotify,
     alias::HlmNotify,
     PlaceKind::LogonValue,
     Scope::Machine,
     kMachine,
     "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Winlogon\\Notify",
     RegView::Native,
     false,
     std::nullopt,
     "All users" KH_DASH "Winlogon Notify",
     {}},
    // Where the Startup folders are, as the shell finds them (its "User Shell Folders"; the
    // "Shell Folders" beside them are a copy Explorer writes for older programs).
    {PlaceId::HcuStartupDir,
     alias::HcuStartupDir,
     PlaceKind::LogonValue,
     Scope::User,
     kUser,
     "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders",
     RegView::Native,
     false,
     std::nullopt,
     "Current user" KH_DASH "Startup folder location",
     {}},
    {PlaceId::HlmStartupDir,
     alias::HlmStartupDir,
     PlaceKind::LogonValue,
     Scope::Machine,
     kMachine,
     "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders",
     RegView::Native,
     false,
     std::nullopt,
     "All users" KH_DASH "Startup folder location",
     {}},
    // The libraries loaded into every program that loads user32, in each view.
    {PlaceId::HlmAppInit,
     alias::HlmAppInit,
     PlaceKind::LogonValue,
     Scope::Machine,
     kMachine,
     "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Windows",
     RegView::Native,
     false,
     std::nullopt,
     "All users" KH_DASH "AppInit libraries",
     {}},
    {PlaceId::HlmAppInit32,
     alias::HlmAppInit32,
     PlaceKind::LogonValue,
     Scope::Machine,
     kMachine,
     "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Windows",
     RegView::Wow32,
     false,
     std::nullopt,
     "All users" KH_DASH "AppInit libraries (32-bit)",
     {}},
};

#undef KH_DASH

// Indexes the table by the enum's number, so every accessor depends on kPlaces listing the places
// in exactly PlaceId order with none left out; a row out of place makes each place answer with
// another's data. There is no bounds check.
const PlaceRow& row(PlaceId id) {
    return kPlaces[static_cast<size_t>(id)];
}

} // namespace

// A linear scan over the 46 rows with exact comparison, so letter case counts; an unknown alias
// gives nothing, and if two rows shared an alias the earlier would win.
std::optional<Place> Place::of(std::string_view alias) {
    for (const PlaceRow& r : kPlaces)
        if (r.alias == alias)
            return Place(r.id);
    return std::nullopt;
}

// Built once, on the first call, under the language's thread-safe initialisation of a local
// static; the vector is in table order, which is PlaceId order, and each call returns a reference
// to the same vector.
const std::vector<Place>& Place::all() {
    static const std::vector<Place> places = [] {
        std::vector<Place> out;
        for (const PlaceRow& r : kPlaces)
            out.emplace_back(r.id);
        return out;
    }();
    return places;
}

// These accessors each read their one field from the row of id_; the returned views point into
// static literals, so they outlive the Place they came from.
std::string_view Place::alias() const {
    return row(id_).alias;
}

PlaceKind Place::kind() const {
    return row(id_).kind;
}

Scope Place::scope() const {
    return row(id_).scope;
}

// A fresh KeyRef each call, with the path copied into a std::string. HlmRun32 gives the machine
// root, the Run path without WOW6432Node, and the 32-bit view.
std::optional<KeyRef> Place::key() const {
    const PlaceRow& r = row(id_);
    if (r.root == 0)
        return std::nullopt;
    return KeyRef{r.root, std::string(r.path), r.view};
}

// True for the six rows kept in the 32-bit view: HlmRun32, HlmRunOnce32, HlmPolRun32, HlmIfeo32,
// HlmActiveSetup32 and HlmAppInit32.
bool Place::wow32() const {
    return row(id_).view == RegView::Wow32;
}

bool Place::policy() const {
    return row(id_).policy;
}

std::optional<StoreKind> Place::storeKind() const {
    return row(id_).store;
}

std::string_view Place::shownName() const {
    return row(id_).shown;
}

// Only HcuRun, HlmRun, HlmRun32 and the two Startup folder rows have an approval name. The root
// follows the scope rather than the row's root, because the folder rows have root zero:
// StartupCommon gives the machine's StartupApproved\StartupFolder. The view is always native, so
// HlmRun32's switches are found under the native "Run32" subkey, not in the 32-bit view.
std::optional<KeyRef> Place::approvalKey() const {
    const PlaceRow& r = row(id_);
    if (r.approval.empty())
        return std::nullopt;
    return KeyRef{r.scope == Scope::User ? kUser : kMachine,
                  "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\" +
                      std::string(r.approval),
                  RegView::Native};
}

// The policy Run rows are of kind Run, so they count too; stores, folders, tasks, services and
// single log-on values do not.
bool Place::isRunKey() const {
    const PlaceKind k = kind();
    return k == PlaceKind::Run || k == PlaceKind::RunOnce || k == PlaceKind::RunOnceEx;
}

// The one value each LogonValue place stands for. The machine's and the user's Shell, and both
// policy shells, share the name "Shell" and are told apart by root and path. For the places where
// eachSubkey holds, the name is looked for under each subkey, such as Debugger beneath every Image
// File Execution Options subkey.
std::string_view Place::valueName() const {
    switch (id_) {
    case PlaceId::HcuLoad:
        return "Load";
    case PlaceId::HcuWindowsRun:
        return "Run";
    case PlaceId::HlmShell:
    case PlaceId::HcuShell:
        return "Shell";
    case PlaceId::HlmUserinit:
        return "Userinit";
    case PlaceId::HcuLogonScript:
        return "UserInitMprLogonScript";
    case PlaceId::HcuPolShell:
    case PlaceId::HlmPolShell:
        return "Shell";
    case PlaceId::HlmTaskman:
        return "Taskman";
    case PlaceId::HlmAppSetup:
        return "AppSetup";
    case PlaceId::HlmVmApplet:
        return "VmApplet";
    case PlaceId::HlmBootExecute:
        return "BootExecute";
    case PlaceId::HlmIfeo:
    case PlaceId::HlmIfeo32:
        return "Debugger";
    case PlaceId::HlmSilentExit:
        return "MonitorProcess";
    case PlaceId::HlmActiveSetup:
    case PlaceId::HlmActiveSetup32:
        return "StubPath";
    case PlaceId::HlmNotify:
        return "DLLName";
    case PlaceId::HcuStartupDir:
        return "Startup";
    case PlaceId::HlmStartupDir:
        return "Common Startup";
    case PlaceId::HlmAppInit:
    case PlaceId::HlmAppInit32:
        return "AppInit_DLLs";
    default:
        break;
    }
    // Reached by every other place (Run keys, stores, folders, tasks and services), which get an
    // empty view.
    return {};
}

// True for exactly the six rows whose key holds one value per subkey: the two image hijack keys,
// the exit monitor, the two Active Setup keys and Winlogon Notify.
bool Place::eachSubkey() const {
    switch (id_) {
    case PlaceId::HlmIfeo:
    case PlaceId::HlmIfeo32:
    case PlaceId::HlmSilentExit:
    case PlaceId::HlmActiveSetup:
    case PlaceId::HlmActiveSetup32:
    case PlaceId::HlmNotify:
        return true;
    default:
        return false;
    }
}

// A scope other than User picks the machine's store: Disabled with Machine gives HlmDisabled.
// Known breaks out to the final return, which any value outside the four listed kinds also
// reaches, so that value gets a Known store.
Place storePlace(StoreKind kind, Scope scope) {
    const bool user = scope == Scope::User;
    switch (kind) {
    case StoreKind::Safe:
        return Place(user ? PlaceId::HcuSafe : PlaceId::HlmSafe);
    case StoreKind::Disabled:
        return Place(user ? PlaceId::HcuDisabled : PlaceId::HlmDisabled);
    case StoreKind::Appeared:
        return Place(user ? PlaceId::HcuAppeared : PlaceId::HlmAppeared);
    case StoreKind::Known:
        break;
    }
    return Place(user ? PlaceId::HcuKnown : PlaceId::HlmKnown);
}

// Prints the alias text, whether the Location names a known place or holds only text.
std::ostream& operator<<(std::ostream& out, const Location& location) {
    return out << location.alias();
}

// A Location bound to a known place takes the scope from the table; one holding only alias text
// goes through scopeOfText.
Scope Location::scope() const {
    return place_ ? place_->scope() : scopeOfText(text_);
}

// A known alias gives its table scope. Other text counts as the user's only when it starts with
// "HCU\"; anything else, including empty text, counts as the machine's, so an unknown "HCU\X" is
// User and "HLM\X" is Machine.
Scope scopeOfText(std::string_view aliasText) {
    if (const auto place = Place::of(aliasText))
        return place->scope();
    return aliasText.starts_with("HCU\\") ? Scope::User : Scope::Machine;
}

} // namespace keelhold
