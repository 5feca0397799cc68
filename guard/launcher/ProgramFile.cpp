// Reading the program path out of a command line.
#include "guard/launcher/ProgramFile.h"

#include <string_view>

#include "guard/launcher/Launcher.h"
#include "guard/Lister.h"
#include "services/Text.h"

namespace keelhold {

namespace {

constexpr std::string_view kProgramExtensions[] = {".exe", ".com", ".bat", ".cmd", ".pif", ".scr"};

// A path with a drive ("C:\"), a network path ("\\server") or one from the root ("\x").
bool isAbsolute(const std::string& path) {
    return (path.size() > 2 && path[1] == ':' && path[2] == '\\') || path.starts_with("\\");
}

} // namespace

std::string programPathOf(const Environment& env, const FileSystem& fs,
                          const std::string& command) {
    const std::string line = trim(fnExpandEnvVar(env, fnCleanCommand(command)));
    if (line.empty())
        return {};
    // Up to and including the first program extension that ends a word.
    std::string path;
    for (size_t at = 0; at < line.size() && path.empty(); ++at) {
        for (auto ext : kProgramExtensions) {
            if (!matchesAtIgnoringCase(line, at, ext))
                continue;
            const size_t end = at + ext.size();
            if (end == line.size() || line[end] == ' ' || line[end] == ',') {
                path = line.substr(0, end);
                break;
            }
        }
    }
    if (path.empty())
        path = line.substr(0, line.find(' '));
    if (isAbsolute(path))
        return path;
    // A bare name: where Windows would find it first.
    const std::string windir = fnGetEnvVar(env, "windir");
    if (!windir.empty()) {
        const bool hasExtension = fileNameOf(path).find('.') != std::string::npos;
        for (const std::string& folder : {windir + "\\system32", windir}) {
            const std::string candidate = folder + "\\" + path + (hasExtension ? "" : ".exe");
            if (fs.exists(candidate))
                return candidate;
        }
    }
    return path;
}

std::string fileNameOf(const std::string& path) {
    const size_t slash = path.find_last_of("\\/");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string folderOf(const std::string& path) {
    const size_t slash = path.find_last_of("\\/");
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

} // namespace keelhold
