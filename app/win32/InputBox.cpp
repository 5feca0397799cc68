// The input box window and its modal loop.
#include "app/win32/InputBox.h"

#include "app/win32/Window.h"

namespace keelhold {

namespace {

// A popup dialog-like window that sets a done flag and an answer, which the modal loop in
// showInputBox polls and reads. Clicking OK or Cancel does not destroy the window; the loop's
// close callback does that afterwards.
class InputBoxWindow final : public WindowBase {
  public:
    bool open(HWND owner, const std::wstring& prompt, const std::wstring& title,
              const std::wstring& defaultText) {
        const UINT dpi = windowDpi(owner);
        // Design units are 96-DPI pixels scaled to the owner's DPI. At 144 DPI, px(372) = 372 *
        // 144 / 96 = 558.
        auto px = [dpi](int dip) { return MulDiv(dip, static_cast<int>(dpi), 96); };
        RECT rc{0, 0, px(372), px(132)};
        const DWORD style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
        const DWORD exStyle = WS_EX_DLGMODALFRAME | WS_EX_CONTROLPARENT;
        // The wanted client area grows to the outer size with the caption and frame, so the whole
        // 372 x 132 design area stays inside the frame.
        AdjustWindowRectEx(&rc, style, FALSE, exStyle);
        const int w = rc.right - rc.left, h = rc.bottom - rc.top;
        RECT area{};
        // The box is centred on a visible owner's window rectangle. Otherwise it is centred on the
        // desktop work area, because a hidden owner's rectangle could leave the box out of sight.
        if (owner && IsWindowVisible(owner))
            GetWindowRect(owner, &area);
        else
            SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
        const int x = area.left + ((area.right - area.left) - w) / 2;
        const int y = area.top + ((area.bottom - area.top) - h) / 2;
        // When creation fails, open returns false and showInputBox returns empty text without
        // entering the loop.
        if (!createWindow(kInputBoxClass, exStyle, style, title, x, y, w, h, owner,
                          GetSysColorBrush(COLOR_BTNFACE)))
            return false;
        // The font is a member so it outlives the children, which only receive its handle through
        // WM_SETFONT.
        font_ = makeFont(L"Tahoma", 8.25, dpi);
        HINSTANCE inst = GetModuleHandleW(nullptr);
        // Each child's position and size are given in design units and scaled by px. The id is
        // passed as the HMENU, so GetDlgItem and WM_COMMAND see it as the control id.
        auto child = [&](const wchar_t* cls, const wchar_t* text, DWORD st, DWORD ex, int id,
                         int cx, int cy, int cw, int ch) {
            HWND c = CreateWindowExW(
                ex, cls, text, WS_CHILD | WS_VISIBLE | st, px(cx), px(cy), px(cw), px(ch), hwnd(),
                reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), inst, nullptr);
            SendMessageW(c, WM_SETFONT, reinterpret_cast<WPARAM>(font_.get()), FALSE);
            return c;
        };
        child(L"STATIC", prompt.c_str(), SS_LEFT | SS_NOPREFIX, 0, -1, 10, 10, 262, 64);
        HWND edit = child(L"EDIT", defaultText.c_str(), WS_TABSTOP | ES_AUTOHSCROLL,
                          WS_EX_CLIENTEDGE, kInputBoxEditId, 10, 98, 352, 22);
        child(L"BUTTON", L"OK", WS_TABSTOP | BS_DEFPUSHBUTTON, 0, IDOK, 286, 10, 76, 24);
        child(L"BUTTON", L"Cancel", WS_TABSTOP | BS_PUSHBUTTON, 0, IDCANCEL, 286, 40, 76, 24);
        ShowWindow(hwnd(), SW_SHOW);
        SetFocus(edit);
        // The whole default text is selected, so typing replaces it.
        SendMessageW(edit, EM_SETSEL, 0, -1);
        return true;
    }

    // The loop also ends once the window handle is gone, so it cannot wait on a destroyed window.
    bool done() const { return done_ || !hwnd(); }
    const std::wstring& answer() const { return answer_; }
    void close() { destroyWindow(); }

  protected:
    LRESULT handleMessage(UINT msg, WPARAM wp, LPARAM lp) override {
        switch (msg) {
        case WM_COMMAND:
            if (LOWORD(wp) == IDOK) {
                HWND edit = GetDlgItem(hwnd(), kInputBoxEditId);
                const int n = GetWindowTextLengthW(edit);
                // The buffer leaves room for the terminator that GetWindowTextW writes, and is
                // then trimmed back to n characters.
                std::wstring text(static_cast<size_t>(n) + 1, L'\0');
                GetWindowTextW(edit, text.data(), n + 1);
                text.resize(static_cast<size_t>(n));
                answer_ = text;
                done_ = true;
            } else if (LOWORD(wp) == IDCANCEL) {
                answer_.clear();
                done_ = true;
            }
            return 0;
        // The close box counts as Cancel. The message is not passed on, so the window stays until
        // the loop's close callback destroys it.
        case WM_CLOSE:
            answer_.clear();
            done_ = true;
            return 0;
        // The prompt is drawn transparently on the dialog-face brush, so it matches the window
        // background.
        case WM_CTLCOLORSTATIC: {
            HDC dc = reinterpret_cast<HDC>(wp);
            SetBkMode(dc, TRANSPARENT);
            return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE));
        }
        default:
            return WindowBase::handleMessage(msg, wp, lp);
        }
    }

  private:
    UniqueHfont font_;
    std::wstring answer_;
    bool done_ = false;
};

} // namespace

std::wstring showInputBox(HWND owner, const std::wstring& prompt, const std::wstring& title,
                          const std::wstring& defaultText) {
    InputBoxWindow box;
    if (!box.open(owner, prompt, title, defaultText))
        return {};
    // The loop runs until done() is true and then calls close. The answer is read afterwards from
    // the member string, which outlives the window.
    runModalLoop(
        owner, box.hwnd(), [&box] { return box.done(); }, [&box] { box.close(); });
    return box.answer();
}

} // namespace keelhold
