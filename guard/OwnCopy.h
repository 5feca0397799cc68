// Which install this running copy of Keelhold is: one set up for the current user alone must
// never start itself for every user of the machine.
#pragma once
#include "guard/Engine.h"

namespace keelhold {

// The uninstall entry of a setup for the current user names this copy's folder, and no setup
// for all users does: only the user's own Run key may start it.
bool installedForOneUser(Engine& ctx);

// This instance guards the entries of all users: it has the machine's rights, and is not a
// copy set up for one user (which leaves all users' entries alone whatever its rights).
bool guardsAllUsers(Engine& ctx);

} // namespace keelhold
