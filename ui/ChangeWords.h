// The words of an allowed entry's changed command: what stood before, and who signed the
// program file before and now, so that an update and an impostor read differently.
#pragma once
#include <string>
#include <vector>

#include "guard/Newcomers.h"

namespace keelhold {

// One program file's signer in a few words: "signed by Contoso Ltd", "not signed (Contoso)",
// "its signature does not verify", "file not found".
std::string signerWords(const ProgramSigner& signer);

// The change alert's two detail lines: "Was: <old command>" and "Signed by A → not signed"
// (", as before" where nothing about the signer changed).
std::vector<std::string> changeDetails(const Newcomer::Change& change);

} // namespace keelhold
