#include "guard/Locations.h"

namespace keelhold {

namespace {

struct AliasRow {
    std::string_view alias;
    uint32_t root;
    std::string_view path;
};

// In the order of comparison.
constexpr AliasRow kAliases[] = {
    {alias::HcuRun, kHkeyCurrentUser, "Software\\Microsoft\\Windows\\CurrentVersion\\Run"},
    {alias::HcuRunOnce, kHkeyCurrentUser, "Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce"},
    {alias::HcuRunOnceEx, kHkeyCurrentUser,
     "Software\\Microsoft\\Windows\\CurrentVersion\\RunOnceEx"},
    {alias::HlmRun, kHkeyLocalMachine, "Software\\Microsoft\\Windows\\CurrentVersion\\Run"},
    {alias::HlmRunOnce, kHkeyLocalMachine, "Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce"},
    {alias::HlmRunOnceEx, kHkeyLocalMachine,
     "Software\\Microsoft\\Windows\\CurrentVersion\\RunOnceEx"},
    {alias::HlmDisabled, kHkeyLocalMachine, "SOFTWARE\\Keelhold\\Disabled"},
    {alias::HlmAppeared, kHkeyLocalMachine, "SOFTWARE\\Keelhold\\Appeared"},
    {alias::HlmSafe, kHkeyLocalMachine, "SOFTWARE\\Keelhold\\SAFE"},
};

} // namespace

const std::vector<std::string_view>& watchedRunKeys() {
    static const std::vector<std::string_view> keys = {
        alias::HcuRun, alias::HlmRun, alias::HcuRunOnce, alias::HlmRunOnce, alias::HlmRunOnceEx};
    return keys;
}

void fnResolveAlias(std::string_view aliasText, uint32_t& root, std::string& keyPath) {
    for (const auto& row : kAliases) {
        if (row.alias == aliasText) {
            root = row.root;
            keyPath = row.path;
            return;
        }
    }
}

std::optional<KeyRef> resolveAlias(std::string_view aliasText) {
    KeyRef key;
    fnResolveAlias(aliasText, key.root, key.path);
    if (key.root == 0)
        return std::nullopt;
    return key;
}

std::string buildCompositeName(std::string_view name, std::string_view origin,
                               std::string_view location) {
    std::string out;
    out.reserve(name.size() + origin.size() + location.size() + 2 * kSeparator.size());
    out.append(name).append(kSeparator).append(origin).append(kSeparator).append(location);
    return out;
}

int countSeparators(std::string_view text) {
    int count = 0;
    for (size_t pos = text.find(kSeparator); pos != std::string_view::npos;
         pos = text.find(kSeparator, pos + kSeparator.size()))
        ++count;
    return count;
}

std::optional<CompositeName> parseCompositeName(std::string_view text) {
    const size_t last = text.rfind(kSeparator);
    if (last == std::string_view::npos || last == 0)
        return std::nullopt;
    // The second-to-last separator must end at or before the last one starts.
    const size_t before = text.rfind(kSeparator, last - 1);
    if (before == std::string_view::npos || before + kSeparator.size() > last)
        return std::nullopt;
    CompositeName parts;
    parts.name = std::string(text.substr(0, before));
    parts.origin = std::string(text.substr(before + kSeparator.size(),
                                           last - before - kSeparator.size()));
    parts.location = std::string(text.substr(last + kSeparator.size()));
    return parts;
}

std::string ownRunValueData(const ExecutableInfo& exe) {
    return "\"" + exe.folder + "\\" + exe.baseName + ".exe\" /load";
}

KeyRef settingsKey(std::string_view section) {
    KeyRef key;
    key.root = kHkeyCurrentUser;
    key.path = "Software\\" + std::string(kAppName) + "\\" + std::string(section);
    return key;
}

} // namespace keelhold
