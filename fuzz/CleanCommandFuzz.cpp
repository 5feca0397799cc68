// libFuzzer target for the cleaning of command lines: the shown command drops only quotes (and
// exclamation marks when the text begins or ends with either), cleans to itself again, and the
// program path read from it is its start when no file exists and no variable is set.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "guard/Lister.h"
#include "guard/launcher/ProgramFile.h"
#include "services/Text.h"

namespace {

using namespace keelhold;

class NoVariables final : public Environment {
  public:
    std::optional<std::string> get(const std::string&) const override { return std::nullopt; }
};

class NoFiles final : public FileSystem {
  public:
    bool exists(const std::string&) const override { return false; }
    bool isDirectory(const std::string&) const override { return false; }
    bool remove(const std::string&) override { return false; }
    bool moveNoReplace(const std::string&, const std::string&) override { return false; }
    std::optional<Date> lastModifiedDate(const std::string&) const override { return {}; }
    std::optional<std::string> findFirst(const std::string&) const override { return {}; }
    std::optional<std::vector<DirEntry>> list(const std::string&) const override { return {}; }
    bool makeFolders(const std::string&) override { return false; }
    bool sameFile(const std::string&, const std::string&) const override { return false; }
};

// `part` is `whole` with some characters left out.
bool isSubsequence(const std::string& part, const std::string& whole) {
    size_t at = 0;
    for (char c : whole)
        if (at < part.size() && part[at] == c)
            ++at;
    return at == part.size();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string command(reinterpret_cast<const char*>(data), size);
    const std::string cleaned = fnCleanCommand(command);
    if (cleaned.find('"') != std::string::npos || !isSubsequence(cleaned, command))
        std::abort();
    // A blank text cleans to nothing, even the blanks that quotes leave behind.
    if (fnCleanCommand(cleaned) != (isBlank(cleaned) ? std::string() : cleaned))
        std::abort();
    const std::string program = programPathOf(NoVariables(), NoFiles(), command);
    const std::string line = trim(cleaned);
    if (line.rfind(program, 0) != 0 || program.empty() != line.empty())
        std::abort();
    return 0;
}
