// The Startup-folder intake: turns the items of the Startup folders into values of the
// machine's Run key, where the guard sees them like any other entry.
#pragma once
#include <cstdint>
#include <string>

#include "guard/Engine.h"

namespace keelhold {

// The routine's name, in the details line of what the intake reports.
inline constexpr const char* kIntakeRoutine = "aGetStartupFolder : ";

// Takes in the items of one Startup folder (a shell folder number) into the Run key of its
// scope: the user's folders into "HCU\RUN", the common ones into "HLM\RUN". Every plain file
// is moved into the folder above and registered under its name; then at most one shortcut is
// registered under its description (or its target's title) and kept in the holding folder.
// Each item taken in is noted (where it lay, where it is kept) before it moves.
// What cannot be taken in stays and is reported once, without waiting for anyone. The values
// show up at the next listing.
void aGetStartupFolder(Engine& ctx, int32_t folder);

// A file path in the folder that no file takes yet: the name itself, or "title (2).ext",
// "title (3).ext", ...
std::string freeFilePath(const FileSystem& fs, const std::string& folder,
                         const std::string& fileName);

// The command line an item is registered with: a plain file's path (quoted when it holds a
// blank), a shortcut's target in quotes followed by its arguments.
std::string fileItemCommand(const std::string& path);
std::string shortcutCommand(const ShortcutInfo& link);

// The text after the last "\" (fileNamePart) or before it; empty without a "\".
std::string fnPathPart(const std::string& path, bool fileNamePart);

// The file name of the path up to its last "."; empty when the name holds no ".".
std::string fnFileTitle(const std::string& path);

// The value name of a shortcut: its description when not blank, else its target's title,
// else (a target name without ".") the target's whole file name.
std::string shortcutValueName(const std::string& description, const std::string& targetPath);

} // namespace keelhold
