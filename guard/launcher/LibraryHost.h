// Which rundll32 calls a library's function for a RunOnceEx section: the one of the library's
// own machine type, as a 32-bit rundll32 cannot load a 64-bit library nor the other way round.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "services/Environment.h"
#include "services/FileSystem.h"

namespace keelhold {

// The machine field of a PE image's file header (IMAGE_FILE_MACHINE_*).
inline constexpr uint16_t kMachineI386 = 0x014c;
inline constexpr uint16_t kMachineAmd64 = 0x8664;
inline constexpr uint16_t kMachineArm64 = 0xaa64;

// The machine type a PE image's first bytes name; nothing when they are not one, or are cut
// before the field. `needed` gets how many bytes the field lies within when more are needed.
std::optional<uint16_t> peMachine(const std::vector<uint8_t>& head, size_t* needed = nullptr);

struct LibraryHost {
    // The rundll32 to start: "C:\Windows\System32\rundll32.exe" (the native one) or, for a
    // 32-bit library on 64-bit Windows, "C:\Windows\SysWOW64\rundll32.exe".
    std::string rundll32;
    // What was in the way, in words ("\"x.dll\" was not found", "... is a 64-bit library, which
    // 32-bit Windows cannot load"); empty when the machine type was read and fits. Where it
    // could not be read the native rundll32 is chosen, as Windows itself would run the section.
    std::string problem;
};

// The library as written in a section ("advpack.dll", "%ProgramFiles%\App\setup.dll"), looked
// up as rundll32's LoadLibrary finds it (the native System32, the Windows folder, PATH, and on
// 64-bit Windows SysWOW64 last), and its machine type read. windows64: the system is 64-bit.
LibraryHost libraryHost(const Environment& env, const FileSystem& fs, bool windows64,
                        const std::string& library);

} // namespace keelhold
