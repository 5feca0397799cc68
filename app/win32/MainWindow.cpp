// The main window: controls from twips, list notifications, label-buttons, menus, close.
#include "app/win32/MainWindow.h"

#include <commctrl.h>

#include <algorithm>

#include "platform/win32/Utf.h"
#include "app/win32/WindowPump.h"
#include "services/BoundaryReport.h"

namespace keelhold {

namespace {

constexpr wchar_t kClassName[] = L"KeelholdMain";
constexpr UINT kMsgUserCheck = WM_APP + 1; // wParam: row, lParam: generation << 1 | checked

// Design geometry, twips.
constexpr int kOuterWidth = 6990;
constexpr int kOuterHeight = 4920;
constexpr int kListLeft = 120, kListTop = 600, kListWidth = 6735, kListHeight = 3765;
constexpr int kMargin = 120;
constexpr int kColumnWidths[] = {1450, 4000, 1230};
const wchar_t* const kColumnNames[] = {L"Process Name", L"Process Path", L"Appeared in"};

struct LabelButton {
    int id;
    const wchar_t* text; // the guard switch's text comes from its holder
    int left, top;
};
constexpr LabelButton kButtons[] = {
    {kIdBtnEnable, nullptr, 4440, 240},
    {kIdBtnCurrent, L"Current Startup Status", 240, 4440},
    {kIdBtnDisabled, L"Disabled Programs", 2520, 4440},
    {kIdBtnAppeared, L"Appeared in Startup", 4440, 4440},
    {kIdLabel2, L"Menu", 6480, 4440},
};

constexpr DWORD kStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN;
constexpr DWORD kExStyle = WS_EX_CONTROLPARENT;

std::wstring windowText(HWND h) {
    const int n = GetWindowTextLengthW(h);
    std::wstring s(static_cast<size_t>(n) + 1, L'\0');
    GetWindowTextW(h, s.data(), n + 1);
    s.resize(static_cast<size_t>(n));
    return s;
}

RECT adjustedForDpi(RECT rc, UINT dpi) {
    using AdjustFn = BOOL(WINAPI*)(LPRECT, DWORD, BOOL, DWORD, UINT);
    static const auto adjust = reinterpret_cast<AdjustFn>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleW(L"user32.dll"), "AdjustWindowRectExForDpi")));
    if (adjust)
        adjust(&rc, kStyle, FALSE, kExStyle, dpi);
    else
        AdjustWindowRectEx(&rc, kStyle, FALSE, kExStyle);
    return rc;
}

} // namespace

UniqueHmenu buildPopupMenu(const std::vector<MenuItem>& items) {
    UniqueHmenu menu(CreatePopupMenu());
    for (const auto& item : items) {
        if (item.separator())
            AppendMenuW(menu.get(), MF_SEPARATOR, 0, nullptr);
        else
            AppendMenuW(menu.get(), MF_STRING, static_cast<UINT_PTR>(item.id),
                        toWide(item.caption).c_str());
    }
    return menu;
}

MainWindow::MainWindow(EntryList& list, TextHolder& title, TextHolder& guardSwitch,
                       WindowPump* pump)
    : list_(list), title_(title), guardSwitch_(guardSwitch), pump_(pump) {
    createWindow(kClassName, kExStyle, kStyle, L"Keelhold", CW_USEDEFAULT, CW_USEDEFAULT,
                 twipsToPixels(kOuterWidth, 96), twipsToPixels(kOuterHeight, 96), nullptr,
                 GetSysColorBrush(COLOR_BTNFACE));
    if (!hwnd())
        return;
    dpi_ = windowDpi(hwnd());
    makeFonts();
    createControls();
    layout();
    list_.attach(this);
    title_.onChange([this](const std::string&) {
        SetWindowTextW(control(kIdLabel1), toWide(title_.text()).c_str());
        layout();
        RedrawWindow(control(kIdLabel1), nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE);
    });
    guardSwitch_.onChange([this](const std::string&) {
        SetWindowTextW(control(kIdBtnEnable), toWide(guardSwitch_.text()).c_str());
        layout();
    });
    if (pump_)
        pump_->addDialogWindow(hwnd());
}

MainWindow::~MainWindow() {
    list_.attach(nullptr);
    title_.onChange({});
    guardSwitch_.onChange({});
    if (pump_ && hwnd())
        pump_->removeDialogWindow(hwnd());
}

void MainWindow::makeFonts() {
    windowFont_ = makeFont(L"Tahoma", 8.25, dpi_);
    linkFont_ = makeFont(L"Arial", 9, dpi_, true, true);
    listFont_ = makeFont(L"Arial", 8.25, dpi_);
    menuFont_ = makeFont(L"Tahoma", 8.25, dpi_, false, true);
}

void MainWindow::createControls() {
    HINSTANCE instance = GetModuleHandleW(nullptr);
    // Creation order is the Tab order: guard switch, list, view buttons, menu.
    createLabelButton(hwnd(), kIdBtnEnable, toWide(guardSwitch_.text()), 0, 0, 1, 1);
    CreateWindowExW(0, L"STATIC", toWide(title_.text()).c_str(),
                    WS_CHILD | WS_VISIBLE | SS_LEFT | SS_NOPREFIX, 0, 0, 1, 1, hwnd(),
                    reinterpret_cast<HMENU>(static_cast<INT_PTR>(kIdLabel1)), instance, nullptr);
    HWND lv = CreateWindowExW(
        WS_EX_CLIENTEDGE, WC_LISTVIEWW, L"",
        WS_CHILD | WS_VISIBLE | WS_TABSTOP | LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS, 0, 0,
        1, 1, hwnd(), reinterpret_cast<HMENU>(static_cast<INT_PTR>(kIdList)), instance, nullptr);
    ListView_SetExtendedListViewStyle(lv, LVS_EX_CHECKBOXES | LVS_EX_FULLROWSELECT |
                                              LVS_EX_GRIDLINES | LVS_EX_DOUBLEBUFFER |
                                              LVS_EX_LABELTIP);
    for (int i = 0; i < 3; ++i) {
        LVCOLUMNW col{};
        col.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_SUBITEM;
        col.pszText = const_cast<wchar_t*>(kColumnNames[i]);
        col.cx = twipsToPixels(kColumnWidths[i], dpi_);
        col.iSubItem = i;
        ListView_InsertColumn(lv, i, &col);
    }
    for (const auto& b : kButtons) {
        if (b.id != kIdBtnEnable)
            createLabelButton(hwnd(), b.id, b.text, 0, 0, 1, 1);
    }
    // Rows the model already holds.
    ++updating_;
    for (size_t i = 0; i < list_.count(); ++i)
        rowAdded(i, list_.row(i));
    --updating_;
}

void MainWindow::placeAutoSized(int id, int leftTwips, int topTwips, HFONT font) {
    HWND h = control(id);
    SendMessageW(h, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    SIZE size = measureText(h, font, windowText(h));
    // A pixel around the text for the focus rectangle.
    MoveWindow(h, twipsToPixels(leftTwips, dpi_) - 2, twipsToPixels(topTwips, dpi_) - 1,
               size.cx + 4, size.cy + 2, TRUE);
}

void MainWindow::layout() {
    if (!hwnd())
        return;
    placeAutoSized(kIdLabel1, 120, 360, windowFont_.get());
    for (const auto& b : kButtons)
        placeAutoSized(b.id, b.left, b.top, b.id == kIdLabel2 ? menuFont_.get() : linkFont_.get());

    HWND lv = control(kIdList);
    SendMessageW(lv, WM_SETFONT, reinterpret_cast<WPARAM>(listFont_.get()), FALSE);
    MoveWindow(lv, twipsToPixels(kListLeft, dpi_), twipsToPixels(kListTop, dpi_),
               twipsToPixels(kListWidth, dpi_), twipsToPixels(kListHeight, dpi_), TRUE);
    // The columns share the list's width in the design's proportions, leaving room for a
    // vertical scroll bar so that no horizontal one is needed.
    RECT inner;
    GetClientRect(lv, &inner);
    const int room = inner.right - GetSystemMetrics(SM_CXVSCROLL);
    const int total = kColumnWidths[0] + kColumnWidths[1] + kColumnWidths[2];
    int used = 0;
    for (int i = 0; i < 3; ++i) {
        const int w = i < 2 ? MulDiv(room, kColumnWidths[i], total) : room - used;
        ListView_SetColumnWidth(lv, i, w);
        used += w;
    }

    // The design's outer size, grown where this system's caption and frame would otherwise
    // cut off the list or the buttons below it.
    int right = 0, bottom = 0;
    for (int id :
         {kIdList, kIdBtnCurrent, kIdBtnDisabled, kIdBtnAppeared, kIdLabel2, kIdBtnEnable}) {
        RECT rc;
        GetWindowRect(control(id), &rc);
        MapWindowPoints(nullptr, hwnd(), reinterpret_cast<POINT*>(&rc), 2);
        right = std::max<int>(right, rc.right);
        bottom = std::max<int>(bottom, rc.bottom);
    }
    const int margin = twipsToPixels(kMargin, dpi_);
    RECT needed = adjustedForDpi(RECT{0, 0, right + margin, bottom + margin}, dpi_);
    const int width = std::max<int>(twipsToPixels(kOuterWidth, dpi_), needed.right - needed.left);
    const int height = std::max<int>(twipsToPixels(kOuterHeight, dpi_), needed.bottom - needed.top);
    RECT now;
    GetWindowRect(hwnd(), &now);
    if (now.right - now.left != width || now.bottom - now.top != height)
        SetWindowPos(hwnd(), nullptr, 0, 0, width, height,
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    InvalidateRect(hwnd(), nullptr, TRUE);
}

void MainWindow::setCaption(const std::string& text) {
    SetWindowTextW(hwnd(), toWide(text).c_str());
}

void MainWindow::showWindow() {
    ShowWindow(hwnd(), SW_SHOW);
    UpdateWindow(hwnd());
    SetFocus(control(kIdList));
}

void MainWindow::hideFromSight() {
    ShowWindow(hwnd(), SW_HIDE);
    // A tool window has no task-bar button, and 0 x 0 leaves nothing to see should anything
    // show it.
    SetWindowLongPtrW(hwnd(), GWL_EXSTYLE,
                      (GetWindowLongPtrW(hwnd(), GWL_EXSTYLE) | WS_EX_TOOLWINDOW) &
                          ~WS_EX_APPWINDOW);
    SetWindowPos(hwnd(), nullptr, 0, 0, 0, 0,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_HIDEWINDOW | SWP_FRAMECHANGED);
}

std::optional<int> MainWindow::popupMenu(const std::vector<MenuItem>& items) {
    UniqueHmenu menu = buildPopupMenu(items);
    POINT at{};
    GetCursorPos(&at);
    if (presenter_)
        return presenter_(hwnd(), menu.get(), at);
    SetForegroundWindow(hwnd());
    const int id = static_cast<int>(
        TrackPopupMenu(menu.get(), TPM_RETURNCMD | TPM_RIGHTBUTTON | TPM_LEFTALIGN | TPM_TOPALIGN,
                       at.x, at.y, 0, hwnd(), nullptr));
    PostMessageW(hwnd(), WM_NULL, 0, 0);
    if (id == 0)
        return std::nullopt;
    return id;
}

void MainWindow::setItemCheck(int index, bool checked) {
    ListView_SetItemState(control(kIdList), index, INDEXTOSTATEIMAGEMASK(checked ? 2 : 1),
                          LVIS_STATEIMAGEMASK);
}

void MainWindow::rowsCleared() {
    ++updating_;
    ++generation_;
    ListView_DeleteAllItems(control(kIdList));
    --updating_;
}

void MainWindow::rowAdded(size_t index, const EntryRow& row) {
    ++updating_;
    ++generation_;
    HWND lv = control(kIdList);
    std::wstring name = toWide(row.name);
    LVITEMW item{};
    item.mask = LVIF_TEXT;
    item.iItem = static_cast<int>(index);
    item.pszText = name.data();
    const int at = ListView_InsertItem(lv, &item);
    if (at >= 0) {
        std::wstring command = toWide(row.command);
        std::wstring location = toWide(row.location);
        ListView_SetItemText(lv, at, 1, command.data());
        ListView_SetItemText(lv, at, 2, location.data());
        setItemCheck(at, row.checked);
    }
    --updating_;
}

void MainWindow::rowRemoved(size_t index) {
    ++updating_;
    ++generation_;
    ListView_DeleteItem(control(kIdList), static_cast<int>(index));
    --updating_;
}

void MainWindow::rowChanged(size_t index, const EntryRow& row) {
    ++updating_;
    HWND lv = control(kIdList);
    const int i = static_cast<int>(index);
    std::wstring name = toWide(row.name);
    std::wstring command = toWide(row.command);
    std::wstring location = toWide(row.location);
    ListView_SetItemText(lv, i, 0, name.data());
    ListView_SetItemText(lv, i, 1, command.data());
    ListView_SetItemText(lv, i, 2, location.data());
    setItemCheck(i, row.checked);
    --updating_;
}

LRESULT MainWindow::onNotify(const NMHDR& hdr) {
    if (hdr.idFrom != kIdList)
        return 0;
    switch (hdr.code) {
    case LVN_ITEMCHANGED: {
        const auto& nm = reinterpret_cast<const NMLISTVIEW&>(hdr);
        if (updating_ > 0 || nm.iItem < 0 || !(nm.uChanged & LVIF_STATE))
            return 0;
        if ((nm.uNewState ^ nm.uOldState) & LVIS_SELECTED) {
            const int sel = ListView_GetNextItem(hdr.hwndFrom, -1, LVNI_SELECTED);
            list_.select(sel >= 0 ? std::optional<size_t>(static_cast<size_t>(sel)) : std::nullopt);
        }
        const UINT oldImage = (nm.uOldState & LVIS_STATEIMAGEMASK) >> 12;
        const UINT newImage = (nm.uNewState & LVIS_STATEIMAGEMASK) >> 12;
        // A change between the two check images made by the user; handled after the list
        // view has finished its own notification, since the handler refills the list.
        if (oldImage != 0 && newImage != 0 && oldImage != newImage)
            PostMessageW(hwnd(), kMsgUserCheck, static_cast<WPARAM>(nm.iItem),
                         static_cast<LPARAM>((generation_ << 1) | (newImage == 2 ? 1u : 0u)));
        return 0;
    }
    case NM_RCLICK:
        // Sent when the right button is released over the list.
        if (controller_)
            controller_->lstEntryMouseUpRight();
        return 1; // no WM_CONTEXTMENU as well
    default:
        return 0;
    }
}

void MainWindow::onCommand(int id, int code) {
    if (!controller_)
        return;
    if (code == BN_CLICKED) {
        switch (id) {
        case kIdBtnCurrent:
            controller_->btnCurrentClick();
            return;
        case kIdBtnDisabled:
            controller_->btnDisabledClick();
            return;
        case kIdBtnAppeared:
            controller_->btnappearedClick();
            return;
        case kIdBtnEnable:
            controller_->btnenableClick();
            return;
        case kIdLabel2:
            controller_->Label2Click();
            return;
        default:
            break;
        }
    }
    const MenuCommand command = commandForId(id);
    if (command != MenuCommand::None)
        controller_->runCommand(command);
}

void MainWindow::runClose() {
    if (closed_)
        return;
    closed_ = true;
    if (controller_)
        controller_->Form_QueryUnload();
    if (onClosed_)
        onClosed_();
}

void MainWindow::reportException(const char* what) {
    // Every procedure reports its own errors; this is the last guard at the window edge. The
    // log-on instance's window is never shown, and no box may stall its work: the log only.
    const std::string text = std::string("frmMain : ") + what;
    reportBoundaryFailure("frmMain", what);
    if (IsWindowVisible(hwnd()))
        MessageBoxW(hwnd(), toWide(text).c_str(), L"Keelhold", MB_OK);
}

LRESULT MainWindow::handleMessage(UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
    case WM_COMMAND:
        onCommand(LOWORD(wp), HIWORD(wp));
        return 0;
    case WM_NOTIFY:
        return onNotify(*reinterpret_cast<const NMHDR*>(lp));
    case kMsgUserCheck: {
        const auto stamp = static_cast<uint32_t>(static_cast<uintptr_t>(lp) >> 1);
        if (controller_ && stamp == (generation_ & 0x7FFFFFFFu))
            controller_->lstEntryItemCheck(static_cast<size_t>(wp), (lp & 1) != 0);
        return 0;
    }
    case WM_CONTEXTMENU:
        // The context-menu key (or Shift+F10) over the list; mouse releases come as NM_RCLICK.
        if (reinterpret_cast<HWND>(wp) == control(kIdList) && lp == -1 && controller_)
            controller_->lstEntryMouseUpRight();
        return 0;
    case WM_DRAWITEM: {
        const auto& item = *reinterpret_cast<const DRAWITEMSTRUCT*>(lp);
        LabelButtonStyle style;
        style.font = item.CtlID == kIdLabel2 ? menuFont_.get() : linkFont_.get();
        style.color = item.CtlID == kIdLabel2 ? RGB(0, 0, 255) : RGB(0, 0, 128);
        drawLabelButton(item, style, GetSysColor(COLOR_BTNFACE));
        return TRUE;
    }
    case WM_CTLCOLORSTATIC: {
        // Opaque on the form's own colour: a shorter title paints over a longer one.
        HDC dc = reinterpret_cast<HDC>(wp);
        SetBkMode(dc, OPAQUE);
        SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
        SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
        return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE));
    }
    case WM_DPICHANGED: {
        dpi_ = HIWORD(wp);
        const RECT* suggested = reinterpret_cast<const RECT*>(lp);
        SetWindowPos(hwnd(), nullptr, suggested->left, suggested->top,
                     suggested->right - suggested->left, suggested->bottom - suggested->top,
                     SWP_NOZORDER | SWP_NOACTIVATE);
        makeFonts();
        layout();
        return 0;
    }
    case WM_CLOSE:
        runClose();
        DestroyWindow(hwnd());
        return 0;
    case WM_QUERYENDSESSION:
        return TRUE; // the close request is never refused
    case WM_ENDSESSION:
        // The session ends once this returns: the pauses and the last check run here.
        if (wp)
            runClose();
        return 0;
    case WM_DESTROY:
        if (pump_)
            pump_->removeDialogWindow(hwnd());
        return 0;
    default:
        break;
    }
    return WindowBase::handleMessage(msg, wp, lp);
}

} // namespace keelhold
