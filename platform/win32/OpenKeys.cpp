// Held registry handles, found by root, view, path and access.
#include "platform/win32/OpenKeys.h"

#include <algorithm>

#include "platform/win32/RegistryKeys.h"
#include "platform/win32/Utf.h"
#include "services/Text.h"

namespace keelhold {

namespace {

// Every place the guard reads and writes (Run keys, stores, switches) fits with room to spare;
// a program that touches more simply opens them again.
constexpr size_t kMaxHeld = 64;

} // namespace

// A linear scan over at most 64 entries. Access must match exactly, so one key opened for reading
// and for writing is held twice.
OpenKeys::Held* OpenKeys::find(uint32_t root, RegView view, const std::string& path,
                               REGSAM access) {
    for (Held& h : held_)
        if (h.root == root && h.view == view && h.access == access && h.path == path)
            return &h;
    return nullptr;
}

LONG OpenKeys::open(const KeyRef& key, const std::string& folded, REGSAM access, bool create,
                    HKEY& out) {
    // A held handle stays owned by held_; the caller gets the raw value for the op only.
    if (Held* held = find(key.root, key.view, folded, access)) {
        out = held->key.get();
        return ERROR_SUCCESS;
    }
    UniqueHkey opened;
    LONG rc = ERROR_SUCCESS;
    if (create) {
        const HKEY root = rootKey(key.root);
        if (!root)
            return ERROR_INVALID_HANDLE;
        rc = RegCreateKeyExW(root, toWide(key.path).c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                             access | viewFlag(key.view), nullptr, opened.put(), nullptr);
    } else {
        rc = openKey(key, access, opened);
    }
    if (rc != ERROR_SUCCESS)
        return rc;
    // When the list is full, all held handles are closed before the new one is added, so the new
    // one survives. Each handle handed out is used only inside with, under the mutex.
    if (held_.size() >= kMaxHeld)
        held_.clear();
    // The raw handle is taken before ownership moves into the list.
    out = opened.get();
    held_.push_back({key.root, key.view, folded, access, std::move(opened)});
    return ERROR_SUCCESS;
}

LONG OpenKeys::with(const KeyRef& key, REGSAM access, bool create,
                    const std::function<LONG(HKEY)>& op) {
    // The lock spans both the open and op, so ops on all keys run one at a time.
    const std::lock_guard lock(mutex_);
    const std::string folded = foldCase(key.path);
    for (int attempt = 0;; ++attempt) {
        HKEY handle = nullptr;
        const LONG opened = open(key, folded, access, create, handle);
        if (opened != ERROR_SUCCESS)
            return opened;
        const LONG rc = op(handle);
        // A second ERROR_KEY_DELETED, after one fresh open or create, is returned as it is.
        if (rc != ERROR_KEY_DELETED || attempt > 0)
            return rc;
        // Deleted (and maybe made again) by someone else since it was opened.
        std::erase_if(held_, [handle](const Held& h) { return h.key.get() == handle; });
    }
}

// For the folded path "software\a", this drops "software\a" and "software\a\b" but not
// "software\ab". An empty path drops every key under that root and view.
void OpenKeys::forgetTree(const KeyRef& key) {
    const std::lock_guard lock(mutex_);
    const std::string folded = foldCase(key.path);
    std::erase_if(held_, [&](const Held& h) {
        if (h.root != key.root || h.view != key.view)
            return false;
        return h.path == folded || folded.empty() ||
               (h.path.size() > folded.size() && h.path.compare(0, folded.size(), folded) == 0 &&
                h.path[folded.size()] == '\\');
    });
}

} // namespace keelhold
