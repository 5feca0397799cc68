// The location aliases, composite value names, the own Run value and the settings' keys.
#include "guard/Locations.h"

#include <atomic>

namespace keelhold {

namespace {

struct AliasRow {
    std::string_view alias;
    uint32_t root;
    std::string_view path;
    RegView view = RegView::Native;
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
    // The path without WOW6432Node, opened in the 32-bit view: that name is the redirection's
    // own and not to be spelled out by programs.
    {alias::HlmRun32, kHkeyLocalMachine, "Software\\Microsoft\\Windows\\CurrentVersion\\Run",
     RegView::Wow32},
    {alias::HlmRunOnce32, kHkeyLocalMachine,
     "Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce", RegView::Wow32},
    {alias::HlmDisabled, kHkeyLocalMachine, "SOFTWARE\\Keelhold\\Disabled"},
    {alias::HlmAppeared, kHkeyLocalMachine, "SOFTWARE\\Keelhold\\Appeared"},
    {alias::HlmSafe, kHkeyLocalMachine, "SOFTWARE\\Keelhold\\SAFE"},
};

#ifdef _WIN32
constexpr bool kWow64ViewPresentByDefault = false;
#else
constexpr bool kWow64ViewPresentByDefault = true;
#endif

std::atomic<bool> wow64View{kWow64ViewPresentByDefault};

const AliasRow* findAlias(std::string_view aliasText) {
    const bool wow64 = wow64ViewPresent();
    for (const auto& row : kAliases)
        if (row.alias == aliasText)
            return row.view == RegView::Wow32 && !wow64 ? nullptr : &row;
    return nullptr;
}

} // namespace

void setWow64ViewPresent(bool present) {
    wow64View.store(present);
}

bool wow64ViewPresent() {
    return wow64View.load();
}

const std::vector<std::string_view>& watchedRunKeys() {
    static const std::vector<std::string_view> nativeOnly = {
        alias::HcuRun, alias::HlmRun, alias::HcuRunOnce, alias::HlmRunOnce, alias::HlmRunOnceEx};
    static const std::vector<std::string_view> withWow64 = {
        alias::HcuRun,       alias::HlmRun,   alias::HcuRunOnce,  alias::HlmRunOnce,
        alias::HlmRunOnceEx, alias::HlmRun32, alias::HlmRunOnce32};
    return wow64ViewPresent() ? withWow64 : nativeOnly;
}

void fnResolveAlias(std::string_view aliasText, uint32_t& root, std::string& keyPath) {
    if (const AliasRow* row = findAlias(aliasText)) {
        root = row->root;
        keyPath = row->path;
    }
}

std::optional<KeyRef> resolveAlias(std::string_view aliasText) {
    const AliasRow* row = findAlias(aliasText);
    if (!row)
        return std::nullopt;
    return KeyRef{row->root, std::string(row->path), row->view};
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
