// The window's side of the actions on one entry: the questions, the refill of the view on show,
// and the telling of what was refused.
#include "ui/EntryActions.h"

#include <algorithm>
#include <exception>
#include <optional>

#include "guard/launcher/ProgramFile.h"
#include "guard/Rights.h"
#include "guard/sources/ScheduledEntries.h"
#include "services/Text.h"

namespace keelhold {

namespace {

// Stricter than sameIdentity: the held location must match too, so a row now kept in another store
// counts as a different row here.
bool sameEntry(const EntryRow& a, const EntryRow& b) {
    return a.valueName == b.valueName && a.origin == b.origin && a.location == b.location &&
           a.held.where == b.held.where;
}

// The row of the entry now, which a refill during a dialog may have moved.
std::optional<size_t> findRow(const EntryList& list, const EntryRow& entry,
                              std::optional<size_t> hint) {
    // The hint is tried first, so the usual case, where no refill moved the row, costs one
    // comparison. Otherwise the list is scanned, and nullopt means the entry is no longer listed,
    // in which case callers leave the list alone.
    if (hint && *hint < list.count() && sameEntry(list.row(*hint), entry))
        return hint;
    for (size_t i = 0; i < list.count(); ++i)
        if (sameEntry(list.row(i), entry))
            return i;
    return std::nullopt;
}

// The rows that were on show before keep their order among themselves, whatever order the
// registry gives back (a value moved out and back is written last); new rows keep the places
// the lister gave them.
void keepOrder(EntryRows& rows, const EntryRows& before) {
    // slots holds the new positions of rows listed before; known pairs each one's old position
    // with its new one. Sorting known by old position and filling the slots in order reorders only
    // those rows: before A,B,C and rows C,X,A,B give slots 0,2,3 and sorted known
    // (0,2),(1,3),(2,0), so the result is A,X,B,C with the new X still second.
    std::vector<size_t> slots;
    std::vector<std::pair<size_t, size_t>> known; // old place, new place
    for (size_t i = 0; i < rows.size(); ++i) {
        // Matched without the held location, as in sameIdentity, so a row moved to another store
        // keeps its place; among duplicates the first match wins.
        const auto it = std::find_if(before.begin(), before.end(), [&](const EntryRow& b) {
            return b.valueName == rows[i].valueName && b.origin == rows[i].origin &&
                   b.location == rows[i].location;
        });
        if (it == before.end())
            continue;
        slots.push_back(i);
        known.emplace_back(static_cast<size_t>(it - before.begin()), i);
    }
    std::stable_sort(known.begin(), known.end());
    // A copy, so rows outside the slots stay put. Each source index is moved from once, since
    // known holds each new place once.
    EntryRows out = rows;
    for (size_t k = 0; k < slots.size(); ++k)
        out[slots[k]] = std::move(rows[known[k].second]);
    rows = std::move(out);
}

void fill(EntryList& list, EntryRows rows) {
    list.assign(std::move(rows));
}

std::string needsAdministratorText(const EntryRow& row) {
    return "\"" + row.name +
           "\" starts for all users of this computer, or Keelhold keeps its record for all "
           "users. Changing it needs an administrator.";
}

// Without the rights, a machine-wide action is not tried: the user hears why and may restart
// Keelhold as administrator. True when the action may go on.
bool mayAct(WindowContext& ctx, const EntryRow& row, const std::string& title) {
    // Rows that need no administrator pass without a question. Otherwise a restart is offered,
    // this instance ends if it restarted, and false is returned either way, so the action is not
    // tried.
    if (!needsAdministrator(ctx.engine, row))
        return true;
    if (offerRestartAsAdministrator(ctx, needsAdministratorText(row), title))
        ctx.ui.endProgram();
    return false;
}

void tell(WindowContext& ctx, const EntryRow& entry, const ActionOutcome& outcome,
          const std::string& title) {
    tellOutcome(ctx.engine, ctx.ui, ctx.window.noDialogs, entry, outcome, title);
}

// True when the command line's program file can be found.
bool programFileFound(Engine& engine, const std::string& command) {
    // Any exception while finding the program path counts as not found, so Edit asks before saving
    // rather than failing.
    try {
        const std::string path = programPathOf(engine.env, engine.fs, command);
        return !path.empty() && engine.fs.exists(path);
    } catch (const std::exception&) {
        return false;
    }
}

EntryView viewOfMode(ListMode mode) {
    switch (mode) {
    case ListMode::Disabled:
        return EntryView::Disabled;
    case ListMode::Appeared:
        return EntryView::Appeared;
    // Both are listed as the current view, e.g. ListMode::Allowed takes EntryView::Current's
    // title.
    case ListMode::RunKeys:
    case ListMode::Allowed:
        break;
    }
    return EntryView::Current;
}

} // namespace

void showView(WindowContext& ctx, EntryView view) {
    // The list is cleared and the view noted before listing, so an error leaves an empty list
    // under the new title, and refreshView lists that view again.
    ctx.lstEntry.clear();
    ctx.Label1.setText(std::string(viewTitle(view)));
    ctx.window.shown = view;
    try {
        fill(ctx.lstEntry, viewRows(ctx.engine, view));
    } catch (const std::exception& e) {
        ctx.ui.messageBox(std::string("fnCheckWholeStartup : ") + e.what());
    }
}

void refreshView(WindowContext& ctx) {
    showView(ctx, ctx.window.shown.value_or(EntryView::Current));
}

bool sameIdentity(const EntryRow& a, const EntryRow& b) {
    return a.valueName == b.valueName && a.origin == b.origin && a.location == b.location;
}

void relistKeepingDisabled(WindowContext& ctx) {
    const EntryView view = ctx.window.shown.value_or(EntryView::Current);
    std::vector<std::pair<size_t, EntryRow>> kept;
    // Disabled rows are kept only in the current view. Each one is copied before the list is
    // cleared.
    if (view == EntryView::Current)
        for (size_t i = 0; i < ctx.lstEntry.count(); ++i)
            if (ctx.lstEntry.row(i).keptDisabled)
                kept.emplace_back(i, ctx.lstEntry.row(i));
    // Taken before clear(), which empties the list; keepOrder needs the old order.
    const EntryRows before = ctx.lstEntry.rows();
    ctx.lstEntry.clear();
    ctx.Label1.setText(std::string(viewTitle(view)));
    ctx.window.shown = view;
    try {
        EntryRows rows = viewRows(ctx.engine, view);
        const EntryRows disabled = viewRows(ctx.engine, EntryView::Disabled);
        for (const auto& keptRow : kept) {
            // A plain reference: the fuzzing build's clang cannot capture a structured binding.
            const EntryRow& entry = keptRow.second;
            const auto listed = std::find_if(rows.begin(), rows.end(), [&](const EntryRow& r) {
                return sameIdentity(r, entry);
            });
            if (listed != rows.end())
                continue; // enabled again, or listed here anyway
            const auto there =
                std::find_if(disabled.begin(), disabled.end(),
                             [&](const EntryRow& r) { return sameIdentity(r, entry); });
            if (there == disabled.end())
                continue; // gone from the disabled entries too: nothing to tick again
            // Copied from the disabled entries, so it carries where the entry is kept now. It is
            // appended at the end, and keepOrder then moves it back to its old place among the
            // rows listed before.
            EntryRow row = *there;
            row.checked = false;
            row.keptDisabled = true;
            rows.push_back(std::move(row));
        }
        keepOrder(rows, before);
        fill(ctx.lstEntry, std::move(rows));
    } catch (const std::exception& e) {
        ctx.ui.messageBox(std::string("fnCheckWholeStartup : ") + e.what());
    }
}

void fnCheckWholeStartup(WindowContext& ctx, ListMode mode, EntryList& list, TextHolder& title) {
    list.clear();
    title.setText(std::string(viewTitle(viewOfMode(mode))));
    // Only a fill of lstEntry notes the view on show; any other list and title are filled without
    // touching it.
    if (&list == &ctx.lstEntry)
        ctx.window.shown = viewOfMode(mode);
    try {
        // Listed by mode, not by view, so RunKeys and Allowed get their own rows under the current
        // view's title.
        fill(list, listEntries(ctx.engine, mode));
    } catch (const std::exception& e) {
        ctx.ui.messageBox(std::string("fnCheckWholeStartup : ") + e.what());
    }
}

void fnEntryClicked(WindowContext& ctx, size_t index) {
    try {
        if (index >= ctx.lstEntry.count())
            return;
        const EntryRow entry = ctx.lstEntry.row(index);
        // The check box already shows the new state, so checked means Enable. Scheduled entries
        // take kAppName as title.
        const std::string title = isScheduledEntry(entry) ? std::string(kAppName)
                                  : entry.checked         ? "Enable Entry"
                                                          : "Disable Entry";
        if (!mayAct(ctx, entry, title)) {
            // Relisting sets the check box back to what the registry holds, since nothing was
            // changed.
            relistKeepingDisabled(ctx);
            return;
        }
        const ActionOutcome outcome =
            apply(ctx.engine, entry, entry.checked ? Action::Enable : Action::Disable);
        // Marked before the relist, which picks marked rows up and keeps a disabled row on show,
        // unticked, where it was.
        if (!entry.checked && outcome.done())
            ctx.lstEntry.markKeptDisabled(index);
        // The view lists what the registry holds now, tasks and services with the rest.
        relistKeepingDisabled(ctx);
        // Told after the relist, so the box stands over a list that already shows the new state.
        tell(ctx, entry, outcome, title);
    } catch (const std::exception& e) {
        ctx.ui.messageBox("Keelhold could not change the entry. The list now shows what the "
                          "registry holds.\n\nDetails: fnEntryClicked : " +
                          std::string(e.what()));
        // After a failure the list is rebuilt from the registry, so no check box shows a change
        // that did not happen.
        relistKeepingDisabled(ctx);
    }
}

void editSelectedEntry(WindowContext& ctx) {
    const std::string title = "Edit Entry";
    try {
        const auto selected = ctx.lstEntry.selected();
        if (!selected)
            return;
        const EntryRow entry = ctx.lstEntry.row(*selected);
        const bool viewShown = ctx.window.shown.has_value();
        // A kind that is not edited here says so before anything is asked.
        if (isScheduledEntry(entry) || entry.subkeyEntry) {
            tell(ctx, entry, apply(ctx.engine, entry, Action::Edit), title);
            return;
        }
        if (viewShown && !mayAct(ctx, entry, title))
            return;
        const std::string answer =
            ctx.ui.inputBox("Edit and Change the Entry", title, entry.rawData);
        // An empty answer is taken as Cancel; an answer of only blanks, e.g. "  ", reaches the
        // check below.
        if (answer.empty())
            return;
        if (isBlank(trim(answer))) {
            ctx.ui.messageBox("The command line cannot be blank. The entry \"" + entry.name +
                                  "\" was not changed.",
                              title);
            return;
        }
        // A missing program file only asks: OK saves anyway, and Cancel leaves the entry as it
        // was.
        if (!programFileFound(ctx.engine, answer) &&
            !ctx.ui.okCancel("The program file of this command line does not exist:\n" +
                                 fnCleanCommand(answer) +
                                 "\n\nThe entry will not start until the file is there. "
                                 "Save the command line anyway?",
                             title))
            return;
        // kRegExpandSz stays; any other type is stored as kRegSz.
        const uint32_t type = entry.type == kRegExpandSz ? kRegExpandSz : kRegSz;
        // No view on show: the row takes the text, and nothing is written.
        if (viewShown) {
            const ActionOutcome outcome = apply(ctx.engine, entry, Action::Edit, answer);
            if (!outcome.done()) {
                tell(ctx, entry, outcome, title);
                return;
            }
            if (!outcome.moves.empty()) {
                // Moved into the store of its scope: the list shows it from there.
                relistKeepingDisabled(ctx);
                return;
            }
        }
        // While the dialogs were open a refill may have moved or dropped the row, so it is found
        // again; if it is gone, nothing is updated.
        if (auto index = findRow(ctx.lstEntry, entry, selected)) {
            ctx.lstEntry.setCommand(*index, fnCleanCommand(answer));
            ctx.lstEntry.setRawData(*index, answer);
            ctx.lstEntry.setStored(*index, type, stringData(answer));
        }
    } catch (const std::exception& e) {
        ctx.ui.messageBox("Keelhold could not save the new command line.\n\nDetails: edit2 : " +
                          std::string(e.what()));
    }
}

void removeSelectedEntry(WindowContext& ctx) {
    try {
        const auto selected = ctx.lstEntry.selected();
        if (!selected || !ctx.window.shown)
            return;
        const EntryRow entry = ctx.lstEntry.row(*selected);
        if (!ctx.ui.okCancel("Do you really want to delete " + entry.name + " ?"))
            return;
        const std::string title(kAppName);
        // Without the rights the outcome says so, and the user is offered them.
        const ActionOutcome outcome = apply(ctx.engine, entry, Action::Remove);
        // A removed entry that is not a task just leaves the list, with no relist and no message.
        // A scheduled entry is relisted whatever the outcome, since tasks are listed with the
        // rest, and every outcome other than a plain removal is told.
        if (outcome.done() && !isScheduledEntry(entry)) {
            if (auto index = findRow(ctx.lstEntry, entry, selected))
                ctx.lstEntry.remove(*index);
            return;
        }
        if (isScheduledEntry(entry))
            relistKeepingDisabled(ctx);
        tell(ctx, entry, outcome, title);
    } catch (const std::exception& e) {
        ctx.ui.messageBox(std::string("remove2_ItemCheck : ") + e.what());
    }
}

bool offerRestartAsAdministrator(Engine& engine, UserInterface& ui, bool noDialogs,
                                 const std::string& text, const std::string& title,
                                 const std::string& arguments) {
    // With noDialogs the text goes to the problem reporter under "administrator:" plus the text,
    // and false is returned without asking.
    if (noDialogs) {
        engine.problems.report("administrator:" + text, text);
        return false;
    }
    const auto answer = ui.choose(text, title, {{kRestartAsAdministrator, true}, {"Not now"}});
    // Only choice 0, the restart, goes on; "Not now" or any other answer, such as a closed box,
    // gives false.
    if (answer != size_t{0})
        return false;
    // A declined or failed request is told in a box and leaves this instance running.
    if (!ui.startElevated(arguments)) {
        ui.messageBox("Keelhold was not started as administrator (the request was declined "
                      "or could not be made). Nothing else was changed.",
                      title);
        return false;
    }
    return true;
}

void reportRefusals(Engine& engine, UserInterface& ui, bool noDialogs, const Refusals& refusals,
                    const std::string& title, const std::string& restartArguments) {
    if (refusals.empty())
        return;
    // Forgotten before hasMachineRights below, so the rights are looked at anew after a refusal;
    // this also happens when noDialogs only reports.
    forgetRights(engine);
    if (noDialogs) {
        engine.problems.report("refused:" + refusals.text(), refusals.text());
        return;
    }
    // One refusal reads "this change", more than one "every change".
    const std::string text =
        (refusals.size() == 1 ? std::string("Keelhold could not make this change:\n\n")
                              : std::string("Keelhold could not make every change:\n\n")) +
        refusals.text();
    // noDialogs is false by here, so the offer is always a real dialog.
    if (refusals.needAdministrator() && !hasMachineRights(engine)) {
        if (offerRestartAsAdministrator(
                engine, ui, noDialogs,
                text + "\n\nRestart Keelhold as administrator to make these changes.", title,
                restartArguments))
            ui.endProgram();
        return;
    }
    ui.messageBox(text, title);
}

void tellOutcome(Engine& engine, UserInterface& ui, bool noDialogs, const EntryRow& entry,
                 const ActionOutcome& outcome, const std::string& title) {
    // A need for rights is told alone: refusals and the kind's message are then not reported.
    if (outcome.result == ActionOutcome::Result::NeedsAdministrator) {
        if (offerRestartAsAdministrator(engine, ui, noDialogs, needsAdministratorText(entry),
                                        title))
            ui.endProgram();
        return;
    }
    // Refusals first, then the message, each only when there is one.
    reportRefusals(engine, ui, noDialogs, outcome.refusals, title);
    if (outcome.message.empty())
        return;
    if (noDialogs)
        engine.problems.report("action:" + outcome.message, outcome.message);
    else
        ui.messageBox(outcome.message, title);
}

bool offerRestartAsAdministrator(WindowContext& ctx, const std::string& text,
                                 const std::string& title, const std::string& arguments) {
    return offerRestartAsAdministrator(ctx.engine, ctx.ui, ctx.window.noDialogs, text, title,
                                       arguments);
}

void reportRefusals(WindowContext& ctx, const Refusals& refusals, const std::string& title,
                    const std::string& restartArguments) {
    reportRefusals(ctx.engine, ctx.ui, ctx.window.noDialogs, refusals, title, restartArguments);
}

} // namespace keelhold
