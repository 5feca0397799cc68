// The real main window's History view under Wine, over the real registry moved into a scratch
// subtree and a history in temp files: its rows as the list view holds them, its menu's Put
// Back, the line it says without a history, and the dates of the Disabled view.
#include <gtest/gtest.h>

#include "app/win32/AlertWindow.h"
#include "app/win32/MainWindow.h"
#include "app/win32/Win32UserInterface.h"
#include "app/win32/WindowPump.h"
#include "guard/Actions.h"
#include "guard/history/History.h"
#include "guard/Lister.h"
#include "guard/Locations.h"
#include "platform/win32/Win32Clock.h"
#include "platform/win32/Win32FileSystem.h"
#include "platform/win32/Win32LocalTime.h"
#include "platform/win32/Win32Registry.h"
#include "platform/win32/Win32Timer.h"
#include "registry/RegistrySettings.h"
#include "services/DurableFile.h"
#include "tests/common/Fakes.h"
#include "tests/common/ScratchBackend.h"
#include "tests/common/TempDir.h"
#include "tests/win32/MainWindowTestSupport.h"
#include "ui/MainController.h"

namespace keelhold {
namespace {

using namespace test;

// Members are built in declaration order and later ones take references to earlier ones (reg and
// settings over scratch, alert over the window state and timers, engine over reg, settings and
// history, controller over ctx), so moving a member above what it refers to would hand it an
// object not yet constructed. Registry writes go through scratch, not straight to real.
struct HistoryWindowFixture : ::testing::Test {
    WindowPump pump;
    Win32Clock clock;
    Win32Registry real;
    ScratchBackend scratch{real};
    basReg reg{scratch, pump, false};
    RegistrySettings settings{scratch};
    MapEnvironment env{{{"USERPROFILE", "C:\\Documents and Settings\\tester"}}};
    Win32FileSystem fs;
    RecordingStarter processes;
    FolderStartupFolders startup;
    GuardState state;
    WindowState windowState;
    EntryList list;
    TextHolder title{"Programs List :"};
    TextHolder guardSwitch{"Enable Keelhold"};
    MainWindow window{list, title, guardSwitch, &pump};
    Win32UserInterface dialogs{[this] { return window.hwnd(); }};
    RecordingShellUi ui{dialogs};
    AlertWindow alertWindow;
    Win32Timer alertTimer;
    frmAlert alert{alertWindow, alertTimer, settings,    pump,
                   clock,       ui,         windowState, AlertTimings{5, 0}};
    RecordingProblems problems;
    TempDir dir;
    std::unique_ptr<DurableFileSystem> files = makeDurableFileSystem();
    // Both history logs live under dir, which is declared above, so its path exists by now and the
    // logs go away with the temp folder.
    History history{*files, (dir.path() / "user.log").string(),
                    (dir.path() / "machine.log").string()};
    Engine engine{reg,      settings,  env,
                  fs,       processes, startup,
                  problems, clock,     ExecutableInfo{corePath(dir.path()), "Keelhold", {1, 2, 60}},
                  state};
    WindowContext ctx{engine, ui, alert, pump, windowState, list, title, guardSwitch};
    Win32Timer checkTimer;
    std::vector<std::vector<std::string>> menus;
    std::vector<int> menuAnswers; // ids chosen, in turn; none left: the menu is dismissed
    MainController controller{ctx, window, checkTimer, alert, {}, MainTimings{50, 1}};

    HistoryWindowFixture() {
        settings.write("Guide", "GuideDisplayed", "1");
        settings.write("Settings", "GroupByPlace", "False"); // rows counted without headers
        // Wired in after construction because the engine is built without a history; the second
        // test clears it again before Form_Load.
        engine.history = &history;
        window.setController(&controller);
        // Stands in for a real popup: each menu's item texts are read by position (at most 127
        // characters each) and kept in menus, then the next queued id in menuAnswers is taken, or
        // nullopt when the queue is empty, as if the menu were dismissed.
        window.setMenuPresenter([this](HWND, HMENU menu, POINT) -> std::optional<int> {
            std::vector<std::string> items;
            for (int i = 0; i < GetMenuItemCount(menu); ++i) {
                wchar_t text[128] = {};
                GetMenuStringW(menu, static_cast<UINT>(i), text, 127, MF_BYPOSITION);
                items.push_back(toUtf8(text));
            }
            menus.push_back(items);
            if (menuAnswers.empty())
                return std::nullopt;
            const int id = menuAnswers.front();
            menuAnswers.erase(menuAnswers.begin());
            return id;
        });
    }
    // The destructor body runs before any member is destroyed, so the window is cut off from the
    // controller before either goes and cannot call into it during teardown.
    ~HistoryWindowFixture() override { window.setController(nullptr); }

    HWND lv() { return window.control(kIdList); }
    HWND historyList() { return window.control(kIdHistoryList); }
    void click(int id) { SendMessageW(window.control(id), BM_CLICK, 0, 0); }
    // Looks the entry up by name in the given view and applies the action there; the ASSERT only
    // leaves this helper, and a name not found fails the test.
    void act(EntryView where, const std::string& name, Action action) {
        for (const EntryRow& row : viewRows(engine, where))
            if (row.name == name) {
                ASSERT_TRUE(apply(engine, row, action).done()) << name;
                return;
            }
        FAIL() << name << " is not listed";
    }
    // Reads every row of the history list, cell by cell, for as many columns as historyColumns()
    // names.
    std::vector<std::vector<std::string>> historyRows() {
        std::vector<std::vector<std::string>> rows;
        for (int r = 0; r < ListView_GetItemCount(historyList()); ++r) {
            rows.emplace_back();
            for (int c = 0; c < static_cast<int>(historyColumns().size()); ++c)
                rows.back().push_back(itemText(historyList(), r, c));
        }
        return rows;
    }
    std::string header(HWND list, int column) {
        wchar_t text[64] = {};
        LVCOLUMNW col{};
        col.mask = LVCF_TEXT;
        col.pszText = text;
        col.cchTextMax = 63;
        ListView_GetColumn(list, column, &col);
        return toUtf8(text);
    }
    // Sends the list's right-click notification straight to the main window, so the menu presenter
    // runs before this returns and menus can be checked at once.
    void rightClickHistoryRow(int row) {
        NMITEMACTIVATE nm{};
        nm.hdr = {historyList(), kIdHistoryList, static_cast<UINT>(NM_RCLICK)};
        nm.iItem = row;
        SendMessageW(window.hwnd(), WM_NOTIFY, kIdHistoryList, reinterpret_cast<LPARAM>(&nm));
    }
};

TEST_F(HistoryWindowFixture, TheHistoryViewListsTheChangesAndItsMenuPutsAnEntryBack) {
    reg.aSetValue(alias::HcuRun, "Agent", "C:\\agent.exe");
    reg.aSetValue(alias::HcuRun, "Tool", "C:\\tool.exe");
    controller.Form_Load("");
    act(EntryView::Current, "Agent", Action::Disable);
    // The removal is recorded as made by the command line; the actor is set back afterwards so the
    // Put Back below is recorded as the user's.
    engine.actor = HistoryActor::Console;
    act(EntryView::Current, "Tool", Action::Remove);
    engine.actor = HistoryActor::User;

    click(kIdBtnHistory);
    EXPECT_EQ(textOf(window.control(kIdLabel1)), "History of Changes :");
    EXPECT_TRUE(IsWindowVisible(historyList()));
    EXPECT_FALSE(IsWindowVisible(lv()));
    EXPECT_FALSE(IsWindowVisible(window.control(kIdHistoryNotice)));
    std::vector<std::string> headers;
    for (int c = 0; c < 5; ++c)
        headers.push_back(header(historyList(), c));
    EXPECT_EQ(headers, (std::vector<std::string>{"Time", "Action", "Entry", "Location", "By"}));
    const auto& events = controller.history().events();
    ASSERT_EQ(events.size(), 2u);
    const std::string run = "Current user \xE2\x80\x93 Run";
    // Tool was removed after Agent was disabled, so events[0] is the removal: both the events and
    // the rows run newest first, and each row's time is that event's time in local form.
    EXPECT_EQ(historyRows(),
              (std::vector<std::vector<std::string>>{
                  {localDateTimeText(events[0].time), "Removed", "Tool", run, "Command line"},
                  {localDateTimeText(events[1].time), "Disabled", "Agent", run, "User"}}));
    EXPECT_EQ(historyRows()[0][0].find("UTC"), std::string::npos) << "the user's local time";

    // The older change of another entry offers its undo; the removal, Put Back.
    rightClickHistoryRow(1);
    rightClickHistoryRow(0);
    ASSERT_EQ(menus.size(), 2u);
    EXPECT_EQ(menus[0], std::vector<std::string>{"Undo Disable"});
    EXPECT_EQ(menus[1], std::vector<std::string>{"Put Back"});
    // The third right-click on row 0 takes this queued id from the menu that only offers Put Back.
    menuAnswers = {301};
    rightClickHistoryRow(0);
    const RegValueList values = reg.aGetValues(alias::HcuRun);
    // With a Count of 1, Tool is read at Names[1], so this list counts its names from 1.
    ASSERT_EQ(values.Count, 1);
    EXPECT_EQ(values.Names[1], "Tool");
    // Put Back adds a third event, and as the newest it shows up as row 0.
    ASSERT_EQ(ListView_GetItemCount(historyList()), 3) << "listed again after the change";
    EXPECT_EQ(itemText(historyList(), 0, 1), "Put back");
    EXPECT_EQ(itemText(historyList(), 0, 2), "Tool");
    EXPECT_EQ(itemText(historyList(), 0, 4), "User");

    // Back to the entries: the Disabled view tells when Agent got there.
    click(kIdBtnDisabled);
    EXPECT_TRUE(IsWindowVisible(lv()));
    EXPECT_FALSE(IsWindowVisible(historyList()));
    // Only Agent was disabled, so the Disabled view holds one row, and its since time has to be
    // set for the date column to mean anything.
    ASSERT_EQ(ListView_GetItemCount(lv()), 1);
    EXPECT_EQ(header(lv(), 5), "Disabled on");
    ASSERT_NE(list.row(0).since, 0);
    EXPECT_EQ(itemText(lv(), 0, 5), localDateTimeText(list.row(0).since));
    click(kIdBtnCurrent);
    EXPECT_EQ(header(lv(), 5), "") << "the current view keeps its own columns";
}

TEST_F(HistoryWindowFixture, WithoutAHistoryTheViewSaysSoInOneLine) {
    // With no history the controller has nothing to list, so the History button shows the notice
    // line and keeps the list hidden.
    engine.history = nullptr;
    controller.Form_Load("");
    click(kIdBtnHistory);
    EXPECT_TRUE(IsWindowVisible(window.control(kIdHistoryNotice)));
    EXPECT_FALSE(IsWindowVisible(historyList()));
    EXPECT_EQ(textOf(window.control(kIdHistoryNotice)), kNoHistory);
}

} // namespace
} // namespace keelhold
