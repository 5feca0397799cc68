// File facts on Windows: the version resource's CompanyName, the Authenticode signature and
// its signer (WinVerifyTrust, the embedded PKCS #7 message), and the file's small icon.
#pragma once
#include <windows.h>

#include "services/FileFacts.h"

namespace keelhold {

// The icon a Win32 window draws; owns its HICON.
class Win32FileIcon final : public FileIcon {
  public:
    explicit Win32FileIcon(HICON icon) : icon_(icon) {}
    ~Win32FileIcon() override;
    Win32FileIcon(const Win32FileIcon&) = delete;
    Win32FileIcon& operator=(const Win32FileIcon&) = delete;
    HICON get() const { return icon_; }

  private:
    HICON icon_;
};

class Win32FileFacts final : public FileFactsSource {
  public:
    // icons: each file's small icon is read too (a window draws it; a console has no use).
    explicit Win32FileFacts(bool icons = true) : icons_(icons) {}
    std::optional<FileStamp> stamp(const std::string& path) const override;
    FileFacts facts(const std::string& path) const override;
    // Joins COM on this thread (icons); the first call of the process also reads the facts of
    // the running program itself, which loads what signature checks and icons need.
    void prepare() const override;

  private:
    bool icons_;
};

// The parts one can ask for alone, for tests and for callers that must stay quick (the
// publisher needs only the version resource; the signature reads the whole file).
std::string companyNameOf(const std::wstring& path);
SignatureState verifySignature(const std::wstring& path);
std::string signerNameOf(const std::wstring& path);
// Both in one reading of the signature: the signer from the check's own chain.
struct SignatureCheck {
    SignatureState state = SignatureState::NotSigned;
    std::string signer; // empty when not signed
};
SignatureCheck checkSignature(const std::wstring& path);
HICON extractSmallIcon(const std::wstring& path);

} // namespace keelhold
