// Aliases resolved through the table of places, and the separator count.
#include "registry/LocationAliases.h"

namespace keelhold {

// An alias the table marks as of the 32-bit view resolves to nothing when wow64View is false.
std::optional<KeyRef> resolveAlias(std::string_view aliasText, bool wow64View) {
    const auto place = Place::of(aliasText);
    if (!place || (place->wow32() && !wow64View))
        return std::nullopt;
    return place->key();
}

void fnResolveAlias(std::string_view aliasText, uint32_t& root, std::string& keyPath,
                    bool wow64View) {
    if (const auto key = resolveAlias(aliasText, wow64View)) {
        root = key->root;
        keyPath = key->path;
    }
}

// Each search resumes past the previous match, so "a}{b}{c" counts 2.
int countSeparators(std::string_view text) {
    int count = 0;
    for (size_t pos = text.find(kSeparator); pos != std::string_view::npos;
         pos = text.find(kSeparator, pos + kSeparator.size()))
        ++count;
    return count;
}

} // namespace keelhold
