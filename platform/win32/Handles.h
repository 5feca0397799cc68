// One owner alias for every Windows handle kind Keelhold opens, plus the scoped owners whose
// release needs more than the handle (window DCs, painting, selected GDI objects, COM).
#pragma once
#include <windows.h>

#include <objbase.h>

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
inline void closeChangeNotification(HANDLE handle) {
    FindCloseChangeNotification(handle);
}
inline void destroyWindow(HWND h) {
    DestroyWindow(h);
}
inline void destroyMenu(HMENU h) {
    DestroyMenu(h);
}
inline void destroyIcon(HICON h) {
    DestroyIcon(h);
}
inline void deleteGdiObject(HGDIOBJ h) {
    DeleteObject(h);
}
inline void deleteFont(HFONT h) {
    DeleteObject(h);
}
inline void deleteBrush(HBRUSH h) {
    DeleteObject(h);
}
inline void deleteBitmap(HBITMAP h) {
    DeleteObject(h);
}
inline void deleteDc(HDC h) {
    DeleteDC(h);
}
inline void freeGlobal(HGLOBAL h) {
    GlobalFree(h);
}
inline void releaseCom(IUnknown* p) {
    p->Release();
}
inline void closeServiceHandle(SC_HANDLE h) {
    CloseServiceHandle(h);
}
inline void freeLocal(HLOCAL h) {
    LocalFree(h);
}
} // namespace detail

using UniqueHkey = UniqueHandle<HKEY, &detail::closeRegKey, nullptr>;
// Process, thread, event and file handles. Calls that fail with INVALID_HANDLE_VALUE
// (CreateFileW) go through adoptFileHandle, so that an owner holds either a handle or null.
using UniqueKernelHandle = UniqueHandle<HANDLE, &detail::closeKernelHandle, nullptr>;
using UniqueFindHandle = UniqueHandle<HANDLE, &detail::closeFind, nullptr>;
using UniqueChangeNotification = UniqueHandle<HANDLE, &detail::closeChangeNotification, nullptr>;
using UniqueHwnd = UniqueHandle<HWND, &detail::destroyWindow, nullptr>;
using UniqueHmenu = UniqueHandle<HMENU, &detail::destroyMenu, nullptr>;
using UniqueHicon = UniqueHandle<HICON, &detail::destroyIcon, nullptr>;
using UniqueHfont = UniqueHandle<HFONT, &detail::deleteFont, nullptr>;
using UniqueHbrush = UniqueHandle<HBRUSH, &detail::deleteBrush, nullptr>;
using UniqueHbitmap = UniqueHandle<HBITMAP, &detail::deleteBitmap, nullptr>;
// A DC made with CreateCompatibleDC (not one from GetDC or BeginPaint: see below).
using UniqueMemoryDc = UniqueHandle<HDC, &detail::deleteDc, nullptr>;
using UniqueHglobal = UniqueHandle<HGLOBAL, &detail::freeGlobal, nullptr>;
// The service manager and the services opened through it.
using UniqueScHandle = UniqueHandle<SC_HANDLE, &detail::closeServiceHandle, nullptr>;
// What the system allocated with LocalAlloc for the caller (security descriptors, SID texts).
using UniqueHlocal = UniqueHandle<HLOCAL, &detail::freeLocal, nullptr>;
// A COM interface pointer, released when the owner goes.
template <typename Interface>
using UniqueCom = UniqueHandle<Interface*, &detail::releaseCom, nullptr>;

inline UniqueKernelHandle adoptFileHandle(HANDLE handle) {
    return UniqueKernelHandle(handle == INVALID_HANDLE_VALUE ? nullptr : handle);
}

inline UniqueFindHandle adoptFindHandle(HANDLE handle) {
    return UniqueFindHandle(handle == INVALID_HANDLE_VALUE ? nullptr : handle);
}

inline UniqueChangeNotification adoptChangeNotification(HANDLE handle) {
    return UniqueChangeNotification(handle == INVALID_HANDLE_VALUE ? nullptr : handle);
}

// GetDC ... ReleaseDC: the release needs the window as well as the DC.
class WindowDc {
  public:
    explicit WindowDc(HWND hwnd) : hwnd_(hwnd), dc_(GetDC(hwnd)) {}
    ~WindowDc() {
        if (dc_)
            ReleaseDC(hwnd_, dc_);
    }
    WindowDc(const WindowDc&) = delete;
    WindowDc& operator=(const WindowDc&) = delete;
    HDC get() const { return dc_; }
    explicit operator bool() const { return dc_ != nullptr; }

  private:
    HWND hwnd_;
    HDC dc_;
};

// BeginPaint ... EndPaint, so that an exception in a paint handler still validates the window.
class PaintDc {
  public:
    explicit PaintDc(HWND hwnd) : hwnd_(hwnd), dc_(BeginPaint(hwnd, &ps_)) {}
    ~PaintDc() { EndPaint(hwnd_, &ps_); }
    PaintDc(const PaintDc&) = delete;
    PaintDc& operator=(const PaintDc&) = delete;
    HDC get() const { return dc_; }
    const PAINTSTRUCT& paint() const { return ps_; }

  private:
    HWND hwnd_;
    PAINTSTRUCT ps_{};
    HDC dc_;
};

// SelectObject ... SelectObject(old): a DC gives back what was selected before it is freed.
class SelectedObject {
  public:
    SelectedObject(HDC dc, HGDIOBJ object)
        : dc_(dc), old_(object ? SelectObject(dc, object) : nullptr) {}
    ~SelectedObject() {
        if (old_)
            SelectObject(dc_, old_);
    }
    SelectedObject(const SelectedObject&) = delete;
    SelectedObject& operator=(const SelectedObject&) = delete;

  private:
    HDC dc_;
    HGDIOBJ old_;
};

// COM on the calling thread for the life of the owner (single-threaded apartment). A thread
// already in another apartment can still use COM; only a failed start leaves it unusable.
class ComScope {
  public:
    ComScope() : hr_(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)) {}
    ~ComScope() {
        if (SUCCEEDED(hr_))
            CoUninitialize();
    }
    ComScope(const ComScope&) = delete;
    ComScope& operator=(const ComScope&) = delete;
    bool usable() const { return SUCCEEDED(hr_) || hr_ == RPC_E_CHANGED_MODE; }

  private:
    HRESULT hr_;
};

} // namespace keelhold
