// Version resource, Authenticode and icon of a program file.
#include "platform/win32/Win32FileFacts.h"

#include <objbase.h>
#include <shellapi.h>
#include <softpub.h>
#include <wincrypt.h>
#include <wintrust.h>

#include <atomic>
#include <cstdio>
#include <vector>

#include "platform/win32/NativeSystem.h"
#include "platform/win32/Utf.h"
#include "services/UniqueHandle.h"

namespace keelhold {

namespace {

// These small wrappers give the crypt API's close calls the one-argument form that UniqueHandle
// takes as its deleter.
void closeStore(HCERTSTORE h) {
    CertCloseStore(h, 0);
}
void closeMsg(HCRYPTMSG h) {
    CryptMsgClose(h);
}
void freeCert(PCCERT_CONTEXT c) {
    CertFreeCertificateContext(c);
}
using UniqueCertStore = UniqueHandle<HCERTSTORE, &closeStore, nullptr>;
using UniqueCryptMsg = UniqueHandle<HCRYPTMSG, &closeMsg, nullptr>;
using UniqueCertContext = UniqueHandle<PCCERT_CONTEXT, &freeCert, nullptr>;

// COM for the shell's icon lookup, on whatever thread asks, until that thread ends.
class ComScope {
  public:
    // ok_ records whether this thread's join succeeded, so only a successful join is undone.
    // S_FALSE, meaning the thread was already in the apartment, counts as success and still needs
    // its matching CoUninitialize. A thread already in another apartment mode fails here and is
    // left as it is.
    ComScope() : ok_(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) {}
    ~ComScope() {
        if (ok_)
            CoUninitialize();
    }
    ComScope(const ComScope&) = delete;
    ComScope& operator=(const ComScope&) = delete;

  private:
    bool ok_;
};

// Builds the path from the language and code page as eight hex digits: 0x0409 with 0x04B0 gives
// "\StringFileInfo\040904b0\CompanyName". Trailing NULs and spaces are trimmed, since the reported
// length can include the terminator and some files pad the value. Returns empty when the block has
// no such value.
std::string queryString(const std::vector<BYTE>& block, WORD language, WORD codePage,
                        const wchar_t* name) {
    wchar_t query[64];
    swprintf(query, 64, L"\\StringFileInfo\\%04x%04x\\%ls", language, codePage, name);
    wchar_t* value = nullptr;
    UINT length = 0;
    if (!VerQueryValueW(block.data(), query, reinterpret_cast<void**>(&value), &length) || !value ||
        length == 0)
        return {};
    std::wstring text(value, length);
    while (!text.empty() && (text.back() == L'\0' || text.back() == L' '))
        text.pop_back();
    return toUtf8(text);
}

} // namespace

Win32FileIcon::~Win32FileIcon() {
    if (icon_)
        DestroyIcon(icon_);
}

// Tries each translation the file lists, in its order, and returns the first nonempty CompanyName;
// only then does it try the fixed blocks below. Returns empty when the file has no version
// resource at all.
std::string companyNameOf(const std::wstring& path) {
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
    if (size == 0)
        return {};
    std::vector<BYTE> block(size);
    if (!GetFileVersionInfoW(path.c_str(), 0, size, block.data()))
        return {};
    struct Translation {
        WORD language;
        WORD codePage;
    };
    Translation* translations = nullptr;
    UINT bytes = 0;
    if (VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation",
                       reinterpret_cast<void**>(&translations), &bytes) &&
        translations) {
        // Each entry is 4 bytes, so a 10-byte table gives 2 entries and the trailing partial one
        // is ignored.
        for (UINT i = 0; i < bytes / sizeof(Translation); ++i) {
            std::string name = queryString(block, translations[i].language,
                                           translations[i].codePage, L"CompanyName");
            if (!name.empty())
                return name;
        }
    }
    // Files whose translation table is missing or wrong: the usual English blocks.
    for (const Translation t :
         {Translation{0x0409, 0x04B0}, Translation{0x0409, 0x04E4}, Translation{0x0000, 0x04B0}}) {
        std::string name = queryString(block, t.language, t.codePage, L"CompanyName");
        if (!name.empty())
            return name;
    }
    return {};
}

namespace {

// Once per thread, not per file: joining the apartment costs more than most icons.
void joinComOnThisThread() {
    // Constructed on this thread's first call and destroyed when the thread exits, so
    // CoUninitialize runs on the same thread that joined.
    thread_local const ComScope com;
}

// Only a zero result counts as Verified. The three codes for a missing signature or an unknown
// subject or provider mean NotSigned, and any other code, including every trust failure, means
// NotVerified.
SignatureState stateOf(LONG result) {
    switch (static_cast<HRESULT>(result)) {
    case ERROR_SUCCESS:
        return SignatureState::Verified;
    case TRUST_E_NOSIGNATURE:
    case TRUST_E_SUBJECT_FORM_UNKNOWN:
    case TRUST_E_PROVIDER_UNKNOWN:
        return SignatureState::NotSigned;
    default:
        return SignatureState::NotVerified;
    }
}

// The leaf certificate's name from the chain the check built; empty when it built none.
std::string signerOfState(HANDLE state) {
    // Reads the provider data that WTD_STATEACTION_VERIFY kept open, so it must run before the
    // close action. FALSE asks for the first signer, not a countersigner.
    CRYPT_PROVIDER_DATA* provider = WTHelperProvDataFromStateData(state);
    CRYPT_PROVIDER_SGNR* signer =
        provider ? WTHelperGetProvSignerFromChain(provider, 0, FALSE, 0) : nullptr;
    if (!signer || signer->csCertChain == 0 || !signer->pasCertChain ||
        !signer->pasCertChain[0].pCert)
        return {};
    wchar_t name[256] = {};
    // The returned count includes the terminator, so 1 or less means there is no name.
    if (CertGetNameStringW(signer->pasCertChain[0].pCert, CERT_NAME_SIMPLE_DISPLAY_TYPE, 0, nullptr,
                           name, 256) <= 1)
        return {};
    return toUtf8(name);
}

} // namespace

// The verify action keeps its state in hWVTStateData so that the signer can be read from the chain
// it built. The close call below frees that state, and nothing returns between the two calls, so
// it always runs. Revocation is not checked.
SignatureCheck checkSignature(const std::wstring& path) {
    WINTRUST_FILE_INFO file{};
    file.cbStruct = sizeof file;
    file.pcwszFilePath = path.c_str();
    WINTRUST_DATA data{};
    data.cbStruct = sizeof data;
    data.dwUIChoice = WTD_UI_NONE;
    data.fdwRevocationChecks = WTD_REVOKE_NONE;
    data.dwUnionChoice = WTD_CHOICE_FILE;
    data.pFile = &file;
    data.dwStateAction = WTD_STATEACTION_VERIFY;
    // No network: a startup list must not wait for certificate servers.
    data.dwProvFlags = WTD_CACHE_ONLY_URL_RETRIEVAL;
    GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
    const LONG result = WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);
    SignatureCheck check;
    check.state = stateOf(result);
    if (check.state != SignatureState::NotSigned)
        check.signer = signerOfState(data.hWVTStateData);
    data.dwStateAction = WTD_STATEACTION_CLOSE;
    WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);
    // A signature the check could not follow far enough still names its signer.
    if (check.state != SignatureState::NotSigned && check.signer.empty())
        check.signer = signerNameOf(path);
    return check;
}

SignatureState verifySignature(const std::wstring& path) {
    return checkSignature(path).state;
}

// Opens the file's embedded PKCS #7 message and takes the first signer's issuer and serial number.
// It then finds the matching certificate in the message's own store and returns its display name.
// Nothing is verified here. Any failed step, an unsigned file included, gives an empty string.
std::string signerNameOf(const std::wstring& path) {
    DWORD encoding = 0, contentType = 0, formatType = 0;
    UniqueCertStore store;
    UniqueCryptMsg message;
    HCERTSTORE rawStore = nullptr;
    HCRYPTMSG rawMessage = nullptr;
    if (!CryptQueryObject(CERT_QUERY_OBJECT_FILE, path.c_str(),
                          CERT_QUERY_CONTENT_FLAG_PKCS7_SIGNED_EMBED, CERT_QUERY_FORMAT_FLAG_BINARY,
                          0, &encoding, &contentType, &formatType, &rawStore, &rawMessage, nullptr))
        return {};
    // The wrappers take ownership only after the query has succeeded and filled both handles.
    store.reset(rawStore);
    message.reset(rawMessage);
    DWORD size = 0;
    // The first call only asks for the size; the second fills a buffer of that size.
    if (!CryptMsgGetParam(message.get(), CMSG_SIGNER_INFO_PARAM, 0, nullptr, &size) || size == 0)
        return {};
    std::vector<BYTE> buffer(size);
    if (!CryptMsgGetParam(message.get(), CMSG_SIGNER_INFO_PARAM, 0, buffer.data(), &size))
        return {};
    const auto* signer = reinterpret_cast<const CMSG_SIGNER_INFO*>(buffer.data());
    CERT_INFO wanted{};
    wanted.Issuer = signer->Issuer;
    wanted.SerialNumber = signer->SerialNumber;
    UniqueCertContext cert(CertFindCertificateInStore(store.get(), encoding, 0,
                                                      CERT_FIND_SUBJECT_CERT, &wanted, nullptr));
    if (!cert)
        return {};
    wchar_t name[256] = {};
    if (CertGetNameStringW(cert.get(), CERT_NAME_SIMPLE_DISPLAY_TYPE, 0, nullptr, name, 256) <= 1)
        return {};
    return toUtf8(name);
}

// The caller owns the returned HICON and must destroy it; Win32FileIcon does this for facts().
HICON extractSmallIcon(const std::wstring& path) {
    // The file's own first icon; the shell's icon for its type when it has none.
    HICON small = nullptr;
    if (ExtractIconExW(path.c_str(), 0, nullptr, &small, 1) > 0 && small)
        return small;
    SHFILEINFOW info{};
    if (SHGetFileInfoW(path.c_str(), 0, &info, sizeof info, SHGFI_ICON | SHGFI_SMALLICON) &&
        info.hIcon)
        return info.hIcon;
    return nullptr;
}

// COM is joined on the calling thread on every call while icons are on. The warm-up below runs
// once per process: exchange lets only the first caller through, even across threads. A module
// path longer than MAX_PATH skips the warm-up.
void Win32FileFacts::prepare() const {
    if (icons_)
        joinComOnThisThread();
    static std::atomic<bool> warmed{false};
    if (warmed.exchange(true))
        return;
    wchar_t self[MAX_PATH] = {};
    const DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH);
    if (n == 0 || n >= MAX_PATH)
        return;
    (void)facts(toUtf8(self));
    // A signed file's check reads the trusted roots and builds a chain; an unsigned program
    // (as this one may be) does not get that far, so one root's chain is built here.
    UniqueCertStore roots(CertOpenSystemStoreW(0, L"ROOT"));
    if (!roots)
        return;
    UniqueCertContext root(CertEnumCertificatesInStore(roots.get(), nullptr));
    if (!root)
        return;
    CERT_CHAIN_PARA para{};
    para.cbSize = sizeof para;
    PCCERT_CHAIN_CONTEXT chain = nullptr;
    // The chain is built from the cache only, so no network is used, and it is freed at once
    // without being read.
    if (CertGetCertificateChain(nullptr, root.get(), nullptr, nullptr, &para,
                                CERT_CHAIN_CACHE_ONLY_URL_RETRIEVAL, nullptr, &chain))
        CertFreeCertificateChain(chain);
}

// An empty path, a missing file or a folder gives nullopt. The size joins the two 32-bit halves
// (high 1, low 5 gives 4294967301). The time is the raw FILETIME, 100-nanosecond ticks since 1601
// in UTC, held as a signed 64-bit value.
std::optional<FileStamp> Win32FileFacts::stamp(const std::string& path) const {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (path.empty() ||
        !GetFileAttributesExW(nativeAccessPath(toWide(path)).c_str(), GetFileExInfoStandard,
                              &data) ||
        (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
        return std::nullopt;
    return FileStamp{
        (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow,
        static_cast<int64_t>((static_cast<uint64_t>(data.ftLastWriteTime.dwHighDateTime) << 32) |
                             data.ftLastWriteTime.dwLowDateTime)};
}

// A file that stamp() cannot see returns default facts with exists false. The icon is added only
// when icons_ is set and extraction succeeds, and it is wrapped so its HICON is destroyed with the
// last shared_ptr.
FileFacts Win32FileFacts::facts(const std::string& path) const {
    FileFacts f;
    const auto s = stamp(path);
    if (!s)
        return f;
    f.exists = true;
    f.stamp = *s;
    // The native file, as Explorer shows it, also from a 32-bit Keelhold.
    const std::wstring wide = nativeAccessPath(toWide(path));
    f.publisher = companyNameOf(wide);
    SignatureCheck check = checkSignature(wide);
    f.signature = check.state;
    f.signer = std::move(check.signer);
    if (!icons_)
        return f;
    joinComOnThisThread();
    if (HICON icon = extractSmallIcon(wide))
        f.icon = std::make_shared<Win32FileIcon>(icon);
    return f;
}

} // namespace keelhold
