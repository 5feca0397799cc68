// keelholdc's commands over the guard engine: what the program's entry point calls with its
// arguments, and what it hands over to reach the system.
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "cli/Console.h"
#include "guard/Engine.h"
#include "services/DurableFile.h"
#include "services/FileFacts.h"
#include "services/GuardServiceLink.h"

namespace keelhold::cli {

// Everything a command works with, wired by the program (or by a test).
struct CliHost {
    // The guard engine's context; its user interface is `ui`, and its problems go to `ui`.
    Engine& ctx;
    ConsoleUserInterface& ui;
    Console& console;
    const FileFactsSource& facts;
    DurableFileSystem& files;
    // A log-on instance of Keelhold runs in this Windows session.
    std::function<bool()> logonInstanceRunning;
    // The time now, as ISO 8601 in UTC ("2024-05-01T10:30:00Z").
    std::function<std::string()> now;
    // The way to the guard service, where the platform has one.
    GuardServiceLink* service = nullptr;
};

// Runs the command the arguments (after the program's name, UTF-8) name and gives back the
// exit code (cli/ExitCodes.h). Never throws.
int runCommandLine(CliHost& host, const std::vector<std::string>& args);

// The texts the user interface kept (refusals, problems), on standard error.
void tellKept(CliHost& host);

} // namespace keelhold::cli
