// Starting programs from a command line.
#pragma once
#include <string>

namespace keelhold {

enum class WindowStyle { Hidden = 0, NormalFocus = 1 };

class ProcessStarter {
  public:
    virtual ~ProcessStarter() = default;
    // Starts the command line without waiting for it; true when the program started.
    virtual bool start(const std::string& commandLine, WindowStyle style) = 0;
};

} // namespace keelhold
