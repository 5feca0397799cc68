// Per-user settings, kept under the application name and addressed by section and key.
#pragma once
#include <optional>
#include <string>
#include <vector>

namespace keelhold {

class Settings {
public:
    virtual ~Settings() = default;
    virtual std::string read(const std::string& section, const std::string& key,
                             const std::string& defaultValue) const = 0;
    virtual bool write(const std::string& section, const std::string& key,
                       const std::string& value) = 0;
    // The keys of a section; nothing when the section cannot be read.
    virtual std::optional<std::vector<std::string>> keys(const std::string& section) const = 0;
    virtual bool remove(const std::string& section, const std::string& key) = 0;
};

} // namespace keelhold
