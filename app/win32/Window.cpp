// Window plumbing: the message trampoline, DPI helpers and the label-buttons.
#include "app/win32/Window.h"

#include <commctrl.h>

#include <cmath>
#include <exception>
#include <set>

#include "platform/win32/Utf.h"
#include "services/BoundaryReport.h"

namespace keelhold {

// Looks up GetDpiForWindow once, at run time, so the program still loads where user32 lacks it;
// otherwise it uses the screen's LOGPIXELSY, and 96 if no screen DC is available or it reports
// zero or less.
UINT windowDpi(HWND hwnd) {
    using GetDpiForWindowFn = UINT(WINAPI*)(HWND);
    static const auto getDpiForWindow = reinterpret_cast<GetDpiForWindowFn>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")));
    if (getDpiForWindow && hwnd) {
        // A zero result (for instance for a window that is no longer valid) falls through to the
        // screen's DPI.
        const UINT dpi = getDpiForWindow(hwnd);
        if (dpi)
            return dpi;
    }
    const WindowDc screen(nullptr);
    const int dpi = screen ? GetDeviceCaps(screen.get(), LOGPIXELSY) : 96;
    return dpi > 0 ? static_cast<UINT>(dpi) : 96u;
}

UniqueHfont makeFont(const wchar_t* face, double points, UINT dpi, bool bold, bool underline,
                     bool italic) {
    LOGFONTW lf{};
    // A negative height asks for the character height rather than the cell height; 9 points at 144
    // DPI gives -lround(18.0) = -18 pixels.
    lf.lfHeight = -static_cast<LONG>(std::lround(points * dpi / 72.0));
    lf.lfWeight = bold ? FW_BOLD : FW_NORMAL;
    lf.lfUnderline = underline;
    lf.lfItalic = italic;
    lf.lfCharSet = DEFAULT_CHARSET;
    lf.lfQuality = CLEARTYPE_QUALITY;
    // At most LF_FACESIZE - 1 characters are copied into the zeroed LOGFONTW, so a longer face
    // name is cut but stays terminated.
    wcsncpy(lf.lfFaceName, face, LF_FACESIZE - 1);
    return UniqueHfont(CreateFontIndirectW(&lf));
}

WindowBase::~WindowBase() {
    destroyWindow();
}

bool WindowBase::createWindow(const wchar_t* className, DWORD exStyle, DWORD style,
                              const std::wstring& title, int x, int y, int width, int height,
                              HWND owner, HBRUSH background) {
    // Shared by every window: each class name is registered once per process, with the first
    // caller's background brush, so later windows of that class keep that brush whatever they
    // pass.
    static std::set<std::wstring> registered;
    HINSTANCE instance = GetModuleHandleW(nullptr);
    if (!registered.count(className)) {
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = &WindowBase::trampoline;
        wc.hInstance = instance;
        wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
        wc.hbrBackground = background;
        wc.lpszClassName = className;
        wc.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(1));
        // A class already registered under this name counts as success and is remembered like one
        // registered here.
        if (!RegisterClassExW(&wc) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
            return false;
        registered.insert(className);
    }
    // Passing this as the create parameter is how trampoline finds the object at WM_NCCREATE;
    // hwnd_ is set there, during this call, not from the returned handle.
    HWND h = CreateWindowExW(exStyle, className, title.c_str(), style, x, y, width, height, owner,
                             nullptr, instance, this);
    return h != nullptr;
}

void WindowBase::destroyWindow() {
    if (hwnd_) {
        // The handle is released and the user data cleared before DestroyWindow, so the messages
        // sent while destroying (also from the destructor, when derived handlers are gone) get
        // default handling, and WM_NCDESTROY finds no object.
        HWND h = hwnd_.release();
        SetWindowLongPtrW(h, GWLP_USERDATA, 0);
        DestroyWindow(h);
    }
}

LRESULT WindowBase::handleMessage(UINT msg, WPARAM wp, LPARAM lp) {
    return DefWindowProcW(hwnd_.get(), msg, wp, lp);
}

// The report names the window's class; a class name longer than 63 characters is cut.
void WindowBase::reportException(const char* what) {
    wchar_t className[64] = {};
    GetClassNameW(hwnd(), className, 64);
    reportBoundaryFailure(toUtf8(className), what);
}

LRESULT CALLBACK WindowBase::trampoline(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    WindowBase* self = nullptr;
    if (msg == WM_NCCREATE) {
        // WM_NCCREATE is the first message that carries lpCreateParams; binding here gives
        // handleMessage a valid hwnd() from WM_NCCREATE and WM_CREATE on.
        self = static_cast<WindowBase*>(reinterpret_cast<CREATESTRUCTW*>(lp)->lpCreateParams);
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
        self->hwnd_.reset(hwnd);
    } else {
        self = reinterpret_cast<WindowBase*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    }
    // Messages before WM_NCCREATE, such as WM_GETMINMAXINFO, and any after destroyWindow cleared
    // the pointer, get default handling.
    if (!self)
        return DefWindowProcW(hwnd, msg, wp, lp);
    if (msg == WM_NCDESTROY) {
        // The window is gone: the owner must not destroy it a second time.
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
        // The handle is dropped only if it is still this window's, without destroying it again.
        if (self->hwnd_.get() == hwnd)
            self->hwnd_.release();
        return DefWindowProcW(hwnd, msg, wp, lp);
    }
    // An exception must not unwind through the system's call of the window procedure: it is
    // reported and the message returns 0.
    try {
        return self->handleMessage(msg, wp, lp);
    } catch (const std::exception& e) {
        self->reportException(e.what());
    } catch (...) {
        self->reportException("unknown error");
    }
    return 0;
}

namespace {

// Enter presses a label-button like Space does; the pointer turns into a hand over it.
LRESULT CALLBACK labelButtonProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, UINT_PTR, DWORD_PTR) {
    switch (msg) {
    case WM_GETDLGCODE: {
        // Starts from the button's own dialog code and adds DLGC_WANTMESSAGE only for an Enter
        // key-down, so IsDialogMessage hands Enter to the button; lp may be null when no message
        // is being checked.
        LRESULT code = DefSubclassProc(hwnd, msg, wp, lp);
        const MSG* m = reinterpret_cast<const MSG*>(lp);
        if (m && m->message == WM_KEYDOWN && m->wParam == VK_RETURN)
            code |= DLGC_WANTMESSAGE;
        return code;
    }
    case WM_KEYDOWN:
        if (wp == VK_RETURN) {
            // Posted: the Enter's own WM_CHAR, already queued, must not reach a menu that
            // the click opens (it would close it at once).
            PostMessageW(GetParent(hwnd), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(hwnd), BN_CLICKED),
                         reinterpret_cast<LPARAM>(hwnd));
            return 0;
        }
        break;
    // Returning TRUE stops the default processing from setting the class cursor back.
    case WM_SETCURSOR:
        SetCursor(LoadCursorW(nullptr, IDC_HAND));
        return TRUE;
    case WM_NCDESTROY:
        // Removed with the same procedure and id 1 that createLabelButton installed.
        RemoveWindowSubclass(hwnd, &labelButtonProc, 1);
        break;
    default:
        break;
    }
    return DefSubclassProc(hwnd, msg, wp, lp);
}

} // namespace

HWND createLabelButton(HWND parent, int id, const std::wstring& text, int x, int y, int width,
                       int height) {
    // BS_OWNERDRAW makes the parent receive WM_DRAWITEM, where drawLabelButton paints it; id
    // becomes the control ID carried by WM_COMMAND.
    HWND h = CreateWindowExW(0, L"BUTTON", text.c_str(),
                             WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_OWNERDRAW, x, y, width, height,
                             parent, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                             GetModuleHandleW(nullptr), nullptr);
    if (h)
        SetWindowSubclass(h, &labelButtonProc, 1, 0);
    return h;
}

void drawLabelButton(const DRAWITEMSTRUCT& item, const LabelButtonStyle& style,
                     COLORREF background) {
    HDC dc = item.hDC;
    RECT rc = item.rcItem;
    UniqueHbrush brush(CreateSolidBrush(background));
    FillRect(dc, &rc, brush.get());
    wchar_t text[256] = {};
    // Up to 254 characters of the caption are drawn; a longer one is cut.
    GetWindowTextW(item.hwndItem, text, 255);
    const SelectedObject selected(dc, style.font);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, style.color);
    RECT textRc = rc;
    // A pressed button shows its text one pixel right and down.
    if (item.itemState & ODS_SELECTED)
        OffsetRect(&textRc, 1, 1);
    DrawTextW(dc, text, -1, &textRc, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    // The focus rectangle surrounds the whole button, and only while keyboard cues are shown.
    if ((item.itemState & ODS_FOCUS) && !(item.itemState & ODS_NOFOCUSRECT))
        DrawFocusRect(dc, &rc);
}

SIZE measureText(HWND hwnd, HFONT font, const std::wstring& text) {
    SIZE size{0, 0};
    const WindowDc dc(hwnd);
    // Without a DC the size is {0, 0}.
    if (!dc)
        return size;
    const SelectedObject selected(dc.get(), font);
    GetTextExtentPoint32W(dc.get(), text.c_str(), static_cast<int>(text.size()), &size);
    return size;
}

void runModalLoop(HWND owner, HWND box, const std::function<bool()>& done,
                  const std::function<void()>& close) {
    // Only an owner this call disabled is enabled again; one that was already disabled stays so.
    const bool ownerEnabled = owner && IsWindowEnabled(owner);
    if (ownerEnabled)
        EnableWindow(owner, FALSE);
    MSG msg;
    bool quit = false;
    int quitCode = 0;
    while (!done()) {
        // GetMessageW returns 0 for WM_QUIT and -1 on error; both end the loop, but only WM_QUIT
        // is posted again, with its exit code.
        const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
        if (got <= 0) {
            quit = got == 0;
            quitCode = static_cast<int>(msg.wParam);
            break;
        }
        // The box gets its dialog keyboard handling; every other message is dispatched as usual,
        // so other windows keep painting.
        if (!IsDialogMessageW(box, &msg)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
    // The owner is enabled before close() so that Windows activates it when the box goes, not
    // another application's window.
    if (ownerEnabled)
        EnableWindow(owner, TRUE);
    close();
    // Posted after the box is closed, so the outer loop ends too, with the same code.
    if (quit)
        PostQuitMessage(quitCode);
}

} // namespace keelhold
