// Task Manager's on/off switch of a startup entry (the StartupApproved values beside the Run
// keys), read for the views and kept consistent whenever Keelhold moves a Run-key value.
#pragma once
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "guard/Scopes.h"
#include "registry/basReg.h"

namespace keelhold {

inline constexpr std::string_view kDisabledInTaskManager = "Disabled in Task Manager";

// The StartupApproved key that holds Task Manager's switch for values of the location: its
// "Run" key for "HCU\RUN" and "HLM\RUN", "Run32" for "HLM\RUN32" (in the native view, as
// Windows keeps it). Nothing for the other locations: Task Manager does not switch them.
std::optional<KeyRef> approvalKey(const Location& location);

// The StartupApproved key of the Startup folder of the scope: its values are named by the
// items' file names ("Notes.lnk").
KeyRef folderApprovalKey(Scope scope);

// Every StartupApproved key there is (Run, Run32 and StartupFolder, user and machine): the
// watchers follow them, so that a switch turned in Task Manager shows at once.
std::vector<KeyRef> allApprovalKeys();

// What a StartupApproved value says. A 12-byte REG_BINARY whose first byte is 2 or 6 is on,
// 3 or 7 off (the other 11 bytes: flags and the FILETIME of the change). No value at all is
// on as well; anything else is a form Windows does not write, and Keelhold leaves it alone.
enum class Approval { Missing, Enabled, Disabled, Unknown };
Approval approvalOf(const std::optional<RawValue>& value);

// The "on" form of a value that is off: the first byte made even (3 -> 2, 7 -> 6), the
// rest zero, as Task Manager writes a switch that was turned on.
Bytes enabledApproval(const Bytes& disabled);

// What happens to an entry's Run-key value, and what its switch then needs.
enum class RunValueEvent {
    Left,       // the value left its Run key (a store took it, or it was removed)
    Returned,   // the value was written into its Run key (put back, or new)
    SwitchedOn, // the user switched it on from Keelhold
};
enum class ApprovalAction { Keep, Delete, WriteEnabled };
// A switch never outlives its value (no stale "off" for a value that is gone), and a value
// that comes back is never switched off by a record it left behind.
ApprovalAction approvalAction(RunValueEvent event, Approval approval);

// Task Manager's switch for one value of the location.
Approval approvalFor(basReg& reg, std::string_view locationAlias, const std::string& valueName);
// The switches of every value of the location that has one, by value name with ASCII
// letters folded; read once per listing.
std::map<std::string, Approval> approvalsOf(basReg& reg, std::string_view locationAlias);

// Task Manager's switch of the Startup-folder item with the file name, as a Run value that
// the item becomes must carry it: the switch's own bytes when it is off, nothing otherwise.
std::optional<Bytes> offSwitchOfFolderItem(basReg& reg, Scope scope, const std::string& fileName);

// Applies approvalAction for the event to the value's switch; 0, or the registry's code of
// the write or delete that failed. Locations without switches give 0.
int32_t followRunValueEvent(basReg& reg, RunValueEvent event, std::string_view locationAlias,
                            const std::string& valueName);

} // namespace keelhold
