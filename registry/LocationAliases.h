// The location aliases by which every part names a registry key, and the separator of the
// store's composite value names, which the layer itself looks for.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "services/Place.h"
#include "services/RegistryBackend.h"

namespace keelhold {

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
} // namespace alias

inline constexpr std::string_view kSeparator = "}{";
inline constexpr std::string_view kRunKeyPath = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";

// The alias as a key reference, with its view; nothing for an unknown alias (the compare is
// exact, letter case significant). wow64View says whether the system keeps a 32-bit registry
// view apart from the native one (64-bit Windows): the aliases of that view are in the table
// only then. Without it, as on 32-bit Windows where the view flag is ignored, "HLM\RUN32"
// would name the key of "HLM\RUN" a second time.
std::optional<KeyRef> resolveAlias(std::string_view aliasText, bool wow64View);

// The same as root and path: sets both for an alias of the table and leaves them as the
// caller set them for any other text. The path alone does not say the view: a writer that
// starts from root and path lands in the native view, so use resolveAlias for those.
void fnResolveAlias(std::string_view aliasText, uint32_t& root, std::string& keyPath,
                    bool wow64View);

// Number of non-overlapping "}{" in the text, searched from the left.
int countSeparators(std::string_view text);

} // namespace keelhold
