// Signers and the old command of a changed entry, in words.
#include "ui/ChangeWords.h"

#include <cctype>

namespace keelhold {

// Checked in order: no path, then a missing file, then the signature. Only the verified case names
// the signer; the others add the publisher in parentheses when it is known, and Unknown leaves the
// switch to reach the last line.
std::string signerWords(const ProgramSigner& signer) {
    if (signer.path.empty())
        return "no program file";
    if (!signer.exists)
        return "file not found";
    const std::string company = signer.publisher.empty() ? "" : " (" + signer.publisher + ")";
    switch (signer.signature) {
    case SignatureState::Verified:
        return "signed by " +
               (signer.signer.empty() ? std::string("an unnamed signer") : signer.signer);
    case SignatureState::NotVerified:
        return "its signature does not verify" + company;
    case SignatureState::NotSigned:
        return "not signed" + company;
    case SignatureState::Unknown:
        break;
    }
    return signer.publisher.empty() ? "signature not checked" : "signature not checked" + company;
}

std::vector<std::string> changeDetails(const Newcomer::Change& change) {
    const std::string before = signerWords(change.before);
    const std::string after = signerWords(change.after);
    const std::string arrow = " \xE2\x86\x92 "; // U+2192
    std::string signers = before == after ? after + ", as before" : before + arrow + after;
    // Never empty, since signerWords always returns words. Only the first byte is raised, e.g.
    // "not signed, as before" becomes "Not signed, as before".
    signers[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(signers[0])));
    return {"Was: " + change.allowed.command, signers};
}

} // namespace keelhold
