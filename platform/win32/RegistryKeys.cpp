// Roots, views and the open of one key.
#include "platform/win32/RegistryKeys.h"

#include "platform/win32/Utf.h"

namespace keelhold {

HKEY rootKey(uint32_t root) {
    if (root < 0x80000000u || root > 0x80000006u)
        return nullptr;
    // Going through LONG sign-extends, so on 64-bit 0x80000001 becomes 0xFFFFFFFF80000001, the
    // value of the predefined handle.
    return reinterpret_cast<HKEY>(
        static_cast<ULONG_PTR>(static_cast<LONG_PTR>(static_cast<LONG>(root))));
}

REGSAM viewFlag(RegView view) {
    // Any view other than Wow32 asks for the 64-bit view.
    return view == RegView::Wow32 ? KEY_WOW64_32KEY : KEY_WOW64_64KEY;
}

LONG openKey(const KeyRef& key, REGSAM access, UniqueHkey& out) {
    const HKEY root = rootKey(key.root);
    if (!root)
        return ERROR_INVALID_HANDLE;
    return RegOpenKeyExW(root, toWide(key.path).c_str(), 0, access | viewFlag(key.view), out.put());
}

} // namespace keelhold
