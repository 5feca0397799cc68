// Environment variables through GetEnvironmentVariableW.
#pragma once
#include "services/Environment.h"

namespace keelhold {

class Win32Environment final : public Environment {
  public:
    std::optional<std::string> get(const std::string& name) const override;
};

} // namespace keelhold
