// A changed entry's signers in words: an update by the same signer and an impostor read apart.
#include <gtest/gtest.h>

#include "ui/ChangeWords.h"

namespace keelhold {
namespace {

// Builds a signer for one fixed program path. exists defaults to true, so a case must ask for a
// missing file explicitly.
ProgramSigner signer(SignatureState state, std::string by = {}, std::string company = {},
                     bool exists = true) {
    ProgramSigner s;
    s.path = "C:\\app.exe";
    s.exists = exists;
    s.signature = state;
    s.signer = std::move(by);
    s.publisher = std::move(company);
    return s;
}

// A missing file wins over any signature, and a default-built signer reads as having no program
// file. When a company is given, it follows in parentheses for the unsigned, unverified and
// unchecked cases.
TEST(ChangeWords, SignersInAFewWords) {
    const struct {
        ProgramSigner signer;
        const char* words;
    } cases[] = {
        {signer(SignatureState::Verified, "Contoso Ltd"), "signed by Contoso Ltd"},
        {signer(SignatureState::NotSigned, "", "Contoso"), "not signed (Contoso)"},
        {signer(SignatureState::NotSigned), "not signed"},
        {signer(SignatureState::NotVerified, "Contoso Ltd", "Contoso"),
         "its signature does not verify (Contoso)"},
        {signer(SignatureState::Unknown, "", "Contoso"), "signature not checked (Contoso)"},
        {signer(SignatureState::Verified, "Contoso Ltd", "", false), "file not found"},
        {ProgramSigner{}, "no program file"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(signerWords(c.signer), c.words);
}

// Details give the allowed command after "Was:" and then both signers. The same signer before and
// after reads "as before"; a different one shows the old words, a separator and then the new
// words.
TEST(ChangeWords, TheOldCommandAndBothSigners) {
    Newcomer::Change change;
    change.allowed.command = "C:\\1.0\\app.exe";
    change.before = signer(SignatureState::Verified, "Contoso Ltd");
    change.after = signer(SignatureState::Verified, "Contoso Ltd");
    EXPECT_EQ(changeDetails(change),
              (std::vector<std::string>{"Was: C:\\1.0\\app.exe",
                                        "Signed by Contoso Ltd, as before"}));
    change.after = signer(SignatureState::NotSigned);
    EXPECT_EQ(changeDetails(change)[1],
              "Signed by Contoso Ltd \xE2\x86\x92 not signed");
}

} // namespace
} // namespace keelhold
