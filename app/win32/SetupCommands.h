// The commands that setup programs and administrators run. None shows a window or a message
// box; each says what it did on standard output (when there is one) and in its exit code.
//
//   /stop       asks the log-on instance of this session to end and waits for it:
//               0 it ended, 1 none was running, 2 it did not end in time
//   /register   while the guard is on, points the own Run value at this copy: 0, or 1
//   /installservice  registers the guard service to run this copy and starts it: 0, or 1
//   /startservice    starts the registered guard service again: 0, or 1
//   /stopservice     stops the guard service (before its files are replaced): 0, or 1
//   /removeservice   stops and removes the guard service: 0 (also when none was there), or 1
//   /uninstall  gives everything back (guard/Uninstall.h); its report also goes into
//               %TEMP%\Keelhold-uninstall.txt (UTF-16LE): 0 done, 1 stopped, nothing lost
#pragma once
#include <optional>
#include <string>

namespace keelhold {

// The exit code of the command the argument string names; nothing for any other argument,
// which starts the program as usual.
std::optional<int> runSetupCommand(const std::string& args);

} // namespace keelhold
