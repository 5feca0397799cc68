// The question box: its text above, its buttons in a row below, the first one the default.
#include "app/win32/ChoiceBox.h"

#include <commctrl.h>

#include <algorithm>

#include "app/win32/Window.h"

namespace keelhold {

namespace {

// A modal question window. open builds the label and the buttons, handleMessage records which
// button ended it, and showChoiceBox runs the modal loop until done() is true.
class ChoiceBoxWindow final : public WindowBase {
  public:
    bool open(HWND owner, const std::wstring& text, const std::wstring& title,
              const std::vector<ChoiceButton>& buttons) {
        const UINT dpi = windowDpi(owner);
        font_ = makeFont(L"Tahoma", 8.25, dpi);
        // Dips are scaled by the owner's DPI: at 144 DPI, px(88) is 132 pixels.
        auto px = [dpi](int dip) { return MulDiv(dip, static_cast<int>(dpi), 96); };
        // Buttons as wide as their captions (and the shield), the text as wide as they are,
        // at least 360 dips; the text's height as it wraps at that width.
        const int gap = px(8), margin = px(12), height = px(26);
        std::vector<int> widths;
        int row = 0;
        for (const auto& b : buttons) {
            const SIZE s = measureText(nullptr, font_.get(), b.caption);
            // Each button gets its caption plus 24 dips of padding, or 44 dips with a shield, and
            // is never narrower than 88 dips.
            const int w = std::max<int>(px(88), s.cx + px(b.shield ? 44 : 24));
            widths.push_back(w);
            // The row's width is the sum of the button widths plus one gap between each pair.
            row += w + (row ? gap : 0);
        }
        const int textWidth = std::max(px(360), row);
        RECT textRc{0, 0, textWidth, 0};
        {
            const WindowDc screen(nullptr);
            const SelectedObject selected(screen.get(), font_.get());
            // DT_CALCRECT draws nothing: it sets textRc.bottom to the height of the text wrapped
            // at textWidth, measured on a screen DC with the box's font.
            DrawTextW(screen.get(), text.c_str(), static_cast<int>(text.size()), &textRc,
                      DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX);
        }
        const int clientW = textWidth + 2 * margin;
        const int clientH = margin + textRc.bottom + margin + height + margin;
        RECT rc{0, 0, clientW, clientH};
        const DWORD style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
        const DWORD exStyle = WS_EX_DLGMODALFRAME | WS_EX_CONTROLPARENT;
        // The client size is turned into the window size, including the caption and frame of these
        // styles.
        AdjustWindowRectEx(&rc, style, FALSE, exStyle);
        const int w = rc.right - rc.left, h = rc.bottom - rc.top;
        RECT area{};
        // The box is centred on a visible owner, otherwise on the work area.
        if (owner && IsWindowVisible(owner))
            GetWindowRect(owner, &area);
        else
            SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
        const int x = area.left + ((area.right - area.left) - w) / 2;
        const int y = area.top + ((area.bottom - area.top) - h) / 2;
        if (!createWindow(kChoiceBoxClass, exStyle, style, title, x, y, w, h, owner,
                          GetSysColorBrush(COLOR_BTNFACE)))
            return false;
        HINSTANCE inst = GetModuleHandleW(nullptr);
        HWND label = CreateWindowExW(0, L"STATIC", text.c_str(),
                                     WS_CHILD | WS_VISIBLE | SS_LEFT | SS_NOPREFIX, margin, margin,
                                     textWidth, textRc.bottom, hwnd(), nullptr, inst, nullptr);
        SendMessageW(label, WM_SETFONT, reinterpret_cast<WPARAM>(font_.get()), FALSE);
        // The buttons are right-aligned: the row starts one margin plus its own width from the
        // client's right edge.
        int left = clientW - margin - row;
        HWND first = nullptr;
        for (size_t i = 0; i < buttons.size(); ++i) {
            // The first button is the default, so Enter chooses it, and it gets the focus.
            const DWORD kind = i == 0 ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON;
            HWND b = CreateWindowExW(
                0, L"BUTTON", buttons[i].caption.c_str(), WS_CHILD | WS_VISIBLE | WS_TABSTOP | kind,
                left, clientH - margin - height, widths[i], height, hwnd(),
                reinterpret_cast<HMENU>(static_cast<INT_PTR>(kChoiceBoxFirstButton + i)), inst,
                nullptr);
            SendMessageW(b, WM_SETFONT, reinterpret_cast<WPARAM>(font_.get()), FALSE);
            if (buttons[i].shield)
                SendMessageW(b, BCM_SETSHIELD, 0, TRUE);
            if (!first)
                first = b;
            left += widths[i] + gap;
        }
        ShowWindow(hwnd(), SW_SHOW);
        if (first)
            SetFocus(first);
        // count_ bounds the ids that WM_COMMAND accepts as answers.
        count_ = buttons.size();
        return true;
    }

    // done() is also true once the window is gone, so the loop ends even if the window is
    // destroyed from outside.
    bool done() const { return done_ || !hwnd(); }
    std::optional<size_t> answer() const { return answer_; }
    void close() { destroyWindow(); }

  protected:
    LRESULT handleMessage(UINT msg, WPARAM wp, LPARAM lp) override {
        switch (msg) {
        case WM_COMMAND: {
            const int id = LOWORD(wp);
            // Ids outside the buttons are ignored. IDCANCEL, which comes from Esc, ends the box
            // without an answer.
            if (id >= kChoiceBoxFirstButton &&
                static_cast<size_t>(id - kChoiceBoxFirstButton) < count_) {
                answer_ = static_cast<size_t>(id - kChoiceBoxFirstButton);
                done_ = true;
            } else if (id == IDCANCEL) {
                done_ = true;
            }
            return 0;
        }
        case WM_CLOSE:
            // Closing only marks the box done; the modal loop's close callback destroys the
            // window.
            done_ = true;
            return 0;
        case WM_CTLCOLORSTATIC: {
            HDC dc = reinterpret_cast<HDC>(wp);
            SetBkMode(dc, TRANSPARENT);
            // The label is drawn transparent over the button-face brush, matching the window's
            // background.
            return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE));
        }
        default:
            return WindowBase::handleMessage(msg, wp, lp);
        }
    }

  private:
    UniqueHfont font_;
    std::optional<size_t> answer_;
    size_t count_ = 0;
    bool done_ = false;
};

} // namespace

// Returns the index of the chosen button, or nullopt when the window could not be made or was
// closed or cancelled without a button.
std::optional<size_t> showChoiceBox(HWND owner, const std::wstring& text, const std::wstring& title,
                                    const std::vector<ChoiceButton>& buttons) {
    ChoiceBoxWindow box;
    if (!box.open(owner, text, title, buttons))
        return std::nullopt;
    // The loop's predicate is done(), and its second callback destroys the window once the loop
    // ends.
    runModalLoop(
        owner, box.hwnd(), [&box] { return box.done(); }, [&box] { box.close(); });
    return box.answer();
}

} // namespace keelhold
