// Hosts that run other code are known by their file name, with or without a folder or ".exe".
#include <gtest/gtest.h>

#include "guard/HostPrograms.h"

namespace keelhold {
namespace {

TEST(HostPrograms, KnownByFileNameWhateverTheFolderOrCase) {
    const struct {
        const char* path;
        bool host;
    } cases[] = {
        {"C:\\Windows\\System32\\rundll32.exe", true},
        {"C:\\WINDOWS\\SysWOW64\\WindowsPowerShell\\v1.0\\POWERSHELL.EXE", true},
        {"mshta", true},
        {"C:/Windows/System32/cmd.exe", true},
        {"C:\\Program Files\\Chatty\\chatty.exe", false},
        {"C:\\Tools\\cmd.exe.bak", false},
        {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(isHostProgram(c.path), c.host) << c.path;
}

} // namespace
} // namespace keelhold
