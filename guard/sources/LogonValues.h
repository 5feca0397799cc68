// The single values Windows reads at log-on besides the Run keys: the user's "Load" and "Run" of
// the old Windows section, Winlogon's "Shell" and "Userinit" (the machine's, and the user's
// own shell), the user's log-on script, the policy shell, Winlogon's "Taskman", "AppSetup" and
// "VmApplet", the Session Manager's "BootExecute" list (read at boot), the Startup folders'
// locations and "AppInit_DLLs" (both views); and places with one
// such value in each subkey (an image's "Debugger", its exit "MonitorProcess", Active Setup's
// "StubPath", a Winlogon notification's "DLLName"), where each subkey is an entry named by it
// and only that value is held. Such a value is an entry while it holds more than its default;
// what stood there
// when the guard was switched on is known (KNOWN store), and only a change after that is a
// newcomer. Holding one puts its default back (Shell, Userinit) or deletes it (the others);
// allowing it writes it back and records it as known. Windows starts these itself: none is
// ever kept in the allowed entries or started by Keelhold.
#pragma once
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "guard/Engine.h"
#include "guard/Newcomers.h"
#include "guard/sources/Sources.h"
#include "services/EntryList.h"

namespace keelhold {

// The places of this kind, in the order they are listed and checked.
const std::vector<Place>& logonValuePlaces();
bool isLogonValueLocation(const Location& location);

// The data the place keeps when nothing was added to it: Winlogon's shell ("explorer.exe"), user
// set-up program ("<Windows>\system32\userinit.exe,") and Virtual memory applet, and the boot
// disk check ("autocheck autochk *"); nothing where the value is absent by default.
std::optional<std::string> logonValueDefault(Engine& engine, Place place);
// The type the default is written with: a list (REG_MULTI_SZ) for BootExecute, else text.
uint32_t logonValueType(Place place);
// Data that starts nothing beyond the default: blank, or the default in any of the spellings
// Windows takes for it (letter case, the Windows folder's path or none, trailing commas). A
// list's items are compared one by one, as they are shown: joined by "; ".
bool isLogonValueDefault(Engine& engine, Place place, std::string_view data);

// The current entries: each place whose value holds more than its default, in place order.
// withSubkeys false: without the places of a value in each subkey, which take a read per subkey.
EntryRows logonValueRows(Engine& engine, bool withSubkeys = true);

// The record name of a log-on value in any store: Name "}{" location "}{" location.
std::string logonValueRecordName(const EntryRow& row);

// The baseline's marker in the KNOWN store of each scope.
inline constexpr std::string_view kLogonValuesRecordedMarker = "Log-on values recorded";

// What stands at the scope's places now is known; the marker last, so that a baseline cut
// short is recorded again. True when everything was written.
bool recordLogonValueBaseline(Engine& engine, Scope scope);

// Takes a log-on value out (its default back, or the value deleted) and puts it back (written
// over the default; another added value there is a conflict, never overwritten).
Change takeOutLogonValue(Engine& engine, const EntryRow& row);
Change putBackLogonValue(Engine& engine, const EntryRow& row);

} // namespace keelhold
