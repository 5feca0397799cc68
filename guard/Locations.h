// The guard's data model: location aliases, the guard store, composite value names,
// Keelhold's own Run value and the per-user settings.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ExecutableInfo.h"
#include "registry/RegistryBackend.h"

namespace keelhold {

namespace alias {
inline constexpr std::string_view HcuRun = "HCU\\RUN";
inline constexpr std::string_view HcuRunOnce = "HCU\\RUNONCE";
inline constexpr std::string_view HcuRunOnceEx = "HCU\\RUNONCEEX";
inline constexpr std::string_view HlmRun = "HLM\\RUN";
inline constexpr std::string_view HlmRunOnce = "HLM\\RUNONCE";
inline constexpr std::string_view HlmRunOnceEx = "HLM\\RUNONCEEX";
// The machine's Run keys of the 32-bit registry view, where 32-bit installers write on 64-bit
// Windows; known only while that view exists (wow64ViewPresent).
inline constexpr std::string_view HlmRun32 = "HLM\\RUN32";
inline constexpr std::string_view HlmRunOnce32 = "HLM\\RUNONCE32";
inline constexpr std::string_view HlmSafe = "HLM\\SAFE";
inline constexpr std::string_view HlmDisabled = "HLM\\DISABLED";
inline constexpr std::string_view HlmAppeared = "HLM\\APPEARED";
} // namespace alias

inline constexpr std::string_view kAppName = "Keelhold";
inline constexpr std::string_view kSeparator = "}{";
inline constexpr std::string_view kRunKeyPath = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";

// Whether the system keeps a 32-bit registry view apart from the native one (64-bit
// Windows). A process-wide fact, set once at start by the platform (tests set it too); until
// then it is true on POSIX builds, whose substitute store keeps that view as keys of its own,
// and false on Windows builds, as on 32-bit Windows, where the view flag is ignored and
// "HLM\RUN32" would name the key of "HLM\RUN" a second time.
void setWow64ViewPresent(bool present);
bool wow64ViewPresent();

// The watched Run keys, in the order the current entries are listed and checked: the five,
// then "HLM\RUN32" and "HLM\RUNONCE32" while the 32-bit view exists.
const std::vector<std::string_view>& watchedRunKeys();

// Sets root and path for an alias of the table (exact, case-significant compare); for any
// other text leaves both as the caller set them. The aliases of the 32-bit view are in the
// table only while that view exists; their path alone does not say the view: a writer that
// starts from root and path lands in the native view, so use resolveAlias for those.
void fnResolveAlias(std::string_view aliasText, uint32_t& root, std::string& keyPath);
// The same as a key reference, with its view; nothing for an unknown alias.
std::optional<KeyRef> resolveAlias(std::string_view aliasText);

// Name, "}{", Origin, "}{", Location.
std::string buildCompositeName(std::string_view name, std::string_view origin,
                               std::string_view location);

struct CompositeName {
    std::string name;
    std::string origin;
    std::string location;
};
// Splits at the last two separators: everything before them, separators included, is the
// name, so a name rebuilt from the parts always equals the text. Nothing when the text
// holds fewer than two separators.
std::optional<CompositeName> parseCompositeName(std::string_view text);
// Number of non-overlapping "}{" in the text, searched from the left.
int countSeparators(std::string_view text);

// Keelhold's own Run value in "HLM\RUN".
inline constexpr std::string_view kOwnRunValueName = "Keelhold";
// The executable's path in double quotes, then " /load", so that a path with blanks cannot
// start a planted program from a shorter prefix.
std::string ownRunValueData(const ExecutableInfo& exe);

// Per-user settings: sections, keys and values.
namespace setting {
inline constexpr std::string_view SectionSettings = "Settings";
inline constexpr std::string_view KeyEnabled = "Enabled";
inline constexpr std::string_view SectionGuide = "Guide";
inline constexpr std::string_view KeyGuideDisplayed = "GuideDisplayed";
inline constexpr std::string_view SectionHide = "Hide";
inline constexpr std::string_view SectionUpdateCheck = "UpdateCheck";
inline constexpr std::string_view KeySupportSite = "SupportSite";
inline constexpr std::string_view KeyWebsite = "Website";
inline constexpr std::string_view True = "True";
inline constexpr std::string_view False = "False";
} // namespace setting

// Where the per-user settings live in the registry: HKCU\Software\Keelhold\<Section>.
KeyRef settingsKey(std::string_view section);

} // namespace keelhold
