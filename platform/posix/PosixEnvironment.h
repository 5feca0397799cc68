// Environment variables through getenv.
#pragma once
#include "services/Environment.h"

namespace keelhold {

class PosixEnvironment final : public Environment {
  public:
    std::optional<std::string> get(const std::string& name) const override;
};

} // namespace keelhold
