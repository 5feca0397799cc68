// POSIX file calls behind the backslash paths of the core, with Windows-style wildcards.
#include "platform/posix/PosixFileSystem.h"

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

#include "platform/posix/PosixHandles.h"
#include "services/Text.h"

namespace keelhold {

namespace {

// UTF-8 continuation bytes have the form 10xxxxxx.
bool isContinuationByte(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// Glob match with backtracking to the last "*"; "?" takes one whole UTF-8 character.
bool globMatch(std::string_view name, std::string_view pattern) {
    // starP and starN mark the last '*' and the name position it last resumed from; npos means no
    // star has been seen yet.
    size_t n = 0, p = 0;
    size_t starP = std::string_view::npos, starN = 0;
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            starP = p++;
            starN = n;
        } else if (p < pattern.size() && pattern[p] == '?') {
            ++p;
            ++n;
            // A lead byte and its continuation bytes make one character, so "?" takes a two-byte
            // "é" whole.
            while (n < name.size() && isContinuationByte(name[n]))
                ++n;
        } else if (p < pattern.size() && foldAscii(pattern[p]) == foldAscii(name[n])) {
            ++p;
            ++n;
        } else if (starP != std::string_view::npos) {
            // On a mismatch after a star, the star swallows one more name byte and matching
            // restarts just past it: for "ab.txt" against "*.txt", 'a' and 'b' are swallowed
            // before ".txt" matches.
            p = starP + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    // Trailing stars match nothing, so "abc*" takes "abc"; an empty pattern matches only an empty
    // name.
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

struct SplitPath {
    std::string folder;
    std::string last;
};

SplitPath splitLast(const std::string& posixPath) {
    const size_t slash = posixPath.rfind('/');
    // A bare name lies in the current folder, and "/x" splits into "/" and "x".
    if (slash == std::string::npos)
        return {".", posixPath};
    return {slash == 0 ? "/" : posixPath.substr(0, slash), posixPath.substr(slash + 1)};
}

bool statPath(const std::string& path, struct stat& st) {
    // stat follows links, so a dangling link counts as missing.
    return ::stat(toPosixPath(path).c_str(), &st) == 0;
}

} // namespace

std::string toPosixPath(std::string_view path) {
    std::string out(path);
    std::replace(out.begin(), out.end(), '\\', '/');
    return out;
}

std::string fromPosixPath(std::string_view path) {
    std::string out(path);
    std::replace(out.begin(), out.end(), '/', '\\');
    return out;
}

// "readme.*" misses "readme" in the first match, which needs the dot, then the pattern without
// ".*" takes it.
bool matchesFilePattern(std::string_view name, std::string_view pattern) {
    if (globMatch(name, pattern))
        return true;
    // "name.*" also finds "name", as the Windows lookup does.
    return pattern.size() >= 2 && pattern.substr(pattern.size() - 2) == ".*" &&
           globMatch(name, pattern.substr(0, pattern.size() - 2));
}

bool PosixFileSystem::exists(const std::string& path) const {
    struct stat st {};
    return statPath(path, st);
}

bool PosixFileSystem::isDirectory(const std::string& path) const {
    struct stat st {};
    return statPath(path, st) && S_ISDIR(st.st_mode);
}

bool PosixFileSystem::remove(const std::string& path) {
    const std::string posixPath = toPosixPath(path);
    struct stat st {};
    // lstat, so a link is removed itself and not what it points to; rmdir removes only an empty
    // folder.
    if (::lstat(posixPath.c_str(), &st) != 0)
        return false;
    return (S_ISDIR(st.st_mode) ? ::rmdir(posixPath.c_str()) : ::unlink(posixPath.c_str())) == 0;
}

bool PosixFileSystem::moveNoReplace(const std::string& from, const std::string& to) {
    const std::string source = toPosixPath(from);
    const std::string target = toPosixPath(to);
    // RENAME_NOREPLACE fails rather than replace an existing target; only errors meaning the flag
    // is unsupported fall through to the link.
    if (::renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP)
        return false;
    // A file system without RENAME_NOREPLACE: a hard link is refused when the target exists,
    // so the target is never replaced either way (folders cannot be moved like this).
    if (::link(source.c_str(), target.c_str()) != 0)
        return false;
    // If the source cannot be unlinked, the new link is removed so the file stays at its old path
    // only.
    if (::unlink(source.c_str()) != 0) {
        ::unlink(target.c_str());
        return false;
    }
    return true;
}

std::optional<Date> PosixFileSystem::lastModifiedDate(const std::string& path) const {
    struct stat st {};
    if (!statPath(path, st))
        return std::nullopt;
    std::tm local{};
    const time_t modified = st.st_mtime;
    if (!::localtime_r(&modified, &local))
        return std::nullopt;
    // The date is in local time; tm_year counts from 1900 and tm_mon from 0, hence the offsets.
    return Date{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
}

std::optional<std::string> PosixFileSystem::findFirst(const std::string& pattern) const {
    const SplitPath split = splitLast(toPosixPath(pattern));
    // A pattern ending in a slash names no file.
    if (split.last.empty())
        return std::nullopt;
    const UniqueDir dir(::opendir(split.folder.c_str()));
    if (!dir)
        return std::nullopt;
    // The directory's own order is arbitrary; the smallest match keeps the answer stable.
    std::optional<std::string> best;
    while (const dirent* entry = ::readdir(dir.get())) {
        const std::string_view name = entry->d_name;
        if (name == "." || name == ".." || !matchesFilePattern(name, split.last))
            continue;
        // Names not smaller than the best so far are skipped before any stat; plain byte order
        // decides, so "B" beats "a".
        if (best && name >= *best)
            continue;
        struct stat st {};
        const std::string full = split.folder + "/" + std::string(name);
        if (::stat(full.c_str(), &st) != 0 || S_ISDIR(st.st_mode))
            continue; // folders are not files; a dangling link is nothing
        best = std::string(name);
    }
    if (!best)
        return std::nullopt;
    // Only the file name comes back, without its folder.
    return fromPosixPath(*best);
}

std::optional<std::vector<DirEntry>> PosixFileSystem::list(const std::string& folder) const {
    const std::string posixFolder = toPosixPath(folder);
    const UniqueDir dir(::opendir(posixFolder.c_str()));
    if (!dir)
        return std::nullopt;
    std::vector<DirEntry> entries;
    while (const dirent* entry = ::readdir(dir.get())) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        DirEntry out;
        out.name = fromPosixPath(name);
        struct stat st {};
        // stat follows links, so a link to a folder is listed as a folder.
        out.isDirectory =
            ::stat((posixFolder + "/" + name).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
        // A leading dot marks a hidden name.
        out.isHidden = name[0] == '.';
        entries.push_back(std::move(out));
    }
    return entries;
}

bool PosixFileSystem::makeFolders(const std::string& path) {
    std::error_code ec;
    // Errors from create_directories are ignored; the result asks whether a folder stands there
    // afterwards, so one that already existed gives true and a file at the path gives false.
    std::filesystem::create_directories(toPosixPath(path), ec);
    return isDirectory(path);
}

bool PosixFileSystem::sameFile(const std::string& a, const std::string& b) const {
    struct stat stA {};
    struct stat stB {};
    // The same device and inode mean the same file, even through links or different spellings of
    // the path.
    return statPath(a, stA) && statPath(b, stB) && stA.st_dev == stB.st_dev &&
           stA.st_ino == stB.st_ino;
}

std::optional<std::vector<uint8_t>> PosixFileSystem::readHead(const std::string& path,
                                                              size_t maxBytes) const {
    const UniqueFd fd(::open(toPosixPath(path).c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd)
        return std::nullopt;
    // The buffer starts at maxBytes and shrinks to what was read, so a 10-byte file asked for 64
    // bytes yields 10.
    std::vector<uint8_t> bytes(maxBytes);
    size_t got = 0;
    while (got < bytes.size()) {
        const ssize_t read = ::read(fd.get(), bytes.data() + got, bytes.size() - got);
        // A read cut short by a signal is retried; any other error discards what was read.
        if (read < 0 && errno == EINTR)
            continue;
        if (read < 0)
            return std::nullopt;
        if (read == 0)
            break;
        got += static_cast<size_t>(read);
    }
    bytes.resize(got);
    return bytes;
}

} // namespace keelhold
