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
inline constexpr std::string_view HlmSafe = "HLM\\SAFE";
inline constexpr std::string_view HlmDisabled = "HLM\\DISABLED";
inline constexpr std::string_view HlmAppeared = "HLM\\APPEARED";
} // namespace alias

inline constexpr std::string_view kAppName = "Keelhold";
inline constexpr std::string_view kSeparator = "}{";
inline constexpr std::string_view kRunKeyPath = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";

// The watched Run keys, in the order the current entries are listed and checked.
const std::vector<std::string_view>& watchedRunKeys();

// Sets root and path for an alias of the table (exact, case-significant compare); for any
// other text leaves both as the caller set them.
void fnResolveAlias(std::string_view aliasText, uint32_t& root, std::string& keyPath);
// The same as a key reference, nothing for an unknown alias.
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
