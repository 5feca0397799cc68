// The running programs of this user through the Tool Help snapshot, ended with TerminateProcess.
#pragma once
#include "services/RunningPrograms.h"

namespace keelhold {

class Win32RunningPrograms final : public RunningPrograms {
  public:
    std::vector<RunningProgram> withFile(const std::string& path) override;
    int32_t end(const RunningProgram& program) override;
};

} // namespace keelhold
