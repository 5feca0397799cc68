// The selected entry handed to the shell, with plain-words messages where that cannot work.
#include "ui/EntryCommands.h"

#include "guard/launcher/ProgramFile.h"
#include "guard/Scopes.h"
#include "registry/LocationAliases.h"
#include "services/Text.h"
#include "ui/EntryFacts.h"

namespace keelhold {

namespace {

// Index 0 is the current user's root and index 1 is the machine's. rootName picks between them.
constexpr const char* kRootNames[] = {"HKEY_CURRENT_USER", "HKEY_LOCAL_MACHINE"};

// Any other root gives an empty name. registryKeyOfRow treats that as a key it cannot show.
std::string rootName(uint32_t root) {
    if (root == kHkeyCurrentUser)
        return kRootNames[0];
    if (root == kHkeyLocalMachine)
        return kRootNames[1];
    return {};
}

// Returns nothing when there is no selection or the selection is past the count. Otherwise it
// returns a copy of the row.
std::optional<EntryRow> selectedRow(WindowContext& ctx) {
    const auto selected = ctx.lstEntry.selected();
    if (!selected || *selected >= ctx.lstEntry.count())
        return std::nullopt;
    return ctx.lstEntry.row(*selected);
}

// The program file of the selected row, or a message saying why there is none.
std::optional<std::string> existingProgram(WindowContext& ctx, const EntryRow& row,
                                           const char* what) {
    // The path comes from the row's raw data, with the environment expanded. An empty or missing
    // path produces the message, which shows the row's command when no path could be worked out.
    const std::string path = programPathOf(ctx.engine.env, ctx.engine.fs, row.rawData);
    if (!path.empty() && ctx.engine.fs.exists(path))
        return path;
    ctx.ui.messageBox(std::string("Keelhold cannot ") + what + " because the program file of \"" +
                          row.name + "\" does not exist:\n" + (path.empty() ? row.command : path) +
                          "\n\nThe program may have been uninstalled or moved. If it is no "
                          "longer needed, remove the entry.",
                      std::string(kAppName));
    return std::nullopt;
}

} // namespace

// A non-empty held.where means the record lives in a store, so that store's alias is used instead
// of the row's location.
std::optional<std::string> registryKeyOfRow(const EntryRow& row, bool wow64View) {
    // Where the row was listed from: its Run key, or the store that keeps its record.
    const std::string& where =
        row.held.where.empty() ? row.location.alias() : row.held.where.alias();
    const auto key = resolveAlias(where, wow64View);
    // An alias that does not resolve, or a root outside the two named hives, gives no key.
    // openInRegistryEditor then explains this to the user.
    if (!key || rootName(key->root).empty())
        return std::nullopt;
    std::string path = key->path;
    // The prefix is compared without case, and the node goes in right after the nine characters of
    // "Software\". So "SOFTWARE\Vendor" becomes "SOFTWARE\WOW6432Node\Vendor".
    if (key->view == RegView::Wow32 && foldCase(path).starts_with("software\\"))
        path.insert(std::string("Software\\").size(), "WOW6432Node\\");
    // A RunOnceEx section is the subkey of its name.
    if (row.subkeyEntry && !isStoreAlias(where))
        path += "\\" + row.valueName;
    return rootName(key->root) + "\\" + path;
}

// Each byte is handled on its own, so a multibyte character becomes one %XX per byte. For example,
// a space (0x20) gives hex[2] and hex[0], which is "%20", and "+" gives "%2B".
std::string urlEncode(const std::string& text) {
    static const char* const hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
            c == '-' || c == '.' || c == '_' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

// Does nothing without a selection. A missing file gets existingProgram's message, and an Explorer
// failure gets its own message.
void openFileLocation(WindowContext& ctx, EntryShell& shell) {
    const auto row = selectedRow(ctx);
    if (!row)
        return;
    if (auto path = existingProgram(ctx, *row, "open the file location"))
        if (!shell.showInFolder(*path))
            ctx.ui.messageBox("Windows Explorer could not be started to show " + *path + ".",
                              std::string(kAppName));
}

void openInRegistryEditor(WindowContext& ctx, EntryShell& shell) {
    const auto row = selectedRow(ctx);
    if (!row)
        return;
    // The key is spelt for the registry's current view.
    const auto key = registryKeyOfRow(*row, ctx.engine.reg.wow64View());
    if (!key) {
        ctx.ui.messageBox("Keelhold does not know which registry key holds \"" + row->name +
                              "\" (location " + row->location.alias() + ").",
                          std::string(kAppName));
        return;
    }
    if (!shell.showRegistryKey(*key))
        ctx.ui.messageBox("The Registry Editor could not be started. It may be blocked by your "
                          "administrator.\n\nThe entry is in:\n" +
                              *key,
                          std::string(kAppName));
}

void searchOnline(WindowContext& ctx, EntryShell& shell) {
    const auto row = selectedRow(ctx);
    if (!row)
        return;
    // The search uses the program file's name. When no path can be worked out, the row's name is
    // used instead.
    std::string name = fileNameOf(programPathOf(ctx.engine.env, ctx.engine.fs, row->rawData));
    if (name.empty())
        name = row->name;
    // A blank or whitespace-only setting falls back to the default address. The encoded name is
    // appended as is.
    std::string address =
        trim(ctx.engine.settings.read(std::string(setting::SectionSettings), "SearchAddress", ""));
    if (address.empty())
        address = kDefaultSearchAddress;
    if (!shell.openAddress(address + urlEncode(name)))
        ctx.ui.messageBox("Your web browser could not be started to search for " + name + ".",
                          std::string(kAppName));
}

// Follows the same steps as openFileLocation, but opens the properties sheet.
void showFileProperties(WindowContext& ctx, EntryShell& shell) {
    const auto row = selectedRow(ctx);
    if (!row)
        return;
    if (auto path = existingProgram(ctx, *row, "show the file's properties"))
        if (!shell.showProperties(*path))
            ctx.ui.messageBox("Windows could not show the properties of " + *path + ".",
                              std::string(kAppName));
}

} // namespace keelhold
