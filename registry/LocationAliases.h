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
