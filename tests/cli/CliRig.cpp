// The keelholdc rig's console, facts and runner.
#include "tests/cli/CliRig.h"

#include <gtest/gtest.h>

#include "services/Text.h"

namespace keelhold::test {

std::optional<std::string> FakeConsole::readLine() {
    // When the script runs out, readLine behaves like end of input.
    if (lines.empty())
        return std::nullopt;
    std::string line = lines.front();
    lines.erase(lines.begin());
    return line;
}

bool FakeConsole::interrupted() const {
    // Without interruptAfter it never reports an interrupt. With it, each call counts: for
    // interruptAfter 2, calls one and two see asked 0 and 1 and give false, and the third call and
    // all later ones give true.
    return interruptAfter && asked++ >= *interruptAfter;
}

std::optional<FileStamp> TableFacts::stamp(const std::string& path) const {
    // Every known path gets the same fixed stamp, so a stamp never changes between two reads.
    if (table.count(foldCase(path)) || fs_.exists(path))
        return FileStamp{1, 1};
    return std::nullopt;
}

FileFacts TableFacts::facts(const std::string& path) const {
    // asked counts each lookup. A table entry wins; any other path only reports whether the file
    // exists.
    ++asked;
    if (auto it = table.find(foldCase(path)); it != table.end())
        return it->second;
    FileFacts f;
    f.exists = fs_.exists(path);
    return f;
}

void TableFacts::put(const std::string& path, FileFacts f) {
    table[foldCase(path)] = std::move(f);
}

// ctx is built from the guard rig's parts plus this rig's problems sink. The host reads
// logonRunning through a lambda, so a test can change it after construction.
CliRig::CliRig(Backend backend)
    : rig(backend), ctx{rig.reg,     rig.settings, rig.env,   rig.fs,         rig.processes,
                        rig.startup, problems,     rig.clock, rig.engine.exe, rig.state},
      facts(rig.fs),
      files(makeDurableFileSystem()), host{ctx,
                                           ui,
                                           console,
                                           facts,
                                           *files,
                                           [this] { return logonRunning; },
                                           [] { return std::string("2024-05-01T10:30:00Z"); }} {
    // Both history logs live in the rig's scratch folder, and problems found while logging go to
    // the same console sink.
    history =
        std::make_unique<History>(*files, file("user.history.log"), file("machine.history.log"));
    history->setProblems(&problems);
    ctx.history = history.get();
    ctx.actor = HistoryActor::Console;
}

CliRig::Run CliRig::run(const std::vector<std::string>& args) {
    // Captured text is cleared so a Run holds only this call's output. The console's script, flags
    // and interrupt count carry over between runs.
    console.stdoutText.clear();
    console.stderrText.clear();
    Run result;
    result.code = cli::runCommandLine(host, args);
    result.out = console.stdoutText;
    result.err = console.stderrText;
    return result;
}

nlohmann::json CliRig::runJson(const std::vector<std::string>& args, int expectedCode) {
    const Run r = run(args);
    EXPECT_EQ(r.code, expectedCode) << r.err;
    try {
        return nlohmann::json::parse(r.out);
    } catch (const nlohmann::json::exception& e) {
        // A parse failure is reported as a test failure and yields null, so later comparisons fail
        // instead of throwing.
        ADD_FAILURE() << e.what() << "\n" << r.out;
        return nullptr;
    }
}

std::string CliRig::file(const std::string& name) const {
#ifdef _WIN32
    // On Windows the path goes through corePath; elsewhere the plain string form is used.
    return corePath(rig.dir.path() / name);
#else
    return (rig.dir.path() / name).string();
#endif
}

} // namespace keelhold::test
