// inotify watches on the hive files' folder and the Startup folders.
#include "platform/posix/PosixLocationWatcher.h"

#include <sys/inotify.h>

#include <cerrno>
#include <filesystem>
#include <map>
#include <poll.h>
#include <unistd.h>

namespace keelhold {

namespace {

namespace fs = std::filesystem;

// One mask for every folder: the wanted folder's items, the appearance of the next folder on
// the way to a missing one, and the folder's own removal.
constexpr uint32_t kMask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_CLOSE_WRITE |
                           IN_MODIFY | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

// A folder that keeps vanishing between the look and the watch is given up after this many
// tries; the periodic check still covers it.
constexpr int kMaxPlaceTries = 8;

bool isDirectory(const fs::path& p) {
    std::error_code ec;
    return fs::is_directory(p, ec);
}

fs::path nearestExisting(fs::path p) {
    while (!isDirectory(p) && p.has_relative_path())
        p = p.parent_path();
    return p;
}

// The folder one level below `from` on the way to `target`.
fs::path nextTowards(const fs::path& from, const fs::path& target) {
    const fs::path rest = target.lexically_relative(from);
    return rest.empty() ? target : from / *rest.begin();
}

} // namespace

PosixLocationWatcher::PosixLocationWatcher(PosixEventLoop& loop,
                                           std::function<std::string(uint32_t)> hiveFile)
    : loop_(loop), hiveFile_(std::move(hiveFile)) {}

PosixLocationWatcher::~PosixLocationWatcher() {
    stop();
}

void PosixLocationWatcher::start(const WatchedLocations& where, std::function<void()> onChange) {
    stop();
    onChange_ = std::move(onChange);
    inotify_.reset(inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    if (!inotify_)
        return; // nothing watched: the periodic check still runs

    std::map<std::string, std::set<std::string>> hiveFolders;
    std::vector<KeyRef> keys = where.keys;
    keys.insert(keys.end(), where.trees.begin(), where.trees.end());
    for (const KeyRef& key : keys) {
        const std::string file = hiveFile_ ? hiveFile_(key.root) : std::string();
        if (file.empty())
            continue;
        const fs::path path = fs::absolute(fs::path(file)).lexically_normal();
        hiveFolders[path.parent_path().string()].insert(path.filename().string());
    }
    for (auto& [folder, names] : hiveFolders)
        watches_.push_back(FolderWatch{folder, std::move(names), {}, -1});
    for (const std::string& folder : where.folders)
        watches_.push_back(
            FolderWatch{fs::absolute(fs::path(folder)).lexically_normal().string(), {}, {}, -1});
    for (FolderWatch& w : watches_)
        place(w);
    loopWatch_ = loop_.watch(inotify_.get(), POLLIN, [this](short) { onReadable(); });
}

void PosixLocationWatcher::stop() {
    if (loopWatch_) {
        loop_.unwatch(loopWatch_);
        loopWatch_ = 0;
    }
    // Closing the descriptor drops every watch on it.
    watches_.clear();
    inotify_.reset();
}

std::vector<std::string> PosixLocationWatcher::watchedFolders() const {
    std::vector<std::string> out;
    for (const FolderWatch& w : watches_)
        out.push_back(w.watched);
    return out;
}

void PosixLocationWatcher::release(FolderWatch& w) {
    if (w.wd < 0)
        return;
    bool shared = false;
    for (const FolderWatch& other : watches_)
        shared = shared || (&other != &w && other.wd == w.wd);
    // The kernel gives one watch per folder; another FolderWatch may still need it.
    if (!shared)
        inotify_rm_watch(inotify_.get(), w.wd);
    w.wd = -1;
    w.watched.clear();
}

void PosixLocationWatcher::place(FolderWatch& w) {
    release(w);
    const fs::path target(w.target);
    for (int attempt = 0; attempt < kMaxPlaceTries; ++attempt) {
        const fs::path at = nearestExisting(target);
        const int wd = inotify_add_watch(inotify_.get(), at.c_str(), kMask);
        if (wd < 0) {
            if (errno == ENOENT || errno == ENOTDIR)
                continue; // gone again: look once more
            return;
        }
        w.wd = wd;
        w.watched = at.string();
        // Done unless the next folder down appeared between the look and the watch, whose
        // creation event this watch has then missed.
        if (at == target || !isDirectory(nextTowards(at, target)))
            return;
        release(w);
    }
}

bool PosixLocationWatcher::drain() {
    bool changed = false;
    std::set<size_t> replace;
    alignas(inotify_event) char buffer[8192];
    for (;;) {
        const ssize_t n = read(inotify_.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(inotify_event)) <= n;) {
            const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
            at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
            if (e->mask & IN_Q_OVERFLOW) {
                // Events were lost: anything may have changed, and any folder moved.
                changed = true;
                for (size_t i = 0; i < watches_.size(); ++i)
                    replace.insert(i);
                continue;
            }
            const std::string name = e->len ? std::string(e->name) : std::string();
            for (size_t i = 0; i < watches_.size(); ++i) {
                const FolderWatch& w = watches_[i];
                if (w.wd != e->wd)
                    continue;
                const bool atTarget = w.watched == w.target;
                if (e->mask & (IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF)) {
                    changed = changed || atTarget;
                    replace.insert(i);
                } else if (atTarget) {
                    changed = changed || w.names.empty() || w.names.count(name) > 0;
                } else if ((e->mask & IN_ISDIR) && (e->mask & (IN_CREATE | IN_MOVED_TO))) {
                    replace.insert(i);
                }
            }
        }
    }
    for (size_t i : replace) {
        FolderWatch& w = watches_[i];
        const bool wasAtTarget = w.watched == w.target;
        place(w);
        // A folder that has just appeared may already hold what counts.
        changed = changed || (!wasAtTarget && w.watched == w.target);
    }
    return changed;
}

void PosixLocationWatcher::onReadable() {
    if (drain() && onChange_) {
        const auto onChange = onChange_; // the handler may stop or restart the watcher
        onChange();
    }
}

} // namespace keelhold
