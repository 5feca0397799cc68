// The main window `frmMain` as portable logic: start in both modes, the view buttons, the
// menus as tables, the list's events, the check timer and the close handling.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "guard/Actions.h"
#include "guard/road/ChangeTrigger.h"
#include "guard/road/ElevatedBlock.h"
#include "ui/WindowContext.h"
#include "ui/Alert.h"
#include "ui/HistoryView.h"

namespace keelhold {

class CheckCycle;
class GuardAlerts;
class ServiceAgent;
class EntryShell;
class LocationWatcher;

enum class MenuCommand {
    None,
    CheckForUpdate,
    AboutHelp,
    About,
    ResetHiddenAlerts,
    SubmitError,
    Website,
    Edit,
    Remove,
    OpenFileLocation,
    OpenInRegistryEditor,
    SearchOnline,
    Properties,
    PutBack,
    Undo,
    Allow,
    Enable,
    Disable,
};

// Where a pop-up menu opens: at the mouse pointer, or (opened from the keyboard) at the
// list's focused row or below the "Menu" label.
enum class MenuAnchor { Pointer, FocusedRow, MenuLabel };

// Keys of the entry list that the logic answers.
enum class ListKey { Refresh, Delete, Enter, ContextMenu, Enable, Disable };

// One row of a pop-up menu; a separator has id 0 and no caption.
struct MenuItem {
    int id = 0;
    std::string caption;
    MenuCommand command = MenuCommand::None;
    bool shield = false; // the command needs administrator rights (the UAC shield)
    bool separator() const { return id == 0; }
};

// The main menu `mnu` and the entry menu `mnu2`.
const std::vector<MenuItem>& mainMenuTable();
const std::vector<MenuItem>& entryMenuTable();
// The entry menu for a row: Edit and Remove carry the shield when they need rights. Above
// them, what the view's check box does, by name (Allow in Appeared; Enable and Disable).
std::vector<MenuItem> entryMenuFor(bool needsAdministrator, EntryView view = EntryView::Current);
// The History view's menu for an event: its choices, each captioned for that event.
std::vector<MenuItem> historyMenuFor(const std::vector<HistoryChoice>& choices,
                                     const HistoryEvent& event);
MenuCommand commandForId(int id);

// The list's switches beside the filter, each remembered.
enum class ListSwitch { HideWindowsOwn, GroupByPlace };

// What the main window does for the logic.
class MainView {
  public:
    virtual ~MainView() = default;
    virtual void setCaption(const std::string& text) = 0;
    virtual void showWindow() = 0;
    // Invisible, 0 x 0 and off the task list: the log-on instance shows nothing.
    virtual void hideFromSight() = 0;
    // Shows a pop-up menu at its anchor; the id chosen, or nothing.
    virtual std::optional<int> popupMenu(const std::vector<MenuItem>& items,
                                         MenuAnchor anchor = MenuAnchor::Pointer) = 0;
    // The entry list is on show again, with the columns of the view.
    virtual void showEntryView(EntryView) {}
    // The History view is on show (again): its rows, or the line it says instead.
    virtual void showHistoryView(const HistoryView&) {}
    // A remembered switch of the list, as it was left.
    virtual void showListSwitch(ListSwitch, bool) {}
    // How many entries wait in Appeared; 0 says nothing.
    virtual void showWaitingInAppeared(size_t) {}
};

// Commands owned by the program-support module; each does nothing until wired.
struct SupportHooks {
    std::function<void(const std::string& exeFileName)> fnCheckForUpdate;
    std::function<void()> updateClick; // "Check For Update"
    std::function<void()> abt1Click;   // "About / Help"
    std::function<void()> submiterrClick;
    std::function<void()> websiteClick;
};

// At the session's end, while a program keeps writing its value back: this many more checks,
// this far apart, so that the value is not in its key when the session ends.
inline constexpr int kFighterLastChecks = 20;
inline constexpr uint32_t kFighterLastCheckPauseMs = 50;

struct MainTimings {
    uint32_t checkPeriodMs = 10000; // `tmr_CheckStartup`
    uint32_t closePauseMs = 1000;   // each of the six pauses at close in log-on mode
};

// The caption: application title, " v", major.minor.revision.
std::string windowCaption(const Version& v);
// True for the argument string that chooses log-on mode at load (case ignored).
bool isLogonArgument(const std::string& args);
// "/appeared": an interactive start that opens on the Appeared view (the flood alert's
// button starts one).
inline constexpr const char* kAppearedArgument = "/appeared";
bool isAppearedArgument(const std::string& args);
// True for "/resume" (case ignored): log-on mode for an instance that takes over from one
// stopped by a setup program, so the allowed entries, started at log-on already, are not
// started a second time.
bool isResumeArgument(const std::string& args);

class MainController {
  public:
    MainController(WindowContext& ctx, MainView& view, IntervalTimer& checkTimer, frmAlert& alert,
                   SupportHooks hooks = {}, MainTimings timings = {});
    ~MainController();
    MainController(const MainController&) = delete;
    MainController& operator=(const MainController&) = delete;

    // Log-on mode: besides the timer, the check runs shortly after a watched location
    // changes. Given before Form_Load; the watcher starts after the first check.
    // Interactive mode: the view on show is listed again after such a change.
    void watchForChanges(LocationWatcher& watcher, IntervalTimer& changeTimer,
                         ChangeTimings timings = {});

    // Where the guard service guards this user: the log-on instance is its agent. It starts
    // the allowed entries and shows what the service tells, and guards nothing itself. Given
    // before Form_Load.
    void serveAsAgent(ServiceAgent& agent) { agent_ = &agent; }
    bool agentMode() const { return agent_ != nullptr; }

    // Load of `frmMain`.
    void Form_Load(const std::string& args);
    void fnLoadSettings();
    // Takes a guard switch another program set on while Keelhold's own word was off.
    void takeOutsideSwitch();
    void fnRenewSelfEntry();

    // QueryUnload: the pauses and the last check in log-on mode. The caller then ends the
    // program; the request is never cancelled.
    void Form_QueryUnload();

    void btnCurrentClick();
    void btnDisabledClick();
    void btnappearedClick();
    void btnHistoryClick();
    void btnenableClick();
    // The person switched "Hide Windows' own entries" or "Group by place": remembered for the
    // next start.
    void listSwitchClick(ListSwitch which, bool on);
    void Label2Click(MenuAnchor anchor = MenuAnchor::Pointer);
    // Right button released over the list (or, with FocusedRow, the context-menu key).
    void lstEntryMouseUpRight(MenuAnchor anchor = MenuAnchor::Pointer);
    void lstEntryKey(ListKey key);
    // The History view's menu for the event at that row (newest first), and its choice done.
    void historyMenu(size_t row, MenuAnchor anchor = MenuAnchor::Pointer);
    // Lists the view on show again (F5, and a change in a watched location).
    void refreshView();
    // The shell behind the entry menu's commands that lead out of Keelhold.
    void setEntryShell(EntryShell* shell) { shell_ = shell; }
    // The user changed a row's check box; the view never calls this while filling. A row of
    // a selection of many changes every selected row the same way.
    void lstEntryItemCheck(size_t row, bool checked);
    void runCommand(MenuCommand command);
    void tmrCheckStartupTick();

    bool logonMode() const { return logonMode_; }
    bool historyShown() const { return historyShown_; }
    const HistoryView& history() const { return history_; }
    WindowContext& context() { return ctx_; }
    // The window's outer size at 96 DPI as the person left it, if remembered.
    std::optional<std::pair<int, int>> rememberedWindowSize();
    void rememberWindowSize(int width96, int height96);

  private:
    void showEntries(EntryView view);
    // Tells the window how many entries wait in Appeared (none outside the current view).
    void tellWaiting();
    // A watched location changed: the view on show is listed again, disabled rows kept.
    void followChange();
    // The action on every selected row.
    void actOnSelection(Action action);
    void showHistory();
    // One run of the check cycle; the program ends once the guard is switched off.
    void runCheck();
    // Log-on mode with the guard on: the first check, the timer and the watcher, the launch.
    void startGuarding();
    void startGuardingWithoutLaunch();
    // Log-on mode with the guard off: the allowed entries are still launched.
    void launchWhileGuardOff();
    // The elevated run that blocks one machine-wide entry for a log-on instance.
    void runElevatedBlock(const BlockRequest& request);
    // A /block request that does not name one entry exactly: told, nothing changed.
    void refuseBlockRequest();
    // Interactive start with the guard on: Keelhold's own Run value is there for this user.
    void repairOwnRunValue();

    WindowContext& ctx_;
    MainView& view_;
    IntervalTimer& checkTimer_;
    frmAlert& alert_;
    SupportHooks hooks_;
    MainTimings timings_;
    std::unique_ptr<GuardAlerts> newcomerAlerts_;
    std::unique_ptr<CheckCycle> cycle_;
    LocationWatcher* watcher_ = nullptr;
    IntervalTimer* changeTimer_ = nullptr;
    ChangeTimings changeTimings_;
    std::unique_ptr<ChangeTrigger> trigger_;
    EntryShell* shell_ = nullptr;
    ServiceAgent* agent_ = nullptr;
    HistoryView history_;
    bool historyShown_ = false;
    bool refreshing_ = false;
    bool guardingAfterOffer_ = false;
    std::string args_;
    bool logonMode_ = false;
};

} // namespace keelhold
