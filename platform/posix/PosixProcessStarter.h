// Starts programs from Windows-style command lines, without a shell.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "services/Process.h"

namespace keelhold {

// The command line is split as CommandLineToArgvW splits it, the program path's backslashes
// become slashes, and the program is started with posix_spawnp; the window style has no
// meaning here. An unquoted program path with blanks is resolved as CreateProcessW resolves
// it: the shortest prefix up to a blank that names an executable file wins.
//
// Nothing waits for the program, yet no zombie is left: start() forks a short-lived middle
// process that spawns the program and exits at once, so the program is adopted and reaped by
// init (or a subreaper). The middle process's exit status tells whether the spawn succeeded.
// This touches no signal disposition, which a library must not change for its host. As
// CreateProcessW without inheritance, the program keeps only the three standard streams.
class PosixProcessStarter final : public ProcessStarter {
  public:
    bool start(const std::string& commandLine, WindowStyle style) override;
};

// CommandLineToArgvW's rules: the program (first) argument ends at the next blank, or is
// taken between quotes with backslashes literal; in the other arguments 2n backslashes and a
// quote give n backslashes and open or close quoting, 2n+1 backslashes and a quote give n
// backslashes and a literal quote, other backslashes are literal, and inside quotes a pair of
// quotes gives a literal quote and ends the quoting. Leading blanks are skipped.
std::vector<std::string> splitCommandLine(std::string_view commandLine);

} // namespace keelhold
