// Program starts through CreateProcessW.
#include <windows.h>

#include <chrono>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "platform/win32/Utf.h"
#include "platform/win32/Win32ProcessStarter.h"
#include "tests/common/TempDir.h"

namespace keelhold {
namespace {

// Waits for a started program's marker; bounded, and normally done well within a second.
std::string waitForFile(const std::string& path) {
    // Up to 2000 tries with 10 ms sleeps, so the wait is bounded near 20 seconds. The marker
    // counts as written once its first line is non-empty; a file that exists but is still empty is
    // tried again.
    for (int i = 0; i < 2000; ++i) {
        std::ifstream in(toWide(path).c_str());
        std::string text;
        if (in && std::getline(in, text) && !text.empty()) {
            // The first line still ends in '\r' after getline, because cmd's echo ends the line
            // with CR LF. Trailing blanks are stripped too, so the text compares equal to the
            // echoed word.
            while (!text.empty() && (text.back() == '\r' || text.back() == ' '))
                text.pop_back();
            return text;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // An empty result on timeout makes the caller's EXPECT_EQ fail and show nothing was read,
    // instead of the test hanging.
    return {};
}

// The system directory as UTF-8. The blanks test copies cmd.exe out of it.
std::string systemFolder() {
    wchar_t folder[MAX_PATH] = {};
    GetSystemDirectoryW(folder, MAX_PATH);
    return toUtf8(folder);
}

class Win32ProcessStarterTest : public ::testing::Test {
  protected:
    test::TempDir dir;
    Win32ProcessStarter starter;
};

TEST_F(Win32ProcessStarterTest, StartsAProgramWithoutWaiting) {
    // The marker path is quoted inside the command because the temporary directory may contain
    // blanks.
    const std::string marker = dir.str() + "\\marker.txt";
    ASSERT_TRUE(
        starter.start("cmd.exe /c echo started> \"" + marker + "\"", WindowStyle::NormalFocus));
    EXPECT_EQ(waitForFile(marker), "started");
}

// The folder "my app" has a blank, and the command line names the program without quotes. The
// starter must still find "...\my app\cmd.exe" rather than stopping at "...\my".
TEST_F(Win32ProcessStarterTest, ResolvesAnUnquotedProgramPathWithBlanks) {
    const std::string folder = dir.str() + "\\my app";
    ASSERT_TRUE(CreateDirectoryW(toWide(folder).c_str(), nullptr));
    // TRUE makes the copy fail if the target exists, so a fresh directory is assumed.
    ASSERT_TRUE(CopyFileW(toWide(systemFolder() + "\\cmd.exe").c_str(),
                          toWide(folder + "\\cmd.exe").c_str(), TRUE));
    const std::string marker = dir.str() + "\\marker.txt";
    ASSERT_TRUE(starter.start(folder + "\\cmd.exe /c echo blanks> \"" + marker + "\"",
                              WindowStyle::NormalFocus));
    EXPECT_EQ(waitForFile(marker), "blanks");
}

TEST_F(Win32ProcessStarterTest, ReportsFalseWhenNothingCanBeStarted) {
    // The file exists but is text, not a program.
    std::ofstream(dir.path() / "plain.txt") << "not a program\r\n";
    // Four failures: an empty command, a program in a missing folder, a bare name that is not
    // found, and an existing non-program file. Each must give false, not start something else.
    for (const std::string& command :
         {std::string(), dir.str() + "\\gone\\tool.exe /x",
          std::string("keelhold-no-such-program.exe --flag"), dir.str() + "\\plain.txt"})
        EXPECT_FALSE(starter.start(command, WindowStyle::NormalFocus)) << command;
}

} // namespace
} // namespace keelhold
