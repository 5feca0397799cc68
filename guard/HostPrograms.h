// Programs that run whatever code their command line names (a script, a library, a package):
// their signer says nothing about what such an entry starts, so no update or rule lets one
// through on the signer alone.
#pragma once
#include <string_view>

namespace keelhold {

// The program file (a path or a bare file name) is such a host: rundll32, regsvr32, mshta,
// cmd, powershell, the script hosts, msiexec and the like.
bool isHostProgram(std::string_view programPath);

} // namespace keelhold
