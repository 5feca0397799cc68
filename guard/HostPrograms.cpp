// The general-purpose hosts, by file name.
#include "guard/HostPrograms.h"

#include <array>
#include <string>

#include "services/Text.h"

namespace keelhold {

namespace {

// Windows' own hosts and launchers of other code, and the common interpreters.
constexpr std::array<std::string_view, 40> kHosts = {
    "rundll32.exe",       "regsvr32.exe", "mshta.exe",       "cmd.exe",      "powershell.exe",
    "powershell_ise.exe", "pwsh.exe",     "wscript.exe",     "cscript.exe",  "msiexec.exe",
    "conhost.exe",        "forfiles.exe", "schtasks.exe",    "explorer.exe", "hh.exe",
    "regasm.exe",         "regsvcs.exe",  "installutil.exe", "msbuild.exe",  "cmstp.exe",
    "msxsl.exe",          "odbcconf.exe", "pcalua.exe",      "certutil.exe", "bitsadmin.exe",
    "wmic.exe",           "control.exe",  "mmc.exe",         "reg.exe",      "sc.exe",
    "bash.exe",           "wsl.exe",      "python.exe",      "pythonw.exe",  "py.exe",
    "node.exe",           "java.exe",     "javaw.exe",       "start.exe",    "runonce.exe",
};

} // namespace

// Matching is by file name alone, case ignored: "C:\Tools\CMD" becomes "CMD", gains ".exe" and
// matches "cmd.exe", while "cmd.com" keeps its own extension and matches nothing.
bool isHostProgram(std::string_view programPath) {
    // Both backslash and forward slash end a folder; with neither, the whole text is the file
    // name.
    const size_t slash = programPath.find_last_of("\\/");
    std::string name(slash == std::string_view::npos ? programPath : programPath.substr(slash + 1));
    // Only a name with no dot at all gets ".exe", so a bare "powershell" counts but "python3.11"
    // does not.
    if (name.find('.') == std::string::npos)
        name += ".exe";
    for (std::string_view host : kHosts)
        if (equalsIgnoringCase(name, host))
            return true;
    return false;
}

} // namespace keelhold
