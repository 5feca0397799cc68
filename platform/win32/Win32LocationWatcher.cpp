// Registry key and folder change notifications served by the window pump.
#include "platform/win32/Win32LocationWatcher.h"

#include "platform/win32/RegistryKeys.h"
#include "platform/win32/Utf.h"

namespace keelhold {

namespace {

// Values written or deleted, sub-keys added or removed: directly under the key.
constexpr DWORD kKeyFilter = REG_NOTIFY_CHANGE_NAME | REG_NOTIFY_CHANGE_LAST_SET;
// Items created, renamed or deleted, and files written: an item that is still being copied
// keeps the burst going until it is complete.
constexpr DWORD kFolderFilter =
    FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_DIR_NAME | FILE_NOTIFY_CHANGE_LAST_WRITE;

// The key, or one of its parents, in the key's own view.
LONG openForNotify(const KeyRef& ref, const std::string& path, UniqueHkey& out) {
    KeyRef at = ref;
    at.path = path;
    return openKey(at, KEY_NOTIFY, out);
}

bool isFolder(const std::string& path) {
    const DWORD attributes = GetFileAttributesW(toWide(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

} // namespace

Win32LocationWatcher::Win32LocationWatcher(Win32MessagePump& pump) : pump_(pump) {}

Win32LocationWatcher::~Win32LocationWatcher() {
    stop();
}

void Win32LocationWatcher::start(const WatchedLocations& where, std::function<void()> onChange) {
    stop();
    onChange_ = std::move(onChange);
    const auto watchKey = [this](const KeyRef& key, bool subtree) {
        auto w = std::make_unique<KeyWatch>();
        w->target = key;
        w->subtree = subtree;
        if (rearm(*w))
            keys_.push_back(std::move(w));
    };
    for (const KeyRef& key : where.keys)
        watchKey(key, false);
    for (const KeyRef& key : where.trees)
        watchKey(key, true);
    for (const std::string& path : where.folders) {
        auto w = std::make_unique<FolderWatch>();
        w->path = path;
        const HANDLE handle =
            FindFirstChangeNotificationW(toWide(path).c_str(), FALSE, kFolderFilter);
        if (handle == INVALID_HANDLE_VALUE || !handle)
            continue;
        w->handle.reset(handle);
        FolderWatch* raw = w.get();
        if (pump_.watchHandle(handle, [this, raw] { onFolderSignaled(*raw); }))
            folders_.push_back(std::move(w));
    }
}

void Win32LocationWatcher::stop() {
    for (const auto& w : keys_)
        pump_.unwatchHandle(w->event.get());
    for (const auto& w : folders_)
        pump_.unwatchHandle(w->handle.get());
    keys_.clear();
    folders_.clear();
}

size_t Win32LocationWatcher::keysWatchedDirectly() const {
    size_t n = 0;
    for (const auto& w : keys_)
        n += (w->key && w->direct) ? 1 : 0;
    return n;
}

bool Win32LocationWatcher::rearm(KeyWatch& w) {
    // A fresh event each time: closing the key that was watched signals the old one.
    pump_.unwatchHandle(w.event.get());
    w.key.reset();
    w.event.reset(CreateEventW(nullptr, FALSE, FALSE, nullptr));
    if (!w.event)
        return false;

    std::string path = w.target.path;
    w.direct = openForNotify(w.target, path, w.key) == ERROR_SUCCESS;
    while (!w.key && !path.empty()) {
        const size_t cut = path.find_last_of('\\');
        path.resize(cut == std::string::npos ? 0 : cut);
        openForNotify(w.target, path, w.key);
    }
    if (!w.key)
        return false;
    // On a parent: only the names of keys below it, so that its own traffic stays cheap.
    const LONG armed =
        w.direct ? RegNotifyChangeKeyValue(w.key.get(), w.subtree, kKeyFilter, w.event.get(), TRUE)
                 : RegNotifyChangeKeyValue(w.key.get(), TRUE, REG_NOTIFY_CHANGE_NAME, w.event.get(),
                                           TRUE);
    if (armed != ERROR_SUCCESS) {
        w.key.reset();
        return false;
    }
    KeyWatch* raw = &w;
    return pump_.watchHandle(w.event.get(), [this, raw] { onKeySignaled(*raw); });
}

void Win32LocationWatcher::onKeySignaled(KeyWatch& w) {
    if (w.direct) {
        // Armed again before the change is reported, so that a change made from now on is
        // seen; one that fails (the key was deleted) falls back to the parent.
        if (RegNotifyChangeKeyValue(w.key.get(), w.subtree, kKeyFilter, w.event.get(), TRUE) !=
            ERROR_SUCCESS)
            rearm(w);
        report();
        return;
    }
    UniqueHkey probe;
    if (openForNotify(w.target, w.target.path, probe) == ERROR_SUCCESS) {
        probe.reset();
        rearm(w); // the key has appeared, maybe with values already in it
        report();
        return;
    }
    if (RegNotifyChangeKeyValue(w.key.get(), TRUE, REG_NOTIFY_CHANGE_NAME, w.event.get(), TRUE) !=
        ERROR_SUCCESS)
        rearm(w); // the parent itself went away
}

void Win32LocationWatcher::onFolderSignaled(FolderWatch& w) {
    if (!isFolder(w.path) || !FindNextChangeNotification(w.handle.get())) {
        // Gone: the periodic check covers it from now on.
        pump_.unwatchHandle(w.handle.get());
        for (auto it = folders_.begin(); it != folders_.end(); ++it) {
            if (it->get() == &w) {
                folders_.erase(it);
                break;
            }
        }
    }
    report();
}

void Win32LocationWatcher::report() {
    if (onChange_) {
        const auto onChange = onChange_; // the handler may stop or restart the watcher
        onChange();
    }
}

} // namespace keelhold
