// The user profiles of this computer, as an uninstall needs to know them.
#pragma once

namespace keelhold {

// The profiles of user accounts on this computer other than the running user's (the
// system's own service profiles do not count); 0 when the list cannot be read.
int otherUserProfiles();

} // namespace keelhold
