// The alert window: geometry in twips scaled with the window's DPI, painted texts, tool tips
// with the full lines, and clicks on the painted label-buttons.
#include "app/win32/AlertWindow.h"

#include <commctrl.h>

#include <algorithm>

#include "platform/win32/Utf.h"

namespace keelhold {

namespace {

constexpr wchar_t kClassName[] = L"KeelholdAlert";

// A rectangle in twips, turned into client pixels by twipsRect with the window's current DPI, so
// the layout keeps its proportions at any scaling.
struct TwipsBox {
    int left, top, width, height;
};
// The design's boxes for a window without detail lines. The title and the two text lines never
// move; the boxes painted after them are shifted down by below() once detail lines show.
constexpr TwipsBox kTitle{135, 0, 4050, 225};
constexpr TwipsBox kFirst{30, 210, 4230, 195};
constexpr TwipsBox kSecond{45, 405, 4215, 195};
constexpr TwipsBox kDetail{45, 600, 4215, 195};
// The second detail line sits exactly one alertgeo::kDetailHeight below the first.
constexpr TwipsBox kMoreDetail{45, 600 + alertgeo::kDetailHeight, 4215, 195};
constexpr TwipsBox kCountdown{30, 645, 2400, 165};
// Indexed by AlertButton's order (Allow, Hide, Close). Each button is 495 twips wide with a
// 30-twip gap: 3270 - 2745 - 495 = 30, and 3795 - 3270 - 495 = 30.
constexpr TwipsBox kButtons[] = {
    {2745, 570, 495, 240}, {3270, 570, 495, 240}, {3795, 570, 495, 240}};

// With detail lines, the countdown and the buttons move down by their height.
TwipsBox below(TwipsBox box, int32_t detailLines) {
    // For example, with two detail lines a button's top of 570 moves down by 2 *
    // alertgeo::kDetailHeight; with none the box is returned unchanged.
    box.top += detailLines * alertgeo::kDetailHeight;
    return box;
}
// These are the default captions. buttonRect compares the Allow and Hide captions with entries 0
// and 1 to pick the design layout; Close always shows entry 2.
const wchar_t* const kButtonText[] = {L"Allow", L"Hide", L"Close"};

// "Closing in 27 Seconds ..." as "27 s": its number alone; a text without one stays.
std::string compactCountdown(const std::string& text) {
    // Only the first run of digits is kept. For "Closing in 27 Seconds ...", first is 11 and end
    // is 13, which gives "27 s". A number at the very end of the text has no end, so the substring
    // runs to the end of the string.
    const size_t first = text.find_first_of("0123456789");
    if (first == std::string::npos)
        return text;
    const size_t end = text.find_first_not_of("0123456789", first);
    return text.substr(first, end == std::string::npos ? std::string::npos : end - first) + " s";
}

// This depends on the enum's order matching kButtons and kButtonText.
int index(AlertButton b) {
    return static_cast<int>(b);
}

} // namespace

AlertWindow::~AlertWindow() {
    destroy();
}

void AlertWindow::create() {
    // Calling create again while the window exists does nothing, so its fonts, brush and tool tip
    // are not made twice.
    if (exists())
        return;
    // The window is created at 1 by 1 pixel; showAt gives it its real size and place. The
    // tool-window and no-activate styles keep it off the taskbar and away from the keyboard focus.
    if (!createWindow(kClassName, WS_EX_TOOLWINDOW | WS_EX_TOPMOST | WS_EX_NOACTIVATE, WS_POPUP,
                      L"Keelhold", 0, 0, 1, 1, nullptr, nullptr))
        return;
    // The DPI is read only once the window exists, because it depends on the monitor the window is
    // on; the fonts are built from it.
    dpi_ = windowDpi(hwnd());
    makeFonts();
    brush_.reset(CreateSolidBrush(color_));
    // The tool tip is owned by the alert window, so it stays above it and goes with it.
    toolTip_.reset(CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr,
                                   WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX, CW_USEDEFAULT,
                                   CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, hwnd(), nullptr,
                                   GetModuleHandleW(nullptr), nullptr));
    if (toolTip_) {
        // Tool ids 1 and 2 stand for the first and second text line. They start with empty text;
        // updateToolTips gives them their rectangles and texts. TTF_SUBCLASS lets the tip see
        // mouse moves without relaying them.
        for (UINT id = 1; id <= 2; ++id) {
            TTTOOLINFOW ti{};
            ti.cbSize = sizeof ti;
            ti.uFlags = TTF_SUBCLASS;
            ti.hwnd = hwnd();
            ti.uId = id;
            ti.lpszText = const_cast<wchar_t*>(L"");
            SendMessageW(toolTip_.get(), TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&ti));
        }
        // A maximum width of 600 pixels makes a long line wrap inside the tip instead of forming
        // one very wide tip.
        SendMessageW(toolTip_.get(), TTM_SETMAXTIPWIDTH, 0, 600);
    }
    // Texts set before create were only stored; this puts them into the new tool tip.
    updateToolTips();
}

void AlertWindow::destroy() {
    // The hover and pressed states are cleared, so a window created again does not start paused or
    // with a button drawn pressed.
    hovered_ = false;
    toolTip_.reset();
    destroyWindow();
    pressedValid_ = false;
}

// Hiding keeps the window and all its state; a later create returns at once because the window
// still exists.
void AlertWindow::hide() {
    if (exists())
        ShowWindow(hwnd(), SW_HIDE);
}

void AlertWindow::makeFonts() {
    // The point sizes are scaled by dpi_. The fonts are rebuilt on WM_DPICHANGED, and on demand by
    // textWidth.
    titleFont_ = makeFont(L"Tahoma", 8.25, dpi_, false, true);
    lineFont_ = makeFont(L"Tahoma", 8.25, dpi_);
    countdownFont_ = makeFont(L"Tahoma", 6.75, dpi_, false, false, true);
    buttonFont_ = makeFont(L"Tahoma", 8.25, dpi_);
}

void AlertWindow::setTexts(const AlertTexts& texts) {
    texts_ = texts;
    updateToolTips();
    if (exists()) {
        // An empty name gives the window the caption "Keelhold".
        SetWindowTextW(hwnd(), toWide(texts_.name.empty() ? "Keelhold" : texts_.name).c_str());
        InvalidateRect(hwnd(), nullptr, TRUE);
    }
}

void AlertWindow::setCountdown(const std::string& text) {
    texts_.countdown = text;
    if (exists()) {
        // Only the countdown's box, moved down past the detail lines, is invalidated, so the
        // per-second tick does not repaint the whole window.
        const TwipsBox box = below(kCountdown, texts_.detailLines());
        RECT rc = twipsRect(box.left, box.top, box.width, box.height);
        InvalidateRect(hwnd(), &rc, TRUE);
    }
}

void AlertWindow::setBackground(uint32_t colorBgr) {
    // Only the low 24 bits, the COLORREF's blue, green and red, are kept: 0xFF00C0C0 becomes
    // 0x0000C0C0. The old brush is freed by reset.
    color_ = colorBgr & 0x00FFFFFFu;
    brush_.reset(CreateSolidBrush(color_));
    if (exists())
        InvalidateRect(hwnd(), nullptr, TRUE);
}

void AlertWindow::setAllowButton(const std::string& caption, bool shield) {
    // The whole window is invalidated, not only the button, because a longer caption widens the
    // button and moves the others and the countdown.
    allowCaption_ = toWide(caption);
    allowShield_ = shield;
    if (exists())
        InvalidateRect(hwnd(), nullptr, TRUE);
}

void AlertWindow::setHideCaption(const std::string& caption) {
    hideCaption_ = toWide(caption);
    if (exists())
        InvalidateRect(hwnd(), nullptr, TRUE);
}

void AlertWindow::showButtons(bool allow, bool hide) {
    allowShown_ = allow;
    hideShown_ = hide;
    if (exists())
        InvalidateRect(hwnd(), nullptr, TRUE);
}

bool AlertWindow::buttonShown(AlertButton b) const {
    switch (b) {
    case AlertButton::Allow:
        return allowShown_;
    case AlertButton::Hide:
        return hideShown_;
    case AlertButton::Close:
        // Close is always shown; only Allow and Hide can be hidden.
        return true;
    }
    return false;
}

int32_t AlertWindow::textWidth(const std::string& text) {
    // Callers may measure before create, so the fonts are made here if missing. The width is
    // returned in twips, the same units as metrics() and showAt.
    if (!lineFont_)
        makeFonts();
    const SIZE size = measureText(hwnd(), lineFont_.get(), toWide(text));
    return pixelsToTwips(size.cx, dpi_);
}

ScreenMetrics AlertWindow::metrics() {
    RECT work{};
    // If the work area cannot be read, the whole primary screen stands in for it.
    if (!SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0))
        work = {0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    ScreenMetrics m;
    m.screenWidth = pixelsToTwips(GetSystemMetrics(SM_CXSCREEN), dpi_);
    m.screenHeight = pixelsToTwips(GetSystemMetrics(SM_CYSCREEN), dpi_);
    m.workLeft = pixelsToTwips(work.left, dpi_);
    m.workTop = pixelsToTwips(work.top, dpi_);
    m.workRight = pixelsToTwips(work.right, dpi_);
    m.workBottom = pixelsToTwips(work.bottom, dpi_);
    return m;
}

void AlertWindow::showAt(int32_t left, int32_t top) {
    if (!exists())
        return;
    // Topmost like the design's SetWindowPos, but without activation: the user's typing
    // stays where it was.
    SetWindowPos(hwnd(), HWND_TOPMOST, twipsToPixels(left, dpi_), twipsToPixels(top, dpi_),
                 twipsToPixels(alertgeo::kWidth, dpi_), twipsToPixels(heightTwips(), dpi_),
                 SWP_NOACTIVATE | SWP_SHOWWINDOW);
    UpdateWindow(hwnd());
}

void AlertWindow::moveTo(int32_t left, int32_t top) {
    if (!exists())
        return;
    // Only the position changes: SWP_NOSIZE and SWP_NOZORDER keep the size and the topmost place.
    // UpdateWindow paints at once instead of waiting for the next WM_PAINT.
    SetWindowPos(hwnd(), nullptr, twipsToPixels(left, dpi_), twipsToPixels(top, dpi_), 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    UpdateWindow(hwnd());
}

RECT AlertWindow::twipsRect(int left, int top, int width, int height) const {
    // The right and bottom edges are converted from left + width and top + height, not from the
    // width alone. Neighbouring boxes therefore share edges without rounding gaps.
    return RECT{twipsToPixels(left, dpi_), twipsToPixels(top, dpi_),
                twipsToPixels(left + width, dpi_), twipsToPixels(top + height, dpi_)};
}

int32_t AlertWindow::heightTwips() const {
    return alertgeo::kHeight + texts_.detailLines() * alertgeo::kDetailHeight;
}

RECT AlertWindow::buttonRect(AlertButton b) const {
    const int32_t detail = texts_.detailLines();
    const TwipsBox box = below(kButtons[index(b)], detail);
    RECT rc = twipsRect(box.left, box.top, box.width, box.height);
    // With the default captions and no shield, every button keeps its design box, moved down past
    // the detail lines.
    if (allowCaption_ == kButtonText[0] && !allowShield_ && hideCaption_ == kButtonText[1])
        return rc; // the design's places
    // Captions of their own: from Close leftwards, each button as wide as its caption needs
    // (the design's width at least), the design's gap between them.
    const TwipsBox close = below(kButtons[index(AlertButton::Close)], detail);
    const RECT closeRc = twipsRect(close.left, close.top, close.width, close.height);
    // The design gap is 3795 - 3270 - 495 = 30 twips, converted to pixels.
    const int gap = twipsToPixels(kButtons[2].left - kButtons[1].left - kButtons[1].width, dpi_);
    int right = closeRc.right;
    // The buttons are laid out from Close leftwards. Each one ends at `right` and is at least its
    // design width. Only shown buttons use up room, so when Hide is hidden, Allow moves up next to
    // Close.
    for (AlertButton at : {AlertButton::Close, AlertButton::Hide, AlertButton::Allow}) {
        const TwipsBox design = below(kButtons[index(at)], detail);
        const RECT designRc = twipsRect(design.left, design.top, design.width, design.height);
        int width = designRc.right - designRc.left;
        if (at != AlertButton::Close) {
            const std::wstring& caption = at == AlertButton::Allow ? allowCaption_ : hideCaption_;
            // The shield adds the small-icon width plus 4 pixels, the same offset paint uses
            // before the caption.
            const int shield =
                at == AlertButton::Allow && allowShield_ ? GetSystemMetrics(SM_CXSMICON) + 4 : 0;
            // The 12 extra pixels are the caption's padding inside the frame.
            width = std::max<int>(width,
                                  measureText(hwnd(), buttonFont_.get(), caption).cx + shield + 12);
        }
        if (at == b)
            return RECT{right - width, designRc.top, right, designRc.bottom};
        if (buttonShown(at))
            right -= width + gap;
    }
    return rc;
}

POINT AlertWindow::buttonCenter(AlertButton b) const {
    const RECT rc = buttonRect(b);
    return POINT{(rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2};
}

// This is static: it works from a client height alone, with no window of this process.
POINT AlertWindow::designButtonCenter(AlertButton b, int clientHeight, UINT dpi) {
    // The lines that make a client this tall, each counted once it shows by half.
    int32_t detail = 0;
    // It counts at most two detail lines, each once the height passes that many lines plus half of
    // one. At 96 DPI, a client taller than kHeight + kDetailHeight / 2 pixels counts one line.
    while (detail < 2 &&
           clientHeight > twipsToPixels(alertgeo::kHeight + detail * alertgeo::kDetailHeight +
                                            alertgeo::kDetailHeight / 2,
                                        dpi))
        ++detail;
    const TwipsBox box = below(kButtons[index(b)], detail);
    return POINT{twipsToPixels(box.left + box.width / 2, dpi),
                 twipsToPixels(box.top + box.height / 2, dpi)};
}

bool AlertWindow::hitButton(POINT pt, AlertButton& out) const {
    // Hidden buttons are skipped; the first shown button that contains the point wins.
    for (AlertButton b : {AlertButton::Allow, AlertButton::Hide, AlertButton::Close}) {
        const RECT rc = buttonRect(b);
        if (buttonShown(b) && PtInRect(&rc, pt)) {
            out = b;
            return true;
        }
    }
    return false;
}

std::wstring AlertWindow::toolTipText(int line) const {
    if (!toolTip_)
        return {};
    // The text is read back into a 2048-character buffer, and TTM_GETTEXTW is told that size.
    wchar_t buffer[2048] = {};
    TTTOOLINFOW ti{};
    ti.cbSize = sizeof ti;
    ti.hwnd = hwnd();
    ti.uId = static_cast<UINT_PTR>(line);
    ti.lpszText = buffer;
    SendMessageW(toolTip_.get(), TTM_GETTEXTW, 2048, reinterpret_cast<LPARAM>(&ti));
    return buffer;
}

void AlertWindow::updateToolTips() {
    if (!toolTip_)
        return;
    // The wide strings live until the end of the loop that sends them.
    const std::wstring first = toWide(texts_.firstTip);
    const std::wstring second = toWide(texts_.secondTip);
    const TwipsBox boxes[] = {kFirst, kSecond};
    const std::wstring* texts[] = {&first, &second};
    for (UINT id = 1; id <= 2; ++id) {
        TTTOOLINFOW ti{};
        ti.cbSize = sizeof ti;
        ti.uFlags = TTF_SUBCLASS;
        ti.hwnd = hwnd();
        ti.uId = id;
        const TwipsBox& box = boxes[id - 1];
        // The rectangles are recomputed on every call, because twipsRect depends on dpi_, which a
        // DPI change alters.
        ti.rect = twipsRect(box.left, box.top, box.width, box.height);
        SendMessageW(toolTip_.get(), TTM_NEWTOOLRECTW, 0, reinterpret_cast<LPARAM>(&ti));
        ti.lpszText = const_cast<wchar_t*>(texts[id - 1]->c_str());
        SendMessageW(toolTip_.get(), TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&ti));
    }
}

void AlertWindow::paint(HDC dc) {
    RECT client;
    GetClientRect(hwnd(), &client);
    FillRect(dc, &client, brush_.get());
    // The text is drawn transparent, so the background colour shows behind every line.
    SetBkMode(dc, TRANSPARENT);

    auto drawLine = [&](const TwipsBox& box, HFONT font, COLORREF color, const std::string& text,
                        UINT align) {
        RECT rc = twipsRect(box.left, box.top, box.width, box.height);
        const SelectedObject selected(dc, font);
        SetTextColor(dc, color);
        const std::wstring wide = toWide(text);
        DrawTextW(dc, wide.c_str(), static_cast<int>(wide.size()), &rc,
                  align | DT_SINGLELINE | DT_NOPREFIX | DT_NOCLIP | DT_TOP);
    };
    drawLine(kTitle, titleFont_.get(), RGB(128, 0, 0), texts_.title, DT_CENTER);
    drawLine(kFirst, lineFont_.get(), RGB(0, 0, 128), texts_.firstLine, DT_CENTER);
    drawLine(kSecond, lineFont_.get(), RGB(0, 0, 255), texts_.secondLine, DT_CENTER);
    const int32_t detail = texts_.detailLines();
    // A detail line is drawn only when it has text, while detailLines() decides how far the
    // countdown and the buttons move.
    if (!texts_.detail.empty())
        drawLine(kDetail, lineFont_.get(), RGB(64, 64, 64), texts_.detail, DT_CENTER);
    if (!texts_.moreDetail.empty())
        drawLine(kMoreDetail, lineFont_.get(), RGB(64, 64, 64), texts_.moreDetail, DT_CENTER);
    std::string countdown = texts_.countdown;
    if (hovered_)
        countdown = "Paused while the pointer is here";
    // Buttons with long captions of their own reach into the countdown's line: it keeps to the
    // left of them, as its number of seconds alone where the sentence does not fit.
    TwipsBox countdownBox = below(kCountdown, detail);
    RECT countdownRc =
        twipsRect(countdownBox.left, countdownBox.top, countdownBox.width, countdownBox.height);
    // The countdown's right edge is kept 4 pixels left of the leftmost shown button, so long
    // captions do not overlap it.
    for (AlertButton b : {AlertButton::Allow, AlertButton::Hide, AlertButton::Close})
        if (buttonShown(b))
            countdownRc.right = std::min<LONG>(countdownRc.right, buttonRect(b).left - 4);
    // If the sentence does not fit, only its number is drawn, such as "27 s"; DT_END_ELLIPSIS
    // still cuts anything that remains too wide.
    if (measureText(hwnd(), countdownFont_.get(), toWide(countdown)).cx >
        countdownRc.right - countdownRc.left)
        countdown = compactCountdown(countdown);
    {
        const SelectedObject selected(dc, countdownFont_.get());
        SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
        const std::wstring wide = toWide(countdown);
        DrawTextW(dc, wide.c_str(), static_cast<int>(wide.size()), &countdownRc,
                  DT_LEFT | DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS | DT_TOP);
    }

    // The white brush is freed when paint returns.
    UniqueHbrush white(CreateSolidBrush(RGB(255, 255, 255)));
    const SelectedObject selected(dc, buttonFont_.get());
    SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
    for (AlertButton b : {AlertButton::Allow, AlertButton::Hide, AlertButton::Close}) {
        if (!buttonShown(b))
            continue;
        RECT rc = buttonRect(b);
        FillRect(dc, &rc, white.get());
        FrameRect(dc, &rc, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
        if (pressedValid_ && pressed_ == b)
            OffsetRect(&rc, 1, 1);
        if (b == AlertButton::Allow && allowShield_) {
            // The UAC shield: this button asks for administrator rights.
            const int size = GetSystemMetrics(SM_CXSMICON);
            // With LR_SHARED the system's shield icon is shared and must not be destroyed here.
            if (HICON shield = static_cast<HICON>(
                    LoadImageW(nullptr, IDI_SHIELD, IMAGE_ICON, size, size, LR_SHARED)))
                DrawIconEx(dc, rc.left + 4, rc.top + ((rc.bottom - rc.top) - size) / 2, shield,
                           size, size, 0, nullptr, DI_NORMAL);
            // The caption is centred in the space to the right of the shield.
            rc.left += size + 4;
        }
        const wchar_t* caption = b == AlertButton::Allow  ? allowCaption_.c_str()
                                 : b == AlertButton::Hide ? hideCaption_.c_str()
                                                          : kButtonText[index(b)];
        DrawTextW(dc, caption, -1, &rc, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    }
}

void AlertWindow::press(AlertButton b) {
    // Without attached commands, a click does nothing.
    if (!commands_)
        return;
    switch (b) {
    case AlertButton::Allow:
        commands_->bAllowClick();
        break;
    case AlertButton::Hide:
        commands_->bHideClick();
        break;
    case AlertButton::Close:
        commands_->bCloseClick();
        break;
    }
}

LRESULT AlertWindow::handleMessage(UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
    case WM_MOUSEACTIVATE:
        // A click does not activate the window, so the keyboard focus stays in the user's
        // application.
        return MA_NOACTIVATE;
    case WM_MOUSEMOVE:
        // Only the first move after the pointer enters starts leave tracking and tells the
        // commands. Later moves change nothing until WM_MOUSELEAVE.
        if (!hovered_) {
            hovered_ = true;
            TRACKMOUSEEVENT track{sizeof track, TME_LEAVE, hwnd(), 0};
            TrackMouseEvent(&track);
            if (commands_)
                commands_->pointerOver(true);
            InvalidateRect(hwnd(), nullptr, FALSE);
        }
        break;
    case WM_MOUSELEAVE:
        hovered_ = false;
        if (commands_)
            commands_->pointerOver(false);
        InvalidateRect(hwnd(), nullptr, FALSE);
        return 0;
    case WM_ERASEBKGND:
        // Erasing is skipped because paint fills the whole client; this avoids flicker.
        return 1;
    case WM_PAINT: {
        // Owners in this order: the bitmap is deselected, then freed, then the DC, and the
        // paint is ended even when drawing throws.
        const PaintDc dc(hwnd());
        // Double-buffered: the window repaints on every slide step.
        RECT client;
        GetClientRect(hwnd(), &client);
        const UniqueMemoryDc mem(CreateCompatibleDC(dc.get()));
        // The off-screen bitmap is the size of the client; if it or the memory DC cannot be made,
        // nothing is drawn.
        const UniqueHbitmap bmp(CreateCompatibleBitmap(dc.get(), client.right, client.bottom));
        if (!mem || !bmp)
            return 0;
        {
            const SelectedObject selected(mem.get(), bmp.get());
            paint(mem.get());
            BitBlt(dc.get(), 0, 0, client.right, client.bottom, mem.get(), 0, 0, SRCCOPY);
        }
        return 0;
    }
    case WM_SETCURSOR: {
        POINT pt;
        GetCursorPos(&pt);
        ScreenToClient(hwnd(), &pt);
        AlertButton b;
        // The hand cursor appears only over a shown button in the client area; elsewhere the
        // default cursor is set.
        if (LOWORD(lp) == HTCLIENT && hitButton(pt, b)) {
            SetCursor(LoadCursorW(nullptr, IDC_HAND));
            return TRUE;
        }
        break;
    }
    case WM_LBUTTONDOWN: {
        // The coordinates are cast to short so that negative positions keep their sign.
        POINT pt{static_cast<short>(LOWORD(lp)), static_cast<short>(HIWORD(lp))};
        AlertButton b;
        if (hitButton(pt, b)) {
            pressed_ = b;
            pressedValid_ = true;
            // The mouse is captured, so the button-up arrives even if the pointer leaves the
            // window.
            SetCapture(hwnd());
            InvalidateRect(hwnd(), nullptr, FALSE);
        }
        return 0;
    }
    case WM_LBUTTONUP: {
        POINT pt{static_cast<short>(LOWORD(lp)), static_cast<short>(HIWORD(lp))};
        // The pressed state is read and cleared before press, because press can destroy this
        // window.
        const bool wasPressed = pressedValid_;
        const AlertButton down = pressed_;
        pressedValid_ = false;
        if (GetCapture() == hwnd())
            ReleaseCapture();
        InvalidateRect(hwnd(), nullptr, FALSE);
        AlertButton up;
        // A click counts only when the button is released over the same button that was pressed.
        if (wasPressed && hitButton(pt, up) && up == down)
            press(up); // may slide out and destroy this window
        return 0;
    }
    case WM_DPICHANGED:
        // HIWORD(wp) is the new DPI. The fonts and tool tip rectangles follow it; the window's
        // size and place are not changed here.
        dpi_ = HIWORD(wp);
        makeFonts();
        updateToolTips();
        InvalidateRect(hwnd(), nullptr, TRUE);
        return 0;
    default:
        break;
    }
    return WindowBase::handleMessage(msg, wp, lp);
}

} // namespace keelhold
