// The programs running now, found by their file and ended on the user's word: how the guard
// names a program that keeps writing its start value back.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace keelhold {

struct RunningProgram {
    uint32_t id = 0;
    std::string path; // its file, as the system gives it
};

class RunningPrograms {
  public:
    virtual ~RunningPrograms() = default;
    // Every running process of this user whose file is the path (letter case ignored); empty
    // when there is none or the list cannot be read.
    virtual std::vector<RunningProgram> withFile(const std::string& path) = 0;
    // Ends the process at once; 0 when it ended (or was gone), the system's error otherwise.
    virtual int32_t end(const RunningProgram& program) = 0;
};

} // namespace keelhold
