// A whole keelholdc over the guard rig: a console that records what is written and answers
// from a script, file facts from a table, and the command runner wired as the program wires
// it.
#pragma once
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli/Commands.h"
#include "guard/history/History.h"
#include "tests/common/Fakes.h"

namespace keelhold::test {

class FakeConsole final : public cli::Console {
  public:
    void out(std::string_view text) override { stdoutText += text; }
    void err(std::string_view text) override { stderrText += text; }
    bool interactive() const override { return isInteractive; }
    std::optional<std::string> readLine() override;
    std::optional<std::string> readAll(size_t most) override {
        return input ? std::optional<std::string>(input->substr(0, most)) : std::nullopt;
    }
    void holdInterrupts() override { held = true; }
    // Says yes from the (interruptAfter + 1)-th question on.
    bool interrupted() const override;

    std::string stdoutText;
    std::string stderrText;
    bool isInteractive = false;
    std::vector<std::string> lines;
    std::optional<std::string> input;
    bool held = false;
    std::optional<int> interruptAfter;
    mutable int asked = 0;
};

// Facts by path (letter case ignored); a path not in the table exists when the file system
// says so, with no publisher and an unknown signature.
class TableFacts final : public FileFactsSource {
  public:
    explicit TableFacts(const FileSystem& fs) : fs_(fs) {}
    std::optional<FileStamp> stamp(const std::string& path) const override;
    FileFacts facts(const std::string& path) const override;
    void put(const std::string& path, FileFacts facts);
    std::map<std::string, FileFacts> table; // by folded path
    mutable int asked = 0;

  private:
    const FileSystem& fs_;
};

class CliRig {
  public:
    explicit CliRig(Backend backend = Backend::Memory);

    struct Run {
        int code = -1;
        std::string out;
        std::string err;
    };
    Run run(const std::vector<std::string>& args);
    // Runs and reads standard output as JSON (a failing test when it is not).
    nlohmann::json runJson(const std::vector<std::string>& args, int expectedCode = 0);
    // A path in the rig's scratch folder, as the platform's file calls take it.
    std::string file(const std::string& name) const;

    GuardRig rig;
    FakeConsole console;
    cli::ConsoleUserInterface ui{console, false};
    cli::ConsoleProblems problems{ui};
    Engine ctx;
    TableFacts facts;
    std::unique_ptr<DurableFileSystem> files;
    bool logonRunning = false;
    cli::CliHost host;
    std::unique_ptr<History> history;
};

} // namespace keelhold::test
