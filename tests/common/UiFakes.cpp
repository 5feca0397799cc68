// The in-memory settings store of the user-interface fakes.
#include "tests/common/UiFakes.h"

namespace keelhold::test {

std::string MemorySettings::read(const std::string& section, const std::string& key,
                                 const std::string& defaultValue) const {
    // A missing section and a missing key both give the default, and reading creates nothing.
    auto s = data.find(section);
    if (s == data.end())
        return defaultValue;
    auto k = s->second.find(key);
    return k == s->second.end() ? defaultValue : k->second;
}

bool MemorySettings::write(const std::string& section, const std::string& key,
                           const std::string& value) {
    // Creates the section on first write, overwrites an existing key, and always reports success.
    data[section][key] = value;
    return true;
}

std::optional<std::vector<std::string>> MemorySettings::keys(const std::string& section) const {
    if (failKeys)
        return std::nullopt;
    std::vector<std::string> out;
    auto s = data.find(section);
    // A missing section gives an empty list, not nullopt. Keys come out in the map's sorted order.
    if (s != data.end())
        for (const auto& [k, v] : s->second)
            out.push_back(k);
    return out;
}

bool MemorySettings::remove(const std::string& section, const std::string& key) {
    if (failRemove)
        return false;
    auto s = data.find(section);
    // A missing section or a key that is not there both count as failure.
    if (s == data.end() || s->second.erase(key) == 0)
        return false;
    return true;
}

} // namespace keelhold::test
