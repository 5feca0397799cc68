// The main window's logic: start in both modes, view buttons, menus, list events, the check
// timer and the close handling.
#include "ui/MainController.h"

#include <algorithm>
#include <cctype>

#include "guard/Actions.h"
#include "guard/road/CheckCycle.h"
#include "guard/road/ElevatedBlock.h"
#include "guard/GuardSwitch.h"
#include "guard/launcher/Launcher.h"
#include "ui/ServiceAgent.h"
#include "guard/Lister.h"
#include "guard/Locations.h"
#include "guard/stores/Records.h"
#include "guard/Refusals.h"
#include "guard/Scopes.h"
#include "guard/road/WatchedLocations.h"
#include "services/Text.h"
#include "ui/AboutBox.h"
#include "ui/EntryActions.h"
#include "ui/EntryBatch.h"
#include "ui/EntryCommands.h"
#include "ui/GuardAlerts.h"
#include "ui/GuardSwitchButton.h"

namespace keelhold {

namespace {

// The guard's trigger runs a check at the first change; the window's waits for quiet.
ChangeTimings guardTimings(ChangeTimings timings) {
    timings.firstAtOnce = true;
    return timings;
}

// The open window follows Keelhold's own stores as well: the log-on instance disables entries
// or uses them up there, and the views and the Appeared count list what the stores hold.
WatchedLocations windowWatchedLocations(const basReg& reg, StartupFolders& startupFolders) {
    WatchedLocations where = watchedLocations(reg, startupFolders);
    for (std::string_view store : {alias::HcuSafe, alias::HcuDisabled, alias::HcuAppeared,
                                   alias::HlmSafe, alias::HlmDisabled, alias::HlmAppeared})
        if (auto key = reg.resolve(store))
            where.keys.push_back(std::move(*key));
    return where;
}

std::string_view listSwitchKey(ListSwitch which) {
    return which == ListSwitch::HideWindowsOwn ? setting::KeyHideWindowsOwn
                                               : setting::KeyGroupByPlace;
}

// Hiding is chosen; grouping is how the list starts.
bool listSwitchOn(Settings& settings, ListSwitch which) {
    const std::string fallback(which == ListSwitch::GroupByPlace ? setting::True : setting::False);
    return settings.read(std::string(setting::SectionSettings), std::string(listSwitchKey(which)),
                         fallback) == setting::True;
}

void call(const std::function<void()>& fn) {
    if (fn)
        fn();
}

} // namespace

const std::vector<MenuItem>& mainMenuTable() {
    static const std::vector<MenuItem> table = {
        {101, "Check For Update", MenuCommand::CheckForUpdate},
        {},
        {102, "About / Help", MenuCommand::AboutHelp},
        {106, "About Keelhold", MenuCommand::About},
        {},
        {103, "Reset Hidden Alerts", MenuCommand::ResetHiddenAlerts},
        {},
        {104, "Submit Error / Suggestion", MenuCommand::SubmitError},
        {},
        {105, "Website", MenuCommand::Website},
    };
    return table;
}

const std::vector<MenuItem>& entryMenuTable() {
    static const std::vector<MenuItem> table = {
        {201, "Edit", MenuCommand::Edit},
        {},
        {202, "Remove", MenuCommand::Remove},
        {},
        {203, "Open File Location", MenuCommand::OpenFileLocation},
        {204, "Open In Registry Editor", MenuCommand::OpenInRegistryEditor},
        {205, "Search Online", MenuCommand::SearchOnline},
        {},
        {206, "Properties", MenuCommand::Properties},
    };
    return table;
}

// The History view's menu ids; the captions come with the event.
const std::vector<MenuItem>& historyMenuTable() {
    static const std::vector<MenuItem> table = {
        {301, "Put Back", MenuCommand::PutBack},
        {302, "Undo", MenuCommand::Undo},
    };
    return table;
}

std::vector<MenuItem> historyMenuFor(const std::vector<HistoryChoice>& choices,
                                     const HistoryEvent& event) {
    std::vector<MenuItem> items;
    for (const HistoryChoice choice : choices) {
        const MenuCommand command =
            choice == HistoryChoice::PutBack ? MenuCommand::PutBack : MenuCommand::Undo;
        for (MenuItem item : historyMenuTable())
            if (item.command == command) {
                item.caption = historyChoiceCaption(choice, event);
                items.push_back(std::move(item));
            }
    }
    return items;
}

// The check box's actions by name, with their keys; Space ticks and unticks as well.
const std::vector<MenuItem>& stateMenuTable() {
    static const std::vector<MenuItem> table = {
        {207, "Allow", MenuCommand::Allow},
        {208, "Enable\tCtrl+E", MenuCommand::Enable},
        {209, "Disable\tCtrl+D", MenuCommand::Disable},
    };
    return table;
}

std::vector<MenuItem> entryMenuFor(bool needsAdministrator, EntryView view) {
    std::vector<MenuItem> items;
    for (const MenuItem& item : stateMenuTable())
        if ((item.command == MenuCommand::Allow) == (view == EntryView::Appeared) ||
            (view == EntryView::Appeared && item.command == MenuCommand::Disable))
            items.push_back(item);
    items.push_back({});
    items.insert(items.end(), entryMenuTable().begin(), entryMenuTable().end());
    for (auto& item : items)
        item.shield = needsAdministrator &&
                      (item.command == MenuCommand::Edit || item.command == MenuCommand::Remove);
    return items;
}

MenuCommand commandForId(int id) {
    for (const auto* table :
         {&mainMenuTable(), &entryMenuTable(), &stateMenuTable(), &historyMenuTable()})
        for (const auto& item : *table)
            if (!item.separator() && item.id == id)
                return item.command;
    return MenuCommand::None;
}

std::string windowCaption(const Version& v) {
    return std::string(kAppName) + " v" + std::to_string(v.major) + "." + std::to_string(v.minor) +
           "." + std::to_string(v.revision);
}

bool isAppearedArgument(const std::string& args) {
    return foldCase(trim(args)) == "/appeared";
}

bool isLogonArgument(const std::string& args) {
    return foldCase(args) == "/load";
}

bool isResumeArgument(const std::string& args) {
    return foldCase(args) == "/resume";
}

MainController::MainController(WindowContext& ctx, MainView& view, IntervalTimer& checkTimer,
                               frmAlert& alert, SupportHooks hooks, MainTimings timings)
    : ctx_(ctx), view_(view), checkTimer_(checkTimer), alert_(alert), hooks_(std::move(hooks)),
      timings_(timings), newcomerAlerts_(std::make_unique<GuardAlerts>(ctx)),
      cycle_(std::make_unique<CheckCycle>(ctx.engine, *newcomerAlerts_)), history_(ctx) {
    history_.onRefresh([this] {
        if (historyShown_)
            view_.showHistoryView(history_);
    });
}

MainController::~MainController() {
    checkTimer_.stop();
    if (watcher_)
        watcher_->stop();
    trigger_.reset();
}

void MainController::watchForChanges(LocationWatcher& watcher, IntervalTimer& changeTimer,
                                     ChangeTimings timings) {
    watcher_ = &watcher;
    changeTimer_ = &changeTimer;
    changeTimings_ = timings;
}

void MainController::fnLoadSettings() {
    view_.setCaption(windowCaption(ctx_.engine.exe.version));
    ctx_.engine.state.isGuardEnabled =
        ctx_.engine.settings.read(std::string(setting::SectionSettings),
                                  std::string(setting::KeyEnabled),
                                  std::string(setting::False)) == setting::True;
}

void MainController::fnRenewSelfEntry() {
    const std::string older = ctx_.engine.exe.folder + "\\" + std::string(kAppName) + ".exe";
    if (!ctx_.engine.fs.exists(older))
        return;
    // Where the running program is itself named Keelhold.exe (file names ignore case), the
    // "older" file is this very program: keep it.
    const std::string running = ctx_.engine.exe.folder + "\\" + ctx_.engine.exe.baseName + ".exe";
    if (!ctx_.engine.fs.sameFile(older, running))
        ctx_.engine.fs.remove(older);
    if (ctx_.engine.reg.aGetValues(alias::HlmRun).Count != 1)
        return;
    const RegValueList values = ctx_.engine.reg.aGetValues(alias::HlmRun);
    if (values.Count < 1 || values.Names.at(1) != kOwnRunValueName)
        return;
    ctx_.engine.reg.aSetValueAt(kHkeyLocalMachine, std::string(kRunKeyPath),
                                std::string(kOwnRunValueName), ownRunValueData(ctx_.engine.exe));
    ctx_.engine.state.isGuardEnabled = true;
}

void MainController::takeOutsideSwitch() {
    const std::optional<SwitchOutcome> taken = takeSwitchOnFromOutside(ctx_.engine);
    if (!taken)
        return;
    ctx_.engine.state.isGuardEnabled = taken->switched;
    reportRefusals(ctx_, taken->refusals, "Enable Keelhold");
}

void MainController::Form_Load(const std::string& args) {
    args_ = args;
    fnLoadSettings();
    logonMode_ = isLogonArgument(args) || isResumeArgument(args);
    if (auto block = parseBlockArguments(args)) {
        runElevatedBlock(*block);
        return;
    }
    if (isBlockArgument(args)) {
        refuseBlockRequest();
        return;
    }
    // An administrator's script may have switched the guard on while Keelhold's own last word
    // was off: the safer direction is taken before anything goes by the switch. (The service
    // takes its own.)
    if (!agent_)
        takeOutsideSwitch();
    const std::string exeFileName = ctx_.engine.exe.baseName + ".exe";
    if (!logonMode_) {
        fnRenewSelfEntry();
        if (ctx_.engine.state.isGuardEnabled)
            repairOwnRunValue();
        ctx_.btnenable.setText(guardSwitchCaption(ctx_.engine.state.isGuardEnabled));
        checkTimer_.stop();
        for (const ListSwitch which : {ListSwitch::HideWindowsOwn, ListSwitch::GroupByPlace})
            view_.showListSwitch(which, listSwitchOn(ctx_.engine.settings, which));
        if (isAppearedArgument(args))
            btnappearedClick();
        else
            btnCurrentClick();
        view_.showWindow();
        if (watcher_ && changeTimer_) {
            // The open window follows the registry: a change lists the view again.
            trigger_ = std::make_unique<ChangeTrigger>(
                *changeTimer_, ctx_.engine.clock, [this] { return refreshing_; },
                [this] { followChange(); }, changeTimings_);
            watcher_->start(windowWatchedLocations(ctx_.engine.reg, ctx_.engine.startupFolders),
                            [this] { trigger_->changed(); });
        }
        const std::string section(setting::SectionGuide);
        const std::string key(setting::KeyGuideDisplayed);
        if (ctx_.engine.settings.read(section, key, "0") == "0") {
            ctx_.engine.settings.write(section, key, "1");
            ctx_.ui.shellOpen(ctx_.engine.exe.folder + "\\Keelhold.htm");
        }
        if (hooks_.fnCheckForUpdate)
            hooks_.fnCheckForUpdate(exeFileName);
        return;
    }
    // Nobody may be watching the log-on instance: nothing it does waits for a person.
    ctx_.window.noDialogs = true;
    view_.hideFromSight();
    if (agent_) {
        // The service guards, and has swept this user's places before the shell read them:
        // what is allowed is started from its store, and what it met is shown.
        if (!isResumeArgument(args_))
            fnRunAllowedEntries(ctx_.engine);
        agent_->start();
        return;
    }
    if (!ctx_.engine.state.isGuardEnabled) {
        launchWhileGuardOff();
        return;
    }
    startGuarding();
}

void MainController::startGuarding() {
    const std::string exeFileName = ctx_.engine.exe.baseName + ".exe";
    startGuardingWithoutLaunch();
    // Entries whose program is missing are moved and told by the launcher itself, once, by
    // name, as a notice that waits for nobody.
    if (!isResumeArgument(args_))
        fnRunAllowedEntries(ctx_.engine);
    if (hooks_.fnCheckForUpdate)
        hooks_.fnCheckForUpdate(exeFileName);
}

void MainController::launchWhileGuardOff() {
    // The machine's allowed entries were taken out of the machine's Run keys for every user:
    // each user's log-on starts them, whether this user's guard is on or not. The user's own
    // store holds entries only when the setting was changed behind the guard switch's back.
    size_t own = 0;
    for (const EntryRow& row : listEntries(ctx_.engine, ListMode::Allowed)) {
        launchEntry(ctx_.engine, row);
        own += row.held.where.scope() == Scope::User ? 1 : 0;
    }
    if (own == 0) {
        ctx_.ui.endProgram();
        return;
    }
    AlertRequest offer;
    offer.windowName = "Keelhold's Guard Is Off";
    offer.firstLine = (own == 1 ? std::string("1 of your startup programs waits")
                                : std::to_string(own) + " of your startup programs wait") +
                      " in Keelhold's store";
    offer.secondLine = "They were started now. Switch the guard on again, or move them back "
                       "into their Run keys?";
    offer.color = kAlertPaleGreen;
    offer.secs = 60;
    offer.allowBtn = true;
    offer.allowCaption = "Switch On";
    offer.onAllow = [this] {
        const MoveOutcome registered = registerOwnRunValue(ctx_.engine);
        if (!registered.moved()) {
            Refusals refusals;
            refusals.add(std::string(kAppName), "register Keelhold to start at log-on", registered);
            reportRefusals(ctx_, refusals, "Enable Keelhold");
            return;
        }
        ctx_.engine.settings.write(std::string(setting::SectionSettings),
                                   std::string(setting::KeyEnabled), std::string(setting::True));
        ctx_.engine.state.isGuardEnabled = true;
        guardingAfterOffer_ = true;
        checkTimer_.stop();
        // Its entries were started a moment ago: the guard takes over without starting them
        // a second time.
        startGuardingWithoutLaunch();
    };
    offer.hideBtn = true;
    offer.hideCaption = "Move Back";
    offer.onHide = [this] {
        Refusals refusals;
        moveAllowedBack(ctx_.engine, Scope::User, refusals);
        reportRefusals(ctx_, refusals, "Disable Keelhold");
    };
    // The instance ends once the offer has gone, whichever way; it waits for nobody. ("Switch
    // On" takes the timer over for the guard's checks.)
    checkTimer_.start(500, [this] {
        if (guardingAfterOffer_ || alert_.isBusy() || alert_.queued() > 0)
            return;
        checkTimer_.stop();
        ctx_.ui.endProgram();
    });
    ctx_.alerts.post(std::move(offer));
}

void MainController::startGuardingWithoutLaunch() {
    // The watch starts before the first check, so that a value written while that check runs
    // brings another one at once instead of waiting for the timer.
    if (watcher_ && changeTimer_) {
        trigger_ = std::make_unique<ChangeTrigger>(
            *changeTimer_, ctx_.engine.clock, [this] { return cycle_->running(); },
            [this] { runCheck(); }, guardTimings(changeTimings_),
            [this] { return cycle_->metRepeats(); });
        watcher_->start(watchedLocations(ctx_.engine.reg, ctx_.engine.startupFolders),
                        [this] { trigger_->changed(); });
    }
    runCheck();
    checkTimer_.start(timings_.checkPeriodMs, [this] { tmrCheckStartupTick(); });
}

void MainController::runElevatedBlock(const BlockRequest& request) {
    ctx_.window.noDialogs = true;
    view_.hideFromSight();
    const BlockOutcome outcome = blockOneEntry(ctx_.engine, request);
    std::string first;
    std::string second;
    switch (outcome.result) {
    case BlockResult::Blocked:
        first = "\"" + outcome.name + "\" Was Blocked";
        second = "It is recorded in Appeared in Startup";
        break;
    case BlockResult::NotThere:
        first = "\"" + outcome.name + "\" Is No Longer There";
        second = "Nothing was changed";
        break;
    case BlockResult::NotWatched:
        first = "The Block Request Was Refused";
        second = "It names no entry that starts for all users; nothing was changed";
        break;
    case BlockResult::Refused:
        first = "\"" + outcome.name + "\" Could Not Be Blocked";
        second = refusalReason(outcome.code, request.location);
        break;
    }
    ctx_.alerts.fnShowErrorAlertWindow(first, second, "Blocking For All Users", kAlertPaleGreen, 5,
                                       false, false);
    ctx_.ui.endProgram();
}

void MainController::refuseBlockRequest() {
    // A request of another form, or of an older copy, may mean another entry than it seems to:
    // nothing is guessed.
    ctx_.window.noDialogs = true;
    view_.hideFromSight();
    ctx_.alerts.fnShowErrorAlertWindow("The Block Request Was Refused",
                                       "It does not name exactly one entry; nothing was changed",
                                       "Blocking For All Users", kAlertPaleGreen, 5, false, false);
    ctx_.ui.endProgram();
}

void MainController::repairOwnRunValue() {
    // With the guard on, Keelhold must start at this user's log-on. Another user who switched
    // the guard off may have taken the machine's own value away: it comes back, in the
    // machine's key where this instance may write, else in the user's.
    for (std::string_view runKey : {alias::HlmRun, alias::HcuRun}) {
        const ReadResult there = ctx_.engine.reg.aReadValue(runKey, std::string(kOwnRunValueName));
        if (!there.value)
            continue;
        const Bytes& d = there.value->data;
        const std::string text(d.begin(), std::find(d.begin(), d.end(), uint8_t{0}));
        if (isOwnRunValue(runKey, kOwnRunValueName, text, ctx_.engine.exe))
            return;
    }
    const MoveOutcome registered = registerOwnRunValue(ctx_.engine);
    if (!registered.moved()) {
        Refusals refusals;
        refusals.add(std::string(kAppName),
                     "register Keelhold to start at log-on (the guard is on, but nothing starts "
                     "it)",
                     registered);
        reportRefusals(ctx_, refusals, std::string(kAppName));
    }
}

void MainController::Form_QueryUnload() {
    if (args_ != "/load" && !isResumeArgument(args_))
        return;
    if (agent_) {
        // The service guards on; it is told that this agent ends as it should.
        agent_->stop();
        return;
    }
    for (int i = 0; i < 6; ++i) {
        ctx_.engine.clock.sleepMs(timings_.closePauseMs);
        ctx_.pump.processPending();
    }
    if (cycle_->running())
        return;
    runCheck();
    // A program that writes its value back the moment it is taken out: the last word is the
    // guard's, as long as the session gives it time.
    for (int i = 0; i < kFighterLastChecks && cycle_->metRepeats(); ++i) {
        ctx_.engine.clock.sleepMs(kFighterLastCheckPauseMs);
        ctx_.pump.processPending();
        runCheck();
    }
}

void MainController::tmrCheckStartupTick() {
    // A tick that arrives while a check waits for its alert does not start a second one.
    if (!cycle_->running())
        runCheck();
}

void MainController::runCheck() {
    // Switched off (by the guard switch of another instance): the log-on instance ends.
    if (!cycle_->run())
        ctx_.ui.endProgram();
}

void MainController::showEntries(EntryView view) {
    historyShown_ = false;
    // The columns first: the rows are filled into them.
    view_.showEntryView(view);
    showView(ctx_, view);
    tellWaiting();
}

void MainController::tellWaiting() {
    size_t waiting = 0;
    if (ctx_.window.shown == EntryView::Current && !historyShown_) {
        try {
            waiting = listEntries(ctx_.engine, ListMode::Appeared).size();
        } catch (const std::exception&) {
            waiting = 0; // the count is a hint; the Appeared view tells the error itself
        }
    }
    view_.showWaitingInAppeared(waiting);
}

std::optional<std::pair<int, int>> MainController::rememberedWindowSize() {
    const std::string section(setting::SectionWindow);
    try {
        const int width = std::stoi(
            ctx_.engine.settings.read(section, std::string(setting::KeyWindowWidth), "0"));
        const int height = std::stoi(
            ctx_.engine.settings.read(section, std::string(setting::KeyWindowHeight), "0"));
        if (width > 0 && height > 0)
            return std::make_pair(width, height);
    } catch (const std::exception&) {
        // Not a number: the default size, as if nothing were remembered.
    }
    return std::nullopt;
}

void MainController::rememberWindowSize(int width96, int height96) {
    const std::string section(setting::SectionWindow);
    ctx_.engine.settings.write(section, std::string(setting::KeyWindowWidth),
                               std::to_string(width96));
    ctx_.engine.settings.write(section, std::string(setting::KeyWindowHeight),
                               std::to_string(height96));
}

void MainController::listSwitchClick(ListSwitch which, bool on) {
    ctx_.engine.settings.write(std::string(setting::SectionSettings),
                               std::string(listSwitchKey(which)),
                               std::string(on ? setting::True : setting::False));
}

void MainController::showHistory() {
    view_.showWaitingInAppeared(0);
    // The entry list goes: nothing may act on rows no longer on show.
    ctx_.lstEntry.clear();
    ctx_.window.shown.reset();
    historyShown_ = true;
    ctx_.Label1.setText(std::string(kTitleHistory));
    history_.refresh();
}

void MainController::btnCurrentClick() {
    showEntries(EntryView::Current);
}

void MainController::btnDisabledClick() {
    showEntries(EntryView::Disabled);
}

void MainController::btnappearedClick() {
    showEntries(EntryView::Appeared);
}

void MainController::btnHistoryClick() {
    showHistory();
}

void MainController::btnenableClick() {
    keelhold::btnenableClick(ctx_);
    // The switch lists the current entries when it has switched (or tried to): that view is on
    // show now, whatever was before.
    if (historyShown_ && ctx_.window.shown) {
        historyShown_ = false;
        view_.showEntryView(*ctx_.window.shown);
    }
}

void MainController::Label2Click(MenuAnchor anchor) {
    if (auto id = view_.popupMenu(mainMenuTable(), anchor))
        runCommand(commandForId(*id));
}

void MainController::lstEntryMouseUpRight(MenuAnchor anchor) {
    const auto selected = ctx_.lstEntry.selected();
    if (!selected)
        return;
    bool needs = false;
    for (size_t i : ctx_.lstEntry.selection())
        needs = needs || needsAdministrator(ctx_.engine, ctx_.lstEntry.row(i));
    if (ctx_.lstEntry.selection().empty())
        needs = needsAdministrator(ctx_.engine, ctx_.lstEntry.row(*selected));
    const EntryView shown = ctx_.window.shown.value_or(EntryView::Current);
    if (auto id = view_.popupMenu(entryMenuFor(needs, shown), anchor))
        runCommand(commandForId(*id));
}

void MainController::historyMenu(size_t row, MenuAnchor anchor) {
    if (!historyShown_ || row >= history_.events().size())
        return;
    // A copy: a refresh while the menu is open may read the history again.
    const HistoryEvent event = history_.events()[row];
    const std::vector<HistoryChoice> choices = history_.choices(row);
    const std::vector<MenuItem> items = historyMenuFor(choices, event);
    if (items.empty())
        return;
    const auto id = view_.popupMenu(items, anchor);
    if (!id)
        return;
    for (size_t i = 0; i < items.size(); ++i)
        if (items[i].id == *id)
            history_.run(event, choices[i]);
}

void MainController::lstEntryKey(ListKey key) {
    switch (key) {
    case ListKey::Refresh:
        refreshView();
        break;
    case ListKey::Delete:
        runCommand(MenuCommand::Remove);
        break;
    case ListKey::Enter:
        runCommand(MenuCommand::Edit);
        break;
    case ListKey::ContextMenu:
        lstEntryMouseUpRight(MenuAnchor::FocusedRow);
        break;
    case ListKey::Enable:
        runCommand(ctx_.window.shown == EntryView::Appeared ? MenuCommand::Allow
                                                            : MenuCommand::Enable);
        break;
    case ListKey::Disable:
        runCommand(MenuCommand::Disable);
        break;
    }
}

void MainController::refreshView() {
    if (refreshing_ || logonMode_ || (!ctx_.window.shown && !historyShown_))
        return;
    refreshing_ = true;
    struct Reset {
        bool& flag;
        ~Reset() { flag = false; }
    } reset{refreshing_};
    if (historyShown_) {
        history_.refresh();
        return;
    }
    showView(ctx_, *ctx_.window.shown);
    tellWaiting();
}

void MainController::followChange() {
    if (refreshing_ || logonMode_ || (!ctx_.window.shown && !historyShown_))
        return;
    if (historyShown_) {
        refreshView();
        return;
    }
    refreshing_ = true;
    relistKeepingDisabled(ctx_);
    refreshing_ = false;
    tellWaiting();
}

void MainController::actOnSelection(Action action) {
    std::vector<size_t> rows = ctx_.lstEntry.selection();
    if (rows.empty() && ctx_.lstEntry.selected())
        rows.push_back(*ctx_.lstEntry.selected());
    actOnRows(ctx_, rows, action);
}

void MainController::lstEntryItemCheck(size_t row, bool checked) {
    if (row >= ctx_.lstEntry.count() || ctx_.lstEntry.row(row).checked == checked)
        return;
    const auto& selection = ctx_.lstEntry.selection();
    if (selection.size() > 1 &&
        std::find(selection.begin(), selection.end(), row) != selection.end()) {
        actOnRows(ctx_, selection, checked ? Action::Enable : Action::Disable);
        return;
    }
    ctx_.lstEntry.setChecked(row, checked);
    fnEntryClicked(ctx_, row);
}

void MainController::runCommand(MenuCommand command) {
    switch (command) {
    case MenuCommand::CheckForUpdate:
        call(hooks_.updateClick);
        break;
    case MenuCommand::AboutHelp:
        call(hooks_.abt1Click);
        break;
    case MenuCommand::About:
        showAbout(ctx_);
        break;
    case MenuCommand::ResetHiddenAlerts:
        alert_.resetHiddenAlerts();
        break;
    case MenuCommand::SubmitError:
        call(hooks_.submiterrClick);
        break;
    case MenuCommand::Website:
        call(hooks_.websiteClick);
        break;
    case MenuCommand::Edit:
        editSelectedEntry(ctx_);
        break;
    case MenuCommand::Remove:
        actOnSelection(Action::Remove);
        break;
    case MenuCommand::Allow:
        actOnSelection(Action::Allow);
        break;
    case MenuCommand::Enable:
        actOnSelection(Action::Enable);
        break;
    case MenuCommand::Disable:
        actOnSelection(Action::Disable);
        break;
    case MenuCommand::OpenFileLocation:
        if (shell_)
            openFileLocation(ctx_, *shell_);
        break;
    case MenuCommand::OpenInRegistryEditor:
        if (shell_)
            openInRegistryEditor(ctx_, *shell_);
        break;
    case MenuCommand::SearchOnline:
        if (shell_)
            searchOnline(ctx_, *shell_);
        break;
    case MenuCommand::Properties:
        if (shell_)
            showFileProperties(ctx_, *shell_);
        break;
    case MenuCommand::PutBack:
    case MenuCommand::Undo:
        // They act on the event their menu was opened for (historyMenu), never on a row of
        // the entry list.
    case MenuCommand::None:
        break;
    }
}

} // namespace keelhold
