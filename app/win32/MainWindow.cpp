// The main window: a resizable list of entries with their icons and program facts (or of the
// history's events), the label-buttons laid out by their measured widths, list keys, sorting,
// menus and close.
#include "app/win32/MainWindow.h"

#include <algorithm>

#include "app/win32/WindowPump.h"
#include "platform/win32/Win32LocalTime.h"
#include "platform/win32/Utf.h"
#include "platform/win32/Win32FileFacts.h"
#include "services/BoundaryReport.h"
#include "services/Text.h"
#include "ui/ListLayout.h"

namespace keelhold {

namespace {

// The window class registered for the main window through createWindow.
constexpr wchar_t kClassName[] = L"KeelholdMain";
// The generation in lParam lets a posted check be dropped when the list was refilled between the
// post and its handling, because the model row number may then mean another entry.
constexpr UINT kMsgUserCheck = WM_APP + 1; // wParam: model row, lParam: generation << 1 | checked
constexpr UINT kMsgFacts = WM_APP + 2;     // the facts worker has results
constexpr UINT kMsgAskFacts = WM_APP + 3;  // a fill is over: ask for its facts
constexpr UINT kMsgFillDone = WM_APP + 4;  // a fill is over: the focus back on the selection
constexpr UINT kMsgGroupKey = WM_APP + 5;  // wParam: display row of a header, lParam: key
// Marks a header row in shown_ in place of a model index. displayOf and the notification handlers
// test for it before indexing the model.
constexpr size_t kHeaderRow = static_cast<size_t>(-1); // in shown_: a place's header
constexpr COLORREF kKeptDisabledColor = RGB(128, 128, 128);
constexpr COLORREF kMissingColor = RGB(176, 0, 0);

// One owner-drawn label button. Its id is also the control id that layout and onCommand use.
struct LabelButton {
    int id;
    const wchar_t* text; // the guard switch's text comes from its holder
};
// The creation order of the label buttons. createControls skips kIdBtnEnable in its loop because
// the guard switch is created first, ahead of the list in the Tab order.
constexpr LabelButton kButtons[] = {
    {kIdBtnEnable, nullptr},
    {kIdBtnCurrent, L"Current Startup Status"},
    {kIdBtnDisabled, L"Disabled Programs"},
    {kIdBtnAppeared, L"Appeared in Startup"},
    {kIdBtnHistory, L"History of Changes"},
    {kIdLabel2, L"Menu"},
};

constexpr DWORD kStyle = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN;
constexpr DWORD kExStyle = WS_EX_CONTROLPARENT;

// Reads a control's text. The buffer leaves room for the terminator and is then trimmed to the
// reported length.
std::wstring windowText(HWND h) {
    const int n = GetWindowTextLengthW(h);
    std::wstring s(static_cast<size_t>(n) + 1, L'\0');
    GetWindowTextW(h, s.data(), n + 1);
    s.resize(static_cast<size_t>(n));
    return s;
}

// Converts a wanted client rectangle to an outer window rectangle at the given DPI.
RECT adjustedForDpi(RECT rc, UINT dpi) {
    using AdjustFn = BOOL(WINAPI*)(LPRECT, DWORD, BOOL, DWORD, UINT);
    // Looked up at run time and only once, because it is a function-local static. Where user32
    // lacks the DPI-aware call, the plain AdjustWindowRectEx is used instead.
    static const auto adjust = reinterpret_cast<AdjustFn>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleW(L"user32.dll"), "AdjustWindowRectExForDpi")));
    if (adjust)
        adjust(&rc, kStyle, FALSE, kExStyle, dpi);
    else
        AdjustWindowRectEx(&rc, kStyle, FALSE, kExStyle);
    return rc;
}

// Moves a control to a rectangle computed by the layout and repaints it.
void place(HWND h, const PixelRect& r) {
    MoveWindow(h, r.left, r.top, r.width, r.height, TRUE);
}

// Adds a report-view column. The wide text lives until the insert call returns.
void insertColumn(HWND lv, int at, const std::string& header, int width) {
    std::wstring text = toWide(header);
    LVCOLUMNW col{};
    col.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_SUBITEM;
    col.pszText = text.data();
    col.cx = width;
    col.iSubItem = at;
    ListView_InsertColumn(lv, at, &col);
}

// A date and time as wide as the user's format writes one (two-digit day, month and hour).
constexpr int64_t kWideDate = 1'798'498'680; // 2026-12-28 22:58 UTC

// The columns share the list's width in proportion, leaving room for a vertical scroll bar so
// that no horizontal one is needed; a date column keeps the width its dates need.
void fitColumns(HWND lv, const std::vector<int>& weights, const std::vector<int>& least) {
    // The client width minus the vertical scroll bar is shared among the columns by weight. The
    // least widths act as floors.
    RECT inner;
    GetClientRect(lv, &inner);
    const auto widths = shareWidths(inner.right - GetSystemMetrics(SM_CXVSCROLL), weights, least);
    for (size_t c = 0; c < widths.size(); ++c)
        ListView_SetColumnWidth(lv, static_cast<int>(c), widths[c]);
}

// The system's shield icon as a 32-bit bitmap with alpha, the form menu items take.
UniqueHbitmap shieldMenuBitmap(UINT dpi) {
    // The icon is 16 design units scaled to the DPI. The icon is shared (LR_SHARED), so it is not
    // destroyed here.
    const int size = MulDiv(16, static_cast<int>(dpi), 96);
    const auto icon =
        static_cast<HICON>(LoadImageW(nullptr, IDI_SHIELD, IMAGE_ICON, size, size, LR_SHARED));
    if (!icon)
        return {};
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = size;
    // A 32-bit DIB section lets DrawIconEx keep the icon's alpha channel, which the menu bitmap
    // needs.
    info.bmiHeader.biHeight = -size; // top-down
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    UniqueMemoryDc dc(CreateCompatibleDC(nullptr));
    if (!dc)
        return {};
    UniqueHbitmap bitmap(CreateDIBSection(dc.get(), &info, DIB_RGB_COLORS, &bits, nullptr, 0));
    if (!bitmap)
        return {};
    {
        // The bitmap is selected into the memory DC only inside this scope. It is released from
        // the DC before being returned, so the menu can use it.
        SelectedObject selected(dc.get(), bitmap.get());
        DrawIconEx(dc.get(), 0, 0, icon, size, size, 0, nullptr, DI_NORMAL);
    }
    return bitmap;
}

} // namespace

// Builds a popup menu from the items, using each item's id as its command id. Each item whose
// shield flag is set gets the shield bitmap, but only when a bitmap exists; the lookup is by
// command id (FALSE).
UniqueHmenu buildPopupMenu(const std::vector<MenuItem>& items, HBITMAP shield) {
    UniqueHmenu menu(CreatePopupMenu());
    for (const auto& item : items) {
        if (item.separator()) {
            AppendMenuW(menu.get(), MF_SEPARATOR, 0, nullptr);
            continue;
        }
        AppendMenuW(menu.get(), MF_STRING, static_cast<UINT_PTR>(item.id),
                    toWide(item.caption).c_str());
        if (item.shield && shield) {
            MENUITEMINFOW info{};
            info.cbSize = sizeof info;
            info.fMask = MIIM_BITMAP;
            info.hbmpItem = shield;
            SetMenuItemInfoW(menu.get(), static_cast<UINT>(item.id), FALSE, &info);
        }
    }
    return menu;
}

// The window is created at the 96-DPI default size and resized once its DPI is known. If
// createWindow fails, nothing else is set up.
MainWindow::MainWindow(EntryList& list, TextHolder& title, TextHolder& guardSwitch,
                       WindowPump* pump)
    : list_(list), title_(title), guardSwitch_(guardSwitch), pump_(pump) {
    createWindow(kClassName, kExStyle, kStyle, L"Keelhold", CW_USEDEFAULT, CW_USEDEFAULT,
                 kDefaultWindowSize96.width, kDefaultWindowSize96.height, nullptr,
                 GetSysColorBrush(COLOR_BTNFACE));
    if (!hwnd())
        return;
    dpi_ = windowDpi(hwnd());
    // This SetWindowPos can send WM_SIZE before any control exists, which is why layout returns
    // early until the list has been created.
    if (dpi_ != 96)
        SetWindowPos(hwnd(), nullptr, 0, 0,
                     MulDiv(kDefaultWindowSize96.width, static_cast<int>(dpi_), 96),
                     MulDiv(kDefaultWindowSize96.height, static_cast<int>(dpi_), 96),
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    // The fonts and image list come before the controls, because createControls hands images_ to
    // the list view.
    makeFonts();
    createControls();
    layout();
    list_.attach(this);
    // Both holder callbacks capture this. The destructor clears them, so a later text change does
    // not reach a destroyed window.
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

// The facts worker is destroyed first, then the model and the holders let go of this window.
MainWindow::~MainWindow() {
    worker_.reset();
    list_.attach(nullptr);
    title_.onChange({});
    guardSwitch_.onChange({});
    if (pump_ && hwnd())
        pump_->removeDialogWindow(hwnd());
}

// Replaces any earlier worker before starting a new one. It then records each row's program path
// and asks for the facts of every distinct program.
void MainWindow::setFacts(const FileFactsSource& source,
                          std::function<std::string(const EntryRow&)> programOf) {
    worker_.reset();
    factsSource_ = &source;
    programOf_ = std::move(programOf);
    // The handle is captured rather than this, so the worker's callback only posts a message.
    HWND self = hwnd();
    // The worker only posts; the window reads the results on its own thread.
    worker_ = std::make_unique<FactsWorker>(source, cache_,
                                            [self] { PostMessageW(self, kMsgFacts, 0, 0); });
    programs_.clear();
    for (size_t i = 0; i < list_.count(); ++i)
        programs_.push_back(programOf_(list_.row(i)));
    requestFacts();
}

// Passes the request to prepare on to the worker, if one exists.
void MainWindow::prepareFacts() {
    if (worker_)
        worker_->prepare();
}

// Fonts and the small image list are rebuilt at the current DPI. Index 0 is the generic
// application icon, which iconFor falls back to.
void MainWindow::makeFonts() {
    windowFont_ = makeFont(L"Tahoma", 8.25, dpi_);
    linkFont_ = makeFont(L"Arial", 9, dpi_, true, true);
    listFont_ = makeFont(L"Arial", 8.25, dpi_);
    menuFont_ = makeFont(L"Tahoma", 8.25, dpi_);
    headerFont_ = makeFont(L"Arial", 8.25, dpi_, true);
    const int icon = MulDiv(16, static_cast<int>(dpi_), 96);
    images_.reset(ImageList_Create(icon, icon, ILC_COLOR32 | ILC_MASK, 8, 8));
    ImageList_AddIcon(images_.get(), LoadIconW(nullptr, IDI_APPLICATION));
    // Cached image indexes refer to the image list just replaced, so they are forgotten.
    icons_.clear();
    if (HWND lv = control(kIdList))
        ListView_SetImageList(lv, images_.get(), LVSIL_SMALL);
}

void MainWindow::createControls() {
    HINSTANCE instance = GetModuleHandleW(nullptr);
    // Creation order is the Tab order: guard switch, list, view buttons, menu.
    createLabelButton(hwnd(), kIdBtnEnable, toWide(guardSwitch_.text()), 0, 0, 1, 1);
    CreateWindowExW(0, L"STATIC", toWide(title_.text()).c_str(),
                    WS_CHILD | WS_VISIBLE | SS_LEFT | SS_NOPREFIX, 0, 0, 1, 1, hwnd(),
                    reinterpret_cast<HMENU>(static_cast<INT_PTR>(kIdLabel1)), instance, nullptr);
    // The filter and its switch come before the list in the Tab order, as they stand above it.
    HWND filter = CreateWindowExW(
        WS_EX_CLIENTEDGE, L"EDIT", L"", WS_CHILD | WS_VISIBLE | WS_TABSTOP | ES_AUTOHSCROLL, 0, 0,
        1, 1, hwnd(), reinterpret_cast<HMENU>(static_cast<INT_PTR>(kIdFilter)), instance, nullptr);
    // The temporary wide string lives until SendMessageW returns.
    SendMessageW(filter, EM_SETCUEBANNER, TRUE,
                 reinterpret_cast<LPARAM>(toWide(kFilterCue).c_str()));
    CreateWindowExW(0, L"BUTTON", L"Hide Windows' own entries",
                    WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_AUTOCHECKBOX, 0, 0, 1, 1, hwnd(),
                    reinterpret_cast<HMENU>(static_cast<INT_PTR>(kIdHideWindows)), instance,
                    nullptr);
    CreateWindowExW(0, L"BUTTON", L"Group by place",
                    WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_AUTOCHECKBOX, 0, 0, 1, 1, hwnd(),
                    reinterpret_cast<HMENU>(static_cast<INT_PTR>(kIdGroupByPlace)), instance,
                    nullptr);
    HWND lv = CreateWindowExW(
        WS_EX_CLIENTEDGE, WC_LISTVIEWW, L"",
        WS_CHILD | WS_VISIBLE | WS_TABSTOP | LVS_REPORT | LVS_SHOWSELALWAYS, 0, 0, 1, 1, hwnd(),
        reinterpret_cast<HMENU>(static_cast<INT_PTR>(kIdList)), instance, nullptr);
    ListView_SetExtendedListViewStyle(lv, LVS_EX_CHECKBOXES | LVS_EX_FULLROWSELECT |
                                              LVS_EX_GRIDLINES | LVS_EX_DOUBLEBUFFER |
                                              LVS_EX_LABELTIP | LVS_EX_INFOTIP);
    ListView_SetImageList(lv, images_.get(), LVSIL_SMALL);
    // Each entry column starts at its design weight in twips, converted to pixels. layout later
    // sets the real widths.
    for (size_t c = 0; c < columns_.size(); ++c)
        insertColumn(lv, static_cast<int>(c), columns_[c].header,
                     twipsToPixels(columns_[c].weight, dpi_));
    // The History view's list, in the same place: events, not entries, so no check boxes.
    HWND history = CreateWindowExW(
        WS_EX_CLIENTEDGE, WC_LISTVIEWW, L"",
        // Virtual: the list view asks for the cells it draws, so 10,000 events show at once.
        WS_CHILD | WS_TABSTOP | LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS | LVS_OWNERDATA, 0,
        0, 1, 1, hwnd(), reinterpret_cast<HMENU>(static_cast<INT_PTR>(kIdHistoryList)), instance,
        nullptr);
    ListView_SetExtendedListViewStyle(history, LVS_EX_FULLROWSELECT | LVS_EX_GRIDLINES |
                                                   LVS_EX_DOUBLEBUFFER | LVS_EX_LABELTIP |
                                                   LVS_EX_INFOTIP);
    int c = 0;
    for (const auto& column : historyColumns())
        insertColumn(history, c++, column.header, twipsToPixels(column.weight, dpi_));
    // The history notice is created hidden; showHistoryView shows it in the list's place when
    // there is a notice.
    CreateWindowExW(WS_EX_CLIENTEDGE, L"STATIC", L"",
                    WS_CHILD | SS_CENTER | SS_CENTERIMAGE | SS_NOPREFIX, 0, 0, 1, 1, hwnd(),
                    reinterpret_cast<HMENU>(static_cast<INT_PTR>(kIdHistoryNotice)), instance,
                    nullptr);
    for (const auto& b : kButtons) {
        if (b.id != kIdBtnEnable)
            createLabelButton(hwnd(), b.id, b.text, 0, 0, 1, 1);
    }
    // The appeared link is created hidden; showWaitingInAppeared shows it when count is above
    // zero.
    ShowWindow(createLabelButton(hwnd(), kIdAppearedLink, L"", 0, 0, 1, 1), SW_HIDE);
    // Rows the model already holds.
    rowsReplaced(list_.rows());
}

// The font is set before measuring so the control later draws with the font it was measured in.
// Two pixels are added across and one above and below for the focus rectangle.
SIZE MainWindow::textSize(int id, HFONT font) {
    HWND h = control(id);
    SendMessageW(h, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    SIZE size = measureText(h, font, windowText(h));
    // A pixel around the text for the focus rectangle.
    size.cx += 4;
    size.cy += 2;
    return size;
}

// Places every control from measured text sizes and fits the list columns. If the window is
// smaller than the minimum those sizes need, the window grows.
void MainWindow::layout() {
    if (!hwnd() || !control(kIdList))
        return;
    RECT client;
    GetClientRect(hwnd(), &client);
    MainLayoutInput in;
    in.clientWidth = client.right;
    in.clientHeight = client.bottom;
    in.dpi = static_cast<int>(dpi_);
    auto sized = [&](int id, HFONT font) {
        const SIZE s = textSize(id, font);
        return PixelSize{s.cx, s.cy};
    };
    in.title = sized(kIdLabel1, windowFont_.get());
    in.guardSwitch = sized(kIdBtnEnable, linkFont_.get());
    in.viewButtons = {sized(kIdBtnCurrent, linkFont_.get()), sized(kIdBtnDisabled, linkFont_.get()),
                      sized(kIdBtnAppeared, linkFont_.get()),
                      sized(kIdBtnHistory, linkFont_.get())};
    in.menu = sized(kIdLabel2, menuFont_.get());
    // The layout gives each control's rectangle and the minimum client size. minimumWindowSize
    // later applies that size to WM_GETMINMAXINFO.
    const MainLayout l = layoutMainWindow(in);
    minClientWidth_ = l.minClientWidth;
    minClientHeight_ = l.minClientHeight;

    place(control(kIdLabel1), l.title);
    place(control(kIdBtnEnable), l.guardSwitch);
    place(control(kIdBtnCurrent), l.viewButtons[0]);
    place(control(kIdBtnDisabled), l.viewButtons[1]);
    place(control(kIdBtnAppeared), l.viewButtons[2]);
    place(control(kIdBtnHistory), l.viewButtons[3]);
    place(control(kIdLabel2), l.menu);
    // The filter edit is one line of "Ag" in the window font, plus 8 design units for its border
    // and padding.
    const int editHeight = measureText(control(kIdFilter), windowFont_.get(), L"Ag").cy +
                           MulDiv(8, static_cast<int>(dpi_), 96);
    SIZE hide = textSize(kIdHideWindows, windowFont_.get());
    // The check box glyph is added to each check box's text width.
    hide.cx += MulDiv(20, static_cast<int>(dpi_), 96); // the box before the text
    SIZE group = textSize(kIdGroupByPlace, windowFont_.get());
    group.cx += MulDiv(20, static_cast<int>(dpi_), 96);
    const SIZE link = textSize(kIdAppearedLink, linkFont_.get());
    const FilterBar bar = layoutFilterBar(l.list, in.dpi, editHeight, {hide.cx, hide.cy},
                                          {group.cx, group.cy}, {link.cx, link.cy});
    SendMessageW(control(kIdFilter), WM_SETFONT, reinterpret_cast<WPARAM>(windowFont_.get()),
                 FALSE);
    place(control(kIdFilter), bar.filter);
    place(control(kIdHideWindows), bar.hideWindows);
    place(control(kIdGroupByPlace), bar.groupByPlace);
    place(control(kIdAppearedLink), bar.appearedLink);
    for (int id : {kIdList, kIdHistoryList, kIdHistoryNotice}) {
        SendMessageW(control(id), WM_SETFONT, reinterpret_cast<WPARAM>(listFont_.get()), FALSE);
        place(control(id), bar.list);
    }
    // The width a wide sample date and time needs in the list font, plus 180 twips for the cell
    // margins. This is the least width of a date column.
    const int dateWidth =
        measureText(control(kIdList), listFont_.get(), toWide(localDateTimeText(kWideDate))).cx +
        twipsToPixels(180, dpi_); // the cell's margins
    // Design weights are used unless measureColumns has stored measured weights for the same
    // number of columns. A column with no entry field gets dateWidth as its floor.
    std::vector<int> weights, least;
    for (const auto& column : columns_) {
        weights.push_back(column.weight);
        least.push_back(column.entry ? 0 : dateWidth);
    }
    if (contentWeights_.size() == weights.size())
        weights = contentWeights_;
    fitColumns(control(kIdList), weights, least);
    weights.clear();
    least.clear();
    for (const auto& column : historyColumns()) {
        weights.push_back(column.weight);
        least.push_back(column.column == HistoryColumn::Time ? dateWidth : 0);
    }
    fitColumns(control(kIdHistoryList), weights, least);

    // A window smaller than its contents need grows to them.
    if (client.right < minClientWidth_ || client.bottom < minClientHeight_) {
        // The window is grown only when it is visible and neither minimised nor maximised. The
        // client size is converted to an outer size at this DPI.
        if (!IsZoomed(hwnd()) && !IsIconic(hwnd()) && IsWindowVisible(hwnd())) {
            RECT needed = adjustedForDpi(RECT{0, 0, std::max<int>(client.right, minClientWidth_),
                                              std::max<int>(client.bottom, minClientHeight_)},
                                         dpi_);
            SetWindowPos(hwnd(), nullptr, 0, 0, needed.right - needed.left,
                         needed.bottom - needed.top, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        }
    }
    InvalidateRect(hwnd(), nullptr, TRUE);
}

// Before the first layout the minimum width is zero, and the system's minimum tracking size is
// left as it is.
void MainWindow::minimumWindowSize(MINMAXINFO& info) {
    if (minClientWidth_ <= 0)
        return;
    const RECT needed = adjustedForDpi(RECT{0, 0, minClientWidth_, minClientHeight_}, dpi_);
    info.ptMinTrackSize.x = needed.right - needed.left;
    info.ptMinTrackSize.y = needed.bottom - needed.top;
}

void MainWindow::setCaption(const std::string& text) {
    SetWindowTextW(hwnd(), toWide(text).c_str());
}

// Sizes the window, clamps it into the work area, shows it, lays it out and puts the focus on the
// list.
void MainWindow::showWindow() {
    // The size the person left it at (or one that shows every column), at this DPI, inside
    // the monitor's work area.
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    GetMonitorInfoW(MonitorFromWindow(hwnd(), MONITOR_DEFAULTTONEAREST), &monitor);
    const RECT work = monitor.rcWork;
    std::optional<PixelSize> remembered;
    if (controller_)
        if (auto size = controller_->rememberedWindowSize())
            remembered = PixelSize{size->first, size->second};
    const PixelSize size = startWindowSize(remembered, static_cast<int>(dpi_),
                                           {work.right - work.left, work.bottom - work.top});
    RECT now;
    GetWindowRect(hwnd(), &now);
    // The window is clamped so it fits the work area. For example, with a work area from 0 to
    // 1920, a width of 1000 and a current left of 1500, the left becomes max(0, min(1500, 920)) =
    // 920.
    const int left = std::max<int>(work.left, std::min<int>(now.left, work.right - size.width));
    const int top = std::max<int>(work.top, std::min<int>(now.top, work.bottom - size.height));
    SetWindowPos(hwnd(), nullptr, left, top, size.width, size.height,
                 SWP_NOZORDER | SWP_NOACTIVATE);
    ShowWindow(hwnd(), SW_SHOW);
    layout();
    UpdateWindow(hwnd());
    SetFocus(control(kIdList));
}

// Detaches the view from the model, empties the list and hides the window.
void MainWindow::hideFromSight() {
    // Never shown again: the list it would mirror is the guard's working list, which a check
    // run fills with every newcomer. Mirroring it (items, program facts read from disk)
    // would only slow the run down.
    worker_.reset();
    list_.attach(nullptr);
    rowsCleared();
    ShowWindow(hwnd(), SW_HIDE);
    // A tool window has no task-bar button, and 0 x 0 leaves nothing to see should anything
    // show it.
    SetWindowLongPtrW(hwnd(), GWL_EXSTYLE,
                      (GetWindowLongPtrW(hwnd(), GWL_EXSTYLE) | WS_EX_TOOLWINDOW) &
                          ~WS_EX_APPWINDOW);
    // SWP_FRAMECHANGED makes the changed extended style take effect.
    SetWindowPos(hwnd(), nullptr, 0, 0, 0, 0,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_HIDEWINDOW | SWP_FRAMECHANGED);
}

// Shows a popup menu and returns the chosen command id, or nullopt when the menu was dismissed.
// The shield bitmap is made only when some item needs it, and is then kept until the DPI changes.
std::optional<int> MainWindow::popupMenu(const std::vector<MenuItem>& items, MenuAnchor anchor) {
    const bool anyShield =
        std::any_of(items.begin(), items.end(), [](const MenuItem& i) { return i.shield; });
    if (anyShield && !shieldBitmap_)
        shieldBitmap_ = shieldMenuBitmap(dpi_);
    UniqueHmenu menu = buildPopupMenu(items, shieldBitmap_.get());
    POINT at{};
    GetCursorPos(&at);
    // For FocusedRow, the menu opens under the focused row's label, or the selected row's,
    // scrolled into view. With neither, it opens at the bottom-left of the list's client area; for
    // MenuLabel it opens below the label, and otherwise at the pointer.
    if (anchor == MenuAnchor::FocusedRow) {
        HWND lv = shownList();
        int row = ListView_GetNextItem(lv, -1, LVNI_FOCUSED);
        if (row < 0)
            row = ListView_GetNextItem(lv, -1, LVNI_SELECTED);
        RECT rc{};
        if (row >= 0) {
            ListView_EnsureVisible(lv, row, FALSE);
            ListView_GetItemRect(lv, row, &rc, LVIR_LABEL);
        } else {
            GetClientRect(lv, &rc);
        }
        at = POINT{rc.left, rc.bottom};
        ClientToScreen(lv, &at);
    } else if (anchor == MenuAnchor::MenuLabel) {
        RECT rc;
        GetWindowRect(control(kIdLabel2), &rc);
        at = POINT{rc.left, rc.bottom};
    }
    // An installed presenter replaces TrackPopupMenu and decides the result itself.
    if (presenter_)
        return presenter_(hwnd(), menu.get(), at);
    // Making the window foreground first and posting WM_NULL afterwards lets the tracked menu
    // close normally when the person clicks elsewhere.
    SetForegroundWindow(hwnd());
    const int id = static_cast<int>(
        TrackPopupMenu(menu.get(), TPM_RETURNCMD | TPM_RIGHTBUTTON | TPM_LEFTALIGN | TPM_TOPALIGN,
                       at.x, at.y, 0, hwnd(), nullptr));
    PostMessageW(hwnd(), WM_NULL, 0, 0);
    if (id == 0)
        return std::nullopt;
    return id;
}

// State image 2 is the checked box and 1 the empty one; 0, used for headers, shows no box.
void MainWindow::setItemCheck(int index, bool checked) {
    ListView_SetItemState(control(kIdList), index, INDEXTOSTATEIMAGEMASK(checked ? 2 : 1),
                          LVIS_STATEIMAGEMASK);
}

// A linear search of shown_. It returns -1 for a header marker or a row that is filtered out or
// folded away.
int MainWindow::displayOf(size_t modelIndex) const {
    if (modelIndex == kHeaderRow)
        return -1;
    const auto it = std::find(shown_.begin(), shown_.end(), modelIndex);
    return it == shown_.end() ? -1 : static_cast<int>(it - shown_.begin());
}

// Facts are keyed by the case-folded program path. A row with no program, or whose facts have not
// arrived, has none.
const FileFacts* MainWindow::factsOfRow(size_t modelIndex) const {
    if (modelIndex >= programs_.size() || programs_[modelIndex].empty())
        return nullptr;
    const auto it = facts_.find(foldCase(programs_[modelIndex]));
    return it == facts_.end() ? nullptr : &it->second;
}

// Settled means that no request is waiting for its posted message and that the worker, if any,
// reports settled.
bool MainWindow::factsSettled() const {
    return !factsRequested_ && (!worker_ || worker_->settled());
}

std::string MainWindow::cellText(size_t modelIndex, const ListColumn& column) const {
    return listCellText(list_.row(modelIndex), column, factsOfRow(modelIndex), localDateTimeText);
}

// Requires a sort column: at() throws for an index past the columns, and the optional must hold a
// value.
std::string MainWindow::sortText(size_t modelIndex) const {
    return listSortText(list_.row(modelIndex), columns_.at(*sortColumn_), factsOfRow(modelIndex),
                        localDateTimeText);
}

// A sort column with no entry field is reported as Name.
SortOrder MainWindow::sortOrder() const {
    // The shared sort takes its texts from sortText; of the order it asks only whether there
    // is one, and which way.
    SortOrder order;
    order.ascending = sortAscending_;
    if (sortColumn_)
        order.column = columns_[*sortColumn_].entry.value_or(EntryColumn::Name);
    return order;
}

HWND MainWindow::shownList() const {
    return control(historyShown_ ? kIdHistoryList : kIdList);
}

// Shows the entry list in place of the history and enables the filter controls again.
void MainWindow::showEntryView(EntryView view) {
    historyShown_ = false;
    ShowWindow(control(kIdHistoryList), SW_HIDE);
    ShowWindow(control(kIdHistoryNotice), SW_HIDE);
    ShowWindow(control(kIdList), SW_SHOW);
    for (int id : {kIdFilter, kIdHideWindows, kIdGroupByPlace})
        EnableWindow(control(id), TRUE);
    setColumns(listColumns(view));
}

// Replaces only the columns after the shared prefix. For example, going from [A,B,C] to [A,B,D,E]
// gives same = 2, deletes C at index 2, then inserts D at 2 and E at 3.
void MainWindow::setColumns(std::vector<ListColumn> columns) {
    if (columns == columns_)
        return;
    // The views share their first columns; only those after change. (Column 0 of a list view
    // is never deleted.)
    size_t same = 0;
    while (same < columns.size() && same < columns_.size() && columns[same] == columns_[same])
        ++same;
    HWND lv = control(kIdList);
    for (size_t c = columns_.size(); c > same; --c)
        ListView_DeleteColumn(lv, static_cast<int>(c - 1));
    for (size_t c = same; c < columns.size(); ++c)
        insertColumn(lv, static_cast<int>(c), columns[c].header,
                     twipsToPixels(columns[c].weight, dpi_));
    columns_ = std::move(columns);
    contentWeights_.clear(); // measured again at the next fill
    factsMeasured_ = false;
    // A sort on a column that changed no longer means anything, so the sort is dropped.
    if (sortColumn_ && *sortColumn_ >= same)
        sortColumn_.reset();
    layout();
    rebuildItems();
    showSortArrows();
}

// Precomputes every cell's text for the virtual history list. Cells are stored row by row, so
// event i, column c is at i * columns + c.
void MainWindow::showHistoryView(const HistoryView& history) {
    historyShown_ = true;
    HWND lv = control(kIdHistoryList);
    const bool said = !history.notice().empty();
    SetWindowTextW(control(kIdHistoryNotice), toWide(history.notice()).c_str());
    ShowWindow(control(kIdList), SW_HIDE);
    // The history's events are not filtered: the box would promise what it does not do.
    for (int id : {kIdFilter, kIdHideWindows, kIdGroupByPlace})
        EnableWindow(control(id), FALSE);
    ShowWindow(lv, said ? SW_HIDE : SW_SHOW);
    ShowWindow(control(kIdHistoryNotice), said ? SW_SHOW : SW_HIDE);
    historyTips_.clear();
    historyCells_.clear();
    const auto& events = history.events();
    const auto& columns = historyColumns();
    historyCells_.reserve(events.size() * columns.size());
    historyTips_.reserve(events.size());
    for (const HistoryEvent& event : events) {
        for (const auto& column : columns)
            historyCells_.push_back(
                toWide(historyCellText(event, column.column, localDateTimeText)));
        historyTips_.push_back(historyToolTip(event));
    }
    // The old selection and focus are cleared before the item count changes, so they do not carry
    // over to different events.
    ListView_SetItemState(lv, -1, 0, LVIS_SELECTED | LVIS_FOCUSED);
    ListView_SetItemCountEx(lv, static_cast<int>(events.size()), 0);
    InvalidateRect(lv, nullptr, TRUE);
}

// The check box is always set to match on. The list is rebuilt only when the option actually
// changes.
void MainWindow::showListSwitch(ListSwitch which, bool on) {
    const int id = which == ListSwitch::HideWindowsOwn ? kIdHideWindows : kIdGroupByPlace;
    bool& option = which == ListSwitch::HideWindowsOwn ? options_.hideWindowsOwn : options_.grouped;
    SendMessageW(control(id), BM_SETCHECK, on ? BST_CHECKED : BST_UNCHECKED, 0);
    if (option == on)
        return;
    option = on;
    rebuildItems();
}

// The link's text width changes with count, so the window is laid out again.
void MainWindow::showWaitingInAppeared(size_t count) {
    waiting_ = count;
    HWND link = control(kIdAppearedLink);
    SetWindowTextW(link, toWide(waitingInAppearedText(count)).c_str());
    ShowWindow(link, count > 0 ? SW_SHOW : SW_HIDE);
    layout();
}

// Adds each distinct program's icon to the image list once, cached by case-folded path. A row
// without facts or icon, or whose icon could not be added, gets index 0.
int MainWindow::iconFor(size_t modelIndex) {
    const FileFacts* facts = factsOfRow(modelIndex);
    if (!facts || !facts->icon)
        return 0;
    const std::string key = foldCase(programs_[modelIndex]);
    const auto known = icons_.find(key);
    if (known != icons_.end())
        return known->second;
    // Only a Win32FileIcon gives a handle the image list can take; any other icon type falls back
    // to index 0.
    const auto* icon = dynamic_cast<const Win32FileIcon*>(facts->icon.get());
    const int index = icon ? ImageList_AddIcon(images_.get(), icon->get()) : -1;
    icons_[key] = index < 0 ? 0 : index;
    return icons_[key];
}

// Writes one entry row at a display position, either inserting it or overwriting an existing item.
// The check state is set last, after the texts.
void MainWindow::fillItem(int display, size_t modelIndex, bool insert) {
    HWND lv = control(kIdList);
    const EntryRow& row = list_.row(modelIndex);
    std::wstring name = toWide(cellText(modelIndex, columns_[0]));
    LVITEMW item{};
    item.mask = LVIF_TEXT | LVIF_IMAGE;
    item.iItem = display;
    item.pszText = name.data();
    item.iImage = iconFor(modelIndex);
    // When overwriting, the display position is used as the item index and ListView_SetItem's
    // result is not checked. A failed insert stops the fill.
    const int at = insert ? ListView_InsertItem(lv, &item) : (ListView_SetItem(lv, &item), display);
    if (at < 0)
        return;
    for (size_t c = 1; c < columns_.size(); ++c) {
        std::wstring text = toWide(cellText(modelIndex, columns_[c]));
        ListView_SetItemText(lv, at, static_cast<int>(c), text.data());
    }
    setItemCheck(at, row.checked);
}

// Inserts a place's header row with its caption and no icon.
void MainWindow::fillHeader(int display, size_t group) {
    HWND lv = control(kIdList);
    std::wstring text = toWide(groupHeaderText(display_.groups.at(group)));
    LVITEMW item{};
    item.mask = LVIF_TEXT | LVIF_IMAGE;
    item.iItem = display;
    item.pszText = text.data();
    item.iImage = I_IMAGENONE;
    const int at = ListView_InsertItem(lv, &item);
    // No check box: a place is not an entry.
    if (at >= 0)
        ListView_SetItemState(lv, at, INDEXTOSTATEIMAGEMASK(0), LVIS_STATEIMAGEMASK);
}

// Maps a display row to its group index when the row is a header. Returns nullopt for entry rows
// and for out-of-range positions, including -1.
std::optional<size_t> MainWindow::headerGroup(int display) const {
    if (display < 0 || static_cast<size_t>(display) >= display_.rows.size())
        return std::nullopt;
    const DisplayRow& row = display_.rows[static_cast<size_t>(display)];
    if (row.entry)
        return std::nullopt;
    return row.group;
}

// Folds or unfolds a place. collapsed_ holds place names, so the state survives rebuilds and
// re-sorts.
void MainWindow::toggleGroup(size_t display) {
    const auto group = headerGroup(static_cast<int>(display));
    if (!group)
        return;
    const std::string place = display_.groups[*group].place;
    // erase returns 0 when the place was unfolded, and then the place is folded instead.
    if (!collapsed_.erase(place))
        collapsed_.insert(place);
    rebuildItems();
    // The focus stays on the header the person folded or unfolded.
    for (size_t d = 0; d < display_.rows.size(); ++d)
        if (!display_.rows[d].entry && display_.groups[display_.rows[d].group].place == place) {
            // The rebuild recreated the items, so focus is set on the header again. updating_
            // keeps that change from reaching the selection handling.
            ++updating_;
            ListView_SetItemState(control(kIdList), static_cast<int>(d), LVIS_FOCUSED,
                                  LVIS_FOCUSED);
            ListView_EnsureVisible(control(kIdList), static_cast<int>(d), FALSE);
            --updating_;
        }
}

void MainWindow::groupKey(int display, WORD key) {
    const auto group = headerGroup(display);
    if (!group)
        return;
    // Left on an unfolded header folds it and Right on a folded one unfolds it. Left on a folded
    // header or Right on an unfolded one does nothing, and any other key toggles.
    const bool collapsed = display_.groups[*group].collapsed;
    // Left folds, Right unfolds, Enter, Space and a click switch.
    if ((key == VK_LEFT && !collapsed) || (key == VK_RIGHT && collapsed) ||
        (key != VK_LEFT && key != VK_RIGHT))
        toggleGroup(static_cast<size_t>(display));
}

// Measures each entry column's widest cell and header and turns them into stored weights for
// layout.
void MainWindow::measureColumns() {
    HWND lv = control(kIdList);
    const int pad = MulDiv(16, static_cast<int>(dpi_), 96);
    // The first column holds the check box and the icon before its text.
    const int lead = MulDiv(40, static_cast<int>(dpi_), 96);
    std::vector<int> content(columns_.size(), 0), headers;
    for (size_t c = 0; c < columns_.size(); ++c) {
        headers.push_back(ListView_GetStringWidth(lv, toWide(columns_[c].header).c_str()) + pad);
        // Until the facts are in, their columns keep the design's room for them.
        const bool fact = columns_[c].entry == EntryColumn::Publisher ||
                          columns_[c].entry == EntryColumn::Signature;
        // Design widths act as floors for columns with no entry field, and for publisher and
        // signature columns while facts are still arriving.
        if ((fact && !factsSettled()) || !columns_[c].entry)
            content[c] = twipsToPixels(columns_[c].weight, dpi_);
    }
    // Each entry column grows to its widest cell text plus 16 units of padding. The first column
    // also gets 40 units for the check box and icon.
    for (size_t model = 0; model < list_.count(); ++model)
        for (size_t c = 0; c < columns_.size(); ++c)
            if (columns_[c].entry)
                content[c] = std::max<int>(
                    content[c],
                    ListView_GetStringWidth(lv, toWide(cellText(model, columns_[c])).c_str()) +
                        pad + (c == 0 ? lead : 0));
    // The places' captions read in the first column's room (the list view may clip a row's
    // text at that column's edge when it redraws a part of it).
    for (const DisplayGroup& group : display_.groups)
        if (!content.empty() && !group.place.empty())
            content[0] = std::max<int>(
                content[0],
                measureText(lv, headerFont_.get(), toWide(groupHeaderText(group))).cx + pad);
    // The measured content widths and header widths, with a limit of 520 design units, become the
    // weights layout uses in place of the design ones.
    contentWeights_ = contentWeights(content, headers, MulDiv(520, static_cast<int>(dpi_), 96));
    layout();
}

// Stores the filter as UTF-8 and rebuilds the list with it.
void MainWindow::setFilterText(const std::wstring& text) {
    options_.filter = toUtf8(text);
    rebuildItems();
}

// Copies the list view's selection to the model and remembers it by identity: value name, origin
// alias and location alias. rebuildItems can then select the same entries after a sort or filter
// change; headers are skipped.
void MainWindow::selectionFromList() {
    HWND lv = control(kIdList);
    std::vector<size_t> models;
    selection_.clear();
    for (int d = ListView_GetNextItem(lv, -1, LVNI_SELECTED); d >= 0;
         d = ListView_GetNextItem(lv, d, LVNI_SELECTED)) {
        const size_t model = shown_[static_cast<size_t>(d)];
        if (model == kHeaderRow || model >= list_.count())
            continue;
        models.push_back(model);
        const EntryRow& r = list_.row(model);
        selection_.push_back(Identity{r.valueName, r.origin.alias(), r.location.alias()});
    }
    const int focused = ListView_GetNextItem(lv, -1, LVNI_FOCUSED);
    std::optional<size_t> focus;
    if (focused >= 0 && shown_[static_cast<size_t>(focused)] != kHeaderRow)
        focus = shown_[static_cast<size_t>(focused)];
    list_.selectMany(std::move(models), focus);
}

// Bumping the generation makes any posted check message stale.
void MainWindow::rowsCleared() {
    ++updating_;
    ++generation_;
    ListView_DeleteAllItems(control(kIdList));
    shown_.clear();
    programs_.clear();
    display_ = {};
    --updating_;
}

// Recomputes program paths for every row and refills the list.
void MainWindow::rowsReplaced(const std::vector<EntryRow>& rows) {
    programs_.clear();
    for (const EntryRow& row : rows)
        programs_.push_back(programOf_ ? programOf_(row) : std::string());
    rebuildItems();
    // Columns are measured only while no measured weights are stored. setColumns clears them, so a
    // new column set is measured at its first fill.
    if (!rows.empty() && contentWeights_.empty())
        measureColumns();
    // The flag keeps the many fills of one batch from posting more than one request. The request
    // runs when the message arrives, after the batch.
    if (!rows.empty() && !factsRequested_ && worker_) {
        factsRequested_ = true;
        PostMessageW(hwnd(), kMsgAskFacts, 0, 0);
    }
    if (!rows.empty() && !fillDonePosted_) {
        fillDonePosted_ = true;
        PostMessageW(hwnd(), kMsgFillDone, 0, 0);
    }
}

// The program list stays parallel to the model. An index past the end appends.
void MainWindow::rowAdded(size_t index, const EntryRow& row) {
    programs_.insert(programs_.begin() +
                         static_cast<std::ptrdiff_t>(std::min(index, programs_.size())),
                     programOf_ ? programOf_(row) : std::string());
    rebuildItems();
    if (!factsRequested_ && worker_) {
        factsRequested_ = true;
        PostMessageW(hwnd(), kMsgAskFacts, 0, 0);
    }
    if (!fillDonePosted_) {
        fillDonePosted_ = true;
        PostMessageW(hwnd(), kMsgFillDone, 0, 0);
    }
}

void MainWindow::rowRemoved(size_t index) {
    if (index < programs_.size())
        programs_.erase(programs_.begin() + static_cast<std::ptrdiff_t>(index));
    rebuildItems();
}

// Facts are asked for again only when the row's program path changed. The row is then refilled in
// place if it is shown.
void MainWindow::rowChanged(size_t index, const EntryRow& row) {
    ++updating_;
    if (index < programs_.size() && programOf_) {
        std::string program = programOf_(row);
        if (program != programs_[index]) {
            programs_[index] = std::move(program);
            requestFacts();
        }
    }
    const int d = displayOf(index);
    if (d >= 0)
        fillItem(d, index, false);
    --updating_;
}

// Rebuilds every displayed row from the model in sort order, with filter, grouping and folding
// applied, and selects again the entries remembered in selection_.
void MainWindow::rebuildItems() {
    ++updating_;
    ++generation_;
    HWND lv = control(kIdList);
    // Model order is used unless a sort column is set.
    std::vector<size_t> order(list_.count());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    if (sortColumn_)
        order = sortedOrder(
            list_.count(), [this](size_t i) { return sortText(i); }, sortOrder());
    display_ = buildDisplay(
        list_.rows(), order, [this](size_t i) { return factsOfRow(i); }, options_, collapsed_);
    shown_.clear();
    for (const DisplayRow& row : display_.rows)
        shown_.push_back(row.entry.value_or(kHeaderRow));
    // Redrawing is switched off while all items are deleted and inserted again, and switched back
    // on at the end.
    SendMessageW(lv, WM_SETREDRAW, FALSE, 0);
    ListView_DeleteAllItems(lv);
    for (size_t d = 0; d < shown_.size(); ++d) {
        if (shown_[d] == kHeaderRow)
            fillHeader(static_cast<int>(d), display_.rows[d].group);
        else
            fillItem(static_cast<int>(d), shown_[d], true);
    }
    // The rows selected before are selected again, the first with the focus.
    std::vector<size_t> models;
    for (size_t d = 0; d < shown_.size(); ++d) {
        if (shown_[d] == kHeaderRow)
            continue;
        const EntryRow& r = list_.row(shown_[d]);
        if (std::find(selection_.begin(), selection_.end(),
                      Identity{r.valueName, r.origin.alias(), r.location.alias()}) ==
            selection_.end())
            continue;
        // The first remembered entry found gets the focus and is scrolled into view; the others
        // are only selected.
        const UINT state = models.empty() ? LVIS_SELECTED | LVIS_FOCUSED : LVIS_SELECTED;
        ListView_SetItemState(lv, static_cast<int>(d), state, state);
        if (models.empty())
            ListView_EnsureVisible(lv, static_cast<int>(d), FALSE);
        models.push_back(shown_[d]);
    }
    if (!models.empty()) {
        const size_t focus = models.front();
        list_.selectMany(std::move(models), focus);
    } else {
        // When none of the remembered entries is still shown, the model's selection is cleared.
        list_.select(std::nullopt);
    }
    SendMessageW(lv, WM_SETREDRAW, TRUE, 0);
    InvalidateRect(lv, nullptr, TRUE);
    --updating_;
}

// Sorts by each column showing that entry field.
void MainWindow::sortBy(EntryColumn column) {
    for (size_t c = 0; c < columns_.size(); ++c)
        if (columns_[c].entry == column)
            sortByColumn(c);
}

// Clicking the sorted column again reverses the direction; any other column starts ascending.
void MainWindow::sortByColumn(size_t column) {
    if (column >= columns_.size())
        return;
    if (sortColumn_ == column) {
        sortAscending_ = !sortAscending_;
    } else {
        sortColumn_ = column;
        sortAscending_ = true;
    }
    rebuildItems();
    showSortArrows();
}

// Clears the arrow on every header and sets it only on the sorted column.
void MainWindow::showSortArrows() {
    HWND header = ListView_GetHeader(control(kIdList));
    for (size_t c = 0; c < columns_.size(); ++c) {
        HDITEMW item{};
        item.mask = HDI_FORMAT;
        Header_GetItem(header, static_cast<int>(c), &item);
        item.fmt &= ~(HDF_SORTUP | HDF_SORTDOWN);
        if (sortColumn_ == c)
            item.fmt |= sortAscending_ ? HDF_SORTUP : HDF_SORTDOWN;
        Header_SetItem(header, static_cast<int>(c), &item);
    }
}

// Asks the worker for each distinct program path once, matched without regard to case. The first
// spelling seen is the one sent.
void MainWindow::requestFacts() {
    factsRequested_ = false;
    if (!worker_)
        return;
    std::vector<std::string> paths;
    std::map<std::string, bool> seen;
    for (const auto& p : programs_)
        if (!p.empty() && !seen[foldCase(p)]) {
            // The flag is cleared even without a worker, so a waiting kMsgAskFacts does nothing.
            seen[foldCase(p)] = true;
            paths.push_back(p);
        }
    worker_->request(std::move(paths));
}

// Merges the worker's finished results into facts_ under case-folded keys and updates the rows
// they affect.
void MainWindow::takeFacts() {
    if (!worker_)
        return;
    auto results = worker_->takeResults();
    if (results.empty())
        return;
    for (auto& [path, facts] : results) {
        const std::string key = foldCase(path);
        icons_.erase(key); // a changed file may bring another icon
        facts_[key] = std::move(facts);
    }
    // The fact columns take their measure once the first fill's facts are all in.
    if (!factsMeasured_ && !contentWeights_.empty() && worker_->settled()) {
        // Columns are measured once, after a first measurement exists and the worker has settled,
        // so the fact columns get their real widths.
        factsMeasured_ = true;
        measureColumns();
    }
    const std::optional<EntryColumn> sorted =
        sortColumn_ ? columns_[*sortColumn_].entry : std::nullopt;
    const bool byFacts = sorted == EntryColumn::Publisher || sorted == EntryColumn::Signature;
    // What the rows show may now decide which pass the filter, and their order.
    if (byFacts || options_.hideWindowsOwn || !options_.filter.empty()) {
        rebuildItems();
        return;
    }
    ++updating_;
    // Otherwise only the shown rows whose program has a new result are refilled in place. Each row
    // stops at its first match.
    for (size_t d = 0; d < shown_.size(); ++d)
        for (const auto& [path, facts] : results)
            if (shown_[d] != kHeaderRow && equalsIgnoringCase(programs_[shown_[d]], path)) {
                fillItem(static_cast<int>(d), shown_[d], false);
                break;
            }
    --updating_;
}

// Paints a header row itself: a face-coloured or highlight band with the place's caption in bold,
// inset by 6 units.
void MainWindow::drawHeaderRow(HDC dc, int display) {
    // Across the whole row, not cut at the first column's edge: a band with the place in bold.
    HWND lv = control(kIdList);
    RECT rc;
    ListView_GetItemRect(lv, display, &rc, LVIR_BOUNDS);
    const bool selected = (ListView_GetItemState(lv, display, LVIS_SELECTED) & LVIS_SELECTED) != 0;
    FillRect(dc, &rc, GetSysColorBrush(selected ? COLOR_HIGHLIGHT : COLOR_BTNFACE));
    const auto group = headerGroup(display);
    if (!group)
        return;
    const std::wstring text = toWide(groupHeaderText(display_.groups[*group]));
    SelectedObject font(dc, headerFont_.get());
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, GetSysColor(selected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
    RECT textRect = rc;
    textRect.left += MulDiv(6, static_cast<int>(dpi_), 96);
    DrawTextW(dc, text.c_str(), -1, &textRect,
              DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS);
    // The focus rectangle is drawn only while the list has the keyboard focus and this row holds
    // the focus mark.
    if (GetFocus() == lv && ListView_GetNextItem(lv, -1, LVNI_FOCUSED) == display)
        DrawFocusRect(dc, &rc);
}

// Header rows are drawn by drawHeaderRow and skip the default drawing. A missing program file's
// red takes precedence over the grey of a kept-disabled row; CDRF_NEWFONT makes the list view use
// the changed text colour.
LRESULT MainWindow::onCustomDraw(NMLVCUSTOMDRAW& draw) {
    switch (draw.nmcd.dwDrawStage) {
    case CDDS_PREPAINT:
        return CDRF_NOTIFYITEMDRAW;
    case CDDS_ITEMPREPAINT: {
        const auto d = static_cast<size_t>(draw.nmcd.dwItemSpec);
        if (d >= shown_.size())
            return CDRF_DODEFAULT;
        if (shown_[d] == kHeaderRow) {
            drawHeaderRow(draw.nmcd.hdc, static_cast<int>(d));
            return CDRF_SKIPDEFAULT;
        }
        if (rowFileMissing(factsOfRow(shown_[d]))) {
            draw.clrText = kMissingColor;
            return CDRF_NEWFONT;
        }
        if (list_.row(shown_[d]).keptDisabled) {
            draw.clrText = kKeptDisabledColor;
            return CDRF_NEWFONT;
        }
        return CDRF_DODEFAULT;
    }
    default:
        return CDRF_DODEFAULT;
    }
}

// Handles notifications from the virtual history list: the context menu, F5, cell texts and tips.
LRESULT MainWindow::onHistoryNotify(const NMHDR& hdr) {
    switch (hdr.code) {
    case NM_RCLICK: {
        // The list view selected the row under the pointer when the button went down.
        const auto& nm = reinterpret_cast<const NMITEMACTIVATE&>(hdr);
        if (controller_ && nm.iItem >= 0)
            controller_->historyMenu(static_cast<size_t>(nm.iItem));
        return 1; // no WM_CONTEXTMENU as well
    }
    case LVN_KEYDOWN:
        if (controller_ && reinterpret_cast<const NMLVKEYDOWN&>(hdr).wVKey == VK_F5)
            controller_->refreshView();
        return 0;
    case LVN_GETDISPINFOW: {
        auto& info = const_cast<NMLVDISPINFOW&>(reinterpret_cast<const NMLVDISPINFOW&>(hdr));
        const size_t columns = historyColumns().size();
        // The row-major index into historyCells_. The checks that follow keep a bad row, column or
        // buffer from reading or writing out of range.
        const size_t at = static_cast<size_t>(info.item.iItem) * columns +
                          static_cast<size_t>(info.item.iSubItem);
        if ((info.item.mask & LVIF_TEXT) && info.item.pszText && info.item.cchTextMax > 0 &&
            info.item.iItem >= 0 && info.item.iSubItem >= 0 &&
            static_cast<size_t>(info.item.iSubItem) < columns && at < historyCells_.size())
            lstrcpynW(info.item.pszText, historyCells_[at].c_str(), info.item.cchTextMax);
        return 0;
    }
    case LVN_GETINFOTIPW: {
        auto& tip = const_cast<NMLVGETINFOTIPW&>(reinterpret_cast<const NMLVGETINFOTIPW&>(hdr));
        if (tip.iItem < 0 || static_cast<size_t>(tip.iItem) >= historyTips_.size() ||
            !tip.pszText || tip.cchTextMax <= 0)
            return 0;
        const std::wstring text = toWide(historyTips_[static_cast<size_t>(tip.iItem)]);
        lstrcpynW(tip.pszText, text.c_str(), tip.cchTextMax);
        return 0;
    }
    default:
        return 0;
    }
}

// Routes history-list notifications elsewhere and ignores other controls except the entry list.
LRESULT MainWindow::onNotify(const NMHDR& hdr) {
    if (hdr.idFrom == kIdHistoryList)
        return onHistoryNotify(hdr);
    if (hdr.idFrom != kIdList)
        return 0;
    switch (hdr.code) {
    case LVN_ITEMCHANGED: {
        const auto& nm = reinterpret_cast<const NMLISTVIEW&>(hdr);
        // Changes that the code makes itself while updating_ is above zero are ignored. So are
        // changes to non-state fields and rows outside shown_.
        if (updating_ > 0 || nm.iItem < 0 || !(nm.uChanged & LVIF_STATE) ||
            static_cast<size_t>(nm.iItem) >= shown_.size())
            return 0;
        const size_t model = shown_[static_cast<size_t>(nm.iItem)];
        if ((nm.uNewState ^ nm.uOldState) & (LVIS_SELECTED | LVIS_FOCUSED))
            selectionFromList();
        // The state image index sits in bits 12 to 15: 0 means no box, 1 unchecked and 2 checked.
        const UINT oldImage = (nm.uOldState & LVIS_STATEIMAGEMASK) >> 12;
        // A user check is packed into lParam as the generation shifted left one place, with the
        // checked bit at bit 0. Generation 5 checked gives 11; the handler shifts back to 5 and
        // compares it with the low 31 bits of generation_.
        const UINT newImage = (nm.uNewState & LVIS_STATEIMAGEMASK) >> 12;
        if (model == kHeaderRow) {
            // Space gives any row a check box; a place's header keeps none.
            if (newImage != 0) {
                ++updating_;
                ListView_SetItemState(hdr.hwndFrom, nm.iItem, INDEXTOSTATEIMAGEMASK(0),
                                      LVIS_STATEIMAGEMASK);
                --updating_;
            }
            return 0;
        }
        // A change between the two check images made by the user; handled after the list
        // view has finished its own notification, since the handler refills the list.
        if (oldImage != 0 && newImage != 0 && oldImage != newImage)
            PostMessageW(hwnd(), kMsgUserCheck, static_cast<WPARAM>(model),
                         static_cast<LPARAM>((generation_ << 1) | (newImage == 2 ? 1u : 0u)));
        return 0;
    }
    case LVN_COLUMNCLICK: {
        const auto& nm = reinterpret_cast<const NMLISTVIEW&>(hdr);
        if (nm.iSubItem >= 0)
            sortByColumn(static_cast<size_t>(nm.iSubItem));
        return 0;
    }
    case LVN_KEYDOWN: {
        const auto& nm = reinterpret_cast<const NMLVKEYDOWN&>(hdr);
        // GetKeyState is negative while the key is down.
        const bool ctrl = GetKeyState(VK_CONTROL) < 0;
        const int focused = ListView_GetNextItem(hdr.hwndFrom, -1, LVNI_FOCUSED);
        // With nothing focused, headerGroup(-1) is nullopt and the key goes on to the other
        // handling.
        if (headerGroup(focused) &&
            (nm.wVKey == VK_LEFT || nm.wVKey == VK_RIGHT || nm.wVKey == VK_SPACE)) {
            // After the list view's own handling of the key, which moves nothing here.
            PostMessageW(hwnd(), kMsgGroupKey, static_cast<WPARAM>(focused), nm.wVKey);
            return 0;
        }
        if (ctrl && nm.wVKey == 'F') {
            SetFocus(control(kIdFilter));
            SendMessageW(control(kIdFilter), EM_SETSEL, 0, -1);
            return 0;
        }
        // Ctrl+A selects only entry rows. Each change raises LVN_ITEMCHANGED, which copies the
        // selection to the model.
        if (ctrl && nm.wVKey == 'A') {
            for (size_t d = 0; d < shown_.size(); ++d)
                if (shown_[d] != kHeaderRow)
                    ListView_SetItemState(hdr.hwndFrom, static_cast<int>(d), LVIS_SELECTED,
                                          LVIS_SELECTED);
            return 0;
        }
        if (!controller_)
            return 0;
        // F5, Delete, Ctrl+D and Ctrl+E go to the controller as list keys.
        if (nm.wVKey == VK_F5)
            controller_->lstEntryKey(ListKey::Refresh);
        else if (nm.wVKey == VK_DELETE)
            controller_->lstEntryKey(ListKey::Delete);
        else if (ctrl && nm.wVKey == 'D')
            controller_->lstEntryKey(ListKey::Disable);
        else if (ctrl && nm.wVKey == 'E')
            controller_->lstEntryKey(ListKey::Enable);
        return 0;
    }
    case NM_CLICK: {
        const auto& nm = reinterpret_cast<const NMITEMACTIVATE&>(hdr);
        if (headerGroup(nm.iItem))
            PostMessageW(hwnd(), kMsgGroupKey, static_cast<WPARAM>(nm.iItem), VK_RETURN);
        return 0;
    }
    case NM_RETURN: {
        const int focused = ListView_GetNextItem(hdr.hwndFrom, -1, LVNI_FOCUSED);
        // Enter on a header folds or unfolds it directly; on an entry it goes to the controller.
        if (headerGroup(focused))
            groupKey(focused, VK_RETURN);
        else if (controller_)
            controller_->lstEntryKey(ListKey::Enter);
        return 0;
    }
    case LVN_GETINFOTIPW: {
        auto& tip = const_cast<NMLVGETINFOTIPW&>(reinterpret_cast<const NMLVGETINFOTIPW&>(hdr));
        // Tips are given only for entry rows inside shown_, and only when there is a buffer to
        // copy into.
        if (tip.iItem < 0 || static_cast<size_t>(tip.iItem) >= shown_.size() || !tip.pszText ||
            tip.cchTextMax <= 0 || shown_[static_cast<size_t>(tip.iItem)] == kHeaderRow)
            return 0;
        const size_t model = shown_[static_cast<size_t>(tip.iItem)];
        const std::wstring text =
            toWide(rowToolTip(list_.row(model), factsOfRow(model), localDateTimeText));
        lstrcpynW(tip.pszText, text.c_str(), tip.cchTextMax);
        return 0;
    }
    case NM_CUSTOMDRAW:
        return onCustomDraw(
            const_cast<NMLVCUSTOMDRAW&>(reinterpret_cast<const NMLVCUSTOMDRAW&>(hdr)));
    case NM_RCLICK:
        // Sent when the right button is released over the list.
        if (controller_)
            controller_->lstEntryMouseUpRight();
        return 1; // no WM_CONTEXTMENU as well
    default:
        return 0;
    }
}

// With no controller every command is dropped, filter edits and the list switches included.
void MainWindow::onCommand(int id, int code) {
    if (!controller_)
        return;
    if (id == IDOK) {
        // Enter, turned into the dialog's default command by the keyboard navigation.
        if (GetFocus() == control(kIdList)) {
            const int focused = ListView_GetNextItem(control(kIdList), -1, LVNI_FOCUSED);
            if (headerGroup(focused))
                groupKey(focused, VK_RETURN);
            else
                controller_->lstEntryKey(ListKey::Enter);
        }
        return;
    }
    // Emptying the filter text raises EN_CHANGE, which refilters the list through setFilterText.
    if (id == IDCANCEL) {
        // Esc in the filter box empties it, and the list is whole again.
        if (GetFocus() == control(kIdFilter))
            SetWindowTextW(control(kIdFilter), L"");
        return;
    }
    if (id == kIdFilter && code == EN_CHANGE) {
        setFilterText(windowText(control(kIdFilter)));
        return;
    }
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
        case kIdBtnHistory:
            controller_->btnHistoryClick();
            return;
        case kIdBtnEnable:
            controller_->btnenableClick();
            return;
        case kIdHideWindows:
        case kIdGroupByPlace: {
            // The option is set before the controller hears of it and before the list is rebuilt
            // with it.
            const bool on = SendMessageW(control(id), BM_GETCHECK, 0, 0) == BST_CHECKED;
            const ListSwitch which =
                id == kIdHideWindows ? ListSwitch::HideWindowsOwn : ListSwitch::GroupByPlace;
            (which == ListSwitch::HideWindowsOwn ? options_.hideWindowsOwn : options_.grouped) = on;
            controller_->listSwitchClick(which, on);
            rebuildItems();
            return;
        }
        case kIdAppearedLink:
            controller_->btnappearedClick();
            return;
        case kIdLabel2: {
            // A click opens the menu at the pointer; a key, below the label.
            const DWORD pos = GetMessagePos();
            // The message position is in screen coordinates. The short casts keep negative
            // coordinates on monitors left of or above the primary one.
            POINT pt{static_cast<short>(LOWORD(pos)), static_cast<short>(HIWORD(pos))};
            RECT rc;
            GetWindowRect(control(kIdLabel2), &rc);
            // A mouse click inside the label, with neither Enter nor Space held, anchors the menu
            // at the pointer; a key press anchors it below the label.
            controller_->Label2Click(PtInRect(&rc, pt) && GetKeyState(VK_RETURN) >= 0 &&
                                             GetKeyState(VK_SPACE) >= 0
                                         ? MenuAnchor::Pointer
                                         : MenuAnchor::MenuLabel);
            return;
        }
        default:
            break;
        }
    }
    // Any other id is looked up as a menu command and run when it maps to one.
    const MenuCommand command = commandForId(id);
    if (command != MenuCommand::None)
        controller_->runCommand(command);
}

// Runs at most once, since WM_ENDSESSION and WM_CLOSE can both reach it. It saves the window size,
// lets the controller finish and calls the closed callback.
void MainWindow::runClose() {
    if (closed_)
        return;
    closed_ = true;
    // The size as the person left it, for the next start; a minimised or maximised window
    // says nothing of that.
    if (controller_ && IsWindowVisible(hwnd()) && !IsIconic(hwnd()) && !IsZoomed(hwnd())) {
        RECT rc;
        GetWindowRect(hwnd(), &rc);
        // The size is stored as it would be at 96 DPI, so the next start can scale it to its own
        // DPI.
        const PixelSize at96 =
            sizeAt96({rc.right - rc.left, rc.bottom - rc.top}, static_cast<int>(dpi_));
        controller_->rememberWindowSize(at96.width, at96.height);
    }
    if (controller_)
        controller_->Form_QueryUnload();
    if (onClosed_)
        onClosed_();
}

// Reports the failure to the log; a message box is added only when the window is visible.
void MainWindow::reportException(const char* what) {
    // Every procedure reports its own errors; this is the last guard at the window edge. The
    // log-on instance's window is never shown, and no box may stall its work: the log only.
    reportBoundaryFailure("frmMain", what);
    if (IsWindowVisible(hwnd()))
        MessageBoxW(hwnd(),
                    toWide(std::string("Keelhold ran into an unexpected error and did not "
                                       "finish what you asked. Try again; the list shows what "
                                       "the registry holds now.\n\nDetails: frmMain : ") +
                           what)
                        .c_str(),
                    L"Keelhold", MB_OK | MB_ICONWARNING);
}

// Dispatches window messages to the handlers above. Anything not handled goes to WindowBase.
LRESULT MainWindow::handleMessage(UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
    case WM_COMMAND:
        onCommand(LOWORD(wp), HIWORD(wp));
        return 0;
    case WM_NOTIFY:
        return onNotify(*reinterpret_cast<const NMHDR*>(lp));
    case kMsgUserCheck: {
        // The generation is taken back out of lParam. A check posted before a refill carries an
        // older generation and is dropped.
        const auto stamp = static_cast<uint32_t>(static_cast<uintptr_t>(lp) >> 1);
        if (controller_ && stamp == (generation_ & 0x7FFFFFFFu))
            controller_->lstEntryItemCheck(static_cast<size_t>(wp), (lp & 1) != 0);
        return 0;
    }
    case kMsgGroupKey:
        groupKey(static_cast<int>(wp), static_cast<WORD>(lp));
        return 0;
    case kMsgAskFacts:
        if (factsRequested_)
            requestFacts();
        return 0;
    case kMsgFacts:
        takeFacts();
        return 0;
    case kMsgFillDone: {
        // Rows inserted above the selected one can take the focus mark from it.
        fillDonePosted_ = false;
        HWND lv = control(kIdList);
        const int sel = ListView_GetNextItem(lv, -1, LVNI_SELECTED);
        // updating_ keeps the moved focus mark from reaching the selection handling.
        if (sel >= 0 && ListView_GetNextItem(lv, -1, LVNI_FOCUSED) != sel) {
            ++updating_;
            ListView_SetItemState(lv, sel, LVIS_FOCUSED, LVIS_FOCUSED);
            --updating_;
        }
        return 0;
    }
    // An lParam of -1 means the menu was asked for from the keyboard. Other WM_CONTEXTMENU
    // messages are ignored because mouse releases already come as NM_RCLICK.
    case WM_CONTEXTMENU:
        // The context-menu key (or Shift+F10) over the list; mouse releases come as NM_RCLICK.
        if (lp != -1 || !controller_)
            return 0;
        // For the history list, the menu opens at the selected row; with no selection, nothing
        // happens.
        if (reinterpret_cast<HWND>(wp) == control(kIdList)) {
            controller_->lstEntryKey(ListKey::ContextMenu);
        } else if (reinterpret_cast<HWND>(wp) == control(kIdHistoryList)) {
            const int row = ListView_GetNextItem(control(kIdHistoryList), -1, LVNI_SELECTED);
            if (row >= 0)
                controller_->historyMenu(static_cast<size_t>(row), MenuAnchor::FocusedRow);
        }
        return 0;
    case WM_DRAWITEM: {
        const auto& item = *reinterpret_cast<const DRAWITEMSTRUCT*>(lp);
        LabelButtonStyle style;
        // The menu label is drawn blue without an underline; the other label buttons are drawn
        // navy and underlined.
        style.font = item.CtlID == kIdLabel2 ? menuFont_.get() : linkFont_.get();
        style.color = item.CtlID == kIdLabel2 ? RGB(0, 0, 255) : RGB(0, 0, 128);
        style.underline = item.CtlID != kIdLabel2;
        drawLabelButton(item, style, GetSysColor(COLOR_BTNFACE));
        return TRUE;
    }
    // The history notice looks like an empty list, and the other statics are painted opaque on the
    // face colour.
    case WM_CTLCOLORSTATIC: {
        HDC dc = reinterpret_cast<HDC>(wp);
        if (reinterpret_cast<HWND>(lp) == control(kIdHistoryNotice)) {
            // Where the list would be, as an empty list looks.
            SetBkColor(dc, GetSysColor(COLOR_WINDOW));
            SetTextColor(dc, GetSysColor(COLOR_GRAYTEXT));
            return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_WINDOW));
        }
        // Opaque on the form's own colour: a shorter title paints over a longer one.
        SetBkMode(dc, OPAQUE);
        SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
        SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
        return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE));
    }
    // A minimised window has a zero client area, so layout is skipped.
    case WM_SIZE:
        if (wp != SIZE_MINIMIZED)
            layout();
        return 0;
    case WM_GETMINMAXINFO:
        minimumWindowSize(*reinterpret_cast<MINMAXINFO*>(lp));
        return 0;
    case WM_DPICHANGED: {
        // The new DPI comes from the high word of wParam. The shield bitmap is remade on demand,
        // fonts and the image list are rebuilt, and the suggested rectangle is applied. The
        // rebuild adds the icons to the new image list.
        dpi_ = HIWORD(wp);
        shieldBitmap_.reset();
        const RECT* suggested = reinterpret_cast<const RECT*>(lp);
        makeFonts();
        SetWindowPos(hwnd(), nullptr, suggested->left, suggested->top,
                     suggested->right - suggested->left, suggested->bottom - suggested->top,
                     SWP_NOZORDER | SWP_NOACTIVATE);
        layout();
        rebuildItems();
        return 0;
    }
    case WM_CLOSE:
        runClose();
        // runClose runs while the window still exists, so the saved size and the controller see
        // it.
        DestroyWindow(hwnd());
        return 0;
    case WM_QUERYENDSESSION:
        return TRUE; // the close request is never refused
    // wParam is nonzero only when the session really ends.
    case WM_ENDSESSION:
        // The session ends once this returns: the pauses and the last check run here.
        if (wp)
            runClose();
        return 0;
    // The window leaves the pump's dialog list here as well, since the destructor does so only
    // while a handle remains.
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
