// Updates by the allowed program's own signer: an allowed entry whose command changed passes
// quietly when the new program file's signature verifies and names the same signer as the
// allowed one's, keeps its file name, and is no host that runs other code. Anything else is
// told as a change.
#pragma once
#include "guard/Newcomers.h"
#include "services/Settings.h"

namespace keelhold {

// "Allow updates signed by the same publisher": on unless the user switched it off.
bool allowsSignedUpdates(const Settings& settings);

// The program before and now are one signer's, as above.
bool isSignedUpdate(const ProgramSigner& before, const ProgramSigner& after);

} // namespace keelhold
