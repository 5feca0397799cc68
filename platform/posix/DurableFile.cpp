// Lock files (flock) and durable atomic replacement (fsync, rename, folder fsync) on POSIX.
#include "services/DurableFile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/posix/PosixHandles.h"

namespace keelhold {

namespace {

// errno as the nearest Windows error code, so that the store reports the registry's codes.
int32_t windowsCode(int err) {
    // errno 0 maps to 0 and each listed value to its own code; every other value falls to one
    // catch-all code, and only the text from failure still tells such errors apart.
    switch (err) {
    case 0:
        return 0;
    case ENOENT:
        return 2;
    case ENOTDIR:
        return 3;
    case EMFILE:
    case ENFILE:
        return 4;
    case EACCES:
    case EPERM:
    case EROFS:
        return 5;
    case ENOMEM:
        return 8;
    case EINVAL:
        return 87;
    case ENOSPC:
    case EDQUOT:
        return 112;
    case EEXIST:
        return 183;
    case ENAMETOOLONG:
        return 206;
    default:
        return 1117; // ERROR_IO_DEVICE
    }
}

// The text reads "<what> <path>: <strerror text>", and the code comes from windowsCode.
FileResult failure(const char* what, const std::string& path, int err) {
    return {windowsCode(err), std::string(what) + " " + path + ": " + std::strerror(err)};
}

// "/a/b" gives "/a", "/b" gives "/", and "b", having no slash, gives "." so that the current
// folder is the one flushed.
std::string folderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// The lock is held for the object's whole lifetime, because the flock sits on fd_.
class FlockLock final : public FileLock {
  public:
    explicit FlockLock(UniqueFd fd) : fd_(std::move(fd)) {}
    // Closing the descriptor releases the lock.

  private:
    UniqueFd fd_;
};

class PosixDurableFileSystem final : public DurableFileSystem {
  public:
    char separator() const override { return '/'; }

    FileResult makeFolders(const std::string& folder) override {
        // Creates every prefix that ends before a slash, in turn; starting the search at 1 skips a
        // leading "/". For "/a/b/c" this tries "/a" and then "/a/b". Errors here are ignored, and
        // only the final mkdir and the stat decide the result.
        for (size_t pos = folder.find('/', 1); pos != std::string::npos;
             pos = folder.find('/', pos + 1))
            ::mkdir(folder.substr(0, pos).c_str(), 0700);
        // EEXIST is accepted here, but if a file of that name exists, the S_ISDIR check below
        // catches it.
        if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
            return failure("cannot create folder", folder, errno);
        struct stat st {};
        if (::stat(folder.c_str(), &st) != 0)
            return failure("cannot create folder", folder, errno);
        if (!S_ISDIR(st.st_mode))
            return failure("cannot create folder", folder, ENOTDIR);
        return {};
    }

    // The lock file, made when missing; every holder shares it.
    static UniqueFd openLockFile(const std::string& lockPath) {
        // O_CLOEXEC keeps the lock descriptor, and with it the lock, out of programs started
        // through exec.
        return UniqueFd(::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    }

    FileResult lock(const std::string& lockPath, bool exclusive,
                    std::unique_ptr<FileLock>& held) override {
        UniqueFd fd = openLockFile(lockPath);
        if (!fd)
            return failure("cannot open lock file", lockPath, errno);
        // Blocks until the lock is granted; a wait interrupted by a signal is simply retried.
        while (::flock(fd.get(), exclusive ? LOCK_EX : LOCK_SH) != 0) {
            if (errno != EINTR)
                return failure("cannot lock", lockPath, errno);
        }
        held = std::make_unique<FlockLock>(std::move(fd));
        return {};
    }

    FileResult lockWithin(const std::string& lockPath, bool exclusive, uint32_t waitMs,
                          std::unique_ptr<FileLock>& held) override {
        UniqueFd fd = openLockFile(lockPath);
        if (!fd)
            return failure("cannot open lock file", lockPath, errno);
        // waited counts 5 ms steps, not elapsed time. With waitMs 12 the tries come at 0, 5, 10
        // and 15, and the fourth failure returns code 33; waitMs 0 gives a single try.
        for (uint32_t waited = 0;; waited += 5) {
            if (::flock(fd.get(), (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) == 0)
                break;
            if (errno != EWOULDBLOCK && errno != EINTR)
                return failure("cannot lock", lockPath, errno);
            if (waited >= waitMs)
                return {33, "another program holds the lock " + lockPath};
            ::usleep(5000);
        }
        held = std::make_unique<FlockLock>(std::move(fd));
        return {};
    }

    FileResult readAll(const std::string& path, std::string& bytes) override {
        bytes.clear();
        UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
        if (!fd)
            return failure("cannot open", path, errno);
        struct stat st {};
        // The size serves only as a reserve hint; reading goes on until read returns 0, so a file
        // that grows meanwhile is still read whole.
        if (::fstat(fd.get(), &st) == 0 && st.st_size > 0)
            bytes.reserve(static_cast<size_t>(st.st_size));
        char buffer[65536];
        for (;;) {
            const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
            if (n == 0)
                break;
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                return failure("cannot read", path, errno);
            }
            bytes.append(buffer, static_cast<size_t>(n));
        }
        return {};
    }

    FileResult replace(const std::string& path, std::string_view bytes) override {
        // The temporary file sits in the target's own folder, so the rename stays within one file
        // system.
        const std::string temp = path + ".tmp";
        // A left-over temporary file from an interrupted write is simply overwritten.
        UniqueFd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
        if (!fd)
            return failure("cannot create", temp, errno);
        // Keep the permissions of the file being replaced, so a shared store stays shared.
        struct stat old {};
        // When the target does not exist yet, the temporary file keeps the 0600 it was created
        // with, subject to the umask.
        if (::stat(path.c_str(), &old) == 0)
            ::fchmod(fd.get(), old.st_mode & 07777);
        FileResult result = writeAll(fd.get(), temp, bytes);
        if (result && ::fsync(fd.get()) != 0)
            result = failure("cannot flush", temp, errno);
        // Closed through release so that the UniqueFd no longer owns the descriptor; a failing
        // close is reported too, since close can report an earlier write error.
        if (result && ::close(fd.release()) != 0)
            result = failure("cannot close", temp, errno);
        // rename replaces the target in one step, so readers see either the old bytes or the new
        // ones, never a mix.
        if (result && ::rename(temp.c_str(), path.c_str()) != 0)
            result = failure("cannot rename over", path, errno);
        if (!result) {
            // fd.reset closes the temporary file if it is still open (it is empty after release)
            // before the unlink; a failed unlink is not reported.
            fd.reset();
            ::unlink(temp.c_str());
            return result;
        }
        // The rename itself lives in the folder: flush it so that it survives a power cut.
        const std::string folder = folderOf(path);
        UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        // At this point the rename has already succeeded, so a failure here is reported even
        // though the new content is in place.
        if (!dir)
            return failure("cannot open folder", folder, errno);
        // EINVAL is accepted for folders that do not support fsync.
        if (::fsync(dir.get()) != 0 && errno != EINVAL)
            return failure("cannot flush folder", folder, errno);
        return {};
    }

    FileResult readTail(const std::string& path, size_t maxBytes, std::string& bytes,
                        uint64_t& size) override {
        bytes.clear();
        UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
        if (!fd)
            return failure("cannot open", path, errno);
        struct stat st {};
        if (::fstat(fd.get(), &st) != 0)
            return failure("cannot read", path, errno);
        size = static_cast<uint64_t>(st.st_size);
        // Reads only the last want bytes: with size 1000 and maxBytes 256 the read starts at
        // offset 744.
        const uint64_t want = std::min<uint64_t>(size, maxBytes);
        bytes.resize(static_cast<size_t>(want));
        size_t got = 0;
        while (got < want) {
            const ssize_t n = ::pread(fd.get(), bytes.data() + got, want - got,
                                      static_cast<off_t>(size - want + got));
            // A file cut short meanwhile ends the loop. bytes is shrunk to what actually arrived,
            // while size still reports the fstat value.
            if (n == 0)
                break;
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                return failure("cannot read", path, errno);
            }
            got += static_cast<size_t>(n);
        }
        bytes.resize(got);
        return {};
    }

    FileResult appendAt(const std::string& path, uint64_t keep, std::string_view bytes) override {
        // Opened without O_APPEND or O_TRUNC, so the content up to keep survives.
        UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
        if (!fd)
            return failure("cannot open", path, errno);
        struct stat st {};
        if (::fstat(fd.get(), &st) != 0)
            return failure("cannot read", path, errno);
        // A file longer than keep is cut to keep, and a shorter one is left as it is, with the
        // bytes going at its end. With size 500 and keep 300 the write starts at 300; with size
        // 200 and keep 300 it starts at 200.
        if (static_cast<uint64_t>(st.st_size) > keep &&
            ::ftruncate(fd.get(), static_cast<off_t>(keep)) != 0)
            return failure("cannot cut", path, errno);
        if (::lseek(fd.get(), 0, SEEK_END) < 0)
            return failure("cannot write", path, errno);
        // Unlike replace, nothing is flushed to disk here.
        return writeAll(fd.get(), path, bytes);
    }

  private:
    static FileResult writeAll(int fd, const std::string& path, std::string_view bytes) {
        // write may take fewer bytes than offered, so the rest is retried until all of it is
        // written.
        while (!bytes.empty()) {
            const ssize_t n = ::write(fd, bytes.data(), bytes.size());
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                return failure("cannot write", path, errno);
            }
            bytes.remove_prefix(static_cast<size_t>(n));
        }
        return {};
    }
};

} // namespace

// Each call returns a new object; the class keeps no state of its own, so separate objects behave
// alike.
std::unique_ptr<DurableFileSystem> makeDurableFileSystem() {
    return std::make_unique<PosixDurableFileSystem>();
}

} // namespace keelhold
