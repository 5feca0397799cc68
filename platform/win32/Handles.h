// Owners for the Windows handle kinds the platform layer opens.
#pragma once
#include <windows.h>

#include "services/UniqueHandle.h"

namespace keelhold {

namespace detail {
// Plain functions: the addresses of imported APIs are not constant expressions.
inline void closeRegKey(HKEY key) {
    RegCloseKey(key);
}
inline void closeKernelHandle(HANDLE handle) {
    CloseHandle(handle);
}
inline void closeFind(HANDLE handle) {
    FindClose(handle);
}
} // namespace detail

using UniqueHkey = UniqueHandle<HKEY, &detail::closeRegKey, nullptr>;
// Process, thread, event and file handles. Calls that fail with INVALID_HANDLE_VALUE
// (CreateFileW) go through adoptFileHandle, so that an owner holds either a handle or null.
using UniqueKernelHandle = UniqueHandle<HANDLE, &detail::closeKernelHandle, nullptr>;
using UniqueFindHandle = UniqueHandle<HANDLE, &detail::closeFind, nullptr>;

inline UniqueKernelHandle adoptFileHandle(HANDLE handle) {
    return UniqueKernelHandle(handle == INVALID_HANDLE_VALUE ? nullptr : handle);
}

inline UniqueFindHandle adoptFindHandle(HANDLE handle) {
    return UniqueFindHandle(handle == INVALID_HANDLE_VALUE ? nullptr : handle);
}

} // namespace keelhold
