// What can be learnt about a program file without running it: whether it is there, its size
// and time, its publisher, its signature and its icon. One interface for every flavour, so
// that a window and a console program show the same facts from the same code.
#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace keelhold {

enum class SignatureState {
    Unknown,     // not looked at (the flavour cannot check signatures)
    NotSigned,   // no embedded signature
    Verified,    // an intact signature that chains to a trusted root
    NotVerified, // signed, but tampered with, expired or not trusted
};

// A program of Windows itself: its signature holds and names Microsoft Windows as the signer
// (the services guard and the list's "Hide Windows' own entries" decide alike).
inline bool signedAsWindows(SignatureState state, std::string_view signer) {
    return state == SignatureState::Verified && signer.starts_with("Microsoft Windows");
}

// A platform's icon, held opaque by the core; the window that draws it knows its kind.
class FileIcon {
  public:
    virtual ~FileIcon() = default;
};

// Identifies one version of a file: a cache entry is valid while all three match.
struct FileStamp {
    uint64_t size = 0;
    int64_t modified = 0; // the platform's own time unit; only compared
    friend bool operator==(const FileStamp&, const FileStamp&) = default;
};

struct FileFacts {
    bool exists = false;
    FileStamp stamp;
    std::string publisher; // CompanyName of the version resource; empty when none
    SignatureState signature = SignatureState::Unknown;
    std::string signer; // the signing certificate's subject name; empty when none
    std::shared_ptr<const FileIcon> icon;
};

class FileFactsSource {
  public:
    virtual ~FileFactsSource() = default;
    // Cheap: existence and stamp only. Nothing when the file is not there.
    virtual std::optional<FileStamp> stamp(const std::string& path) const = 0;
    // Everything; may read the whole file (signatures), so callers keep it off the UI thread.
    // Safe to call from several threads at once.
    virtual FileFacts facts(const std::string& path) const = 0;
    // Readies the calling thread for facts (the system's libraries loaded, the thread set up),
    // so that the first file read is not the one that pays for it. Safe from several threads.
    virtual void prepare() const {}
};

} // namespace keelhold
