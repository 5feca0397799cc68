// The substitute store: hive files under locks, read whole and replaced durably.
#include "registry/SubstituteStore.h"

#include <cstdio>

#include "registry/RegViews.h"
#include "registry/UserHive.h"

namespace keelhold {

namespace {

// The Windows error codes for a missing path (3) and an invalid parameter (87), as returned by the
// backend interface.
constexpr int32_t kErrorPathNotFound = 3;
constexpr int32_t kErrorInvalidParameter = 87;

// An unset variable reads as empty, the same as one set to an empty value.
std::string variable(const Environment& env, const char* name) {
    auto value = env.get(name);
    return value ? *value : std::string();
}

std::string withoutTrailingSeparators(std::string folder) {
    // Stops at one character, so "/" stays "/" instead of becoming empty; "C:\store\\" becomes
    // "C:\store".
    while (folder.size() > 1 && (folder.back() == '/' || folder.back() == '\\'))
        folder.pop_back();
    return folder;
}

// A user name made safe as part of a file name, reversibly (no two names give one file).
std::string escapeFileName(const std::string& name) {
    // Every byte except ASCII letters, digits, '.', '_', '-' and bytes from 0x80 up becomes '%'
    // and two upper-case hex digits, '%' included, so "a b" gives "a%20b" while "a%20b" gives
    // "a%2520b" and the two never meet.
    std::string out;
    for (char c : name) {
        const auto u = static_cast<unsigned char>(c);
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
            c == '.' || c == '_' || c == '-' || u >= 0x80) {
            out += c;
        } else {
            char buf[4];
            // The buffer holds "%XX" and its terminating NUL.
            std::snprintf(buf, sizeof buf, "%%%02X", u);
            out += buf;
        }
    }
    return out;
}

bool isStringType(uint32_t type) {
    return type == kRegSz || type == kRegExpandSz || type == kRegMultiSz;
}

} // namespace

StorePlace storePlaceFromEnvironment(const Environment& env, StoreRules rules) {
    StorePlace place;
    // KEELHOLD_STORE_DIR decides the folder under both rule sets; the platform defaults apply only
    // when it is empty.
    std::string folder = variable(env, "KEELHOLD_STORE_DIR");
    if (rules == StoreRules::Windows) {
        place.userName = variable(env, "USERNAME");
        if (folder.empty()) {
            if (const auto local = variable(env, "LOCALAPPDATA"); !local.empty())
                folder = withoutTrailingSeparators(local) + "\\Keelhold\\store";
        }
    } else {
        // USER first, then LOGNAME.
        place.userName = variable(env, "USER");
        if (place.userName.empty())
            place.userName = variable(env, "LOGNAME");
        if (folder.empty()) {
            // XDG: a relative XDG_DATA_HOME is invalid and ignored.
            const auto data = variable(env, "XDG_DATA_HOME");
            const auto home = variable(env, "HOME");
            // A relative XDG_DATA_HOME is ignored and HOME decides; with neither, the folder stays
            // empty.
            if (data.starts_with('/'))
                folder = withoutTrailingSeparators(data) + "/keelhold";
            else if (!home.empty())
                folder = withoutTrailingSeparators(home) + "/.local/share/keelhold";
        }
    }
    place.folder = withoutTrailingSeparators(folder);
    return place;
}

SubstituteStore::SubstituteStore(std::unique_ptr<DurableFileSystem> files, StorePlace place)
    : files_(std::move(files)), place_(std::move(place)) {
    // Normalised again, since a place may also come from somewhere other than
    // storePlaceFromEnvironment.
    place_.folder = withoutTrailingSeparators(place_.folder);
}

std::string storeFilePath(const StorePlace& place, uint32_t root, std::string_view extension,
                          char separator) {
    // With folder "/h/.local/share/keelhold", root HKEY_CURRENT_USER, user "a b" and '/', the
    // result is "/h/.local/share/keelhold/user-a%20b.reg"; with no user name it ends in
    // "user.reg".
    if (place.folder.empty())
        return {};
    std::string file;
    if (root == kHkeyLocalMachine)
        file = "machine";
    else if (root == kHkeyCurrentUser)
        file = place.userName.empty() ? "user" : "user-" + escapeFileName(place.userName);
    else if (root == kHkeyUsers)
        file = "users";
    else
        return {};
    return withoutTrailingSeparators(place.folder) + separator + file + std::string(extension);
}

std::string SubstituteStore::hivePath(uint32_t root) const {
    return storeFilePath(place_, root, ".reg", files_->separator());
}

// Keeps the message in lastError_ and passes the code through, so callers can return fail(...)
// directly.
int32_t SubstituteStore::fail(int32_t code, std::string message) {
    lastError_ = std::move(message);
    return code;
}

SubstituteStore::Opened SubstituteStore::open(uint32_t root, Access access) {
    // Read takes a shared lock, while Write and Change take an exclusive one; only Write creates
    // the folders, so a deletion on a store never written creates nothing.
    const bool exclusive = access != Access::Read;
    Opened opened;
    const std::string path = hivePath(root);
    if (path.empty()) {
        opened.code = place_.folder.empty()
                          ? fail(kErrorPathNotFound, "the substitute registry store has no "
                                                     "folder: set KEELHOLD_STORE_DIR")
                          : fail(kErrorInvalidHandle, "no such registry root in the store");
        return opened;
    }
    if (access == Access::Write) {
        if (auto made = files_->makeFolders(place_.folder); !made) {
            opened.code = fail(made.code, made.message);
            return opened;
        }
    }
    // The hive exists before locking, so every early return without an error code leaves the
    // caller an empty hive of this root.
    opened.hive.emplace(root);
    // The lock is a separate file beside the hive, its path plus ".lock", and is kept in
    // opened.lock.
    auto locked = files_->lock(path + ".lock", exclusive, opened.lock);
    if (!locked) {
        // No folder yet: nothing was ever written, and a reader finds an empty hive.
        const bool missing = locked.code == kErrorFileNotFound || locked.code == kErrorPathNotFound;
        // A missing folder is no error for Read or Change; for Write the folders were just made,
        // so a miss there is reported.
        if (!(missing && access != Access::Write))
            opened.code = fail(locked.code, locked.message);
        return opened;
    }
    // The text read is kept in opened.text so that save can compare against it.
    auto read = files_->readAll(path, opened.text);
    if (!read) {
        // A lock with no hive file yet also gives an empty hive and success.
        if (read.code != kErrorFileNotFound && read.code != kErrorPathNotFound)
            opened.code = fail(read.code, read.message);
        return opened;
    }
    if (auto damaged = parseRegFile(opened.text, *opened.hive)) {
        // Refused rather than read as empty: the next write would save over the user's data.
        opened.hive.reset();
        opened.code = fail(kErrorRegistryCorrupt, path + ": line " + std::to_string(damaged->line) +
                                                      ": " + damaged->message);
    }
    return opened;
}

int32_t SubstituteStore::save(Opened& opened, uint32_t root) {
    std::string text = formatRegFile(*opened.hive);
    // Unchanged text, for instance the same data written again, skips the replace; a file read in
    // another form, such as UTF-16LE after a byte-order mark, differs and is rewritten in the
    // formatted form.
    if (text == opened.text)
        return kErrorSuccess;
    if (auto written = files_->replace(hivePath(root), text); !written)
        return fail(written.code, written.message);
    return kErrorSuccess;
}

ListResult SubstituteStore::listValues(const KeyRef& key) {
    // The view is mapped before the path is normalised, so a 32-bit key is checked in its one-tree
    // spelling; the message still shows the caller's path.
    const auto path = normaliseKeyPath(oneTreePath(key));
    if (!path)
        return {fail(kErrorBadPathname, "malformed key path: " + key.path), {}};
    Opened opened = open(key.root, Access::Read);
    if (opened.code != kErrorSuccess)
        return {opened.code, {}};
    RegKey* found = opened.hive->find(*path);
    if (!found)
        return {kErrorFileNotFound, {}};
    // The values are moved out, since opened is discarded when this returns.
    return {kErrorSuccess, std::move(found->values)};
}

SubkeyResult SubstituteStore::listSubkeys(const KeyRef& key) {
    const auto path = normaliseKeyPath(oneTreePath(key));
    if (!path)
        return {fail(kErrorBadPathname, "malformed key path: " + key.path), {}};
    Opened opened = open(key.root, Access::Read);
    if (opened.code != kErrorSuccess)
        return {opened.code, {}};
    // The root "" exists even in an empty hive, so only a named key has to be found.
    if (!path->empty() && !opened.hive->find(*path))
        return {kErrorFileNotFound, {}};
    return {kErrorSuccess, opened.hive->childNames(*path)};
}

int32_t SubstituteStore::setValue(const KeyRef& key, const std::string& name, uint32_t type,
                                  const Bytes& data) {
    const auto path = normaliseKeyPath(oneTreePath(key));
    if (!path)
        return fail(kErrorBadPathname, "malformed key path: " + key.path);
    // Names and string data are checked before open, so input that is not UTF-8 takes no lock and
    // creates no folder.
    if (!isValidUtf8(name))
        return fail(kErrorInvalidParameter, "a value name must be UTF-8 text");
    if (isStringType(type) &&
        !isValidUtf8(std::string_view(reinterpret_cast<const char*>(data.data()), data.size())))
        return fail(kErrorInvalidParameter, "string data must be UTF-8: " + name);
    Opened opened = open(key.root, Access::Write);
    if (opened.code != kErrorSuccess)
        return opened.code;
    // ensure creates the key and any missing parents; an existing value keeps its place and
    // spelling.
    RegHive::setValue(opened.hive->ensure(*path), name, type, data);
    return save(opened, key.root);
}

DeleteResult SubstituteStore::deleteValue(const KeyRef& key, const std::string& name) {
    const auto path = normaliseKeyPath(oneTreePath(key));
    if (!path)
        return {false, fail(kErrorBadPathname, "malformed key path: " + key.path)};
    // On a store never written, open gives an empty hive, so the lookup below reports the key as
    // missing.
    Opened opened = open(key.root, Access::Change);
    if (opened.code != kErrorSuccess)
        return {false, opened.code};
    RegKey* found = opened.hive->find(*path);
    // The first field says whether the key was found; once it was, the code tells what became of
    // the value.
    if (!found)
        return {false, kErrorFileNotFound};
    if (!RegHive::deleteValue(*found, name))
        return {true, kErrorFileNotFound};
    return {true, save(opened, key.root)};
}

int32_t SubstituteStore::deleteTree(const KeyRef& key) {
    const auto path = normaliseKeyPath(oneTreePath(key));
    if (!path)
        return fail(kErrorBadPathname, "malformed key path: " + key.path);
    // A root cannot be deleted; refusing also keeps a slip from wiping a whole hive.
    if (path->empty())
        return fail(kErrorInvalidParameter, "a registry root cannot be deleted");
    Opened opened = open(key.root, Access::Change);
    if (opened.code != kErrorSuccess)
        return opened.code;
    // removeTree also takes every key below, so the saved file loses the whole subtree.
    if (!opened.hive->removeTree(*path))
        return kErrorFileNotFound;
    return save(opened, key.root);
}

int32_t SubstituteStore::deleteLeafKey(const KeyRef& key) {
    const auto path = normaliseKeyPath(oneTreePath(key));
    if (!path)
        return fail(kErrorBadPathname, "malformed key path: " + key.path);
    if (path->empty())
        return fail(kErrorInvalidParameter, "a registry root cannot be deleted");
    Opened opened = open(key.root, Access::Change);
    if (opened.code != kErrorSuccess)
        return opened.code;
    if (!opened.hive->find(*path))
        return kErrorFileNotFound;
    // As the registry does: a key with subkeys is refused.
    if (opened.hive->hasSubkeys(*path))
        return kErrorAccessDenied;
    // With no subkeys, removeTree removes this key alone.
    opened.hive->removeTree(*path);
    return save(opened, key.root);
}

} // namespace keelhold
