// Starts programs with CreateProcessW.
#pragma once
#include "services/Process.h"

namespace keelhold {

class Win32ProcessStarter final : public ProcessStarter {
  public:
    bool start(const std::string& commandLine, WindowStyle style) override;
};

} // namespace keelhold
