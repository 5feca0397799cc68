// The real main window under Wine, driven with its own messages, over the real registry
// moved into a scratch subtree: view buttons, check boxes, Edit, Remove, the guard switch,
// menus, the keyboard, the first-run help, the own Run value and the close handling.
#include <gtest/gtest.h>

#include <filesystem>

#include "guard/Locations.h"
#include "app/win32/AlertWindow.h"
#include "app/win32/MainWindow.h"
#include "guard/launcher/ProgramFile.h"
#include "guard/Rights.h"
#include "guard/sources/TaskManagerSwitch.h"
#include "platform/win32/Win32Clock.h"
#include "platform/win32/Win32FileFacts.h"
#include "services/EntryShell.h"
#include "services/Text.h"
#include "platform/win32/Win32FileSystem.h"
#include "platform/win32/Win32Registry.h"
#include "platform/win32/Win32Timer.h"
#include "app/win32/Win32UserInterface.h"
#include "app/win32/WindowPump.h"
#include "registry/RegistrySettings.h"
#include "tests/common/Fakes.h"
#include "tests/common/ScratchBackend.h"
#include "tests/common/TempDir.h"
#include "tests/win32/DeniedWrites.h"
#include "tests/win32/MainWindowTestSupport.h"
#include "ui/MainController.h"

namespace keelhold {
namespace {

using namespace test;

// Timer callback that ends whatever menu is being tracked. A real popup menu runs its own modal
// loop and holds the test thread there, so only a timer that fires inside that loop can close it.
void CALLBACK endMenu(HWND, UINT, UINT_PTR, DWORD) {
    EndMenu();
}

// Builds the whole window stack over the scratch registry. Members are constructed in declaration
// order, and later ones take references to earlier ones: reg and settings take scratch, engine
// takes reg, ctx takes engine and the texts, and controller takes ctx and window. Reordering the
// fields would hand out references to objects that do not exist yet.
struct MainWindowFixture : ::testing::Test {
    WindowPump pump;
    Win32Clock clock;
    Win32Registry real;
    // Every registry read and write the tests make goes through scratch. So put, values, settings
    // and the engine all see the same scratch subtree rather than the live keys.
    ScratchBackend scratch{real};
    // reg is the store that the put and values helpers use. It is built over scratch, so it sees
    // the same subtree as settings.
    basReg reg{scratch, pump, false};
    RegistrySettings settings{scratch};
    // USERPROFILE holds a path with spaces. GuardSwitchBothWaysWithTheRightsAskingNothing replaces
    // it with one without spaces, which its comment calls no longer a reason to ask.
    MapEnvironment env{{{"USERPROFILE", "C:\\Documents and Settings\\tester"}}};
    Win32FileSystem fs;
    RecordingStarter processes;
    FolderStartupFolders startup; // no folders: nothing to take in
    GuardState state;
    WindowState windowState;
    EntryList list;
    // The title and switch texts are shared between the window and ctx. Text the controller sets
    // through ctx is what the window's label and button then show.
    TextHolder title{"Programs List :"};
    TextHolder guardSwitch{"Enable Keelhold"};
    MainWindow window{list, title, guardSwitch, &pump};
    // The parent window is looked up at each call rather than captured at construction, so dialogs
    // follow whatever handle the window has when they open.
    Win32UserInterface dialogs{[this] { return window.hwnd(); }};
    // Records the files the controller asks to open in ui.opened.
    // FirstRunHelpAndOwnRunValueRenewal counts the help page there.
    RecordingShellUi ui{dialogs};
    AlertWindow alertWindow;
    Win32Timer alertTimer;
    frmAlert alert{alertWindow, alertTimer, settings,    pump,
                   clock,       ui,         windowState, AlertTimings{5, 0}};
    RecordingProblems problems;
    TempDir dir;
    // The program folder is the temp dir and the name and version are fixed. The title test
    // expects these values back as "Keelhold v1.2.60".
    Engine engine{reg,      settings,  env,
                  fs,       processes, startup,
                  problems, clock,     ExecutableInfo{corePath(dir.path()), "Keelhold", {1, 2, 60}},
                  state};
    WindowContext ctx{engine, ui, alert, pump, windowState, list, title, guardSwitch};
    Win32Timer checkTimer;
    // Counts calls of the window's onClosed callback. The logon test expects exactly one after
    // WM_ENDSESSION.
    int closed = 0;
    std::vector<int> menuItemCounts;
    // Filled by the menu presenter below. Each entry holds one menu's item texts and the point it
    // was anchored at, in the order the menus were asked for.
    std::vector<std::vector<std::string>> menus;
    std::vector<POINT> menuPoints;
    MainController controller{ctx, window, checkTimer, alert, {}, MainTimings{50, 1}};

    // Marking the guide as shown keeps Form_Load from opening the help page in every test.
    // FirstRunHelpAndOwnRunValueRenewal removes this value to see the page open.
    MainWindowFixture() {
        settings.write("Guide", "GuideDisplayed", "1");
        // Row by row, as most tests count them; the places' headers have their own test.
        settings.write("Settings", "GroupByPlace", "False");
        // The controller is declared after the window, so it can only be attached here, once both
        // exist.
        window.setController(&controller);
        window.onClosed([this] { ++closed; });
        // Replaces the real popup with a recorder. It never enters a menu loop that would block
        // the test, and it returns nullopt as a dismissed menu does, so no command runs.
        window.setMenuPresenter([this](HWND, HMENU menu, POINT at) -> std::optional<int> {
            menuPoints.push_back(at);
            std::vector<std::string> items;
            for (int i = 0; i < GetMenuItemCount(menu); ++i) {
                wchar_t text[128] = {};
                // Reads at most 127 characters, leaving the final zero of the 128-slot buffer. A
                // separator has no text, so an empty string is recorded as "-".
                GetMenuStringW(menu, static_cast<UINT>(i), text, 127, MF_BYPOSITION);
                items.push_back(text[0] ? toUtf8(text) : "-");
            }
            menus.push_back(items);
            return std::nullopt;
        });
    }
    // The controller is destroyed before the window because it is declared later. Detaching it
    // first keeps the window from holding a pointer to a destroyed controller during its own
    // teardown.
    ~MainWindowFixture() override { window.setController(nullptr); }

    HWND lv() { return window.control(kIdList); }
    // BM_CLICK is sent, not posted, so the button's command has already reached the controller
    // when click returns.
    void click(int id) { SendMessageW(window.control(id), BM_CLICK, 0, 0); }
    void put(std::string_view a, const std::string& n, const std::string& d) {
        reg.aSetValue(a, n, d);
    }
    // The value list is 1-based: with Count 2, indices 1 and 2 are read and index 0 is skipped.
    // Each value's data is turned into text, so the map is name to text.
    std::map<std::string, std::string> values(std::string_view a) {
        std::map<std::string, std::string> out;
        const RegValueList l = reg.aGetValues(a);
        for (int32_t i = 1; i <= l.Count; ++i)
            out[l.Names[static_cast<size_t>(i)]] = regDataToText(l.Data[static_cast<size_t>(i)]);
        return out;
    }
    // Gives the column-0 text of each list row in shown order, after any sorting or filtering.
    std::vector<std::string> rowNames() {
        std::vector<std::string> out;
        for (int i = 0; i < ListView_GetItemCount(lv()); ++i)
            out.push_back(itemText(lv(), i, 0));
        return out;
    }
    // As a click selects: that row alone.
    void selectRow(int row) {
        // Index -1 clears the selected state on every row, so the chosen row ends up the only one
        // selected.
        ListView_SetItemState(lv(), -1, 0, LVIS_SELECTED);
        ListView_SetItemState(lv(), row, LVIS_SELECTED | LVIS_FOCUSED,
                              LVIS_SELECTED | LVIS_FOCUSED);
        // Posted list notifications reach the controller only when the pump runs. Without this
        // step, list.selected() would still show the old selection.
        pump.processPending();
    }
};

// Each view reads its own alias. The name in Disabled and Appeared keeps only the part before the
// first "}{", and the location text comes from the place recorded after it.
TEST_F(MainWindowFixture, ViewButtonsFillTheListFromTheRegistry) {
    // The command has its program path quoted. The list is expected to show it without the quotes:
    // "C:\Program Files\Tool\tool.exe -min".
    put(alias::HcuRun, "Tool", "\"C:\\Program Files\\Tool\\tool.exe\" -min");
    put(alias::HlmDisabled, "Off}{HLM\\RUN}{HLM\\RUN", "C:\\off.exe");
    put(alias::HlmAppeared, "New}{HCU\\RUN}{HCU\\RUN", "C:\\new.exe");
    controller.Form_Load("");
    EXPECT_TRUE(IsWindowVisible(window.hwnd()));
    EXPECT_EQ(textOf(window.hwnd()), "Keelhold v1.2.60");
    EXPECT_EQ(textOf(window.control(kIdBtnEnable)), "Enable Keelhold");

    struct Case {
        int button;
        const char* title;
        const char* name;
        const char* command;
        const char* location;
        bool checked;
    } cases[] = {
        {kIdBtnDisabled, "Disabled Entries :", "Off", "C:\\off.exe", "All users \xE2\x80\x93 Run",
         false},
        {kIdBtnAppeared, "Appeared in Startup :", "New", "C:\\new.exe",
         "Current user \xE2\x80\x93 Run", false},
        {kIdBtnCurrent, "Current Startup Entries :", "Tool",
         "C:\\Program Files\\Tool\\tool.exe -min", "Current user \xE2\x80\x93 Run", true},
    };
    // A click switches the view, refills the list and sets label 1 to the view's title, all before
    // click returns.
    for (const auto& c : cases) {
        click(c.button);
        EXPECT_EQ(textOf(window.control(kIdLabel1)), c.title);
        ASSERT_EQ(ListView_GetItemCount(lv()), 1) << c.title;
        EXPECT_EQ(itemText(lv(), 0, 0), c.name);
        EXPECT_EQ(itemText(lv(), 0, 1), c.command);
        EXPECT_EQ(itemText(lv(), 0, 2), c.location);
        // Only the Current view shows its rows checked. Disabled and Appeared rows come up
        // unchecked.
        EXPECT_EQ(ListView_GetCheckState(lv(), 0) != 0, c.checked) << c.title;
    }
    // Filling set the check boxes: nothing of it counts as a user's change.
    pump.processPending();
    // Pending messages are processed before the check. Check states set while filling must not
    // have moved either value.
    EXPECT_EQ(values(alias::HcuRun).size(), 1u);
    EXPECT_TRUE(values(alias::HlmDisabled).count("Off}{HLM\\RUN}{HLM\\RUN"));
}

TEST_F(MainWindowFixture, UserCheckBoxChangesMoveTheEntry) {
    put(alias::HcuRun, "Tool", "C:\\tool.exe");
    controller.Form_Load("");
    ASSERT_EQ(rowNames(), std::vector<std::string>{"Tool"});

    // Setting the state image sends the same item-changed notification as a click. The move itself
    // happens later, so the test pumps until the Run key is empty.
    ListView_SetCheckState(lv(), 0, FALSE); // as a click on the box does
    ASSERT_TRUE(pumpUntil(pump, [&] { return values(alias::HcuRun).empty(); }));
    // The moved value's name gains "}{HCU\RUN}{HCU\RUN", the place it came from. This is how the
    // Disabled view knows where to return it.
    EXPECT_EQ(values(alias::HcuDisabled)["Tool}{HCU\\RUN}{HCU\\RUN"], "C:\\tool.exe");
    // The row stays in the Current view, renamed with "(Disabled)" and unchecked, until the view
    // is listed again. F5 does that, and the row is gone.
    EXPECT_EQ(rowNames(), std::vector<std::string>{"Tool (Disabled)"}) << "still on show";
    EXPECT_FALSE(ListView_GetCheckState(lv(), 0));
    SendMessageW(lv(), WM_KEYDOWN, VK_F5, 0);
    EXPECT_TRUE(rowNames().empty()) << "the current view is listed anew";

    click(kIdBtnDisabled);
    ASSERT_EQ(rowNames(), std::vector<std::string>{"Tool"});
    // Checking the row in the Disabled view moves the value back into HcuRun under its plain name.
    ListView_SetCheckState(lv(), 0, TRUE);
    ASSERT_TRUE(pumpUntil(pump, [&] { return values(alias::HcuDisabled).empty(); }));
    EXPECT_EQ(values(alias::HcuRun)["Tool"], "C:\\tool.exe");
}

// The entry menu's items that carry the shield bitmap, by id.
std::vector<int> shieldedItems(HMENU menu) {
    std::vector<int> out;
    for (int i = 0; i < GetMenuItemCount(menu); ++i) {
        MENUITEMINFOW info{};
        info.cbSize = sizeof info;
        info.fMask = MIIM_BITMAP | MIIM_ID;
        if (GetMenuItemInfoW(menu, static_cast<UINT>(i), TRUE, &info) && info.hbmpItem)
            out.push_back(static_cast<int>(info.wID));
    }
    return out;
}

TEST_F(MainWindowFixture, WithoutRightsARefusedWriteIsToldAndMachineEntriesCarryTheShield) {
    put(alias::HlmRun, "Machine", "C:\\machine.exe");
    put(alias::HcuRun, "Mine", "C:\\mine.exe");
    controller.Form_Load("");
    // With name order, row 0 is the machine entry and row 1 the user's, whatever order the
    // registry lists them in.
    window.sortBy(EntryColumn::Name);
    ASSERT_EQ(rowNames(), (std::vector<std::string>{"Machine", "Mine"}));
    // Rights are present at load. Their loss is known only when the next machine-wide write fails.
    ASSERT_TRUE(hasMachineRights(ctx)) << "known before the rights are taken away";

    // The rights go while the window is open: the next machine-wide write is refused.
    DeniedWrites denied;
    // Denies writes on the scratch key behind each machine-wide alias. inner maps the resolved key
    // to its place in the scratch subtree, and restore at the end undoes it.
    for (auto a :
         {alias::HlmRun, alias::HlmRunOnce, alias::HlmSafe, alias::HlmDisabled, alias::HlmAppeared})
        ASSERT_TRUE(denied.deny(scratch.inner(*reg.resolve(a)))) << a;
    DialogAnswerer answers;
    // Answers the next dialog titled "Disable Entry" with the button at index 1. seen records
    // every dialog shown, in order.
    answers.expect({"Disable Entry", 1, ""}); // "Not now"
    ListView_SetCheckState(lv(), 0, FALSE);
    ASSERT_TRUE(pumpUntil(pump, [&] { return !answers.seen.empty(); }));
    // The refusal dialog can appear before the list is refilled. Processing what remains lets the
    // refill finish before rows are checked.
    pump.processPending();
    const SeenDialog& told = answers.seen[0];
    EXPECT_TRUE(told.text.starts_with("Keelhold could not make this change:")) << told.text;
    EXPECT_NE(told.text.find("\"Machine\""), std::string::npos) << told.text;
    EXPECT_NE(told.text.find("Windows denied access"), std::string::npos) << told.text;
    EXPECT_EQ(told.buttons, (std::vector<std::string>{"Restart as administrator", "Not now"}));
    // Nothing moved, nothing lost, and the list shows it as it is.
    EXPECT_EQ(values(alias::HlmRun)["Machine"], "C:\\machine.exe");
    EXPECT_TRUE(values(alias::HlmDisabled).empty());
    ASSERT_EQ(rowNames(), (std::vector<std::string>{"Machine", "Mine"}));
    // The box of row 0 is checked again, because the list follows the registry, where the entry is
    // still in Run.
    EXPECT_TRUE(ListView_GetCheckState(lv(), 0));

    // Now known to be missing: the machine entry's Edit and Remove carry the shield, the
    // user's own do not.
    std::vector<std::vector<int>> shields;
    window.setMenuPresenter([&](HWND, HMENU menu, POINT) -> std::optional<int> {
        shields.push_back(shieldedItems(menu));
        return std::nullopt;
    });
    for (int row : {0, 1}) {
        selectRow(row);
        // Opens the entry menu for the selected row, anchored at the focused row. The presenter
        // above records it.
        controller.lstEntryMouseUpRight(MenuAnchor::FocusedRow);
    }
    ASSERT_EQ(shields.size(), 2u);
    // 201 and 202 are the Edit and Remove commands, as EditAndRemoveThroughTheirDialogs sends
    // them. Only the machine entry marks them.
    EXPECT_EQ(shields[0], (std::vector<int>{201, 202}));
    EXPECT_TRUE(shields[1].empty());

    // The user's own entry still changes, in the user's store.
    ListView_SetCheckState(lv(), 1, FALSE);
    ASSERT_TRUE(pumpUntil(pump, [&] { return values(alias::HcuRun).empty(); }));
    EXPECT_EQ(values(alias::HcuDisabled)["Mine}{HCU\\RUN}{HCU\\RUN"], "C:\\mine.exe");
    // The user's own move needs no rights, so no second dialog is shown.
    EXPECT_EQ(answers.seen.size(), 1u);
    denied.restore();
}

TEST_F(MainWindowFixture, KeyboardReachesTheLabelButtons) {
    put(alias::HlmDisabled, "Off}{HLM\\RUN}{HLM\\RUN", "C:\\off.exe");
    controller.Form_Load("");
    const LONG style = GetWindowLongW(window.control(kIdBtnDisabled), GWL_STYLE);
    // Without WS_TABSTOP the label buttons could not take focus from Tab.
    EXPECT_TRUE(style & WS_TABSTOP);
    SetFocus(window.control(kIdBtnDisabled));
    // Enter is handed to the pump as a queued message would be, so whatever the pump does before
    // dispatching applies. A key sent straight to the control would skip that.
    MSG msg{window.control(kIdBtnDisabled), WM_KEYDOWN, VK_RETURN, 0, 0, {}};
    pump.dispatch(msg);
    EXPECT_TRUE(
        pumpUntil(pump, [&] { return textOf(window.control(kIdLabel1)) == "Disabled Entries :"; }));

    // Enter on "Menu" opens the menu, below the label rather than at the pointer.
    SetFocus(window.control(kIdLabel2));
    MSG enter{window.control(kIdLabel2), WM_KEYDOWN, VK_RETURN, 0, 0, {}};
    pump.dispatch(enter);
    ASSERT_TRUE(pumpUntil(pump, [&] { return !menus.empty(); }));
    RECT label;
    GetWindowRect(window.control(kIdLabel2), &label);
    // GetWindowRect gives screen coordinates. The menu's anchor point is expected at the label's
    // bottom edge in those same coordinates.
    EXPECT_EQ(menuPoints.back().y, label.bottom);

    SetFocus(window.control(kIdBtnAppeared));
    // Space down and then up, the pair a button acts on. The label changes before the second send
    // returns.
    SendMessageW(window.control(kIdBtnAppeared), WM_KEYDOWN, VK_SPACE, 0);
    SendMessageW(window.control(kIdBtnAppeared), WM_KEYUP, VK_SPACE, 0);
    EXPECT_EQ(textOf(window.control(kIdLabel1)), "Appeared in Startup :");
}

TEST_F(MainWindowFixture, EditAndRemoveThroughTheirDialogs) {
    put(alias::HcuRun, "Tool", "C:\\tool.exe");
    controller.Form_Load("");
    DialogAnswerer answers;

    // No selected row: no menu.
    NMHDR rclick{lv(), kIdList, static_cast<UINT>(NM_RCLICK)};
    SendMessageW(window.hwnd(), WM_NOTIFY, kIdList, reinterpret_cast<LPARAM>(&rclick));
    EXPECT_TRUE(menus.empty());

    selectRow(0);
    // The selection reaches the model: list.selected() is the model's index of the selected row.
    ASSERT_EQ(list.selected(), std::optional<size_t>(0));
    SendMessageW(window.hwnd(), WM_NOTIFY, kIdList, reinterpret_cast<LPARAM>(&rclick));
    ASSERT_EQ(menus.size(), 1u);
    // Item text after a tab is the shortcut shown in the menu. "-" marks a separator.
    EXPECT_EQ(menus[0], (std::vector<std::string>{"Enable\tCtrl+E", "Disable\tCtrl+D", "-", "Edit",
                                                  "-", "Remove", "-", "Open File Location",
                                                  "Open In Registry Editor", "Search Online", "-",
                                                  "Properties"}));

    // Cancelling the Edit dialog leaves the stored command as it was.
    answers.expect({"Edit Entry", IDCANCEL, ""});
    SendMessageW(window.hwnd(), WM_COMMAND, 201, 0);
    EXPECT_EQ(values(alias::HcuRun)["Tool"], "C:\\tool.exe");

    // The program is not there: a warning, answered with OK to go on.
    answers.expect({"Edit Entry", IDOK, "C:\\edited.exe /quiet"});
    answers.expect({"Edit Entry", IDOK, ""});
    SendMessageW(window.hwnd(), WM_COMMAND, 201, 0);
    EXPECT_EQ(values(alias::HcuRun)["Tool"], "C:\\edited.exe /quiet");
    EXPECT_EQ(itemText(lv(), 0, 1), "C:\\edited.exe /quiet");
    ASSERT_EQ(answers.seen.size(), 3u);
    EXPECT_EQ(answers.seen[0].text, "C:\\tool.exe") << "the default text is the command line";
    EXPECT_TRUE(answers.seen[2].text.starts_with("The program file of this command line does not "
                                                 "exist"));

    // Delete asks to remove, from the keyboard.
    answers.expect({"Keelhold", IDCANCEL, ""});
    SetFocus(lv());
    SendMessageW(lv(), WM_KEYDOWN, VK_DELETE, 0);
    EXPECT_EQ(values(alias::HcuRun).size(), 1u);
    ASSERT_EQ(answers.seen.size(), 4u);
    EXPECT_EQ(answers.seen[3].text, "Do you really want to delete Tool ?");

    answers.expect({"Keelhold", IDOK, ""});
    // Remove answered with OK takes both the value and its row away.
    SendMessageW(window.hwnd(), WM_COMMAND, 202, 0);
    EXPECT_TRUE(values(alias::HcuRun).empty());
    EXPECT_EQ(ListView_GetItemCount(lv()), 0);
}

TEST_F(MainWindowFixture, GuardSwitchBothWaysWithTheRightsAskingNothing) {
    put(alias::HcuRun, "Tool", "C:\\tool.exe");
    env.vars["USERPROFILE"] = "C:\\users\\tester"; // no longer a reason to ask
    controller.Form_Load("");
    DialogAnswerer answers;

    // Switching on moves the user's Run entries into HcuSafe with their place suffix and writes
    // the program's own Run value under HlmRun. It also stores Enabled=True, while the list still
    // shows the entry.
    click(kIdBtnEnable);
    EXPECT_TRUE(answers.seen.empty()) << "the rights are a fact, not a question";
    EXPECT_EQ(textOf(window.control(kIdBtnEnable)), "Disable Keelhold");
    EXPECT_TRUE(values(alias::HcuRun).empty());
    EXPECT_EQ(values(alias::HcuSafe)["Tool}{HCU\\RUN}{HCU\\RUN"], "C:\\tool.exe");
    EXPECT_EQ(values(alias::HlmRun)["Keelhold"], ownRunValueData(engine.exe));
    EXPECT_EQ(settings.read("Settings", "Enabled", ""), "True");
    EXPECT_EQ(rowNames(), std::vector<std::string>{"Tool"});
    // The alert shown during the switch is gone by the time click returns.
    EXPECT_FALSE(alertWindow.exists()) << "the notice is gone once the switch returns";

    // Switching off undoes each step: the entry is back in Run, Safe is empty, the own Run value
    // is removed and Enabled is "False".
    click(kIdBtnEnable);
    EXPECT_TRUE(answers.seen.empty());
    EXPECT_EQ(textOf(window.control(kIdBtnEnable)), "Enable Keelhold");
    EXPECT_EQ(values(alias::HcuRun)["Tool"], "C:\\tool.exe");
    EXPECT_TRUE(values(alias::HcuSafe).empty());
    EXPECT_FALSE(values(alias::HlmRun).count("Keelhold"));
    EXPECT_EQ(settings.read("Settings", "Enabled", ""), "False");
}

TEST_F(MainWindowFixture, TheChoiceBoxAnswersWithTheButtonChosen) {
    DialogAnswerer answers;
    // Answering with index 1 makes choose return 1, the index of the button in the list passed to
    // it.
    answers.expect({"Enable Keelhold", 1, ""});
    const auto chosen =
        ui.choose("Some startup programs start for all users.", "Enable Keelhold",
                  {{"Restart as administrator", true}, {"Guard my programs only"}, {"Cancel"}});
    EXPECT_EQ(chosen, size_t{1});
    ASSERT_EQ(answers.seen.size(), 1u);
    EXPECT_EQ(answers.seen[0].text, "Some startup programs start for all users.");
    EXPECT_EQ(
        answers.seen[0].buttons,
        (std::vector<std::string>{"Restart as administrator", "Guard my programs only", "Cancel"}));
}

TEST_F(MainWindowFixture, MainMenuHoldsItsItemsAndResetSaysSo) {
    controller.Form_Load("");
    // A click on label 2 opens the main menu through the presenter, which records its items.
    click(kIdLabel2);
    ASSERT_EQ(menus.size(), 1u);
    EXPECT_EQ(menus[0], (std::vector<std::string>{"Check For Update", "-", "About / Help",
                                                  "About Keelhold", "-", "Reset Hidden Alerts", "-",
                                                  "Submit Error / Suggestion", "-", "Website"}));
    DialogAnswerer answers;
    answers.expect({"Reset Hidden Alert", IDOK, ""});
    // Command 103 is Reset Hidden Alerts. With nothing hidden, it says so in a dialog.
    SendMessageW(window.hwnd(), WM_COMMAND, 103, 0);
    ASSERT_EQ(answers.seen.size(), 1u);
    EXPECT_TRUE(answers.seen[0].text.starts_with("There are no hidden alerts at the moment"));

    // The About box, a real box with its four buttons; Close opens nothing.
    answers.expect({"About Keelhold", 3, ""});
    SendMessageW(window.hwnd(), WM_COMMAND, 106, 0);
    ASSERT_EQ(answers.seen.size(), 2u);
    EXPECT_TRUE(answers.seen[1].text.starts_with("Keelhold ")) << answers.seen[1].text;
    // The text names the build's pointer size: 8 bytes gives "(64-bit)", otherwise "(32-bit)".
    EXPECT_NE(answers.seen[1].text.find(sizeof(void*) == 8 ? "(64-bit)" : "(32-bit)"),
              std::string::npos);
}

TEST_F(MainWindowFixture, RealPopupMenuCanBeDismissed) {
    controller.Form_Load("");
    // An empty presenter makes popupMenu show a real menu and enter its loop.
    window.setMenuPresenter({});
    // Ends the menu loop from inside it.
    const UINT_PTR t = SetTimer(nullptr, 0, 50, &endMenu);
    EXPECT_EQ(window.popupMenu(entryMenuTable(), MenuAnchor::Pointer), std::nullopt);
    KillTimer(nullptr, t);
}

TEST_F(MainWindowFixture, ResizesWithTheListAndButtonsFollowing) {
    controller.Form_Load("");
    const LONG style = GetWindowLongW(window.hwnd(), GWL_STYLE);
    EXPECT_TRUE(style & WS_THICKFRAME);
    EXPECT_TRUE(style & WS_MAXIMIZEBOX);
    // The order matters: from index 3 on, the four label buttons stand left to right in one row.
    const int ids[] = {kIdBtnEnable,   kIdLabel1,      kIdList,  kIdBtnCurrent,
                       kIdBtnDisabled, kIdBtnAppeared, kIdLabel2};
    auto rectOf = [&](int id) {
        RECT rc;
        GetWindowRect(window.control(id), &rc);
        // Converts the rectangle's two corners from screen coordinates into the main window's
        // client coordinates.
        MapWindowPoints(nullptr, window.hwnd(), reinterpret_cast<POINT*>(&rc), 2);
        return rc;
    };
    // Narrow, medium and wide windows. Every control must stay inside the client area at each
    // width.
    for (int width : {300, 640, 1000}) {
        SetWindowPos(window.hwnd(), nullptr, 0, 0, width, 420, SWP_NOMOVE | SWP_NOZORDER);
        RECT client;
        GetClientRect(window.hwnd(), &client);
        for (int id : ids) {
            const RECT rc = rectOf(id);
            EXPECT_GE(rc.left, 0) << id;
            EXPECT_LE(rc.right, client.right) << width << " " << id;
            EXPECT_LE(rc.bottom, client.bottom) << width << " " << id;
        }
        // The label-buttons in a row, none running into the next.
        for (size_t i = 3; i + 1 < std::size(ids); ++i)
            EXPECT_LT(rectOf(ids[i]).right, rectOf(ids[i + 1]).left) << width;
        const RECT list = rectOf(kIdList);
        // The list keeps a right margin of 120 twips. At 96 DPI that is 120 * 96 / 1440 = 8
        // pixels.
        EXPECT_EQ(list.right, client.right - twipsToPixels(120, window.dpi())) << width;
        EXPECT_LT(list.bottom, rectOf(kIdBtnCurrent).top);
    }
    // Too small a window is held at the size its contents need.
    MINMAXINFO info{};
    // 300 pixels is below the minimum. The minimum track width reported for the window must be
    // larger.
    SendMessageW(window.hwnd(), WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info));
    EXPECT_GT(info.ptMinTrackSize.x, 300);
}

TEST_F(MainWindowFixture, ColumnsSortAndTheSelectionSurvivesARefill) {
    put(alias::HcuRun, "beta", "C:\\b.exe");
    put(alias::HcuRun, "Alpha", "C:\\a.exe");
    put(alias::HcuRun, "gamma", "C:\\g.exe");
    controller.Form_Load("");
    // iItem -1 with subitem 0 is a click on the Name column's header.
    NMLISTVIEW click{};
    click.hdr = {lv(), kIdList, static_cast<UINT>(LVN_COLUMNCLICK)};
    click.iItem = -1;
    click.iSubItem = 0;
    SendMessageW(window.hwnd(), WM_NOTIFY, kIdList, reinterpret_cast<LPARAM>(&click));
    // The first click sorts ascending, ignoring case ("Alpha" before "beta"). A second click on
    // the same column reverses the order.
    EXPECT_EQ(rowNames(), (std::vector<std::string>{"Alpha", "beta", "gamma"}));
    SendMessageW(window.hwnd(), WM_NOTIFY, kIdList, reinterpret_cast<LPARAM>(&click));
    EXPECT_EQ(rowNames(), (std::vector<std::string>{"gamma", "beta", "Alpha"}));

    selectRow(1); // beta
    ASSERT_TRUE(list.selected());
    // In the descending order, row 1 is beta. The selection maps back to the model's own row, not
    // to the shown index.
    EXPECT_EQ(list.row(*list.selected()).name, "beta") << "the model's own row";
    put(alias::HcuRun, "delta", "C:\\d.exe");
    SetFocus(lv());
    SendMessageW(lv(), WM_KEYDOWN, VK_F5, 0); // refresh
    // delta takes its sorted place. The selection follows beta from shown index 1 to index 2.
    EXPECT_EQ(rowNames(), (std::vector<std::string>{"gamma", "delta", "beta", "Alpha"}));
    const int sel = ListView_GetNextItem(lv(), -1, LVNI_SELECTED);
    ASSERT_GE(sel, 0);
    EXPECT_EQ(itemText(lv(), sel, 0), "beta");
    EXPECT_TRUE(
        pumpUntil(pump, [&] { return ListView_GetNextItem(lv(), -1, LVNI_FOCUSED) == sel; }));
    EXPECT_EQ(list.row(*list.selected()).name, "beta");

    // The check box of a sorted row moves that row's entry.
    ListView_SetCheckState(lv(), sel, FALSE);
    ASSERT_TRUE(pumpUntil(pump, [&] { return !values(alias::HcuRun).count("beta"); }));
    EXPECT_EQ(values(alias::HcuRun).size(), 3u);

    // The context-menu key opens the entry menu at the focused row.
    selectRow(0);
    // lParam -1 is how Windows marks a context menu asked for from the keyboard. The menu is then
    // anchored at the bottom-left of the focused row's label, in screen coordinates.
    SendMessageW(window.hwnd(), WM_CONTEXTMENU, reinterpret_cast<WPARAM>(lv()), -1);
    ASSERT_FALSE(menuPoints.empty());
    RECT item;
    ListView_GetItemRect(lv(), 0, &item, LVIR_LABEL);
    POINT expected{item.left, item.bottom};
    ClientToScreen(lv(), &expected);
    EXPECT_EQ(menuPoints.back().x, expected.x);
    EXPECT_EQ(menuPoints.back().y, expected.y);
}

TEST_F(MainWindowFixture, FirstRunHelpAndOwnRunValueRenewal) {
    settings.remove("Guide", "GuideDisplayed");
    // The running program is keelhold.exe; the "older" Keelhold.exe is the same file here,
    // since Windows file names ignore case. It stays, and the renewal goes on.
    engine.exe.baseName = "keelhold";
    writeFile(dir.path() / "Keelhold.exe", "MZ");
    // The whole machine Run key is cleared, so the renewed value is the only one there.
    reg.deleteTree(*resolveAlias(alias::HlmRun, true));
    put(alias::HlmRun, "Keelhold", "old");
    controller.Form_Load("");
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "Keelhold.exe"));
    EXPECT_EQ(values(alias::HlmRun)["Keelhold"],
              "\"" + corePath(dir.path()) + "\\keelhold.exe\" /load");
    // The switch reads "Disable" after a first load, so the guard is on. The help page opens from
    // the program's folder, and GuideDisplayed is set so that it opens only once.
    EXPECT_EQ(textOf(window.control(kIdBtnEnable)), "Disable Keelhold");
    ASSERT_EQ(ui.opened.size(), 1u);
    EXPECT_EQ(ui.opened[0], corePath(dir.path()) + "\\Keelhold.htm");
    EXPECT_EQ(settings.read("Guide", "GuideDisplayed", ""), "1");

    // Another name: the older file goes.
    engine.exe.baseName = "Guard2";
    // Loading again under a different base name removes the file named Keelhold.exe.
    // GuideDisplayed is now set, so no second help page opens.
    controller.Form_Load("");
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "Keelhold.exe"));
    EXPECT_EQ(ui.opened.size(), 1u);
}

TEST_F(MainWindowFixture, LogonInstanceStaysHiddenAndClosesWithALastCheck) {
    settings.write("Settings", "Enabled", "True");
    put(alias::HcuRun, "Newcomer", "C:\\new.exe");
    // /load is the argument the own Run value carries. The window stays hidden and takes the
    // tool-window style, which keeps it off the taskbar. With Enabled True, the newcomer is taken
    // out of Run at once.
    controller.Form_Load("/load");
    EXPECT_FALSE(IsWindowVisible(window.hwnd()));
    EXPECT_TRUE(GetWindowLongW(window.hwnd(), GWL_EXSTYLE) & WS_EX_TOOLWINDOW);
    EXPECT_TRUE(values(alias::HcuRun).empty());
    EXPECT_TRUE(checkTimer.running());

    // A tick of the (shortened) timer checks again.
    put(alias::HcuRun, "Second", "C:\\second.exe");
    // The check timer from MainTimings fires on its own, and Second is taken out without any call
    // from the test.
    ASSERT_TRUE(pumpUntil(pump, [&] { return values(alias::HcuRun).empty(); }));

    put(alias::HcuRun, "Late", "C:\\late.exe");
    // With the timer stopped, only the check run by WM_ENDSESSION can take Late out.
    checkTimer.stop();
    SendMessageW(window.hwnd(), WM_ENDSESSION, TRUE, 0);
    EXPECT_EQ(closed, 1);
    EXPECT_TRUE(values(alias::HcuRun).empty()) << "the last check took it out";
    // The late entry goes into Appeared under its name with the place suffix. The window reports
    // closed once.
    EXPECT_EQ(values(alias::HcuAppeared).count("Late}{HCU\\RUN}{HCU\\RUN"), 1u);
    // Answering TRUE lets the session end, so the window never holds up a logoff.
    EXPECT_EQ(SendMessageW(window.hwnd(), WM_QUERYENDSESSION, 0, 0), TRUE);
}

} // namespace
} // namespace keelhold

namespace keelhold {
namespace {

TEST_F(MainWindowFixture, FollowsAChangeOfDpi) {
    controller.Form_Load("");
    RECT suggested{40, 40, 40 + 700, 40 + 500};
    // wParam carries the new DPI for both axes, and lParam the rectangle Windows suggests for the
    // window.
    SendMessageW(window.hwnd(), WM_DPICHANGED, MAKEWPARAM(144, 144),
                 reinterpret_cast<LPARAM>(&suggested));
    EXPECT_EQ(window.dpi(), 144u);
    RECT client, button;
    GetClientRect(window.hwnd(), &client);
    GetWindowRect(window.control(kIdLabel2), &button);
    MapWindowPoints(nullptr, window.hwnd(), reinterpret_cast<POINT*>(&button), 2);
    // After rescaling, the Menu label still lies within the client area.
    EXPECT_LE(button.right, client.right);
    EXPECT_LE(button.bottom, client.bottom);
}

} // namespace
} // namespace keelhold

namespace keelhold {
namespace {

// GetModuleFileNameW with a null module gives the test program's own path. Fixtures are looked up
// in "fixtures" beside it.
std::string fixturePath(const char* name) {
    wchar_t self[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    return toUtf8((std::filesystem::path(self).parent_path() / "fixtures" / name).wstring());
}

// Records each shell request as a verb and its argument. Returning true tells the controller that
// each request succeeded.
class RecordingShell final : public EntryShell {
  public:
    bool showInFolder(const std::string& p) override { return record("folder " + p); }
    bool showRegistryKey(const std::string& k) override { return record("regedit " + k); }
    bool openAddress(const std::string& u) override { return record("open " + u); }
    bool showProperties(const std::string& p) override { return record("properties " + p); }
    std::vector<std::string> calls;

  private:
    bool record(std::string call) {
        calls.push_back(std::move(call));
        return true;
    }
};

TEST_F(MainWindowFixture, FactsFillInBehindTheListAndTheEntryMenuLeadsOut) {
    Win32FileFacts facts;
    // The lambda gives the program path for a row from its raw command. Facts are then read for
    // that path.
    window.setFacts(facts,
                    [this](const EntryRow& row) { return programPathOf(env, fs, row.rawData); });
    RecordingShell shell;
    controller.setEntryShell(&shell);
    const std::string signedExe = fixturePath("signed.exe");
    put(alias::HcuRun, "One", "\"" + signedExe + "\" /quiet");
    put(alias::HcuRun, "Two", "C:\\nowhere\\gone.exe");
    controller.Form_Load("");
    window.sortBy(EntryColumn::Name);
    ASSERT_EQ(rowNames(), (std::vector<std::string>{"One", "Two"}));
    // Facts arrive after the list is filled, so the test pumps until the window reports them
    // settled and row 1's signature column has text.
    ASSERT_TRUE(
        pumpUntil(pump, [&] { return window.factsSettled() && !itemText(lv(), 1, 4).empty(); }));
    // Column 3 shows the publisher and column 4 the signature state. A missing file shows "File
    // not found" in column 4.
    EXPECT_EQ(itemText(lv(), 0, 3), "Keelhold Test Publisher");
    EXPECT_EQ(itemText(lv(), 0, 4), "Verified: Keelhold Test Signer");
    EXPECT_EQ(itemText(lv(), 1, 4), "File not found");
    EXPECT_TRUE(rowFileMissing(window.factsOfRow(window.shownOrder()[1])));
    LVITEMW item{};
    item.mask = LVIF_IMAGE;
    item.iItem = 0;
    ListView_GetItem(lv(), &item);
    // The icon is read back from the list item itself. An index above 0 means it is not the
    // generic one.
    EXPECT_GT(item.iImage, 0) << "the program's own icon, not the generic one";

    selectRow(0);
    // Commands 203 to 206 in order: open the file location, open the key in the registry editor,
    // search online, and show properties.
    for (int id : {203, 204, 205, 206})
        SendMessageW(window.hwnd(), WM_COMMAND, id, 0);
    ASSERT_EQ(shell.calls.size(), 4u);
    EXPECT_EQ(shell.calls[0], "folder " + signedExe);
    // The registry editor is given the usual path of the user's Run key, not a scratch key.
    EXPECT_EQ(shell.calls[1],
              "regedit HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Run");
    // The search uses only the file name, not the whole path.
    EXPECT_EQ(shell.calls[2], "open https://duckduckgo.com/?q=signed.exe");
    EXPECT_EQ(shell.calls[3], "properties " + signedExe);

    // A missing program: said in words, nothing started.
    DialogAnswerer answers;
    answers.expect({"Keelhold", IDOK, ""});
    selectRow(1);
    // For a file that is not there, Open File Location shows a message, and the shell is not
    // called.
    SendMessageW(window.hwnd(), WM_COMMAND, 203, 0);
    ASSERT_EQ(answers.seen.size(), 1u);
    EXPECT_TRUE(answers.seen[0].text.starts_with("Keelhold cannot open the file location"));
    EXPECT_EQ(shell.calls.size(), 4u);
}

TEST_F(MainWindowFixture, AnEntrySwitchedOffInTaskManagerSaysSoAndItsBoxSwitchesItOn) {
    put(alias::HcuRun, "Tool", "C:\\tool.exe");
    const KeyRef approved = *approvalKey(alias::HcuRun);
    // Writes the Task Manager switch for "Tool" under the approval key of the user's Run key.
    ASSERT_EQ(scratch.setValue(approved, "Tool", kRegBinary,
                               Bytes{3, 0, 0, 0, 0x10, 0x20, 0x30, 0x40, 0x50, 0x60, 0x70, 0x01}),
              kErrorSuccess);
    const auto switchOf = [&] { return approvalOf(scratch.readValue(approved, "Tool").value); };
    controller.Form_Load("");
    ASSERT_EQ(rowNames(), std::vector<std::string>{"Tool"});
    // The location column names the Task Manager state, and the row is unchecked, since the entry
    // does not start.
    EXPECT_EQ(itemText(lv(), 0, 2), "Current user \xE2\x80\x93 Run (Disabled in Task Manager)");
    EXPECT_FALSE(ListView_GetCheckState(lv(), 0)) << "it does not start";

    ListView_SetCheckState(lv(), 0, TRUE); // as a click on the box does
    // Checking the box sets the Task Manager switch to Enabled and leaves the Run value as it was.
    // No problem is reported.
    ASSERT_TRUE(pumpUntil(pump, [&] { return switchOf() == Approval::Enabled; }));
    EXPECT_EQ(values(alias::HcuRun),
              (std::map<std::string, std::string>{{"Tool", "C:\\tool.exe"}}));
    ASSERT_EQ(rowNames(), std::vector<std::string>{"Tool"});
    EXPECT_EQ(itemText(lv(), 0, 2), "Current user \xE2\x80\x93 Run");
    EXPECT_TRUE(ListView_GetCheckState(lv(), 0));
    EXPECT_TRUE(problems.reports.empty());

    // Cleared now, it moves into Keelhold's disabled entries and its switch goes with it.
    ListView_SetCheckState(lv(), 0, FALSE);
    // Unchecking moves the value into Keelhold's disabled entries, and the approval value is
    // removed with it.
    ASSERT_TRUE(pumpUntil(pump, [&] { return values(alias::HcuRun).empty(); }));
    EXPECT_EQ(switchOf(), Approval::Missing);
}

} // namespace
} // namespace keelhold

namespace keelhold {
namespace {

// Facts without reading files: a program under C:\Windows is signed as part of Windows.
class SignerFacts final : public FileFactsSource {
  public:
    // A fixed stamp and a verified signature for any path. The signer depends only on whether the
    // path contains "\windows\", in any case: "C:\Windows\System32\sound.exe" gives "Microsoft
    // Windows".
    std::optional<FileStamp> stamp(const std::string&) const override { return FileStamp{1, 1}; }
    FileFacts facts(const std::string& path) const override {
        FileFacts f;
        f.exists = true;
        f.stamp = {1, 1};
        f.signature = SignatureState::Verified;
        f.signer = containsIgnoringCase(path, "\\windows\\") ? "Microsoft Windows" : "Contoso";
        return f;
    }
};

// Like rowNames, but for any list handle. Used where place headers stand among the rows.
std::vector<std::string> lines(HWND lv) {
    std::vector<std::string> out;
    for (int i = 0; i < ListView_GetItemCount(lv); ++i)
        out.push_back(itemText(lv, i, 0));
    return out;
}

// Ctrl held down as the window's thread sees it, for the keys the list answers.
struct CtrlDown {
    // Sets the high bit of Ctrl in this thread's keyboard state, which is how the state marks a
    // key as down. SendMessage changes no key state by itself. The destructor clears it again, so
    // the scope bounds the press.
    CtrlDown() { set(0x80); }
    ~CtrlDown() { set(0); }
    static void set(BYTE state) {
        BYTE keys[256];
        GetKeyboardState(keys);
        keys[VK_CONTROL] = state;
        SetKeyboardState(keys);
    }
};

TEST_F(MainWindowFixture, ManySelectedRowsMoveTogetherWithOneSummary) {
    for (const char* n : {"A", "B", "C"})
        put(alias::HcuRun, n, std::string("C:\\") + n + ".exe");
    controller.Form_Load("");
    ASSERT_EQ(rowNames(), (std::vector<std::string>{"A", "B", "C"}));
    // Without LVS_SINGLESEL, several rows can be selected. Index -1 selects all three.
    EXPECT_FALSE(GetWindowLongPtrW(lv(), GWL_STYLE) & LVS_SINGLESEL);
    ListView_SetItemState(lv(), -1, LVIS_SELECTED, LVIS_SELECTED);
    pump.processPending();
    ASSERT_EQ(list.selection().size(), 3u);

    DialogAnswerer answers;
    answers.expect({"Disable Entries", IDOK, ""});
    // Unchecking one row of a selection moves every selected row. One summary dialog names all of
    // them.
    ListView_SetCheckState(lv(), 1, FALSE); // one box of the selection: all of them
    ASSERT_TRUE(pumpUntil(pump, [&] { return values(alias::HcuRun).empty(); }));
    ASSERT_TRUE(pumpUntil(pump, [&] { return !answers.seen.empty(); }));
    EXPECT_EQ(answers.seen[0].text, "Disabled (3): A, B, C");
    EXPECT_EQ(values(alias::HcuDisabled).size(), 3u);
    EXPECT_EQ(rowNames(),
              (std::vector<std::string>{"A (Disabled)", "B (Disabled)", "C (Disabled)"}));
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(ListView_GetCheckState(lv(), i)) << i;
    // The selection is kept across the refill, so Ctrl+E still acts on all three rows.
    EXPECT_EQ(list.selection().size(), 3u) << "still selected after the refill";

    // Ctrl+E enables every selected row again, told once.
    answers.expect({"Enable Entries", IDOK, ""});
    SetFocus(lv());
    {
        CtrlDown ctrl;
        SendMessageW(lv(), WM_KEYDOWN, 'E', 0);
    }
    ASSERT_TRUE(pumpUntil(pump, [&] { return answers.seen.size() == 2; }));
    EXPECT_EQ(answers.seen[1].text, "Enabled (3): A, B, C");
    EXPECT_EQ(values(alias::HcuRun).size(), 3u);
    EXPECT_EQ(rowNames(), (std::vector<std::string>{"A", "B", "C"}));

    // The entry menu's Disable for one row: no summary, the row stays marked.
    window.setMenuPresenter([](HWND, HMENU, POINT) -> std::optional<int> { return 209; });
    selectRow(0);
    controller.lstEntryMouseUpRight(MenuAnchor::FocusedRow);
    // A single row moves without a summary, and stays on show marked "(Disabled)".
    EXPECT_EQ(rowNames(), (std::vector<std::string>{"A (Disabled)", "B", "C"}));
    EXPECT_EQ(answers.seen.size(), 2u);
}

TEST_F(MainWindowFixture, TheFilterBoxAndTheSwitchThatHidesWindowsOwnEntries) {
    SignerFacts facts;
    window.setFacts(facts,
                    [this](const EntryRow& row) { return programPathOf(env, fs, row.rawData); });
    put(alias::HcuRun, "Tool", "C:\\Tools\\tool.exe -quiet");
    put(alias::HcuRun, "Sound", "C:\\Windows\\System32\\sound.exe");
    put(alias::HcuRun, "Notes", "C:\\Notes\\notes.exe");
    controller.Form_Load("");
    window.sortBy(EntryColumn::Name);
    // (The cue banner needs the common controls of version 6, which Keelhold.exe's manifest
    // asks for and this test program does not: the screenshots show it.)
    HWND filter = window.control(kIdFilter);

    // Ctrl+F from the list, then typing: rows by name, command or location, any case.
    SetFocus(lv());
    {
        CtrlDown ctrl;
        SendMessageW(lv(), WM_KEYDOWN, 'F', 0);
    }
    // Ctrl+F in the list moves focus to the filter box.
    EXPECT_EQ(GetFocus(), filter);
    struct Case {
        const char* typed;
        std::vector<std::string> rows;
    } cases[] = {{"NOTES", {"Notes"}},
                 {"-Quiet", {"Tool"}},
                 {"current user", {"Notes", "Sound", "Tool"}},
                 {"none such", {}}};
    for (const auto& c : cases) {
        // Setting the text raises the edit's change notification, so the list is filtered before
        // the next line.
        SetWindowTextW(filter, toWide(c.typed).c_str());
        EXPECT_EQ(rowNames(), c.rows) << c.typed;
    }
    // Esc empties it.
    SendMessageW(window.hwnd(), WM_COMMAND, IDCANCEL, 0);
    EXPECT_EQ(textOf(filter), "");
    EXPECT_EQ(rowNames().size(), 3u);

    // The switch hides Windows' own once their facts are known, and is remembered.
    ASSERT_TRUE(pumpUntil(pump, [&] { return window.factsSettled(); }));
    click(kIdHideWindows);
    EXPECT_EQ(rowNames(), (std::vector<std::string>{"Notes", "Tool"}));
    // The switch is stored as a setting. On the next Form_Load its box is checked again and it
    // hides the same rows.
    EXPECT_EQ(settings.read("Settings", "HideWindowsEntries", ""), "True");
    click(kIdHideWindows);
    EXPECT_EQ(rowNames().size(), 3u);
    settings.write("Settings", "HideWindowsEntries", "True");
    controller.Form_Load("");
    EXPECT_EQ(SendMessageW(window.control(kIdHideWindows), BM_GETCHECK, 0, 0), BST_CHECKED);
    EXPECT_EQ(rowNames(), (std::vector<std::string>{"Notes", "Tool"}));
}

TEST_F(MainWindowFixture, PlacesHeadTheirRowsAndFoldByClickOrKey) {
    settings.write("Settings", "GroupByPlace", "True");
    put(alias::HcuRun, "Tool", "C:\\tool.exe");
    put(alias::HlmRun, "Beta", "C:\\beta.exe");
    put(alias::HlmRun, "Alpha", "C:\\alpha.exe");
    controller.Form_Load("");
    const std::string user = "Current user \xE2\x80\x93 Run";
    const std::string all = "All users \xE2\x80\x93 Run";
    // Markers for an open and a folded place header.
    const std::string open = "\xE2\x96\xBC ", folded = "\xE2\x96\xBA ";
    window.sortBy(EntryColumn::Name);
    // The places in the lister's order, the rows sorted within each.
    const std::vector<std::string> sorted = {open + user + " (1)", "Tool", open + all + " (2)",
                                             "Alpha", "Beta"};
    ASSERT_EQ(lines(lv()), sorted);
    // A state image of 0 means the header row has no check box.
    EXPECT_EQ(ListView_GetItemState(lv(), 0, LVIS_STATEIMAGEMASK), 0u) << "no check box";
    window.sortBy(EntryColumn::Name); // descending: within each place
    EXPECT_EQ(lines(lv()), (std::vector<std::string>{open + user + " (1)", "Tool",
                                                     open + all + " (2)", "Beta", "Alpha"}));
    window.sortBy(EntryColumn::Name);

    // A click on a header folds its place.
    RECT rc;
    ListView_GetItemRect(lv(), 2, &rc, LVIR_LABEL);
    // A point 4 pixels inside the header's label, halfway down, in list client coordinates, which
    // ListView_GetItemRect also uses.
    const LPARAM at = MAKELPARAM(rc.left + 4, (rc.top + rc.bottom) / 2);
    SendMessageW(lv(), WM_LBUTTONDOWN, MK_LBUTTON, at);
    SendMessageW(lv(), WM_LBUTTONUP, 0, at);
    // Folding hides the two rows under the header, leaving 3 lines, and the header's marker turns
    // to folded.
    ASSERT_TRUE(pumpUntil(pump, [&] { return ListView_GetItemCount(lv()) == 3; }));
    EXPECT_EQ(lines(lv()),
              (std::vector<std::string>{open + user + " (1)", "Tool", folded + all + " (2)"}));

    // Keys on the focused header: Right unfolds, Left folds, Enter switches.
    SetFocus(lv());
    // After the click, the header is the focused row, so the keys below act on it.
    ASSERT_EQ(ListView_GetNextItem(lv(), -1, LVNI_FOCUSED), 2);
    SendMessageW(lv(), WM_KEYDOWN, VK_RIGHT, 0);
    ASSERT_TRUE(pumpUntil(pump, [&] { return ListView_GetItemCount(lv()) == 5; }));
    EXPECT_EQ(lines(lv()), sorted);
    SendMessageW(lv(), WM_KEYDOWN, VK_LEFT, 0);
    ASSERT_TRUE(pumpUntil(pump, [&] { return ListView_GetItemCount(lv()) == 3; }));
    // IDOK is what Enter sends as a dialog key. On a folded header it unfolds.
    SendMessageW(window.hwnd(), WM_COMMAND, IDOK, 0); // Enter, as the dialog keys send it
    EXPECT_EQ(lines(lv()), sorted);

    // A header's box never appears, and its row acts on nothing.
    ListView_SetItemState(lv(), 2, INDEXTOSTATEIMAGEMASK(2), LVIS_STATEIMAGEMASK);
    pump.processPending();
    EXPECT_EQ(ListView_GetItemState(lv(), 2, LVIS_STATEIMAGEMASK), 0u);
    EXPECT_EQ(values(alias::HlmRun).size(), 2u);
    EXPECT_EQ(settings.read("Settings", "GroupByPlace", ""), "True");
}

TEST_F(MainWindowFixture, OpensAtTheSizeLeftAndLeadsToWhatWaitsInAppeared) {
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    GetMonitorInfoW(MonitorFromWindow(window.hwnd(), MONITOR_DEFAULTTONEAREST), &monitor);
    const int workWidth = monitor.rcWork.right - monitor.rcWork.left;
    const int scale = static_cast<int>(window.dpi());
    auto outer = [&] {
        RECT rc;
        GetWindowRect(window.hwnd(), &rc);
        return SIZE{rc.right - rc.left, rc.bottom - rc.top};
    };
    put(alias::HcuRun, "Tool", "C:\\Program Files\\Contoso Tools\\Updater\\tool-updater.exe -x");
    put(alias::HcuAppeared, "New}{HCU\\RUN}{HCU\\RUN", "C:\\new.exe");
    controller.Form_Load("");
    // Nothing remembered: wide enough for every column (or the whole work area).
    EXPECT_EQ(outer().cx, std::min(MulDiv(1120, scale, 96), workWidth));
    int columns = 0;
    for (int c = 0; c < static_cast<int>(window.columns().size()); ++c)
        columns += ListView_GetColumnWidth(lv(), c);
    RECT inner;
    GetClientRect(lv(), &inner);
    // The column widths together fit inside the list's client width. The command column is at
    // least as wide as its longest command.
    EXPECT_LE(columns, inner.right) << "no column cut off at the right";
    EXPECT_GE(ListView_GetColumnWidth(lv(), 1),
              ListView_GetStringWidth(lv(), L"C:\\Program Files\\Contoso Tools\\Updater\\"
                                            L"tool-updater.exe -x"))
        << "the command sized to what it shows";

    // What waits in Appeared is said, and leads there.
    HWND link = window.control(kIdAppearedLink);
    EXPECT_TRUE(IsWindowVisible(link));
    // The link counts the entries in Appeared. It hides in the Appeared view and shows again in
    // Current.
    EXPECT_EQ(textOf(link), "1 entry waits in Appeared in Startup");
    click(kIdAppearedLink);
    EXPECT_EQ(textOf(window.control(kIdLabel1)), "Appeared in Startup :");
    EXPECT_FALSE(IsWindowVisible(link));
    click(kIdBtnCurrent);
    EXPECT_TRUE(IsWindowVisible(link));

    // The size the person leaves is the size of the next start, at 96 DPI in the settings.
    SetWindowPos(window.hwnd(), nullptr, 0, 0, MulDiv(900, scale, 96), MulDiv(520, scale, 96),
                 SWP_NOMOVE | SWP_NOZORDER);
    // WM_ENDSESSION saves the size and closes the window, which lets Form_Load open it again here.
    SendMessageW(window.hwnd(), WM_ENDSESSION, TRUE, 0); // closes without destroying
    EXPECT_EQ(settings.read("Window", "Width", ""), "900");
    EXPECT_EQ(settings.read("Window", "Height", ""), "520");
    settings.write("Window", "Width", "1000");
    settings.write("Window", "Height", "560");
    controller.Form_Load("");
    // The stored 1000 by 560 is scaled back to the window's DPI. Only the width is capped at the
    // work area.
    EXPECT_EQ(outer().cx, std::min(MulDiv(1000, scale, 96), workWidth));
    EXPECT_EQ(outer().cy, MulDiv(560, scale, 96));
}

} // namespace
} // namespace keelhold
