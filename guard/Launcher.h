// The entry launcher: starts the allowed entries at log-on and disables those whose program
// file is gone; with its helpers for environment variables and program files.
#pragma once
#include <string>

#include "guard/GuardContext.h"

namespace keelhold {

// Lists "HLM\SAFE" (mode 2), starts every entry's command line, and hands every entry that
// did not start and whose program file is missing to fnEntryClicked, unchecked, which moves
// it into "HLM\DISABLED". Gives back how many entries it handed over that way.
size_t fnRunAllowedEntries(GuardContext& ctx, EntryList& list, TextHolder& title);

// Starts the command line as it stands; false when it could not be started.
bool fnRunProgram(GuardContext& ctx, const std::string& command, WindowStyle style);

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
