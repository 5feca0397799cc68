// Command-line splitting and program starts on POSIX.
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <fstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>

#include <gtest/gtest.h>

#include "platform/posix/PosixFileSystem.h"
#include "platform/posix/PosixHandles.h"
#include "platform/posix/PosixProcessStarter.h"
#include "tests/common/TempDir.h"

namespace keelhold {
namespace {

// One command line and the argument vector `splitCommandLine` must return for it, program first.
struct SplitCase {
    const char* commandLine;
    std::vector<std::string> expected;
};

// The first token follows other rules than the rest. In it, backslashes are never escapes and a
// quote only opens or closes a span. So `p\"x` keeps its backslash and quote, while the same text
// as an argument turns `\"` into a literal quote.
TEST(SplitCommandLine, FollowsCommandLineToArgvRules) {
    const SplitCase cases[] = {
        {"", {}},
        {"   ", {}},
        {"tool", {"tool"}},
        {"  tool   a\tb  ", {"tool", "a", "b"}},
        // The program: up to a blank, or between quotes with backslashes literal.
        {R"(C:\dir\tool.exe /x)", {R"(C:\dir\tool.exe)", "/x"}},
        {R"("C:\My Apps\tool.exe" /x)", {R"(C:\My Apps\tool.exe)", "/x"}},
        {R"("C:\dir\\" a)", {R"(C:\dir\\)", "a"}},
        {R"("C:\a b"c d)", {R"(C:\a b)", "c", "d"}},
        {R"("unclosed program)", {"unclosed program"}},
        {R"(p\"x y)", {R"(p\"x)", "y"}},
        // Arguments: quotes group, backslashes count only before a quote.
        {R"(p "a b" c)", {"p", "a b", "c"}},
        {R"(p a"b c"d)", {"p", "ab cd"}},
        {R"(p "")", {"p", ""}},
        {R"(p a\\b)", {"p", R"(a\\b)"}},
        {R"(p a\"b)", {"p", R"(a"b)"}},
        {R"(p a\\"b c")", {"p", R"(a\b c)"}},
        {R"(p a\\\"b)", {"p", R"(a\"b)"}},
        {R"(p "a\\" b)", {"p", R"(a\)", "b"}},
        {R"(p "C:\Program Files\\")", {"p", R"(C:\Program Files\)"}},
        // A pair of quotes inside quotes is one literal quote and ends the quoting.
        {R"(p "a""b c")", {"p", R"(a"b)", "c"}},
        {R"(p """a b""")", {"p", R"("a)", R"(b")"}},
        {R"(p """")", {"p", R"(")"}},
        {R"(p "unclosed arg)", {"p", "unclosed arg"}},
    };
    // The failure message prints the raw command line, so a broken case is easy to find.
    for (const auto& c : cases)
        EXPECT_EQ(splitCommandLine(c.commandLine), c.expected) << c.commandLine;
}

// Waits for a started program's marker; bounded, and normally done within milliseconds.
std::string waitForFile(const std::filesystem::path& path) {
    // Up to 1000 tries 10 ms apart, about ten seconds. A file that exists but has no first line
    // yet counts as not written, since the shell creates it before writing.
    for (int i = 0; i < 1000; ++i) {
        std::ifstream in(path);
        std::string text;
        if (in && std::getline(in, text) && !text.empty())
            return text;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // On timeout the empty string comes back and fails the caller's comparison, rather than
    // hanging the test.
    return {};
}

// The `#!/bin/sh` line and mode 0755 let the starter run the file directly as a program.
void writeScript(const std::filesystem::path& path, const std::string& body) {
    std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
    ::chmod(path.c_str(), 0755);
}

// Each test gets its own temporary folder, so markers and scripts never clash between tests.
class PosixProcessStarterTest : public ::testing::Test {
  protected:
    test::TempDir dir;
    PosixProcessStarter starter;
};

TEST_F(PosixProcessStarterTest, StartsAProgramWithItsArgumentsAndLeavesNoChild) {
    const auto marker = dir.path() / "marker";
    // The words after the `-c` script become `$0` and `$1`, so the marker reads "first second
    // word" only if "second word" arrived as one argument.
    const std::string command =
        "/bin/sh -c \"echo \\\"$0 $1\\\" > '" + marker.string() + "'\" first \"second word\"";
    ASSERT_TRUE(starter.start(command, WindowStyle::NormalFocus));
    EXPECT_EQ(waitForFile(marker), "first second word");
    // The middle process is reaped by start() and the program is not our child.
    EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
}

TEST_F(PosixProcessStarterTest, TheProgramInheritsNoDescriptorBeyondTheStandardStreams) {
    // Opened without close-on-exec, this descriptor would survive into the program unless the
    // starter closes it itself.
    const UniqueFd open(::open(dir.str().c_str(), O_RDONLY)); // inheritable: no O_CLOEXEC
    ASSERT_TRUE(open);
    const auto marker = dir.path() / "marker";
    const std::string fd = std::to_string(open.get());
    // The child shell checks `/proc/self/fd/<n>`; "closed" shows the descriptor number was not
    // open in the started program.
    const std::string command = "/bin/sh -c \"if [ -e /proc/self/fd/" + fd +
                                " ]; then echo kept; else echo closed; fi > '" + marker.string() +
                                "'\"";
    ASSERT_TRUE(starter.start(command, WindowStyle::NormalFocus));
    EXPECT_EQ(waitForFile(marker), "closed");
}

TEST_F(PosixProcessStarterTest, ResolvesBackslashPathsAndUnquotedBlanks) {
    std::filesystem::create_directories(dir.path() / "my app");
    const auto marker = dir.path() / "marker";
    writeScript(dir.path() / "my app" / "tool",
                "printf '%s\\n' \"$1\" > '" + marker.string() + "'");
    // The temp folder is turned into a backslash path, which the starter must map back to a POSIX
    // path before it can run anything.
    const std::string folder = fromPosixPath(dir.str());

    // Unquoted, the path contains a blank. The starter must try longer prefixes until "my
    // app\tool" names a program, leaving "/min" as `$1`.
    ASSERT_TRUE(starter.start(folder + "\\my app\\tool /min", WindowStyle::NormalFocus));
    EXPECT_EQ(waitForFile(marker), "/min");
    std::filesystem::remove(marker);

    ASSERT_TRUE(starter.start("\"" + folder + "\\my app\\tool\" quoted", WindowStyle::Hidden));
    EXPECT_EQ(waitForFile(marker), "quoted");
    std::filesystem::remove(marker);

    // A shorter prefix that is a program of its own wins, as CreateProcessW decides.
    writeScript(dir.path() / "my", "printf '%s\\n' \"short $1\" > '" + marker.string() + "'");
    // With "my" now an executable of its own, the first blank already ends the program. "app\tool"
    // becomes `$1` and "x" becomes `$2`, so the marker reads "short app\tool".
    ASSERT_TRUE(starter.start(folder + "\\my app\\tool x", WindowStyle::NormalFocus));
    EXPECT_EQ(waitForFile(marker), "short app\\tool");
}

TEST_F(PosixProcessStarterTest, ReportsFalseWhenNothingCanBeStarted) {
    std::ofstream(dir.path() / "plain.txt") << "not a program\n";
    const std::string folder = fromPosixPath(dir.str());
    // A failure case each: empty, only blanks, a missing folder, a name found nowhere, a file that
    // is not executable, a folder, and an empty quoted program.
    for (const std::string& command :
         {std::string(), std::string("   "), folder + "\\gone\\tool.exe /x",
          std::string("keelhold-no-such-program --flag"), folder + "\\plain.txt", folder,
          std::string("\"\" arg")})
        EXPECT_FALSE(starter.start(command, WindowStyle::NormalFocus)) << command;
    // No failed start may leave a child process behind either.
    EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
}

} // namespace
} // namespace keelhold
