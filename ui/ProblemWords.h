// The guard's problems in the words the window, the console and the setup tell them in.
#pragma once
#include <string>

#include "services/Problems.h"

namespace keelhold {

// What happened, what follows from it and, after a "\n\nDetails:" line where there are any,
// the place and the code.
std::string describe(const Problem& problem);

// What startLedger's failure means for the user: the ledger deleted or closed by another
// program (never rebuilt from what stands), or not started for want of a write.
std::string ledgerProblemText(int32_t code);

} // namespace keelhold
