// The per-user settings kept in a registry backend: one REG_SZ value named <Key> per setting,
// in the key HKEY_CURRENT_USER\Software\Keelhold\<Section>.
#pragma once
#include "services/Settings.h"
#include "services/RegistryBackend.h"

namespace keelhold {

// Where the settings of a section live: HKCU\Software\Keelhold\<Section>.
KeyRef settingsKey(std::string_view section);

class RegistrySettings final : public Settings {
  public:
    explicit RegistrySettings(RegistryBackend& backend) : backend_(backend) {}

    // The value's text up to its first NUL; the default when it is missing, not a string
    // or cannot be read. A value the ledger covers that another program wrote reads as what
    // Keelhold last wrote there (the guard switch), or as the default (a hidden alert).
    std::string read(const std::string& section, const std::string& key,
                     const std::string& defaultValue) const override;
    // Written as REG_SZ with its terminating NUL.
    bool write(const std::string& section, const std::string& key,
               const std::string& value) override;
    // Empty for a section never written; nothing when the store cannot be read.
    std::optional<std::vector<std::string>> keys(const std::string& section) const override;
    // True when the key is gone afterwards, also when it was never there.
    bool remove(const std::string& section, const std::string& key) override;

  private:
    std::string ledgeredText(const std::string& section, const std::string& key,
                             const std::string& defaultValue) const;

    RegistryBackend& backend_;
};

} // namespace keelhold
