// Many rows, one action, one summary.
#include "ui/EntryBatch.h"

#include <algorithm>
#include <exception>

#include "guard/Rights.h"
#include "guard/sources/ScheduledEntries.h"
#include "ui/EntryActions.h"

namespace keelhold {

namespace {

std::string joined(const std::vector<std::string>& names) {
    std::string out;
    for (const auto& n : names)
        out.append(out.empty() ? "" : ", ").append(n);
    return out;
}

// The heading word for the changed line in batchSummary. The return after the switch catches any
// value that is not one of the listed enumerators, so the summary still gets a heading.
std::string pastTense(Action action) {
    switch (action) {
    case Action::Allow:
        return "Allowed";
    case Action::Block:
        return "Blocked";
    case Action::Disable:
        return "Disabled";
    case Action::Enable:
        return "Enabled";
    case Action::Edit:
        return "Changed";
    case Action::Remove:
        return "Removed";
    }
    return "Changed";
}

// The count comes with a singular or plural noun. For example, 1 gives "1 entry", while 3 and 0
// give "3 entries" and "0 entries".
std::string entriesWord(size_t n) {
    return std::to_string(n) + (n == 1 ? " entry" : " entries");
}

// One row: the question and the telling are the single actions' own.
void actOnOne(WindowContext& ctx, size_t index, Action action) {
    // removeSelectedEntry works on the current selection, so the row is selected first. That call
    // then asks its own question and reports its own result.
    if (action == Action::Remove) {
        ctx.lstEntry.select(index);
        removeSelectedEntry(ctx);
        return;
    }
    // Allow, Enable and Edit want the row ticked. Disable and Block want it unticked. Remove never
    // reaches this line.
    const bool wanted = action != Action::Disable && action != Action::Block;
    const EntryRow& row = ctx.lstEntry.row(index);
    // A row that is off in Task Manager and should be ticked still goes on, even when its tick
    // already shows as wanted. The click is what switches it back on.
    if (row.checked == wanted && !(wanted && row.taskManagerOff))
        return; // ticked already, or unticked already: nothing to move
    // The tick is set first, so fnEntryClicked reads the new state just as if the user had clicked
    // the box.
    ctx.lstEntry.setChecked(index, wanted);
    fnEntryClicked(ctx, index);
}

} // namespace

// Done and Already put the name in a list. NeedsAdministrator returns at once, so its refusals and
// message never reach the summary. Refused and NotForThisKind add no name, but they fall through,
// so their refusals and any message are still recorded.
void BatchReport::add(const EntryRow& entry, const ActionOutcome& outcome) {
    switch (outcome.result) {
    case ActionOutcome::Result::Done:
        changed.push_back(entry.name);
        break;
    case ActionOutcome::Result::Already:
        already.push_back(entry.name);
        break;
    case ActionOutcome::Result::NeedsAdministrator:
        needAdministrator.push_back(entry.name);
        return;
    case ActionOutcome::Result::Refused:
    case ActionOutcome::Result::NotForThisKind:
        break;
    }
    // A single outcome that needed machine rights is enough to keep refusedAtMachine true for the
    // whole batch. actOnRows uses this flag to offer a restart.
    if (!outcome.refusals.empty()) {
        refused.push_back(outcome.refusals.text());
        refusedAtMachine = refusedAtMachine || outcome.refusals.needAdministrator();
    }
    if (!outcome.message.empty())
        notes.push_back(entry.name + ": " + outcome.message);
}

// The title used for both the summary box and the restart offer.
std::string batchTitle(Action action) {
    switch (action) {
    case Action::Allow:
        return "Allow Entries";
    case Action::Block:
        return "Block Entries";
    case Action::Disable:
        return "Disable Entries";
    case Action::Enable:
        return "Enable Entries";
    case Action::Edit:
        return "Edit Entries";
    case Action::Remove:
        return "Remove Entries";
    }
    return "Keelhold";
}

// The lines appear in a fixed order: changed, already, administrator, refusals, notes. For
// example, Disable with changed {"A","B"} gives "Disabled (2): A, B". Refusal blocks are set apart
// by a blank line.
std::string batchSummary(const BatchReport& report) {
    std::string text;
    // Empty lists add no line. A newline is added only between lines, never before the first.
    auto line = [&](const std::string& head, const std::vector<std::string>& names) {
        if (!names.empty())
            text.append(text.empty() ? "" : "\n")
                .append(head + " (" + std::to_string(names.size()) + "): " + joined(names));
    };
    line(pastTense(report.action), report.changed);
    line("Already so", report.already);
    line("Not changed, they start for all users and need an administrator",
         report.needAdministrator);
    for (const auto& refused : report.refused)
        text.append(text.empty() ? "" : "\n\n").append(refused);
    for (const auto& note : report.notes)
        text.append(text.empty() ? "" : "\n").append(note);
    if (text.empty())
        text = "Nothing was changed.";
    return text;
}

// Indexes past the list's count are dropped. The surviving rows are copied up front, so the loop
// keeps its data even if the view is listed again mid-batch.
void actOnRows(WindowContext& ctx, const std::vector<size_t>& rows, Action action) {
    std::vector<EntryRow> entries;
    for (size_t i : rows)
        if (i < ctx.lstEntry.count())
            entries.push_back(ctx.lstEntry.row(i));
    // Nothing is done while the window is not shown.
    if (entries.empty() || !ctx.window.shown)
        return;
    // A single row takes the single-action path, with its own question and message and no summary.
    if (entries.size() == 1) {
        actOnOne(ctx, rows.front(), action);
        return;
    }
    const std::string title = batchTitle(action);
    // Remove asks once for the whole batch. Cancel leaves every row as it was.
    if (action == Action::Remove &&
        !ctx.ui.okCancel("Do you really want to delete " + entriesWord(entries.size()) + " ?"))
        return;
    BatchReport report;
    report.action = action;
    std::vector<EntryRow> disabled;
    try {
        for (const EntryRow& entry : entries) {
            // Rows this instance lacks the rights for are never tried. They only appear in the
            // administrator line.
            if (needsAdministrator(ctx.engine, entry)) {
                report.needAdministrator.push_back(entry.name);
                continue;
            }
            const ActionOutcome outcome = apply(ctx.engine, entry, action);
            report.add(entry, outcome);
            // Only Disable rows that actually moved are remembered, so they stay visible after the
            // view is listed again.
            if (action == Action::Disable && outcome.result == ActionOutcome::Result::Done)
                disabled.push_back(entry);
        }
    } catch (const std::exception& e) {
        // The first exception ends the loop. Rows already handled stay in the report, and later
        // rows are not tried.
        report.notes.push_back("Keelhold stopped at an unexpected error: " + std::string(e.what()));
    }
    // By identity: a watched change may have listed the view again while the moves ran.
    for (size_t i = 0; i < ctx.lstEntry.count(); ++i)
        for (const EntryRow& entry : disabled)
            if (sameIdentity(ctx.lstEntry.row(i), entry))
                ctx.lstEntry.markKeptDisabled(i);
    // The rows are marked before the relist, so relistKeepingDisabled sees which ones to keep.
    relistKeepingDisabled(ctx);

    const std::string text = batchSummary(report);
    // Any refusal clears the remembered rights, so the next check asks again.
    if (!report.refused.empty())
        forgetRights(ctx.engine);
    if (ctx.window.noDialogs) {
        // Without dialogs, the summary goes to problems, keyed by its own text. Identical
        // summaries therefore share one key.
        ctx.engine.problems.report("batch:" + text, text);
        return;
    }
    // A restart is offered only if something needed machine rights and this instance does not have
    // them. The offer already shows the summary, so no second box follows, whatever the user
    // answers.
    if ((!report.needAdministrator.empty() || report.refusedAtMachine) &&
        !hasMachineRights(ctx.engine)) {
        if (offerRestartAsAdministrator(
                ctx,
                text + "\n\nRestart Keelhold as administrator to change the entries that "
                       "start for all users.",
                title))
            ctx.ui.endProgram();
        return;
    }
    // The plain case: one box with the summary.
    ctx.ui.messageBox(text, title);
}

} // namespace keelhold
