// Which rundll32 calls a RunOnceEx section's library: the machine type read from the library's
// own header, the library found as the loader finds it, and a plain word where it cannot be.
#include <gtest/gtest.h>

#include <filesystem>

#include "guard/launcher/LibraryHost.h"
#include "tests/common/Fakes.h"

namespace keelhold {
namespace {

namespace fs = std::filesystem;
using test::corePath;
using test::MapEnvironment;
using test::writeFile;

// The smallest header a loader reads the machine from: "MZ", e_lfanew, "PE\0\0", machine.
std::string peHead(uint16_t machine, uint32_t peAt = 0x40) {
    std::string bytes(peAt + 24, '\0');
    bytes[0] = 'M';
    bytes[1] = 'Z';
    for (int i = 0; i < 4; ++i)
        bytes[0x3C + static_cast<size_t>(i)] = static_cast<char>(peAt >> (8 * i));
    bytes.replace(peAt, 4, std::string("PE\0\0", 4));
    bytes[peAt + 4] = static_cast<char>(machine & 0xFF);
    bytes[peAt + 5] = static_cast<char>(machine >> 8);
    return bytes;
}

std::vector<uint8_t> asBytes(const std::string& s) {
    return {s.begin(), s.end()};
}

TEST(PeMachine, ReadsTheFileHeadersMachineAndRefusesWhatIsNoImage) {
    EXPECT_EQ(peMachine(asBytes(peHead(kMachineAmd64))), kMachineAmd64);
    EXPECT_EQ(peMachine(asBytes(peHead(kMachineI386))), kMachineI386);
    for (const std::string& bad : {std::string(), std::string("MZ"), std::string(100, 'x'),
                                   peHead(kMachineI386).replace(0x40, 2, "NE")})
        EXPECT_FALSE(peMachine(asBytes(bad)));
    // A header further in than the bytes at hand: how many are needed is told.
    std::string far = peHead(kMachineAmd64, 9000);
    size_t needed = 0;
    EXPECT_FALSE(peMachine(asBytes(far.substr(0, 4096)), &needed));
    EXPECT_EQ(needed, 9006u);
    EXPECT_EQ(peMachine(asBytes(far)), kMachineAmd64);
}

TEST(LibraryHost, TheRundll32OfTheLibrarysMachineType) {
    test::TempDir dir;
    const fs::path windows = dir.path() / "Windows";
    fs::create_directories(windows / "System32");
    fs::create_directories(windows / "SysWOW64");
    fs::create_directories(dir.path() / "App");
    writeFile(windows / "System32" / "native.dll", peHead(kMachineAmd64));
    writeFile(windows / "System32" / "arm.dll", peHead(kMachineArm64));
    writeFile(windows / "SysWOW64" / "only32.dll", peHead(kMachineI386));
    writeFile(dir.path() / "App" / "setup32.dll", peHead(kMachineI386, 5000));
    writeFile(dir.path() / "App" / "odd.dll", peHead(0x01c4));
    writeFile(dir.path() / "App" / "text.dll", "not a library");
    const std::string win = corePath(windows);
    const std::string app = corePath(dir.path() / "App");
    const MapEnvironment env({{"windir", win}, {"AppDir", app}, {"PATH", app + ";"}});
    const auto files = test::makeRealFileSystem();
    const std::string native = win + "\\System32\\rundll32.exe";
    const std::string wow = win + "\\SysWOW64\\rundll32.exe";
    struct Case {
        std::string library;
        bool windows64;
        std::string rundll32;
        std::string problem; // a part of it; empty: none
    };
    const Case cases[] = {
        {"native.dll", true, native, ""},
        {"native", true, native, ""}, // ".dll" added, as LoadLibrary does
        {"arm.dll", true, native, ""},
        {"only32.dll", true, wow, ""},
        {"%AppDir%\\setup32.dll", true, wow, ""},
        {"\"" + app + "\\setup32.dll\"", true, wow, ""},
        {"setup32.dll", true, wow, ""}, // on PATH
        {"setup32.dll", false, native, ""},
        {"native.dll", false, native, "a 64-bit library, which 32-bit Windows cannot load"},
        {"odd.dll", true, native, "another kind of processor (machine 01c4)"},
        {"text.dll", true, native, "is not a program library"},
        {"gone.dll", true, native, "\"gone.dll\" was not found"},
    };
    for (const Case& c : cases) {
        const LibraryHost host = libraryHost(env, *files, c.windows64, c.library);
        EXPECT_EQ(host.rundll32, c.rundll32) << c.library << " " << c.windows64;
        if (c.problem.empty())
            EXPECT_EQ(host.problem, "") << c.library;
        else
            EXPECT_NE(host.problem.find(c.problem), std::string::npos)
                << c.library << ": " << host.problem;
    }
}

} // namespace
} // namespace keelhold
