// Program facts under Wine from fixtures made at build time: the version resource's
// publisher, the icon, and the signature of an unsigned, a signed and a tampered file; the
// stamp that keeps the cache honest; and the worker reading them behind a window.
#include <windows.h>

#include <wincrypt.h>

#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/win32/Utf.h"
#include "guard/road/SignedUpdates.h"
#include "platform/win32/Win32FileFacts.h"
#include "tests/common/TempDir.h"
#include "ui/EntryFacts.h"

namespace keelhold {
namespace {

// Builds the path next to the running test executable, not the current folder, so the fixtures are
// found wherever the tests start; the wide module path is turned into UTF-8 because Win32FileFacts
// takes UTF-8 paths.
std::string fixture(const char* name) {
    wchar_t self[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    return toUtf8((std::filesystem::path(self).parent_path() / "fixtures" / name).wstring());
}

// The test CA in the machine's Root store while a test needs it trusted.
class TrustedTestCa {
  public:
    TrustedTestCa() {
        // Reads the whole DER file as bytes; if it is missing, der stays empty, nothing is added,
        // and the failure shows later as a signed fixture that is not Verified.
        std::ifstream in(std::filesystem::path(toWide(fixture("ca.der"))), std::ios::binary);
        const std::string der((std::istreambuf_iterator<char>(in)), {});
        store_ = CertOpenSystemStoreW(0, L"Root");
        // REPLACE_EXISTING lets a certificate left by an earlier run be added again, and added_
        // receives the store's own context so the destructor removes that exact entry.
        if (store_ && !der.empty())
            CertAddEncodedCertificateToStore(
                store_, X509_ASN_ENCODING, reinterpret_cast<const BYTE*>(der.data()),
                static_cast<DWORD>(der.size()), CERT_STORE_ADD_REPLACE_EXISTING, &added_);
    }
    // The certificate is taken out before the store is closed, so the trust lasts only as long as
    // this object's scope.
    ~TrustedTestCa() {
        if (added_)
            CertDeleteCertificateFromStore(added_); // frees the context too
        if (store_)
            CertCloseStore(store_, 0);
    }
    // Copies are deleted because two owners would each delete the certificate and close the store.
    TrustedTestCa(const TrustedTestCa&) = delete;
    TrustedTestCa& operator=(const TrustedTestCa&) = delete;

  private:
    HCERTSTORE store_ = nullptr;
    PCCERT_CONTEXT added_ = nullptr;
};

// All three fixtures carry the same publisher in their version resource; only their signatures
// differ, and the tampered file keeps its signer's name while losing verification.
TEST(Win32FileFacts, PublisherIconAndSignatureOfEachFixture) {
    TrustedTestCa ca;
    Win32FileFacts source;
    struct Case {
        const char* file;
        SignatureState signature;
        const char* signer;
        const char* column;
    } cases[] = {
        {"unsigned.exe", SignatureState::NotSigned, "", "Not signed"},
        {"signed.exe", SignatureState::Verified, "Keelhold Test Signer",
         "Verified: Keelhold Test Signer"},
        {"tampered.exe", SignatureState::NotVerified, "Keelhold Test Signer",
         "Not verified: Keelhold Test Signer"},
    };
    for (const auto& c : cases) {
        const FileFacts f = source.facts(fixture(c.file));
        ASSERT_TRUE(f.exists) << c.file;
        EXPECT_EQ(f.publisher, "Keelhold Test Publisher") << c.file;
        EXPECT_EQ(f.signature, c.signature) << c.file;
        EXPECT_EQ(f.signer, c.signer) << c.file;
        // signatureText turns the state and signer into the column text, for example Verified plus
        // the signer's name.
        EXPECT_EQ(signatureText(&f), c.column);
        EXPECT_TRUE(f.icon) << c.file << ": ExtractIconExW finds the file's own icon";
    }
    // A missing file is reported through exists=false, not as a signature state, and its column
    // says so.
    const FileFacts gone = source.facts(fixture("no-such.exe"));
    EXPECT_FALSE(gone.exists);
    EXPECT_EQ(signatureText(&gone), "File not found");
}

// Getting ready from several threads at once, as the window's worker does, changes no answer.
TEST(Win32FileFacts, ThreadsGetReadyTogetherAndStillReadTheSame) {
    // The CA is added before the threads start and stays until after the read, so every thread
    // sees the same trust.
    TrustedTestCa ca;
    Win32FileFacts source;
    std::vector<std::thread> threads;
    // Four threads call prepare at the same time; the facts are then read on this thread to show
    // the shared preparation left nothing half done.
    for (int i = 0; i < 4; ++i)
        threads.emplace_back([&source] { source.prepare(); });
    for (std::thread& t : threads)
        t.join();
    const FileFacts f = source.facts(fixture("signed.exe"));
    EXPECT_EQ(f.signature, SignatureState::Verified);
    EXPECT_EQ(f.signer, "Keelhold Test Signer");
    EXPECT_TRUE(f.icon);
}

// An allowed program updated into a new folder, its signatures read as the guard reads them:
// only the allowed signer's own update passes without asking.
TEST(Win32FileFacts, OnlyTheAllowedSignersUpdatePassesQuietly) {
    TrustedTestCa ca;
    Win32FileFacts source;
    test::TempDir dir;
    // Copies a fixture into its own subfolder under the given name and fills a ProgramSigner from
    // its facts, the same fields the guard compares.
    const auto placed = [&](const char* fixtureName, const std::string& folder,
                            const char* as = "app.exe") {
        const std::filesystem::path to = std::filesystem::path(toWide(dir.str())) / folder;
        std::filesystem::create_directories(to);
        std::filesystem::copy_file(std::filesystem::path(toWide(fixture(fixtureName))), to / as,
                                   std::filesystem::copy_options::overwrite_existing);
        ProgramSigner signer;
        signer.path = toUtf8((to / as).wstring());
        const FileFacts facts = source.facts(signer.path);
        signer.exists = facts.exists;
        signer.signature = facts.signature;
        signer.signer = facts.signer;
        return signer;
    };
    // The baseline: the signed fixture as first allowed, in folder 1.0.
    const ProgramSigner allowed = placed("signed.exe", "1.0");
    const struct {
        const char* what;
        ProgramSigner now;
        bool quiet;
    } cases[] = {
        {"same signer", placed("signed.exe", "2.0"), true},
        {"other signer", placed("other.exe", "2.1"), false},
        {"unsigned", placed("unsigned.exe", "2.2"), false},
        {"bad signature", placed("tampered.exe", "2.3"), false},
        {"renamed", placed("signed.exe", "2.4", "other-name.exe"), false},
        {"host program", placed("signed.exe", "2.5", "rundll32.exe"), false},
    };
    // Only the first case may pass: a new folder with the same signer and file name; a changed
    // name, another signer, no signature or a broken one all ask.
    for (const auto& c : cases)
        EXPECT_EQ(isSignedUpdate(allowed, c.now), c.quiet) << c.what;
}

TEST(Win32FileFacts, StampFollowsSizeAndTime) {
    test::TempDir dir;
    const std::string path = dir.str() + "\\tool.exe";
    // Writes exactly two bytes, so the first stamp's size is 2.
    std::ofstream(std::filesystem::path(toWide(path)), std::ios::binary) << "MZ";
    Win32FileFacts source;
    const auto first = source.stamp(path);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->size, 2u);
    // Appending raises the size to 4, so the stamps differ even if the file time does not move
    // within the clock's step.
    std::ofstream(std::filesystem::path(toWide(path)), std::ios::binary | std::ios::app) << "xx";
    const auto second = source.stamp(path);
    ASSERT_TRUE(second);
    EXPECT_FALSE(*first == *second);
    // A folder gives no stamp at all.
    EXPECT_FALSE(source.stamp(dir.str())) << "a folder is no program file";
    EXPECT_EQ(source.facts(path).publisher, "") << "no version resource";
}

} // namespace
} // namespace keelhold
