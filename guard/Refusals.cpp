// Refused changes in plain words.
#include "guard/Refusals.h"

#include "guard/LocationNames.h"
#include "services/Status.h"

namespace keelhold {

namespace {

// The readable location name, wrapped in double quotes for use inside a sentence.
std::string where(const Slot& at) {
    return "\"" + readableLocation(at.where) + "\"";
}

} // namespace

// Forwards the code together with the location's alias text to the refusalReason overload that
// takes that text.
std::string refusalReason(int32_t code, const Slot& at) {
    return keelhold::refusalReason(code, at.where.alias());
}

std::string switchRefusalReason(int32_t code) {
    // The switch's code is wrapped in a failed Status for the Task Manager step, and statusText
    // words it.
    return statusText(Status::failed(code, Step::TaskManager, {}));
}

void Refusals::add(const std::string& entry, const std::string& action,
                   const MoveOutcome& outcome) {
    // A moved outcome is kept only when Task Manager's switch reported an error. Every outcome
    // that did not move is kept.
    if (!outcome.moved() || outcome.switchCode != kErrorSuccess)
        items_.push_back({entry, action, outcome});
}

void Refusals::add(const std::string& entry, const std::string& action, int32_t code,
                   const Slot& at) {
    // Builds a not-written outcome that holds the code and the slot, so text() words it like a
    // failed move.
    if (code != kErrorSuccess)
        items_.push_back({entry, action, {MoveResult::NotWritten, code, at, false}});
}

void Refusals::skipped(const std::string& entry, const std::string& action,
                       const std::string& reason) {
    Item item;
    item.entry = entry;
    item.action = action;
    item.outcome.result = MoveResult::NotWritten;
    // A non-empty reason makes text() and firstReason() use these words instead of the outcome.
    item.reason = reason;
    items_.push_back(std::move(item));
}

// The checks run in order: a given reason first, then a switch failure after a move, then a name
// conflict, then the step's code.
std::string Refusals::firstReason() const {
    if (items_.empty())
        return {};
    if (!items_.front().reason.empty())
        return items_.front().reason;
    const MoveOutcome& o = items_.front().outcome;
    if (o.moved())
        return switchRefusalReason(o.switchCode);
    if (o.result == MoveResult::Conflict)
        return where(o.failedAt) + " already holds another entry of that name";
    return refusalReason(o.code, o.failedAt);
}

// A denied step and a denied switch are both counted. Either way, the slot must have machine
// scope.
bool Refusals::needAdministrator() const {
    for (const Item& item : items_)
        if ((item.outcome.code == kErrorAccessDenied ||
             item.outcome.switchCode == kErrorAccessDenied) &&
            item.outcome.failedAt.where.scope() == Scope::Machine)
            return true;
    return false;
}

// Every item adds a sentence. Only items that were tried add a detail line, so a report made only
// of skipped items ends with a bare "Details:".
std::string Refusals::text() const {
    std::string out;
    std::string details;
    for (const Item& item : items_) {
        const MoveOutcome& o = item.outcome;
        if (!item.reason.empty()) {
            out += "\xE2\x80\xA2 Did not " + item.action + " for \"" + item.entry +
                   "\": " + item.reason + ". It was left where it was.\n";
            continue;
        }
        if (o.moved()) {
            // Done, all but Task Manager's switch of its Run-key name.
            out += "\xE2\x80\xA2 \"" + item.entry +
                   "\" was moved, but Task Manager's switch for it "
                   "could not be updated: " +
                   switchRefusalReason(o.switchCode) + ". Task Manager may show it switched off.\n";
            // A switch failure reports the switch's code, not the move's code, and is marked
            // StartupApproved.
            details += "\n" + o.failedAt.where.alias() + ", " + o.failedAt.name +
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
        // The sentence tells the user the entry now exists in two places.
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
        // Example detail line: "HCU\RUN, Foo: error 5".
        details += "\n" + o.failedAt.where.alias() + ", " + o.failedAt.name + ": error " +
                   std::to_string(o.code);
    }
    return out + "\nDetails:" + details;
}

} // namespace keelhold
