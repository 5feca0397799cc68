// Lock files and crash-safe whole-file replacement, for stores kept in plain files.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace keelhold {

// The outcome of a file operation: a Windows error code (0 success, 2 not found, 3 path not
// found, 5 access denied, 112 disk full, ...) and, on failure, a text naming the file.
struct FileResult {
    int32_t code = 0;
    std::string message;
    explicit operator bool() const { return code == 0; }
};

// A held lock; released when destroyed.
class FileLock {
  public:
    virtual ~FileLock() = default;
};

class DurableFileSystem {
  public:
    virtual ~DurableFileSystem() = default;

    // The separator the platform's paths use between folder and file.
    virtual char separator() const = 0;
    // Creates the folder and its missing parents; the new folders are private to the user.
    virtual FileResult makeFolders(const std::string& folder) = 0;
    // Opens the lock file (created when missing) and waits until the lock is granted: shared
    // locks exclude exclusive ones, an exclusive lock excludes all others, across processes.
    virtual FileResult lock(const std::string& lockPath, bool exclusive,
                            std::unique_ptr<FileLock>& held) = 0;
    // The whole file; code 2 or 3 when it or its folder does not exist.
    virtual FileResult readAll(const std::string& path, std::string& bytes) = 0;
    // Replaces the file so that, whenever the machine stops, it holds either its old or its
    // new content in full: a temporary file beside it is written and flushed to disk, then
    // renamed over it, and the rename is made durable. Call it under the exclusive lock, as
    // the temporary file's name is fixed.
    virtual FileResult replace(const std::string& path, std::string_view bytes) = 0;

    // As lock(), but gives up after about waitMs with code 33 (ERROR_LOCK_VIOLATION): for
    // locks that another program running as the user could hold for ever.
    virtual FileResult lockWithin(const std::string& lockPath, bool exclusive, uint32_t waitMs,
                                  std::unique_ptr<FileLock>& held) {
        (void)waitMs;
        return lock(lockPath, exclusive, held);
    }
    // Creates the folder and its missing parents for what all users read and only
    // administrators write (the machine's history); an existing folder is given those rights.
    virtual FileResult makeSharedFolder(const std::string& folder) { return makeFolders(folder); }
    // The last bytes of the file (at most maxBytes) and its whole size; code 2 or 3 when it or
    // its folder does not exist.
    virtual FileResult readTail(const std::string& path, size_t maxBytes, std::string& bytes,
                                uint64_t& size);
    // Cuts the file to its first `keep` bytes (what a writer stopped mid-write left beyond them)
    // and appends the bytes; the file is created when missing. Call it under the exclusive
    // lock. What is appended survives the process being killed; a power cut may lose it.
    virtual FileResult appendAt(const std::string& path, uint64_t keep, std::string_view bytes);
};

// The implementation of the platform in this build.
std::unique_ptr<DurableFileSystem> makeDurableFileSystem();

} // namespace keelhold
