// Process environment variables, of any length.
#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace keelhold {

class Environment {
  public:
    virtual ~Environment() = default;
    // The variable's value, or nothing when it is not set.
    virtual std::optional<std::string> get(const std::string& name) const = 0;
};

// The text with every %NAME% that is set replaced by its value, as Windows expands a
// REG_EXPAND_SZ; a name that is not set, and a lone %, stay as they are.
std::string expandVariables(const Environment& env, std::string_view text);

} // namespace keelhold
