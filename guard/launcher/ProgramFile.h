// The program file a startup entry's command line starts, and the parts of a path.
#pragma once
#include <string>

#include "services/Environment.h"
#include "services/FileSystem.h"

namespace keelhold {

// The program file a command line starts, as far as the text says: environment variables
// expanded, quotes dropped, cut after the first program extension; a bare name ("notepad")
// is looked up in the Windows folders. Original letter case is kept.
std::string programPathOf(const Environment& env, const FileSystem& fs, const std::string& command);
// The last component of a path ("C:\a\b.exe" gives "b.exe").
std::string fileNameOf(const std::string& path);
// The folder part, without the trailing backslash; empty when there is none.
std::string folderOf(const std::string& path);

} // namespace keelhold
