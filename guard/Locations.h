// The guard's data model over the location aliases: the watched Run keys, composite value
// names and Keelhold's own Run value.
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "registry/LocationAliases.h"
#include "services/ExecutableInfo.h"
#include "services/RegistryBackend.h"
#include "services/Settings.h"

namespace keelhold {

// The watched Run keys, in the order the current entries are listed and checked: the five,
// then "HLM\RUN32" and "HLM\RUNONCE32" where the 32-bit view exists, then the policy Run keys
// ("HCU\POLRUN", "HLM\POLRUN", and "HLM\POLRUN32" where the 32-bit view exists).
const std::vector<std::string_view>& watchedRunKeys(bool wow64View);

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

// Keelhold's own Run value: "Keelhold" in "HLM\RUN" where the program may write it (so that
// every user's log-on starts it), otherwise in "HCU\RUN".
inline constexpr std::string_view kOwnRunValueName = "Keelhold";
// The executable's path in double quotes, then " /load", so that a path with blanks cannot
// start a planted program from a shorter prefix.
std::string ownRunValueData(const ExecutableInfo& exe);
// True for Keelhold's own Run value, the one value the guard leaves alone: named "Keelhold"
// in "HLM\RUN" or "HCU\RUN", and starting this program's executable in log-on mode (the
// form above, or the unquoted one of earlier versions; paths compare without letter case).
// Anything else of that name is an entry like any other.
bool isOwnRunValue(std::string_view alias, std::string_view valueName, std::string_view data,
                   const ExecutableInfo& exe);
// True for data that any copy of Keelhold wrote as its own Run value: a string that names
// Keelhold and ends in " /load". Such a value is renewed or removed by the guard switch and
// the uninstall; a value of that name with other data is another program's and stays.
bool isKeelholdStartValue(const RawValue& value);

} // namespace keelhold
