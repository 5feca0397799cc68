// Process environment variables, of any length.
#pragma once
#include <optional>
#include <string>

namespace keelhold {

class Environment {
  public:
    virtual ~Environment() = default;
    // The variable's value, or nothing when it is not set.
    virtual std::optional<std::string> get(const std::string& name) const = 0;
};

} // namespace keelhold
