// The registry's stand-in where there is none: a registry backend kept in .reg text files.
//
// Folder: the environment variable KEELHOLD_STORE_DIR; without it, per user,
// $XDG_DATA_HOME/keelhold or ~/.local/share/keelhold on POSIX and
// %LOCALAPPDATA%\Keelhold\store on Windows. Created (private to the user) by the first write.
//
// Files in it, one per hive:
//   machine.reg        HKEY_LOCAL_MACHINE
//   user-<name>.reg    HKEY_CURRENT_USER of the user named by USER (or LOGNAME) on POSIX and
//                      USERNAME on Windows; characters other than letters, digits, ".", "_",
//                      "-" and non-ASCII are written as %XX; "user.reg" when no name is set
//   <file>.lock        the hive's lock file; never removed
//   <file>.tmp         a new text being written; a left-over one is ignored and overwritten
// The text format is described in registry/RegFile.h; the files import into the registry
// editor.
//
// Safety: every call reads the whole hive afresh under a lock on its lock file (shared for
// listing, exclusive for changes), so two Keelhold processes can use one store at once and
// a change is never lost between read and write. A change lands by atomic replacement made
// durable (temporary file flushed, renamed over, folder flushed), so a reader or a machine
// that stops mid-write finds the old text or the new one in full. A hive file that cannot be
// read or parsed fails every call on that hive with a non-zero code (1015 for a damaged text)
// and is never written over; lastError() names the file and the line.
//
// Codes are the registry's: 0 success, 2 key or value not found, 3 no store folder,
// 5 access denied, 6 a root other than the two hives, 87 a name or string data that is not
// UTF-8 or a name holding NUL, 161 a malformed key path, 1015 a damaged hive file; file
// errors pass on as the platform reports them.
//
// Names of keys and values are compared without regard to case by folding the ASCII letters
// only. Values enumerate in the order in which they were first written. The 32-bit registry
// view (RegView::Wow32) of a key under "Software" is kept under "Software\WOW6432Node", as
// 64-bit Windows keeps it, apart from the native key (registry/RegViews.h).
#pragma once
#include <memory>
#include <optional>
#include <string>

#include "services/DurableFile.h"
#include "services/Environment.h"
#include "registry/RegFile.h"
#include "services/RegistryBackend.h"

namespace keelhold {

struct StorePlace {
    std::string folder; // empty when the environment names none
    std::string userName;
};

// Which platform's variables give the store's place.
enum class StoreRules { Posix, Windows };
#ifdef _WIN32
inline constexpr StoreRules kNativeStoreRules = StoreRules::Windows;
#else
inline constexpr StoreRules kNativeStoreRules = StoreRules::Posix;
#endif

StorePlace storePlaceFromEnvironment(const Environment& env, StoreRules rules = kNativeStoreRules);

// The file of the root's hive in the store's folder with the extension (".reg" for the hive
// itself; other files kept per hive take their own); empty without a folder or for another root.
std::string storeFilePath(const StorePlace& place, uint32_t root, std::string_view extension,
                          char separator);

class SubstituteStore final : public RegistryBackend {
  public:
    SubstituteStore(std::unique_ptr<DurableFileSystem> files, StorePlace place);

    ListResult listValues(const KeyRef& key) override;
    int32_t setValue(const KeyRef& key, const std::string& name, uint32_t type,
                     const Bytes& data) override;
    DeleteResult deleteValue(const KeyRef& key, const std::string& name) override;
    int32_t deleteTree(const KeyRef& key) override;
    int32_t deleteLeafKey(const KeyRef& key) override;
    SubkeyResult listSubkeys(const KeyRef& key) override;

    // What went wrong in the latest call that failed for a reason other than a missing key
    // or value, naming the file (and line); empty while none has.
    const std::string& lastError() const { return lastError_; }
    // The file that holds the root's hive; empty for another root or without a folder.
    std::string hivePath(uint32_t root) const;

  private:
    struct Opened {
        int32_t code = 0;
        std::unique_ptr<FileLock> lock;
        std::optional<RegHive> hive;
        std::string text; // as read, to skip writing an unchanged hive
    };
    // Read: a shared lock. Change: an exclusive lock. Write: that, creating the folder first.
    enum class Access { Read, Change, Write };
    // Locks and reads the root's hive; a hive never written reads as empty.
    Opened open(uint32_t root, Access access);
    int32_t save(Opened& opened, uint32_t root);
    int32_t fail(int32_t code, std::string message);

    std::unique_ptr<DurableFileSystem> files_;
    StorePlace place_;
    std::string lastError_;
};

} // namespace keelhold
