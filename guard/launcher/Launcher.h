// The entry launcher: starts the allowed entries at log-on and disables those whose program
// file is gone; with its helpers for environment variables and program files.
#pragma once
#include <string>

#include "guard/Engine.h"
#include "services/EntryList.h"

namespace keelhold {

// Lists both allowed stores (mode 2) and starts every entry (launchEntry). An entry that did not
// start and whose program file is missing moves into the Disabled store of its scope, with a
// note of when and why ("file not found at log-on"), and the user is told once which entries
// went and how to bring them back. Gives back how many moved.
size_t fnRunAllowedEntries(Engine& ctx);

enum class LaunchResult {
    Started,    // the program started
    NotStarted, // it did not start; its record is where it was
    RanOnce,    // an entry from a RunOnce key: tried, and its record removed
};

// Starts one allowed entry's command line (a leading "!" or "*" of RunOnce data dropped,
// environment variables expanded). An entry from a RunOnce key runs once, as Windows runs
// them: its record is removed before its program starts, or, when its data begins with "!",
// only after the start succeeded.
LaunchResult launchEntry(Engine& ctx, const EntryRow& row);

// RunOnce data without its leading "!" and "*" marks.
std::string startableCommand(const std::string& data);

// Starts the command line as it stands; false when it could not be started.
bool fnRunProgram(Engine& ctx, const std::string& command, WindowStyle style);

// Every %NAME% of a variable that is set is replaced by its value, in place; a name that is
// not set stays as written, and scanning goes on after its closing "%".
std::string fnExpandEnvVar(const Environment& env, const std::string& command);

// The variable's value, of any length; empty when it is not set.
std::string fnGetEnvVar(const Environment& env, const std::string& name);

// The program file that a command line names: the text up to a known program extension, a
// file found in the Windows folders for "rundll32"-like commands, or the lower-cased
// command itself.
std::string fnGetProgramFile(const Environment& env, const FileSystem& fs,
                             const std::string& command);

} // namespace keelhold
