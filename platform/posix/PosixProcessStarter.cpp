// Windows command-line splitting, program lookup and posix_spawn without a shell.
#include "platform/posix/PosixProcessStarter.h"

#include <cerrno>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/posix/PosixFileSystem.h"

extern char** environ;

namespace keelhold {

namespace {

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

size_t skipBlanks(std::string_view text, size_t i) {
    while (i < text.size() && isBlank(text[i]))
        ++i;
    return i;
}

// The arguments after the program, from position i on.
void splitArguments(std::string_view text, size_t i, std::vector<std::string>& out) {
    i = skipBlanks(text, i);
    while (i < text.size()) {
        std::string arg;
        size_t backslashes = 0;
        int quotes = 0; // 1 while inside quotes
        while (i < text.size() && !(isBlank(text[i]) && quotes == 0)) {
            const char c = text[i];
            if (c == '\\') {
                arg += c;
                ++backslashes;
                ++i;
            } else if (c == '"') {
                arg.resize(arg.size() - backslashes / 2);
                if (backslashes % 2 == 0) {
                    ++quotes;
                } else {
                    arg.back() = '"'; // the odd backslash becomes the literal quote
                }
                ++i;
                backslashes = 0;
                // Every third quote of a run is literal; two leave the quoting.
                while (i < text.size() && text[i] == '"') {
                    if (++quotes == 3) {
                        arg += '"';
                        quotes = 0;
                    }
                    ++i;
                }
                if (quotes == 2)
                    quotes = 0;
            } else {
                arg += c;
                backslashes = 0;
                ++i;
            }
        }
        out.push_back(std::move(arg));
        i = skipBlanks(text, i);
    }
}

bool isExecutableFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
           ::access(path.c_str(), X_OK) == 0;
}

// The program and its arguments, with CreateProcessW's resolution of an unquoted path
// that holds blanks: "/opt/my app/tool -x" runs "/opt/my app/tool" when "/opt/my" is no
// program of its own.
std::vector<std::string> resolveCommand(std::string_view commandLine) {
    const size_t start = skipBlanks(commandLine, 0);
    if (start < commandLine.size() && commandLine[start] != '"') {
        for (size_t blank = commandLine.find_first_of(" \t", start);
             blank != std::string_view::npos; blank = commandLine.find_first_of(" \t", blank + 1)) {
            const std::string candidate = toPosixPath(commandLine.substr(start, blank - start));
            if (candidate.find('/') == std::string::npos)
                break; // a bare name is looked up in PATH as the first word alone
            if (isExecutableFile(candidate)) {
                std::vector<std::string> argv{candidate};
                splitArguments(commandLine, blank, argv);
                return argv;
            }
        }
        const std::string whole = toPosixPath(commandLine.substr(start));
        if (whole.find('/') != std::string::npos && isExecutableFile(whole))
            return {whole};
    }
    std::vector<std::string> argv = splitCommandLine(commandLine);
    if (!argv.empty())
        argv[0] = toPosixPath(argv[0]);
    return argv;
}

} // namespace

std::vector<std::string> splitCommandLine(std::string_view commandLine) {
    std::vector<std::string> out;
    size_t i = skipBlanks(commandLine, 0);
    if (i >= commandLine.size())
        return out;
    if (commandLine[i] == '"') {
        const size_t close = commandLine.find('"', i + 1);
        const size_t end = close == std::string_view::npos ? commandLine.size() : close;
        out.emplace_back(commandLine.substr(i + 1, end - i - 1));
        i = close == std::string_view::npos ? commandLine.size() : close + 1;
    } else {
        size_t end = i;
        while (end < commandLine.size() && !isBlank(commandLine[end]))
            ++end;
        out.emplace_back(commandLine.substr(i, end - i));
        i = end;
    }
    splitArguments(commandLine, i, out);
    return out;
}

bool PosixProcessStarter::start(const std::string& commandLine, WindowStyle) {
    std::vector<std::string> args = resolveCommand(commandLine);
    if (args.empty() || args[0].empty())
        return false;
    // Everything the middle process needs is built before the fork.
    std::vector<char*> argv;
    for (auto& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);

    // Like CreateProcessW without handle inheritance: the program gets the standard streams
    // and none of Keelhold's other descriptors (sockets, the store's files).
    struct FileActions {
        posix_spawn_file_actions_t actions;
        bool ready = posix_spawn_file_actions_init(&actions) == 0;
        ~FileActions() {
            if (ready)
                posix_spawn_file_actions_destroy(&actions);
        }
    } fileActions;
    if (!fileActions.ready ||
        posix_spawn_file_actions_addclosefrom_np(&fileActions.actions, STDERR_FILENO + 1) != 0)
        return false;

    const pid_t middle = ::fork();
    if (middle < 0)
        return false;
    if (middle == 0) {
        pid_t program = 0;
        const int rc =
            ::posix_spawnp(&program, argv[0], &fileActions.actions, nullptr, argv.data(), environ);
        ::_exit(rc == 0 ? 0 : 1);
    }
    int status = 0;
    while (::waitpid(middle, &status, 0) < 0) {
        if (errno != EINTR)
            return false;
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace keelhold
