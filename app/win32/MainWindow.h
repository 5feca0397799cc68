// `frmMain`'s window: the entry list view, the view title, the label-buttons and the
// pop-up menus, laid out from twips at the window's DPI.
#pragma once
#include <windows.h>

#include <functional>
#include <optional>
#include <string>

#include "app/win32/Window.h"
#include "services/EntryList.h"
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
};

// A pop-up menu is built from its table; this shows it and gives back the id chosen.
using MenuPresenter = std::function<std::optional<int>(HWND owner, HMENU menu, POINT at)>;
UniqueHmenu buildPopupMenu(const std::vector<MenuItem>& items);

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

    // MainView
    void setCaption(const std::string& text) override;
    void showWindow() override;
    void hideFromSight() override;
    std::optional<int> popupMenu(const std::vector<MenuItem>& items) override;

    // EntryListView: model changes, never reported back as user changes.
    void rowsCleared() override;
    void rowAdded(size_t index, const EntryRow& row) override;
    void rowRemoved(size_t index) override;
    void rowChanged(size_t index, const EntryRow& row) override;

    HWND control(int id) const { return GetDlgItem(hwnd(), id); }
    UINT dpi() const { return dpi_; }

  protected:
    LRESULT handleMessage(UINT msg, WPARAM wp, LPARAM lp) override;
    void reportException(const char* what) override;

  private:
    void createControls();
    void makeFonts();
    void layout();
    void placeAutoSized(int id, int leftTwips, int topTwips, HFONT font);
    LRESULT onNotify(const NMHDR& hdr);
    void onCommand(int id, int code);
    void runClose();
    void setItemCheck(int index, bool checked);

    EntryList& list_;
    TextHolder& title_;
    TextHolder& guardSwitch_;
    WindowPump* pump_;
    MainController* controller_ = nullptr;
    MenuPresenter presenter_;
    std::function<void()> onClosed_;
    UINT dpi_ = 96;
    UniqueHfont windowFont_, linkFont_, listFont_, menuFont_;
    int updating_ = 0;        // model updates in progress: no user check events
    uint32_t generation_ = 0; // bumped on every model change, so stale posted checks are dropped
    bool closed_ = false;
};

} // namespace keelhold
