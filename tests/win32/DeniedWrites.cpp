// Deny ACEs on registry keys for the tests that play a user without administrator rights.
#include "tests/win32/DeniedWrites.h"

#include <sddl.h>

#include "platform/win32/Handles.h"
#include "platform/win32/RegistryKeys.h"
#include "platform/win32/Utf.h"

namespace keelhold::test {

namespace {

// Everyone: denied KEY_SET_VALUE, KEY_CREATE_SUB_KEY and DELETE; allowed everything else.
constexpr wchar_t kDenyWrites[] = L"D:(D;;0x10006;;;WD)(A;;GA;;;WD)";

// Frees with LocalFree the descriptor that ConvertStringSecurityDescriptorToSecurityDescriptorW
// allocates, on every return path of deny.
struct LocalDescriptor {
    PSECURITY_DESCRIPTOR sd = nullptr;
    ~LocalDescriptor() {
        if (sd)
            LocalFree(sd);
    }
};

} // namespace

bool DeniedWrites::deny(const KeyRef& key) {
    const HKEY root = rootKey(key.root);
    // An unknown root returns false before any key is opened or created.
    if (!root)
        return false;
    Denied entry{key, {}, false};
    UniqueHkey handle;
    DWORD disposition = 0;
    // Opens the key, or creates it when missing, with only the rights needed to read and replace
    // its DACL. The disposition tells restore whether to delete the key afterwards.
    if (RegCreateKeyExW(root, toWide(key.path).c_str(), 0, nullptr, 0,
                        READ_CONTROL | WRITE_DAC | viewFlag(key.view), nullptr, handle.put(),
                        &disposition) != ERROR_SUCCESS)
        return false;
    entry.created = disposition == REG_CREATED_NEW_KEY;
    // The first call, with a null buffer, only reports the size needed; the second fills the
    // buffer. A size of 0 returns false.
    DWORD size = 0;
    RegGetKeySecurity(handle.get(), DACL_SECURITY_INFORMATION, nullptr, &size);
    entry.original.resize(size);
    if (size == 0 || RegGetKeySecurity(handle.get(), DACL_SECURITY_INFORMATION,
                                       entry.original.data(), &size) != ERROR_SUCCESS)
        return false;
    LocalDescriptor deny;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(kDenyWrites, SDDL_REVISION_1,
                                                              &deny.sd, nullptr))
        return false;
    // Recorded before the change, so that a half-done change is undone too.
    denied_.push_back(std::move(entry));
    return RegSetKeySecurity(handle.get(), DACL_SECURITY_INFORMATION, deny.sd) == ERROR_SUCCESS;
}

// Entries are undone newest first. If the same key was denied twice, the second entry's saved DACL
// is the deny one, so the first entry, undone last, puts back the real original.
void DeniedWrites::restore() {
    while (!denied_.empty()) {
        Denied entry = std::move(denied_.back());
        denied_.pop_back();
        const HKEY root = rootKey(entry.key.root);
        UniqueHkey handle;
        if (RegOpenKeyExW(root, toWide(entry.key.path).c_str(), 0,
                          WRITE_DAC | viewFlag(entry.key.view), handle.put()) == ERROR_SUCCESS)
            RegSetKeySecurity(handle.get(), DACL_SECURITY_INFORMATION, entry.original.data());
        handle.reset();
        // Only keys that deny created are deleted; keys that already existed keep their restored
        // DACL.
        if (entry.created)
            RegDeleteKeyExW(root, toWide(entry.key.path).c_str(), viewFlag(entry.key.view), 0);
    }
}

} // namespace keelhold::test
