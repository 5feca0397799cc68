// Check-box changes, Edit and Remove on one entry, written straight into the registry.
#include "guard/EntryActions.h"

#include <exception>
#include <optional>

#include "guard/ProgramFile.h"
#include "guard/Lister.h"
#include "guard/Locations.h"
#include "services/Text.h"

namespace keelhold {

namespace {

std::string compositeOf(const EntryRow& row) {
    return buildCompositeName(row.valueName, row.origin, row.location);
}

bool sameEntry(const EntryRow& a, const EntryRow& b) {
    return a.valueName == b.valueName && a.origin == b.origin && a.location == b.location;
}

// The row of the entry now, which a refill during a dialog may have moved.
std::optional<size_t> findRow(const EntryList& list, const EntryRow& entry,
                              std::optional<size_t> hint) {
    if (hint && *hint < list.count() && sameEntry(list.row(*hint), entry))
        return hint;
    for (size_t i = 0; i < list.count(); ++i)
        if (sameEntry(list.row(i), entry))
            return i;
    return std::nullopt;
}

// Where the view on show keeps the entry's record: a store under its composite name, or
// (current view, guard off) its Run key under its plain name.
struct Record {
    std::string_view alias;
    std::string name;
};

std::optional<Record> recordInView(View view, bool guardEnabled, const EntryRow& row) {
    switch (view) {
    case View::Disabled:
        return Record{alias::HlmDisabled, compositeOf(row)};
    case View::Appeared:
        return Record{alias::HlmAppeared, compositeOf(row)};
    case View::Current:
        if (guardEnabled)
            return Record{alias::HlmSafe, compositeOf(row)};
        return Record{row.location, row.valueName};
    case View::None:
        break;
    }
    return std::nullopt;
}

void enable(GuardContext& ctx, const EntryRow& row) {
    const std::string composite = compositeOf(row);
    int32_t written = kErrorInvalidHandle;
    if (ctx.state.isGuardEnabled) {
        written = ctx.reg.aSetValue(alias::HlmSafe, composite, row.rawData);
    } else {
        // By key reference, not hive and path: an entry of "HLM\RUN32" goes back into the
        // 32-bit view. An unknown alias leaves the root 0, and the write fails.
        written = ctx.reg.aSetValueAt(ctx.reg.resolve(row.location).value_or(KeyRef{}),
                                      row.valueName, row.rawData);
    }
    if (written == kErrorSuccess) {
        ctx.reg.aDeleteValue(alias::HlmDisabled, composite);
        ctx.reg.aDeleteValue(alias::HlmAppeared, composite);
    }
    switch (viewOnShow(ctx.Label1.text())) {
    case View::Disabled:
        fnCheckWholeStartup(ctx, kModeDisabled, ctx.lstEntry, ctx.Label1);
        break;
    case View::Appeared:
        fnCheckWholeStartup(ctx, kModeAppeared, ctx.lstEntry, ctx.Label1);
        break;
    case View::Current:
    case View::None:
        break;
    }
}

void disable(GuardContext& ctx, const EntryRow& row) {
    const std::string composite = compositeOf(row);
    if (ctx.reg.aSetValue(alias::HlmDisabled, composite, row.rawData) == kErrorSuccess) {
        if (ctx.state.isGuardEnabled)
            ctx.reg.aDeleteValue(alias::HlmSafe, composite);
        else
            ctx.reg.aDeleteValue(row.location, row.valueName);
    }
    fnCheckWholeStartup(ctx, currentViewMode(ctx.state.isGuardEnabled), ctx.lstEntry, ctx.Label1);
}

// A registry write or deletion that did not happen, said in plain words; the code follows
// in a details line.
std::string refusedWriteText(const std::string& what, std::string_view alias, int32_t code) {
    std::string text = what + "\n\n";
    if (code == kErrorAccessDenied)
        text += "Windows refused the change: this needs administrator rights. Start Keelhold "
                "as an administrator and try again.";
    else
        text += "The registry could not be changed. Try again; if it keeps failing, check that "
                "no other program holds the key.";
    text += "\n\nDetails: " + std::string(alias) + ", error " + std::to_string(code);
    return text;
}

// True when the command line's program file can be found.
bool programFileFound(GuardContext& ctx, const std::string& command) {
    try {
        const std::string path = programPathOf(ctx.env, ctx.fs, command);
        return !path.empty() && ctx.fs.exists(path);
    } catch (const std::exception&) {
        return false;
    }
}

} // namespace

View viewOnShow(const std::string& title) {
    const std::string folded = foldCase(title);
    if (folded.find("disabled") != std::string::npos)
        return View::Disabled;
    if (folded.find("appeared") != std::string::npos)
        return View::Appeared;
    if (folded.find("current") != std::string::npos)
        return View::Current;
    return View::None;
}

int32_t currentViewMode(bool guardEnabled) {
    return guardEnabled ? kModeCurrentGuardOn : kModeCurrentGuardOff;
}

void fnEntryClicked(GuardContext& ctx, size_t row) {
    try {
        if (row >= ctx.lstEntry.count())
            return;
        const EntryRow entry = ctx.lstEntry.row(row);
        if (entry.checked)
            enable(ctx, entry);
        else
            disable(ctx, entry);
    } catch (const std::exception&) {
        // Reports nothing; the next listing shows what the registry holds.
    }
}

void editSelectedEntry(GuardContext& ctx) {
    try {
        const auto selected = ctx.lstEntry.selected();
        if (!selected)
            return;
        const EntryRow entry = ctx.lstEntry.row(*selected);
        const View view = viewOnShow(ctx.Label1.text());
        const bool guardEnabled = ctx.state.isGuardEnabled;
        const std::string answer =
            ctx.ui.inputBox("Edit and Change the Entry", "Edit Entry", entry.rawData);
        if (answer.empty())
            return;
        if (isBlank(trim(answer))) {
            ctx.ui.messageBox("The command line cannot be blank. The entry \"" + entry.name +
                                  "\" was not changed.",
                              "Edit Entry");
            return;
        }
        if (!programFileFound(ctx, answer) &&
            !ctx.ui.okCancel("The program file of this command line does not exist:\n" +
                                 fnCleanCommand(answer) +
                                 "\n\nThe entry will not start until the file is there. "
                                 "Save the command line anyway?",
                             "Edit Entry"))
            return;
        if (auto record = recordInView(view, guardEnabled, entry)) {
            const int32_t code = ctx.reg.aSetValue(record->alias, record->name, answer);
            if (code != kErrorSuccess) {
                ctx.ui.messageBox(refusedWriteText("The new command line of \"" + entry.name +
                                                       "\" could not be saved.",
                                                   record->alias, code),
                                  "Edit Entry");
                return;
            }
        }
        if (auto index = findRow(ctx.lstEntry, entry, selected)) {
            ctx.lstEntry.setCommand(*index, fnCleanCommand(answer));
            ctx.lstEntry.setRawData(*index, answer);
        }
    } catch (const std::exception&) {
        // Like the check-box change, Edit reports nothing; the next listing shows the truth.
    }
}

void removeSelectedEntry(GuardContext& ctx) {
    try {
        const auto selected = ctx.lstEntry.selected();
        if (!selected)
            return;
        const EntryRow entry = ctx.lstEntry.row(*selected);
        const View view = viewOnShow(ctx.Label1.text());
        const bool guardEnabled = ctx.state.isGuardEnabled;
        if (!ctx.ui.okCancel("Do you really want to delete " + entry.name + " ?"))
            return;
        if (auto record = recordInView(view, guardEnabled, entry)) {
            const int32_t code = ctx.reg.aDeleteValue(record->alias, record->name);
            if (code != kErrorSuccess && code != kErrorFileNotFound) {
                ctx.ui.messageBox(refusedWriteText("\"" + entry.name + "\" could not be removed.",
                                                   record->alias, code),
                                  std::string(kAppName));
                return;
            }
        }
        if (auto index = findRow(ctx.lstEntry, entry, selected))
            ctx.lstEntry.remove(*index);
    } catch (const std::exception& e) {
        ctx.ui.messageBox(std::string("remove2_ItemCheck : ") + e.what());
    }
}

} // namespace keelhold
