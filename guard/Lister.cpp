// The entry lister: views, the listing of one location and the cleaning of command lines.
#include "guard/Lister.h"

#include <exception>
#include <optional>
#include <unordered_set>

#include "guard/LocationNames.h"
#include "guard/Locations.h"
#include "guard/stores/RecordFlaws.h"
#include "guard/sources/LogonValues.h"
#include "guard/history/HistoryRecording.h"
#include "guard/stores/RecordNotes.h"
#include "guard/stores/TakenInItems.h"
#include "guard/stores/Records.h"
#include "guard/sources/RunOnceEx.h"
#include "guard/sources/ScheduledEntries.h"
#include "guard/Scopes.h"
#include "guard/StartupIntake.h"
#include "guard/sources/TaskManagerSwitch.h"
#include "registry/RegFile.h"
#include "services/Text.h"

namespace keelhold {

namespace {

// Where a store name of an older form is brought by the rewrite: Name becomes
// Name}{HLM\RUN}{HLM\RUN, Name}{X becomes Name}{HLM\RUN}{X.
std::string rewrittenName(const std::string& name) {
    const size_t sep = name.find(kSeparator);
    if (sep == std::string::npos)
        return buildCompositeName(name, alias::HlmRun, alias::HlmRun);
    return buildCompositeName(std::string_view(name).substr(0, sep), alias::HlmRun,
                              std::string_view(name).substr(sep + kSeparator.size()));
}

// Rewrites every older-form name of the listing once, keeping the value's type and bytes. A
// write that fails leaves the old value alone; a delete that fails leaves both, and the
// listing then shows the new one. True when anything was written, so that the location must
// be read again.
bool rewriteOlderNames(Engine& ctx, std::string_view alias, const RegValueList& values) {
    bool wrote = false;
    for (int32_t i = 1; i <= values.Count; ++i) {
        const std::string& name = values.Names[static_cast<size_t>(i)];
        if (countSeparators(name) >= 2)
            continue;
        const auto type = static_cast<uint32_t>(values.Types[static_cast<size_t>(i)]);
        const Bytes data = regDataBytes(type, values.Data[static_cast<size_t>(i)]);
        if (ctx.reg.aSetTypedValue(alias, rewrittenName(name), type, data) != kErrorSuccess)
            continue;
        wrote = true;
        ctx.reg.aDeleteValue(alias, name);
    }
    return wrote;
}

struct RowNames {
    std::string valueName;
    std::string origin;
    std::string location;
};

// Name, Origin and Location of one value. A Run key's name is taken whole; a store name is
// split at its last two separators, and a store name of an older form that could not be
// rewritten is read as the rewrite would have stored it.
RowNames rowNames(std::string_view alias, const std::string& name, bool store) {
    if (!store)
        return {name, std::string(alias), std::string(alias)};
    if (auto parts = parseCompositeName(name))
        return {std::move(parts->name), std::move(parts->origin), std::move(parts->location)};
    auto parts = parseCompositeName(rewrittenName(name));
    return {std::move(parts->name), std::move(parts->origin), std::move(parts->location)};
}

void listLocation(Engine& ctx, std::string_view alias, RegValueList& values, EntryRows& rows,
                  bool checked, bool store) {
    // In a store, an older-form name whose rewritten twin is present is the leftover of a
    // delete that failed: the twin is listed instead. The names are gathered only when such
    // a name is met, which is rare after the rewrite.
    std::optional<std::unordered_set<std::string>> names;
    const auto hasTwin = [&](const std::string& name) {
        if (!names) {
            names.emplace();
            for (int32_t i = 1; i <= values.Count; ++i)
                names->insert(foldCase(values.Names[static_cast<size_t>(i)]));
        }
        return names->count(foldCase(rewrittenName(name))) > 0;
    };
    // Records whose name could not hold the entry's whole name keep it beside themselves.
    const std::map<std::string, std::string> fullNames =
        store ? keptFullNames(ctx.reg, alias) : std::map<std::string, std::string>();
    // When each record got there, and why where Keelhold moved it on its own.
    const std::map<std::string, RecordNote> notes =
        store ? recordNotes(ctx.reg, alias) : std::map<std::string, RecordNote>();
    std::optional<std::map<std::string, int64_t>> ownArrivals;
    std::optional<std::map<std::string, int64_t>>& arrivals =
        ctx.arrivals ? *ctx.arrivals : ownArrivals;
    // The ledger of Keelhold's own writes, for the user's allowed entries.
    const std::optional<LedgerView> ledger =
        store && alias == storePlace(StoreKind::Safe, Scope::User).alias()
            ? std::optional<LedgerView>(ctx.reg.ledger())
            : std::nullopt;
    // Task Manager's switches of a Run key's values: one that is off does not start.
    const std::map<std::string, Approval> approvals =
        store ? std::map<std::string, Approval>() : approvalsOf(ctx.reg, alias);
    for (int32_t i = 1; i <= values.Count; ++i) {
        const auto at = static_cast<size_t>(i);
        const std::string& name = values.Names[at];
        const auto type = static_cast<uint32_t>(values.Types[at]);
        const std::string text = rowDataText(values.Data[at], type);
        if (!store && isOwnRunValue(alias, name, text, ctx.exe))
            continue;
        if (store && countSeparators(name) < 2 && hasTwin(name))
            continue;
        RowNames parts = rowNames(alias, name, store);
        if (!fullNames.empty())
            if (auto full = fullNames.find(foldCase(name)); full != fullNames.end())
                parts.valueName = full->second;
        EntryRow row;
        row.key = std::string(alias) + "~" + std::to_string(i) + "~" + std::to_string(rows.size());
        // Shown with its control characters visible: a name that hides part of itself from
        // other tools shows whole.
        row.name =
            isBlank(parts.valueName) ? std::string(kNoDescription) : visibleText(parts.valueName);
        row.valueName = std::move(parts.valueName);
        row.rawData = text;
        row.command = fnCleanCommand(row.rawData);
        row.location = std::move(parts.location);
        row.origin = std::move(parts.origin);
        if (!approvals.empty())
            if (auto it = approvals.find(foldCase(name)); it != approvals.end())
                row.taskManagerOff = it->second == Approval::Disabled;
        row.checked = checked && !row.taskManagerOff;
        if (!notes.empty())
            if (auto note = notes.find(foldCase(name)); note != notes.end()) {
                row.since = note->second.since;
                row.reason = reasonText(note->second.reason);
            }
        // Without a note, the history tells when the record got there.
        if (store && !row.since && ctx.history) {
            if (!arrivals)
                arrivals = arrivalTimes(*ctx.history, ctx.clock.utcSeconds());
            if (auto it = arrivals->find(arrivalKey({std::string(alias), name, false}));
                it != arrivals->end())
                row.since = it->second;
        }
        row.held.where = std::string(alias);
        row.held.name = name;
        row.type = type;
        // The bytes as stored: a string with an inner NUL moves whole.
        row.data =
            values.Stored.size() > at ? values.Stored[at] : regDataBytes(type, values.Data[at]);
        // The record of a RunOnceEx section: shown by its title and command lines.
        if (store && isRunOnceExAlias(row.location))
            if (const auto section = unpackSubkey(row.data)) {
                row.subkeyEntry = true;
                row.rawData = subkeySummary(*section);
                row.command = row.rawData;
                if (const auto title = subkeyTitle(*section))
                    row.name = *title;
            }
        if (store)
            markRecordFlaw(row, alias, ledger ? &*ledger : nullptr);
        rows.push_back(std::move(row));
    }
}

} // namespace

std::string rowDataText(RegData data, uint32_t type) {
    if (auto* text = std::get_if<std::string>(&data)) {
        // REG_EXPAND_SZ and REG_MULTI_SZ reach the layer with their terminators.
        while (!text->empty() && text->back() == '\0')
            text->pop_back();
        if (type != kRegMultiSz)
            return std::move(*text);
        std::string items;
        for (size_t at = 0; at < text->size();) {
            const size_t end = std::min(text->find('\0', at), text->size());
            if (end > at)
                items.append(items.empty() ? "" : "; ").append(*text, at, end - at);
            at = end + 1;
        }
        return items;
    }
    return regDataToText(data);
}

ListMode currentMode(bool guardEnabled) {
    return guardEnabled ? ListMode::Allowed : ListMode::RunKeys;
}

std::string_view viewTitle(EntryView view) {
    switch (view) {
    case EntryView::Disabled:
        return kTitleDisabled;
    case EntryView::Appeared:
        return kTitleAppeared;
    case EntryView::Current:
        break;
    }
    return kTitleCurrent;
}

EntryRows runKeyRows(Engine& ctx) {
    EntryRows rows;
    for (std::string_view runKey : watchedRunKeys(ctx.reg.wow64View())) {
        if (!ctx.guards(scopeOf(runKey)))
            continue;
        aGetSubKeys(ctx, runKey, rows, true, false);
        if (runKey == alias::HlmRunOnceEx)
            aGetRunOnceExEntries(ctx, runKey, rows, true);
    }
    // The user's RunOnceEx: its sections only; its own values stay unwatched, as before.
    if (ctx.guards(Scope::User))
        aGetRunOnceExEntries(ctx, alias::HcuRunOnceEx, rows, true);
    return rows;
}

ArrivalsOnce::ArrivalsOnce(Engine& ctx) : ctx_(ctx), outer_(ctx.arrivals) {
    // An outer one already shares its reading.
    if (!outer_)
        ctx_.arrivals = &arrivals_;
}

ArrivalsOnce::~ArrivalsOnce() {
    ctx_.arrivals = outer_;
}

void aGetSubKeys(Engine& ctx, std::string_view alias, EntryRows& rows, bool checked, bool rewrite) {
    // One place that cannot be read neither ends the listing nor goes untold.
    try {
        int32_t code = kErrorSuccess;
        RegValueList values = ctx.reg.aGetValues(alias, &code);
        // A key that is not there holds nothing; one that is there and cannot be read (an
        // access list that denies it) is told with its name, every time it is listed: what it
        // holds is neither started nor listed meanwhile.
        if (code != kErrorSuccess && code != kErrorFileNotFound) {
            const std::optional<KeyRef> key = ctx.reg.resolve(alias);
            const std::optional<std::string_view> root = key ? rootName(key->root) : std::nullopt;
            Problem problem = placeUnreadable(alias, {});
            problem.status = Status::failed(
                code, Step::Read, root ? std::string(*root) + "\\" + key->path : std::string());
            ctx.problems.report(problem);
            return;
        }
        if (values.Count < 1)
            return;
        // One rewrite pass, then one fresh reading: the rewrite changes the set of values,
        // and a value whose rewrite failed is not tried again until the next listing.
        if (rewrite && rewriteOlderNames(ctx, alias, values))
            values = ctx.reg.aGetValues(alias);
        listLocation(ctx, alias, values, rows, checked, rewrite);
    } catch (const std::exception& e) {
        ctx.problems.report(placeUnreadable(alias, std::string("aGetSubKeys : ") + e.what()));
    }
}

EntryRows listEntries(Engine& ctx, ListMode mode) {
    const ArrivalsOnce once(ctx);
    EntryRows rows;
    switch (mode) {
    case ListMode::RunKeys:
        rows = runKeyRows(ctx);
        // The items of the Startup folders become Run values: they show at the next listing.
        for (int32_t folder :
             {kCsidlCommonStartup, kCsidlAltStartup, kCsidlStartup, kCsidlCommonAltStartup})
            if (const auto scope = scopeOfStartupFolder(folder); scope && ctx.guards(*scope))
                aGetStartupFolder(ctx, folder);
        break;
    // Each store lists the user's own store, then the machine's.
    case ListMode::Allowed:
        for (std::string_view store : storeAliases(StoreKind::Safe))
            aGetSubKeys(ctx, store, rows, true, true);
        break;
    case ListMode::Disabled:
        for (std::string_view store : storeAliases(StoreKind::Disabled))
            aGetSubKeys(ctx, store, rows, false, true);
        break;
    case ListMode::Appeared:
        for (std::string_view store : storeAliases(StoreKind::Appeared))
            aGetSubKeys(ctx, store, rows, false, true);
        break;
    }
    markTakenInItems(ctx.reg, rows);
    return rows;
}

EntryRows viewRows(Engine& ctx, EntryView view) {
    switch (view) {
    case EntryView::Disabled: {
        EntryRows rows = listEntries(ctx, ListMode::Disabled);
        describeSavedTasks(rows);
        return rows;
    }
    case EntryView::Appeared:
        return listEntries(ctx, ListMode::Appeared);
    case EntryView::Current:
        break;
    }
    EntryRows rows = listEntries(ctx, currentMode(ctx.state.isGuardEnabled));
    // Windows starts the single log-on values itself, with the guard on or off.
    for (EntryRow& row : logonValueRows(ctx))
        rows.push_back(std::move(row));
    appendScheduledRows(ctx, rows);
    return rows;
}

std::string fnCleanCommand(const std::string& command) {
    try {
        if (isBlank(command))
            return {};
        const auto marks = [](char c) { return c == '"' || c == '!'; };
        const bool dropBangs = marks(command.front()) || marks(command.back());
        std::string out;
        out.reserve(command.size());
        for (char c : command) {
            if (c == '"' || (dropBangs && c == '!'))
                continue;
            out += c;
        }
        return out;
    } catch (...) {
        return command;
    }
}

} // namespace keelhold
