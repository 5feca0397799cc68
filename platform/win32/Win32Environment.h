// Environment variables through GetEnvironmentVariableW, as a native process of this session
// has them.
#pragma once
#include "services/Environment.h"

namespace keelhold {

// Under WOW64, "ProgramFiles", "CommonProgramFiles" and "PROCESSOR_ARCHITECTURE" give their
// native values (what Explorer expands a startup command with); every other variable, and
// every variable in a native process, is this process's own.
class Win32Environment final : public Environment {
  public:
    std::optional<std::string> get(const std::string& name) const override;
};

} // namespace keelhold
