// The intake's notes of the items it took in, and what the views and the uninstall read there.
#include "guard/stores/TakenInItems.h"

#include <algorithm>

#include "guard/Scopes.h"
#include "guard/StartupIntake.h"
#include "services/StartupFolders.h"
#include "services/Text.h"

namespace keelhold {

namespace {

// Each part ends with a NUL and a final NUL closes the list: {"a","b"} gives a\0b\0\0.
Bytes multiString(const std::vector<std::string>& parts) {
    Bytes out;
    for (const std::string& part : parts) {
        out.insert(out.end(), part.begin(), part.end());
        out.push_back(0);
    }
    out.push_back(0);
    return out;
}

std::vector<std::string> splitMultiString(const Bytes& data) {
    std::vector<std::string> parts;
    std::string current;
    for (const uint8_t byte : data) {
        if (byte != 0) {
            current.push_back(static_cast<char>(byte));
            continue;
        }
        // An empty part ends the list, so a note with an empty field reads back with fewer than
        // three parts and takenInItems passes it over.
        if (current.empty())
            break; // the closing empty string
        parts.push_back(std::move(current));
        current.clear();
    }
    // Trailing text with no terminator is still kept as a part.
    if (!current.empty())
        parts.push_back(std::move(current));
    return parts;
}

// An empty folder never matches, not even another empty one.
bool sameFolder(const std::string& a, const std::string& b) {
    return !a.empty() && equalsIgnoringCase(a, b);
}

} // namespace

// The scope's Safe store key is resolved and its last path part is replaced, so a store at A\B
// gives A\Startup items. Both keys therefore always share one parent.
std::optional<KeyRef> takenInKey(basReg& reg, Scope scope) {
    // Beside the scope's stores, under Keelhold's own key.
    auto key = reg.resolve(storeAlias(StoreKind::Safe, scope));
    if (!key)
        return std::nullopt;
    const size_t slash = key->path.rfind('\\');
    // A path with no backslash has no parent to put the key under.
    if (slash == std::string::npos)
        return std::nullopt;
    key->path.resize(slash + 1);
    key->path.append(kTakenInKey);
    return key;
}

int32_t rememberTakenIn(basReg& reg, Scope scope, const TakenInItem& item) {
    const auto key = takenInKey(reg, scope);
    if (!key)
        return kErrorInvalidHandle;
    return reg.setValue(*key, item.valueName, kRegMultiSz,
                        multiString({item.command, item.itemPath, item.keptPath}));
}

std::vector<TakenInItem> takenInItems(basReg& reg, Scope scope) {
    std::vector<TakenInItem> items;
    const auto key = takenInKey(reg, scope);
    if (!key)
        return items;
    // Notes that are not REG_MULTI_SZ, or that have fewer than three parts, are skipped; parts
    // beyond the third are ignored.
    for (const RawValue& value : reg.listValues(*key).values) {
        if (value.type != kRegMultiSz)
            continue;
        std::vector<std::string> parts = splitMultiString(value.data);
        if (parts.size() < 3)
            continue;
        items.push_back(
            {value.name, std::move(parts[0]), std::move(parts[1]), std::move(parts[2])});
    }
    return items;
}

int32_t forgetTakenIn(basReg& reg, Scope scope, const std::string& valueName) {
    const auto key = takenInKey(reg, scope);
    if (!key)
        return kErrorSuccess;
    const int32_t code = reg.deleteValue(*key, valueName).code;
    return code == kErrorFileNotFound || code == 3 ? kErrorSuccess : code;
}

const TakenInItem* itemOfEntry(const std::vector<TakenInItem>& items, Scope scope,
                               const EntryRow& row) {
    // Only a plain value of the scope's intake Run key can be a taken-in item; subkey entries and
    // other locations never are.
    if (row.subkeyEntry || row.location != intakeRunKey(scope))
        return nullptr;
    for (const TakenInItem& item : items)
        if (equalsIgnoringCase(item.valueName, row.valueName) && item.command == row.rawData)
            return &item;
    return nullptr;
}

void markTakenInItems(basReg& reg, EntryRows& rows) {
    for (const Scope scope : {Scope::User, Scope::Machine}) {
        const std::string_view runKey = intakeRunKey(scope);
        // The scope's notes are read only if some row lies in its intake Run key.
        const bool any = std::any_of(rows.begin(), rows.end(),
                                     [&](const EntryRow& row) { return row.location == runKey; });
        if (!any)
            continue;
        const std::vector<TakenInItem> items = takenInItems(reg, scope);
        if (items.empty())
            continue;
        for (EntryRow& row : rows)
            if (const TakenInItem* item = itemOfEntry(items, scope, row))
                row.takenFrom = item->itemPath;
    }
}

// The file parts of both paths must be non-empty, and the item's folder must equal one of the
// Startup folders whose scope is this scope; folders that cannot be found are skipped.
bool plausibleTakenIn(Engine& ctx, Scope scope, const TakenInItem& item) {
    const std::string itemFolder = fnPathPart(item.itemPath, false);
    const std::string keptFolder = fnPathPart(item.keptPath, false);
    if (fnPathPart(item.itemPath, true).empty() || fnPathPart(item.keptPath, true).empty())
        return false;
    bool inStartupFolder = false;
    for (const int csidl :
         {kCsidlCommonStartup, kCsidlAltStartup, kCsidlStartup, kCsidlCommonAltStartup}) {
        if (scopeOfStartupFolder(csidl) != scope)
            continue;
        if (const auto folder = ctx.startupFolders.folderPath(csidl))
            inStartupFolder = inStartupFolder || sameFolder(*folder, itemFolder);
    }
    if (!inStartupFolder)
        return false;
    // A plain file waits in the folder above its Startup folder and is its own command.
    if (sameFolder(keptFolder, fnPathPart(itemFolder, false)))
        return item.command == fileItemCommand(item.keptPath);
    // Otherwise the item is a shortcut, which must be kept in this scope's holding folder; with no
    // holding folder the note is refused.
    const auto held = ctx.startupFolders.heldItemsFolder(scope == Scope::Machine);
    return held && sameFolder(*held, keptFolder);
}

} // namespace keelhold
