// Refused changes in plain words, and the offer of administrator rights.
#include "guard/Refusals.h"

#include "guard/LocationNames.h"
#include "guard/Rights.h"

namespace keelhold {

namespace {

std::string where(const Slot& at) {
    return "\"" + readableLocation(at.alias) + "\"";
}

} // namespace

std::string refusalReason(int32_t code, const Slot& at) {
    switch (code) {
    case kErrorAccessDenied:
        return scopeOf(at.alias) == Scope::Machine
                   ? "Windows denied access to " + where(at) +
                         ": changing what starts for all users needs an administrator"
                   : "Windows denied access to " + where(at);
    case kErrorRegistryCorrupt:
        return "the store " + where(at) + " is damaged and cannot be changed";
    case kErrorInvalidHandle:
        return where(at) + " does not exist on this system";
    default:
        return "the registry refused the change at " + where(at) + " (error " +
               std::to_string(code) + ")";
    }
}

std::string switchRefusalReason(int32_t code) {
    return code == kErrorAccessDenied
               ? "Windows denied access to Task Manager's switches (StartupApproved)"
               : "the registry refused the change of Task Manager's switch (error " +
                     std::to_string(code) + ")";
}

void Refusals::add(const std::string& entry, const std::string& action,
                   const MoveOutcome& outcome) {
    if (!outcome.moved() || outcome.switchCode != kErrorSuccess)
        items_.push_back({entry, action, outcome});
}

void Refusals::add(const std::string& entry, const std::string& action, int32_t code,
                   const Slot& at) {
    if (code != kErrorSuccess)
        items_.push_back({entry, action, {MoveResult::NotWritten, code, at, false}});
}

bool Refusals::needAdministrator() const {
    for (const Item& item : items_)
        if ((item.outcome.code == kErrorAccessDenied ||
             item.outcome.switchCode == kErrorAccessDenied) &&
            scopeOf(item.outcome.failedAt.alias) == Scope::Machine)
            return true;
    return false;
}

std::string Refusals::text() const {
    std::string out;
    std::string details;
    for (const Item& item : items_) {
        const MoveOutcome& o = item.outcome;
        if (o.moved()) {
            // Done, all but Task Manager's switch of its Run-key name.
            out += "\xE2\x80\xA2 \"" + item.entry +
                   "\" was moved, but Task Manager's switch for it "
                   "could not be updated: " +
                   switchRefusalReason(o.switchCode) + ". Task Manager may show it switched off.\n";
            details += "\n" + o.failedAt.alias + ", " + o.failedAt.name +
                       " (StartupApproved): error " + std::to_string(o.switchCode);
            continue;
        }
        out += "\xE2\x80\xA2 Could not " + item.action + " for \"" + item.entry + "\": ";
        switch (o.result) {
        case MoveResult::Conflict:
            out += where(o.failedAt) +
                   " already holds another entry of that name with a different command line. "
                   "Nothing was changed.";
            break;
        case MoveResult::SourceKept:
            out += refusalReason(o.code, o.failedAt) + ". It was left where it was.";
            break;
        case MoveResult::Duplicated:
            out += refusalReason(o.code, o.failedAt) +
                   ". It is now in two places; remove the one you do not want.";
            break;
        case MoveResult::NotWritten:
        case MoveResult::Moved:
            out += refusalReason(o.code, o.failedAt) + ". Nothing was changed.";
            break;
        }
        out += "\n";
        details +=
            "\n" + o.failedAt.alias + ", " + o.failedAt.name + ": error " + std::to_string(o.code);
    }
    return out + "\nDetails:" + details;
}

bool offerRestartAsAdministrator(GuardContext& ctx, const std::string& text,
                                 const std::string& title, const std::string& arguments) {
    if (ctx.state.noDialogs) {
        ctx.problems.report("administrator:" + text, text);
        return false;
    }
    const auto answer = ctx.ui.choose(text, title, {{kRestartAsAdministrator, true}, {"Not now"}});
    if (answer != size_t{0})
        return false;
    if (!ctx.ui.startElevated(arguments)) {
        ctx.ui.messageBox("Keelhold was not started as administrator (the request was declined "
                          "or could not be made). Nothing else was changed.",
                          title);
        return false;
    }
    return true;
}

void reportRefusals(GuardContext& ctx, const Refusals& refusals, const std::string& title,
                    const std::string& restartArguments) {
    if (refusals.empty())
        return;
    forgetRights(ctx);
    if (ctx.state.noDialogs) {
        ctx.problems.report("refused:" + refusals.text(), refusals.text());
        return;
    }
    const std::string text =
        (refusals.size() == 1 ? std::string("Keelhold could not make this change:\n\n")
                              : std::string("Keelhold could not make every change:\n\n")) +
        refusals.text();
    if (refusals.needAdministrator() && !hasMachineRights(ctx)) {
        if (offerRestartAsAdministrator(
                ctx, text + "\n\nRestart Keelhold as administrator to make these changes.", title,
                restartArguments))
            ctx.ui.endProgram();
        return;
    }
    ctx.ui.messageBox(text, title);
}

} // namespace keelhold
