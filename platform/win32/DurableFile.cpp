// Lock files (LockFileEx) and durable atomic replacement (FlushFileBuffers, MoveFileExW with
// write-through) on Windows; paths arrive as UTF-8 and are widened at each call.
#include "services/DurableFile.h"

#include <windows.h>

#include <aclapi.h>
#include <sddl.h>

#include "platform/win32/Handles.h"
#include "platform/win32/Utf.h"

namespace keelhold {

namespace {

// Deleter for the UniqueHandle in makeSharedFolder, which frees the descriptor that the SDDL
// conversion allocates.
void freeLocal(PSECURITY_DESCRIPTOR p) {
    LocalFree(p);
}

// The system message for err, trimmed of trailing CR, LF and spaces, becomes "what path: text"; if
// no message is found the text is "error N". The code carried in the result is err itself.
FileResult failure(const char* what, const std::string& path, DWORD err) {
    wchar_t buffer[512];
    DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                             err, 0, buffer, 512, nullptr);
    while (n > 0 && (buffer[n - 1] == L'\r' || buffer[n - 1] == L'\n' || buffer[n - 1] == L' '))
        --n;
    std::string text =
        n > 0 ? toUtf8(std::wstring_view(buffer, n)) : "error " + std::to_string(err);
    return {static_cast<int32_t>(err), std::string(what) + " " + path + ": " + text};
}

class LockedFile final : public FileLock {
  public:
    explicit LockedFile(UniqueKernelHandle h) : h_(std::move(h)) {}
    // The range unlocked is byte 0, length 1, the same range that lock and lockWithin take; the
    // handle is closed afterwards by h_'s destructor.
    ~LockedFile() override {
        // Closing would release the lock too, but only "eventually": unlock at once.
        OVERLAPPED ov{};
        UnlockFileEx(h_.get(), 0, 1, 0, &ov);
    }

  private:
    UniqueKernelHandle h_;
};

class Win32DurableFileSystem final : public DurableFileSystem {
  public:
    char separator() const override { return '\\'; }

    FileResult makeFolders(const std::string& folder) override {
        const std::wstring wide = toWide(folder);
        // Starting the search at index 1 keeps a leading separator from giving an empty prefix.
        // For "C:\a\b" it tries "C:" and "C:\a", ignoring failures such as drives and folders that
        // already exist; the last level is then made and checked.
        for (size_t pos = wide.find_first_of(L"\\/", 1); pos != std::wstring::npos;
             pos = wide.find_first_of(L"\\/", pos + 1))
            CreateDirectoryW(wide.substr(0, pos).c_str(), nullptr);
        if (!CreateDirectoryW(wide.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)
            return failure("cannot create folder", folder, GetLastError());
        const DWORD attributes = GetFileAttributesW(wide.c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES)
            return failure("cannot create folder", folder, GetLastError());
        // A file already standing at the path satisfies CreateDirectoryW's "already exists" but is
        // no folder, so it is reported as ERROR_DIRECTORY.
        if (!(attributes & FILE_ATTRIBUTE_DIRECTORY))
            return failure("cannot create folder", folder, ERROR_DIRECTORY);
        return {};
    }

    // The lock file, made when missing; every holder shares it. A reader may only read the
    // folder (a user reading the history the service writes): a shared lock needs no more.
    static UniqueKernelHandle openLockFile(const std::string& lockPath, bool exclusive) {
        const std::wstring wide = toWide(lockPath);
        constexpr DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
        UniqueKernelHandle h =
            adoptFileHandle(CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE, share, nullptr,
                                        OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
        // Only a shared lock falls back to a read-only open of an existing file, so that fallback
        // never creates the lock file; an exclusive lock or any other error returns the failed
        // handle as it is.
        if (h || exclusive || GetLastError() != ERROR_ACCESS_DENIED)
            return h;
        return adoptFileHandle(CreateFileW(wide.c_str(), GENERIC_READ, share, nullptr,
                                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    }

    FileResult lock(const std::string& lockPath, bool exclusive,
                    std::unique_ptr<FileLock>& held) override {
        UniqueKernelHandle h = openLockFile(lockPath, exclusive);
        if (!h)
            return failure("cannot open lock file", lockPath, GetLastError());
        OVERLAPPED ov{};
        // The lock covers byte 0, length 1, and blocks until it is granted; on failure h closes
        // the file when it goes out of scope.
        if (!LockFileEx(h.get(), exclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0, 0, 1, 0, &ov))
            return failure("cannot lock", lockPath, GetLastError());
        held = std::make_unique<LockedFile>(std::move(h));
        return {};
    }

    FileResult lockWithin(const std::string& lockPath, bool exclusive, uint32_t waitMs,
                          std::unique_ptr<FileLock>& held) override {
        UniqueKernelHandle h = openLockFile(lockPath, exclusive);
        if (!h)
            return failure("cannot open lock file", lockPath, GetLastError());
        const DWORD flags =
            LOCKFILE_FAIL_IMMEDIATELY | (exclusive ? LOCKFILE_EXCLUSIVE_LOCK : DWORD{0});
        // waited counts the 5 ms sleeps and not clock time. With waitMs 12 there are tries at 0,
        // 5, 10 and 15, and the last one gives up: four tries and three sleeps. With waitMs 0
        // there is a single try.
        for (uint32_t waited = 0;; waited += 5) {
            OVERLAPPED ov{};
            if (LockFileEx(h.get(), flags, 0, 1, 0, &ov))
                break;
            const DWORD err = GetLastError();
            // Both codes are treated as the lock being held elsewhere; any other error ends the
            // wait at once.
            if (err != ERROR_LOCK_VIOLATION && err != ERROR_IO_PENDING)
                return failure("cannot lock", lockPath, err);
            if (waited >= waitMs)
                return {ERROR_LOCK_VIOLATION, "another program holds the lock " + lockPath};
            Sleep(5);
        }
        held = std::make_unique<LockedFile>(std::move(h));
        return {};
    }

    FileResult readAll(const std::string& path, std::string& bytes) override {
        bytes.clear();
        UniqueKernelHandle h =
            adoptFileHandle(CreateFileW(toWide(path).c_str(), GENERIC_READ,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                        nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!h)
            return failure("cannot open", path, GetLastError());
        LARGE_INTEGER size{};
        // The size only sets the reservation; reading goes on until ReadFile returns 0 bytes, so a
        // file that grows or shrinks meanwhile is still read to its end.
        if (GetFileSizeEx(h.get(), &size) && size.QuadPart > 0)
            bytes.reserve(static_cast<size_t>(size.QuadPart));
        char buffer[65536];
        for (;;) {
            DWORD n = 0;
            // bytes was cleared on entry, but after a read failure it may hold what was read
            // before the error.
            if (!ReadFile(h.get(), buffer, sizeof buffer, &n, nullptr))
                return failure("cannot read", path, GetLastError());
            if (n == 0)
                break;
            bytes.append(buffer, n);
        }
        return {};
    }

    FileResult replace(const std::string& path, std::string_view bytes) override {
        // The new contents go to path + ".tmp" opened with no sharing, then are flushed, closed
        // and renamed over path. Readers see either the old file or the complete new one.
        const std::string temp = path + ".tmp";
        const std::wstring wideTemp = toWide(temp);
        // A left-over temporary file from an interrupted write is simply overwritten.
        UniqueKernelHandle h =
            adoptFileHandle(CreateFileW(wideTemp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                        FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!h)
            return failure("cannot create", temp, GetLastError());
        FileResult result;
        while (result && !bytes.empty()) {
            // WriteFile takes a DWORD count, so the data goes out in pieces of at most 1 GiB (1 <<
            // 30) until the view is empty or a write fails.
            const DWORD chunk =
                static_cast<DWORD>(bytes.size() < (1u << 30) ? bytes.size() : (1u << 30));
            DWORD written = 0;
            if (!WriteFile(h.get(), bytes.data(), chunk, &written, nullptr))
                result = failure("cannot write", temp, GetLastError());
            bytes.remove_prefix(written);
        }
        if (result && !FlushFileBuffers(h.get()))
            result = failure("cannot flush", temp, GetLastError());
        // release() hands the handle to CloseHandle so h does not close it a second time; after
        // this h is empty.
        if (result && !CloseHandle(h.release()))
            result = failure("cannot close", temp, GetLastError());
        // Write-through: the call returns once the rename is on disk.
        if (result && !MoveFileExW(wideTemp.c_str(), toWide(path).c_str(),
                                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
            result = failure("cannot rename over", path, GetLastError());
        // On any failure the temporary file is closed, if it is still open, and deleted, while the
        // file at path stays untouched.
        if (!result) {
            h.reset();
            DeleteFileW(wideTemp.c_str());
        }
        return result;
    }

    FileResult makeSharedFolder(const std::string& folder) override {
        const size_t cut = folder.find_last_of("\\/");
        // The parent chain is made first with inherited rights; a name with no separator, or with
        // one only at position 0, has no parent to make.
        if (cut != std::string::npos && cut > 0)
            if (FileResult parent = makeFolders(folder.substr(0, cut)); !parent)
                return parent;
        // SYSTEM and Administrators change it, users read it; inherited rights of the parent
        // (ProgramData lets every user add files) are cut off.
        PSECURITY_DESCRIPTOR raw = nullptr;
        // Owner Administrators and a protected DACL: full access for SYSTEM and Administrators,
        // and read and execute for Users.
        if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(
                L"O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;FRFX;;;BU)", SDDL_REVISION_1, &raw,
                nullptr))
            return failure("cannot create folder", folder, GetLastError());
        const UniqueHandle<PSECURITY_DESCRIPTOR, &freeLocal, nullptr> descriptor(raw);
        SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor.get(), FALSE};
        const std::wstring wide = toWide(folder);
        if (CreateDirectoryW(wide.c_str(), &attributes))
            return {};
        // When the folder already exists, the owner and DACL from the same descriptor are applied
        // to it.
        if (GetLastError() != ERROR_ALREADY_EXISTS)
            return failure("cannot create folder", folder, GetLastError());
        // Made before by someone else: given the same owner and rights, where this process may.
        BOOL present = FALSE, defaulted = FALSE;
        PACL dacl = nullptr;
        PSID owner = nullptr;
        GetSecurityDescriptorDacl(descriptor.get(), &present, &dacl, &defaulted);
        GetSecurityDescriptorOwner(descriptor.get(), &owner, &defaulted);
        std::wstring name = wide;
        const DWORD set =
            SetNamedSecurityInfoW(name.data(), SE_FILE_OBJECT,
                                  OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION |
                                      PROTECTED_DACL_SECURITY_INFORMATION,
                                  owner, nullptr, dacl, nullptr);
        // Lacking the right to change owner or DACL is accepted: the folder is kept with whatever
        // rights it has.
        if (set != ERROR_SUCCESS && set != ERROR_ACCESS_DENIED && set != ERROR_INVALID_OWNER &&
            set != ERROR_PRIVILEGE_NOT_HELD)
            return failure("cannot set the rights of", folder, set);
        return {};
    }

    FileResult readTail(const std::string& path, size_t maxBytes, std::string& bytes,
                        uint64_t& size) override {
        bytes.clear();
        UniqueKernelHandle h =
            adoptFileHandle(CreateFileW(toWide(path).c_str(), GENERIC_READ,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                        nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!h)
            return failure("cannot open", path, GetLastError());
        LARGE_INTEGER whole{};
        if (!GetFileSizeEx(h.get(), &whole))
            return failure("cannot read", path, GetLastError());
        size = static_cast<uint64_t>(whole.QuadPart);
        // Only the last min(size, maxBytes) bytes are read, while size reports the whole length.
        // For a 1000-byte file and maxBytes 256 it seeks to 744 and reads 256 bytes.
        const uint64_t want = size < maxBytes ? size : maxBytes;
        LARGE_INTEGER from{};
        from.QuadPart = static_cast<LONGLONG>(size - want);
        if (!SetFilePointerEx(h.get(), from, nullptr, FILE_BEGIN))
            return failure("cannot read", path, GetLastError());
        bytes.resize(static_cast<size_t>(want));
        DWORD got = 0;
        if (!ReadFile(h.get(), bytes.data(), static_cast<DWORD>(want), &got, nullptr))
            return failure("cannot read", path, GetLastError());
        // bytes is cut to the count ReadFile actually returned.
        bytes.resize(got);
        return {};
    }

    FileResult appendAt(const std::string& path, uint64_t keep, std::string_view bytes) override {
        // No other writer may open the file while this handle is open, since FILE_SHARE_WRITE is
        // left out; OPEN_ALWAYS creates a missing file.
        UniqueKernelHandle h = adoptFileHandle(CreateFileW(
            toWide(path).c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
            nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!h)
            return failure("cannot open", path, GetLastError());
        LARGE_INTEGER whole{};
        if (!GetFileSizeEx(h.get(), &whole))
            return failure("cannot read", path, GetLastError());
        LARGE_INTEGER at{};
        at.QuadPart = static_cast<LONGLONG>(keep);
        // Whatever lies past keep is cut off first: a 500-byte file with keep 300 becomes 300
        // bytes and then grows by bytes. A file no longer than keep is not cut.
        if (static_cast<uint64_t>(whole.QuadPart) > keep &&
            (!SetFilePointerEx(h.get(), at, nullptr, FILE_BEGIN) || !SetEndOfFile(h.get())))
            return failure("cannot cut", path, GetLastError());
        const LARGE_INTEGER none{};
        if (!SetFilePointerEx(h.get(), none, nullptr, FILE_END))
            return failure("cannot write", path, GetLastError());
        DWORD written = 0;
        // A short write is reported as a failure as well, so success means every byte was written.
        if (!WriteFile(h.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written,
                       nullptr) ||
            written != bytes.size())
            return failure("cannot write", path, GetLastError());
        return {};
    }
};

} // namespace

std::unique_ptr<DurableFileSystem> makeDurableFileSystem() {
    return std::make_unique<Win32DurableFileSystem>();
}

} // namespace keelhold
