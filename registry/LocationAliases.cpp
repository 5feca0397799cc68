// The alias table and the separator count.
#include "registry/LocationAliases.h"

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
    {alias::HcuPolRun, kHkeyCurrentUser,
     "Software\\Microsoft\\Windows\\CurrentVersion\\Policies\\Explorer\\Run"},
    {alias::HlmPolRun, kHkeyLocalMachine,
     "Software\\Microsoft\\Windows\\CurrentVersion\\Policies\\Explorer\\Run"},
    {alias::HlmPolRun32, kHkeyLocalMachine,
     "Software\\Microsoft\\Windows\\CurrentVersion\\Policies\\Explorer\\Run", RegView::Wow32},
    {alias::HlmDisabled, kHkeyLocalMachine, "SOFTWARE\\Keelhold\\Disabled"},
    {alias::HlmAppeared, kHkeyLocalMachine, "SOFTWARE\\Keelhold\\Appeared"},
    {alias::HlmSafe, kHkeyLocalMachine, "SOFTWARE\\Keelhold\\SAFE"},
    // Beside the user's settings sections, under the same names as the machine's store.
    {alias::HcuSafe, kHkeyCurrentUser, "Software\\Keelhold\\SAFE"},
    {alias::HcuDisabled, kHkeyCurrentUser, "Software\\Keelhold\\Disabled"},
    {alias::HcuAppeared, kHkeyCurrentUser, "Software\\Keelhold\\Appeared"},
    {alias::HlmKnown, kHkeyLocalMachine, "SOFTWARE\\Keelhold\\Known"},
    {alias::HcuKnown, kHkeyCurrentUser, "Software\\Keelhold\\Known"},
};

const AliasRow* findAlias(std::string_view aliasText, bool wow64View) {
    for (const auto& row : kAliases)
        if (row.alias == aliasText)
            return row.view == RegView::Wow32 && !wow64View ? nullptr : &row;
    return nullptr;
}

} // namespace

std::optional<KeyRef> resolveAlias(std::string_view aliasText, bool wow64View) {
    const AliasRow* row = findAlias(aliasText, wow64View);
    if (!row)
        return std::nullopt;
    return KeyRef{row->root, std::string(row->path), row->view};
}

void fnResolveAlias(std::string_view aliasText, uint32_t& root, std::string& keyPath,
                    bool wow64View) {
    if (const AliasRow* row = findAlias(aliasText, wow64View)) {
        root = row->root;
        keyPath = row->path;
    }
}

int countSeparators(std::string_view text) {
    int count = 0;
    for (size_t pos = text.find(kSeparator); pos != std::string_view::npos;
         pos = text.find(kSeparator, pos + kSeparator.size()))
        ++count;
    return count;
}

} // namespace keelhold
