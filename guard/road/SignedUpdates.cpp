// The signer comparison of a changed allowed entry.
#include "guard/road/SignedUpdates.h"

#include "guard/HostPrograms.h"
#include "services/Text.h"

namespace keelhold {

namespace {

// Splits on either slash: "C:\App/tool.exe" gives "tool.exe". A path with no slash comes back
// whole.
std::string_view fileName(std::string_view path) {
    const size_t slash = path.find_last_of("\\/");
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

} // namespace

// A missing value reads as True, so updates are allowed by default. Any stored text other than
// True switches them off.
bool allowsSignedUpdates(const Settings& settings) {
    return settings.read(std::string(setting::SectionSettings),
                         std::string(setting::KeyAllowSignedUpdates),
                         std::string(setting::True)) == setting::True;
}

// Every test must hold. An empty signer never passes, and the same signer with "tool.exe" renamed
// to "other.exe" fails the file-name test. A host program on either side also fails.
bool isSignedUpdate(const ProgramSigner& before, const ProgramSigner& after) {
    const bool bothVerified = before.exists && after.exists &&
                              before.signature == SignatureState::Verified &&
                              after.signature == SignatureState::Verified;
    return bothVerified && !before.signer.empty() &&
           equalsIgnoringCase(before.signer, after.signer) &&
           equalsIgnoringCase(fileName(before.path), fileName(after.path)) &&
           !isHostProgram(before.path) && !isHostProgram(after.path);
}

} // namespace keelhold
