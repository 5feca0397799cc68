// A place entries start from or are kept in, as a value: its kind, its scope, its registry key
// and view (or none, for a folder, the Task Scheduler and the services), and the alias that is
// its text form in stored records, on the command line and in the README. One table holds them
// all; a new place is one row there.
#pragma once
#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "services/RegistryBackend.h"

namespace keelhold {

// Every place's alias: its text form in stored records, on the command line and in the README.
namespace alias {
inline constexpr std::string_view HcuRun = "HCU\\RUN";
inline constexpr std::string_view HcuRunOnce = "HCU\\RUNONCE";
inline constexpr std::string_view HcuRunOnceEx = "HCU\\RUNONCEEX";
inline constexpr std::string_view HlmRun = "HLM\\RUN";
inline constexpr std::string_view HlmRunOnce = "HLM\\RUNONCE";
inline constexpr std::string_view HlmRunOnceEx = "HLM\\RUNONCEEX";
// The machine's Run keys of the 32-bit registry view, where 32-bit installers write on 64-bit
// Windows; known only while that view exists.
inline constexpr std::string_view HlmRun32 = "HLM\\RUN32";
inline constexpr std::string_view HlmRunOnce32 = "HLM\\RUNONCE32";
// The Run keys that group policy fills (Policies\Explorer\Run); they often do not exist until
// a policy or an installer writes the first value.
inline constexpr std::string_view HcuPolRun = "HCU\\POLRUN";
inline constexpr std::string_view HlmPolRun = "HLM\\POLRUN";
inline constexpr std::string_view HlmPolRun32 = "HLM\\POLRUN32";
// The guard's store of the machine: records of entries that start for all users.
inline constexpr std::string_view HlmSafe = "HLM\\SAFE";
inline constexpr std::string_view HlmDisabled = "HLM\\DISABLED";
inline constexpr std::string_view HlmAppeared = "HLM\\APPEARED";
// The user's own store: records of the entries that start for this user alone.
inline constexpr std::string_view HcuSafe = "HCU\\SAFE";
inline constexpr std::string_view HcuDisabled = "HCU\\DISABLED";
inline constexpr std::string_view HcuAppeared = "HCU\\APPEARED";
// What was there when the guard was switched on (scheduled tasks and services), per scope: only
// what appears or changes after that is a newcomer.
inline constexpr std::string_view HcuKnown = "HCU\\KNOWN";
inline constexpr std::string_view HlmKnown = "HLM\\KNOWN";
// Single values Windows reads at log-on (each names its key; the value is the place's own).
inline constexpr std::string_view HcuLoad = "HCU\\LOAD";
inline constexpr std::string_view HcuWindowsRun = "HCU\\WINRUN";
inline constexpr std::string_view HlmShell = "HLM\\SHELL";
inline constexpr std::string_view HlmUserinit = "HLM\\USERINIT";
inline constexpr std::string_view HcuShell = "HCU\\SHELL";
// The user's log-on script (userinit runs it), the shell that policy puts in place of Explorer
// (the user's and the machine's), Winlogon's task manager and set-up programs and the Virtual
// memory applet, and what the Session Manager runs at boot before any log-on.
inline constexpr std::string_view HcuLogonScript = "HCU\\LOGONSCRIPT";
inline constexpr std::string_view HcuPolShell = "HCU\\POLSHELL";
inline constexpr std::string_view HlmPolShell = "HLM\\POLSHELL";
inline constexpr std::string_view HlmTaskman = "HLM\\TASKMAN";
inline constexpr std::string_view HlmAppSetup = "HLM\\APPSETUP";
inline constexpr std::string_view HlmVmApplet = "HLM\\VMAPPLET";
inline constexpr std::string_view HlmBootExecute = "HLM\\BOOTEXECUTE";
// Places of one value in each subkey: the debugger Windows starts in place of a program (both
// views), the monitor it starts when a program exits, Active Setup's per-user set-up commands
// (both views) and Winlogon's notification libraries.
inline constexpr std::string_view HlmIfeo = "HLM\\IFEO";
inline constexpr std::string_view HlmIfeo32 = "HLM\\IFEO32";
inline constexpr std::string_view HlmSilentExit = "HLM\\SILENTEXIT";
inline constexpr std::string_view HlmActiveSetup = "HLM\\ACTIVESETUP";
inline constexpr std::string_view HlmActiveSetup32 = "HLM\\ACTIVESETUP32";
inline constexpr std::string_view HlmNotify = "HLM\\NOTIFY";
// Where the Startup folders are: moved, they start whatever the new folder holds, for good.
inline constexpr std::string_view HcuStartupDir = "HCU\\STARTUPDIR";
inline constexpr std::string_view HlmStartupDir = "HLM\\STARTUPDIR";
// The libraries every program that loads user32 loads too (both views; Windows honours them
// while LoadAppInit_DLLs is 1 and Secure Boot is off).
inline constexpr std::string_view HlmAppInit = "HLM\\APPINIT";
inline constexpr std::string_view HlmAppInit32 = "HLM\\APPINIT32";
// The Startup folders (an item still in one), the scheduled tasks that start at log-on or boot
// (this user's own, and everyone's) and the services that start with Windows.
inline constexpr std::string_view StartupUser = "STARTUP\\USER";
inline constexpr std::string_view StartupCommon = "STARTUP\\COMMON";
inline constexpr std::string_view HcuTasks = "HCU\\TASKS";
inline constexpr std::string_view HlmTasks = "HLM\\TASKS";
inline constexpr std::string_view HlmServices = "HLM\\SERVICES";
} // namespace alias

// Whose an entry is: the user's own or the machine's (every user's).
enum class Scope { User, Machine };

// The kinds of record Keelhold keeps, one store of each per scope.
enum class StoreKind { Safe, Disabled, Appeared, Known };

enum class PlaceKind {
    Run,           // a Run key: its values start at every log-on (the policy ones too)
    RunOnce,       // a RunOnce key: its values start once
    RunOnceEx,     // a RunOnceEx key: its sections (numbered subkeys) start once
    StartupFolder, // the items of a Startup folder
    Tasks,         // scheduled tasks that start at log-on or boot
    Services,      // services that start with Windows
    LogonValue,    // one named value of a key Windows reads at log-on (Winlogon's Shell, ...)
    Store,         // one of Keelhold's own stores of records
};

// Every place, in the order of the table.
enum class PlaceId : uint8_t {
    HcuRun,
    HcuRunOnce,
    HcuRunOnceEx,
    HlmRun,
    HlmRunOnce,
    HlmRunOnceEx,
    HlmRun32,
    HlmRunOnce32,
    HcuPolRun,
    HlmPolRun,
    HlmPolRun32,
    HlmDisabled,
    HlmAppeared,
    HlmSafe,
    HcuSafe,
    HcuDisabled,
    HcuAppeared,
    HlmKnown,
    HcuKnown,
    StartupUser,
    StartupCommon,
    HcuTasks,
    HlmTasks,
    HlmServices,
    HcuLoad,
    HcuWindowsRun,
    HlmShell,
    HlmUserinit,
    HcuShell,
    HcuLogonScript,
    HcuPolShell,
    HlmPolShell,
    HlmTaskman,
    HlmAppSetup,
    HlmVmApplet,
    HlmBootExecute,
    HlmIfeo,
    HlmIfeo32,
    HlmSilentExit,
    HlmActiveSetup,
    HlmActiveSetup32,
    HlmNotify,
    HcuStartupDir,
    HlmStartupDir,
    HlmAppInit,
    HlmAppInit32,
};

class Place {
  public:
    constexpr explicit Place(PlaceId id) : id_(id) {}
    // The place of an alias (compared exactly, letter case significant); nothing for any other
    // text, such as the location of a damaged record.
    static std::optional<Place> of(std::string_view alias);
    // Every place, in the table's order.
    static const std::vector<Place>& all();

    PlaceId id() const { return id_; }
    std::string_view alias() const;
    PlaceKind kind() const;
    Scope scope() const;
    // The registry key and its view; nothing for a folder, the Task Scheduler and the services.
    std::optional<KeyRef> key() const;
    // A key of the 32-bit registry view, which exists apart only on 64-bit Windows.
    bool wow32() const;
    // One of the Run keys that group policy fills.
    bool policy() const;
    std::optional<StoreKind> storeKind() const;
    // The StartupApproved key where Task Manager keeps its switches for this place's entries
    // (by value name, or by file name for a Startup folder); nothing where it switches none.
    std::optional<KeyRef> approvalKey() const;
    // In words, as the window, the alerts and `list --json`'s locationName show it.
    std::string_view shownName() const;

    // Values of this place start at log-on as entries (a Run, RunOnce or RunOnceEx key).
    bool isRunKey() const;
    // The one value a log-on value place is (PlaceKind::LogonValue); empty for the others.
    std::string_view valueName() const;
    // A log-on value place whose value stands in each subkey of its key, one entry per subkey
    // (named by it): the image hijacks, Active Setup, Winlogon's notification libraries.
    bool eachSubkey() const;

    friend bool operator==(Place a, Place b) { return a.id_ == b.id_; }

  private:
    PlaceId id_;
};

namespace places {
inline constexpr Place HcuRun{PlaceId::HcuRun};
inline constexpr Place HcuRunOnce{PlaceId::HcuRunOnce};
inline constexpr Place HcuRunOnceEx{PlaceId::HcuRunOnceEx};
inline constexpr Place HlmRun{PlaceId::HlmRun};
inline constexpr Place HlmRunOnce{PlaceId::HlmRunOnce};
inline constexpr Place HlmRunOnceEx{PlaceId::HlmRunOnceEx};
inline constexpr Place HlmRun32{PlaceId::HlmRun32};
inline constexpr Place HlmRunOnce32{PlaceId::HlmRunOnce32};
inline constexpr Place HcuPolRun{PlaceId::HcuPolRun};
inline constexpr Place HlmPolRun{PlaceId::HlmPolRun};
inline constexpr Place HlmPolRun32{PlaceId::HlmPolRun32};
inline constexpr Place StartupUser{PlaceId::StartupUser};
inline constexpr Place StartupCommon{PlaceId::StartupCommon};
inline constexpr Place HcuTasks{PlaceId::HcuTasks};
inline constexpr Place HlmTasks{PlaceId::HlmTasks};
inline constexpr Place HlmServices{PlaceId::HlmServices};
inline constexpr Place HcuLoad{PlaceId::HcuLoad};
inline constexpr Place HcuWindowsRun{PlaceId::HcuWindowsRun};
inline constexpr Place HlmShell{PlaceId::HlmShell};
inline constexpr Place HlmUserinit{PlaceId::HlmUserinit};
inline constexpr Place HcuShell{PlaceId::HcuShell};
inline constexpr Place HcuLogonScript{PlaceId::HcuLogonScript};
inline constexpr Place HcuPolShell{PlaceId::HcuPolShell};
inline constexpr Place HlmPolShell{PlaceId::HlmPolShell};
inline constexpr Place HlmTaskman{PlaceId::HlmTaskman};
inline constexpr Place HlmAppSetup{PlaceId::HlmAppSetup};
inline constexpr Place HlmVmApplet{PlaceId::HlmVmApplet};
inline constexpr Place HlmBootExecute{PlaceId::HlmBootExecute};
inline constexpr Place HlmIfeo{PlaceId::HlmIfeo};
inline constexpr Place HlmIfeo32{PlaceId::HlmIfeo32};
inline constexpr Place HlmSilentExit{PlaceId::HlmSilentExit};
inline constexpr Place HlmActiveSetup{PlaceId::HlmActiveSetup};
inline constexpr Place HlmActiveSetup32{PlaceId::HlmActiveSetup32};
inline constexpr Place HlmNotify{PlaceId::HlmNotify};
inline constexpr Place HcuStartupDir{PlaceId::HcuStartupDir};
inline constexpr Place HlmStartupDir{PlaceId::HlmStartupDir};
inline constexpr Place HlmAppInit{PlaceId::HlmAppInit};
inline constexpr Place HlmAppInit32{PlaceId::HlmAppInit32};
} // namespace places

// Where an entry starts or is kept: a place of the table, parsed once where its text comes in
// (a listing, a record's name, the command line), or for a text that names no place (a
// damaged record's, a service record's "AUTO_START") that text as it was read, so that it can
// still be shown, compared and deleted. Its text form is the place's alias.
class Location {
  public:
    Location() = default;
    Location(Place place) : place_(place), text_(place.alias()) {}
    Location(std::string_view text) : place_(Place::of(text)), text_(text) {}
    Location(const std::string& text) : Location(std::string_view(text)) {}
    Location(const char* text) : Location(std::string_view(text)) {}

    // The place; nothing for a text that names none.
    std::optional<Place> place() const { return place_; }
    bool is(Place place) const { return place_ == place; }
    // The place's kind; nothing for a text that names no place.
    std::optional<PlaceKind> kind() const {
        return place_ ? std::optional<PlaceKind>(place_->kind()) : std::nullopt;
    }
    // The place's own scope; for a text that names no place, "HCU\..." the user's and anything
    // else the machine's, so that an unknown location never lands in a user's store.
    Scope scope() const;
    // The text form: what records, the console and the stores hold.
    const std::string& alias() const { return text_; }
    bool empty() const { return text_.empty(); }

    friend bool operator==(const Location& a, const Location& b) { return a.text_ == b.text_; }
    friend bool operator==(const Location& a, std::string_view b) { return a.text_ == b; }
    friend bool operator==(const Location& a, const std::string& b) { return a.text_ == b; }
    friend bool operator==(const Location& a, const char* b) { return a.text_ == b; }
    friend auto operator<=>(const Location& a, const Location& b) { return a.text_ <=> b.text_; }

  private:
    std::optional<Place> place_;
    std::string text_;
};

// Its text form, for test output and logs.
std::ostream& operator<<(std::ostream& out, const Location& location);

// One value where it lives: a place's alias and the value's name there (an item's path for a
// Startup folder, a task's path, a service's name).
struct Slot {
    Location where;
    std::string name;
    // The subkey of that name (a RunOnceEx section) instead of a value: a value that moves
    // there is a packed section, written out as the subkey's values.
    bool subkey = false;
    friend bool operator==(const Slot&, const Slot&) = default;
};

// The store of the kind for entries of the scope.
Place storePlace(StoreKind kind, Scope scope);

// The scope of a location's text form: the place's own, or for a text that names no place (a
// damaged record's), "HCU\..." the user's and anything else the machine's, so that an unknown
// location never lands in a user's store by mistake.
Scope scopeOfText(std::string_view aliasText);

} // namespace keelhold
