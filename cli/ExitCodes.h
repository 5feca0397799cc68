// The exit codes of keelholdc, one meaning each, so that scripts and monitoring can act on them.
#pragma once

namespace keelhold::cli::exit_code {

inline constexpr int Done = 0;
// A change, a file or a question was refused; the message says what, and what is left.
inline constexpr int Failed = 1;
// Unknown command, unknown option or wrong operands: the usage is shown.
inline constexpr int Usage = 2;
// status: entries wait in Appeared for someone to look at them.
inline constexpr int AppearedWaiting = 3;
// No entry of that name, or several and the command was not told which.
inline constexpr int NoSuchEntry = 4;
// The change touches what starts for all users and needs an elevated (administrator) prompt.
inline constexpr int NeedsAdministrator = 5;
// import: records that conflict with this computer's were left as they are.
inline constexpr int Conflicts = 6;

} // namespace keelhold::cli::exit_code
