// `frmMain`'s window: the entry list view (or the History view's list in its place), the view
// title, the label-buttons and the pop-up menus, laid out from twips at the window's DPI.
#pragma once
#include <windows.h>

#include <commctrl.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/win32/Window.h"
#include "services/EntryList.h"
#include "services/FileFacts.h"
#include "ui/EntryFacts.h"
#include "ui/HistoryView.h"
#include "ui/ListDisplay.h"
#include "ui/ListLayout.h"
#include "ui/MainController.h"

namespace keelhold {

class WindowPump;

// Control ids; the menus use the ids of their tables.
enum MainControlId : int {
    kIdBtnEnable = 1001,
    kIdLabel1 = 1002,
    kIdList = 1003,
    kIdBtnCurrent = 1004,
    kIdBtnDisabled = 1005,
    kIdBtnAppeared = 1006,
    kIdLabel2 = 1007,
    kIdBtnHistory = 1008,
    kIdHistoryList = 1009,
    kIdHistoryNotice = 1010, // said instead of the history's rows when there are none
    kIdFilter = 1011,        // the filter box above the list
    kIdHideWindows = 1012,   // "Hide Windows' own entries"
    kIdAppearedLink = 1013,  // how many entries wait in Appeared, leading there
    kIdGroupByPlace = 1014,  // "Group by place"
};

// A pop-up menu is built from its table; this shows it and gives back the id chosen.
using MenuPresenter = std::function<std::optional<int>(HWND owner, HMENU menu, POINT at)>;
// A popup menu from a table; items that need administrator rights show the shield bitmap.
UniqueHmenu buildPopupMenu(const std::vector<MenuItem>& items, HBITMAP shield = nullptr);

namespace detail {
inline void destroyImageList(HIMAGELIST h) {
    ImageList_Destroy(h);
}
} // namespace detail
using UniqueImageList = UniqueHandle<HIMAGELIST, &detail::destroyImageList, nullptr>;

class MainWindow final : public WindowBase, public MainView, public EntryListView {
  public:
    // Creates the window hidden; the controller shows it.
    MainWindow(EntryList& list, TextHolder& title, TextHolder& guardSwitch, WindowPump* pump);
    ~MainWindow() override;

    void setController(MainController* controller) { controller_ = controller; }
    // Tests answer the pop-up menus themselves.
    void setMenuPresenter(MenuPresenter presenter) { presenter_ = std::move(presenter); }
    // Called once the close handling has run (the application ends its loop there).
    void onClosed(std::function<void()> fn) { onClosed_ = std::move(fn); }
    // Where the facts of each row's program come from; the list fills at once and a worker
    // thread reads the facts behind it. programOf gives a row's program path.
    void setFacts(const FileFactsSource& source,
                  std::function<std::string(const EntryRow&)> programOf);
    // The facts' threads get ready while the list is read (a window that shows, not the
    // log-on instance, which never reads facts).
    void prepareFacts();

    // MainView
    void setCaption(const std::string& text) override;
    void showWindow() override;
    void hideFromSight() override;
    std::optional<int> popupMenu(const std::vector<MenuItem>& items, MenuAnchor anchor) override;
    void showEntryView(EntryView view) override;
    void showHistoryView(const HistoryView& history) override;
    void showListSwitch(ListSwitch which, bool on) override;
    void showWaitingInAppeared(size_t count) override;

    // EntryListView: model changes, never reported back as user changes.
    void rowsCleared() override;
    void rowAdded(size_t index, const EntryRow& row) override;
    void rowRemoved(size_t index) override;
    void rowChanged(size_t index, const EntryRow& row) override;
    void rowsReplaced(const std::vector<EntryRow>& rows) override;

    HWND control(int id) const { return GetDlgItem(hwnd(), id); }
    UINT dpi() const { return dpi_; }
    // For tests: the list's rows as shown (model indexes), its columns and the one sorted by.
    const std::vector<size_t>& shownOrder() const { return shown_; }
    const std::vector<ListColumn>& columns() const { return columns_; }
    std::optional<size_t> sortColumn() const { return sortColumn_; }
    void sortBy(EntryColumn column);
    // What the list shows now: its groups and rows (display row to model row or header).
    const ListDisplay& display() const { return display_; }
    // The filter and the places shown folded, as the person set them.
    const ListOptions& listOptions() const { return options_; }
    // Folds or unfolds the place of the header at that display row.
    void toggleGroup(size_t display);
    // The History view's list is on show instead of the entries'.
    bool historyShown() const { return historyShown_; }
    // The facts known for a row now, if any.
    const FileFacts* factsOfRow(size_t modelIndex) const;
    // True once every fact asked for has been read and shown.
    bool factsSettled() const;

  protected:
    LRESULT handleMessage(UINT msg, WPARAM wp, LPARAM lp) override;
    void reportException(const char* what) override;

  private:
    void createControls();
    void makeFonts();
    void layout();
    SIZE textSize(int id, HFONT font);
    LRESULT onNotify(const NMHDR& hdr);
    LRESULT onHistoryNotify(const NMHDR& hdr);
    // The list on show: the entries' or the history's.
    HWND shownList() const;
    void setColumns(std::vector<ListColumn> columns);
    void sortByColumn(size_t column);
    SortOrder sortOrder() const;
    std::string sortText(size_t modelIndex) const;
    LRESULT onCustomDraw(NMLVCUSTOMDRAW& draw);
    void onCommand(int id, int code);
    void runClose();
    void setItemCheck(int index, bool checked);
    int displayOf(size_t modelIndex) const;
    std::string cellText(size_t modelIndex, const ListColumn& column) const;
    void fillItem(int display, size_t modelIndex, bool insert);
    void rebuildItems();
    void showSortArrows();
    void requestFacts();
    void takeFacts();
    int iconFor(size_t modelIndex);
    void fillHeader(int display, size_t group);
    void drawHeaderRow(HDC dc, int display);
    void selectionFromList();
    std::optional<size_t> headerGroup(int display) const;
    void groupKey(int display, WORD key);
    void setFilterText(const std::wstring& text);
    // The columns' shares from what the rows show, once a view is first filled.
    void measureColumns();
    void minimumWindowSize(MINMAXINFO& info);

    struct Identity {
        std::string valueName, origin, location;
        bool operator==(const Identity&) const = default;
    };

    EntryList& list_;
    TextHolder& title_;
    TextHolder& guardSwitch_;
    WindowPump* pump_;
    MainController* controller_ = nullptr;
    MenuPresenter presenter_;
    std::function<void()> onClosed_;
    UINT dpi_ = 96;
    UniqueHfont windowFont_, linkFont_, listFont_, menuFont_, headerFont_;
    UniqueImageList images_;
    UniqueHbitmap shieldBitmap_;        // the UAC shield for menu items, made on first use
    std::vector<size_t> shown_;         // model index of each row as shown
    std::vector<std::string> programs_; // program path of each model row
    std::vector<ListColumn> columns_ = listColumns(EntryView::Current);
    std::optional<size_t> sortColumn_; // index into columns_; nothing: the lister's order
    bool sortAscending_ = true;
    bool historyShown_ = false;
    std::vector<std::string> historyTips_;   // tool tip of each history row
    std::vector<std::wstring> historyCells_; // row by row, a text per column, for the virtual list
    std::vector<Identity> selection_;        // kept across refills
    ListDisplay display_;
    ListOptions options_;
    std::set<std::string> collapsed_; // places shown folded
    std::vector<int> contentWeights_; // the columns' shares by content; empty: the design's
    bool factsMeasured_ = false;      // the fact columns measured with their facts in
    size_t waiting_ = 0;              // entries waiting in Appeared, told in the current view
    const FileFactsSource* factsSource_ = nullptr;
    std::function<std::string(const EntryRow&)> programOf_;
    FactCache cache_;
    std::unique_ptr<FactsWorker> worker_;
    std::map<std::string, FileFacts> facts_; // by folded program path
    std::map<std::string, int> icons_;       // image index by folded program path
    bool factsRequested_ = false;
    bool fillDonePosted_ = false;
    int minClientWidth_ = 0, minClientHeight_ = 0;
    int updating_ = 0;        // model updates in progress: no user check events
    uint32_t generation_ = 0; // bumped on every model change, so stale posted checks are dropped
    bool closed_ = false;
};

} // namespace keelhold
