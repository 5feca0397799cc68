// The per-user settings as REG_SZ values under the user's Keelhold key.
#include "registry/RegistrySettings.h"

#include "registry/Ledger.h"
#include "services/Text.h"

namespace keelhold {

// For section "Settings" this is the key Software\<kAppName>\Settings under HKEY_CURRENT_USER;
// every method below recomputes it per call.
KeyRef settingsKey(std::string_view section) {
    KeyRef key;
    key.root = kHkeyCurrentUser;
    key.path = "Software\\" + std::string(kAppName) + "\\" + std::string(section);
    return key;
}

std::string RegistrySettings::ledgeredText(const std::string& section, const std::string& key,
                                           const std::string& defaultValue) const {
    // The guard switch holds one of two texts: the one Keelhold wrote last is in the ledger.
    if (section != setting::SectionSettings)
        return defaultValue;
    // Tries setting::True before setting::False and returns the first one the ledger confirms as
    // the REG_SZ bytes last written to this value; when the ledger confirms neither, the default
    // is returned.
    for (std::string_view text : {setting::True, setting::False})
        if (LedgerView::confirmsOne(backend_, settingsKey(section), key, kRegSz,
                                    Bytes(text.begin(), text.end())))
            return std::string(text);
    return defaultValue;
}

std::string RegistrySettings::read(const std::string& section, const std::string& key,
                                   const std::string& defaultValue) const {
    // A key that is missing or cannot be listed gives the default, without asking the ledger.
    const ListResult result = backend_.listValues(settingsKey(section));
    if (result.code != kErrorSuccess)
        return defaultValue;
    for (const auto& value : result.values) {
        // Names match without regard to case, as value names do, and the first match decides the
        // result.
        if (!equalsIgnoringCase(value.name, key))
            continue;
        // Data the ledger does not confirm was written by another program; it is not returned, and
        // the guard text or the default is given instead.
        if (!LedgerView::confirmsOne(backend_, settingsKey(section), key, value.type, value.data))
            return ledgeredText(section, key, defaultValue);
        // Other types, such as REG_DWORD, read as the default; REG_EXPAND_SZ text comes back
        // unexpanded.
        if (value.type != kRegSz && value.type != kRegExpandSz)
            return defaultValue;
        const std::string text(value.data.begin(), value.data.end());
        // Cut at the first NUL: data "on\0\0" reads "on", and data holding no NUL reads whole.
        return text.substr(0, text.find('\0'));
    }
    // Gone, though the ledger still has its line: another program deleted it.
    if (LedgerView::hasLine(backend_, settingsKey(section), key))
        return ledgeredText(section, key, defaultValue);
    return defaultValue;
}

bool RegistrySettings::write(const std::string& section, const std::string& key,
                             const std::string& value) {
    Bytes data(value.begin(), value.end());
    // The NUL makes the data the text plus its terminator, the same form that read cuts at.
    data.push_back(0);
    return backend_.setValue(settingsKey(section), key, kRegSz, data) == kErrorSuccess;
}

std::optional<std::vector<std::string>> RegistrySettings::keys(const std::string& section) const {
    const ListResult result = backend_.listValues(settingsKey(section));
    // A section never written has no key at all, which reads as no settings rather than as a
    // failure.
    if (result.code == kErrorFileNotFound)
        return std::vector<std::string>();
    if (result.code != kErrorSuccess)
        return std::nullopt;
    std::vector<std::string> names;
    names.reserve(result.values.size());
    for (const auto& value : result.values)
        names.push_back(value.name);
    return names;
}

bool RegistrySettings::remove(const std::string& section, const std::string& key) {
    const DeleteResult result = backend_.deleteValue(settingsKey(section), key);
    // A value that was already gone counts as removed, so repeated calls all report success.
    return result.code == kErrorSuccess || result.code == kErrorFileNotFound;
}

} // namespace keelhold
