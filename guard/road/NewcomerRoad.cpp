// The newcomer's road: hold, history, and what is told.
#include "guard/road/NewcomerRoad.h"

#include <utility>

#include "guard/ChangeOfAllowed.h"
#include "guard/history/HistoryRecording.h"
#include "guard/launcher/ProgramFile.h"
#include "guard/RuleMatch.h"
#include "guard/road/SignedUpdates.h"

namespace keelhold {

// The order of the checks matters. Arrivals meant only for an administrator return before anything
// is read. Values the stores know as Renewed, CameBack or Pending go to meetKnown. A changed
// allowed entry may pass as a signed update, and a new arrival into Appeared may be let in by a
// rule. Everything else is held in arrival.into and, when that is Appeared, told.
Meeting NewcomerRoad::meet(const Arrival& arrival, std::vector<Newcomer>& told) {
    const EntryRow& entry = arrival.entry;
    // Only arrivals bound for Appeared are told or asked of an administrator; a Disabled arrival
    // is held without a word.
    const bool tell = arrival.into == StoreKind::Appeared;
    if (arrival.forAdministratorOnly) {
        if (tell)
            forAdministrator(entry, told);
        // A default Meeting with NeedsAdministrator: nothing was held, and the standing stays New.
        Meeting notTried;
        notTried.hold.result = HoldResult::NeedsAdministrator;
        return notTried;
    }
    const EntrySource* source = sourceFor(entry);
    // An entry no source claims counts as New, so it still takes the hold path below.
    const Known known = source ? knownAs(engine_, *source, entry) : Known{};
    if (known.standing != Standing::New && known.standing != Standing::Changed)
        return meetKnown(arrival, known, told);
    // The signers are read only here, on the way of a changed allowed entry: reading a
    // signature can take a while, and nothing else needs one.
    std::optional<Newcomer::Change> change;
    // When the signers differ or the setting is off, change stays set. That skips the rule check
    // below, and the change rides along in the Newcomer.
    if (known.standing == Standing::Changed) {
        change = Newcomer::Change{*known.record, signerOf(known.record->rawData),
                                  signerOf(entry.rawData)};
        if (allowsSignedUpdates(engine_.settings) && isSignedUpdate(change->before, change->after))
            return meetUpdate(arrival, *change, told);
    }
    // Rules apply only to brand-new arrivals into Appeared, never to a changed allowed entry, so
    // the user still sees that change.
    if (!change && arrival.into == StoreKind::Appeared)
        if (const std::optional<Rule> rule = ruleFor(entry))
            return meetByRule(arrival, *rule, told);
    // The Meeting carries the standing, New or Changed, so a calling guard can tell the two apart.
    Meeting met{holdEntry(engine_, entry, arrival.into), known.standing};
    const HoldOutcome& held = met.hold;
    // A false answer means the entry is not out of where it starts, and the missing rights or the
    // refusal was already told. So neither history nor an alert follows.
    if (!settled(held, entry, tell, told))
        return met;
    // A quiet arrival is still held and told; only its history line is left out.
    if (!arrival.quiet)
        recordNewcomerHeld(engine_, entry, held.record, arrival.into);
    if (tell) {
        Newcomer newcomer;
        newcomer.entry = entry;
        // The record as the store lists it after the hold, so the alert points at where the entry
        // is now kept.
        newcomer.record = source->asHeld(entry, held.record);
        newcomer.change = std::move(change);
        told.push_back(std::move(newcomer));
    }
    return met;
}

Meeting NewcomerRoad::meetKnown(const Arrival& arrival, const Known& known,
                                std::vector<Newcomer>& told) {
    const EntryRow& entry = arrival.entry;
    // Every standing that reaches here comes with a record from knownAs. takeOutKnown reuses that
    // record's slot, so no second record is written.
    Meeting met{takeOutKnown(engine_, entry, known.record->held), known.standing};
    // An allowed entry of all users that stays for want of rights is one the user allowed:
    // nothing to ask an administrator.
    if (!settled(met.hold, entry,
                 known.standing != Standing::Renewed && arrival.into == StoreKind::Appeared, told))
        return met;
    // Keys join a tag and the entry's id. A program that rewrites its value at every check is
    // recorded as Renewed or CameBack at most once in this road's life.
    const std::string id = EntryId::of(entry).text();
    switch (known.standing) {
    case Standing::Renewed:
        if (firstTime("renewed\n" + id))
            recordEntryChange(engine_, HistoryAction::Renewed, entry, HistoryActor::AnotherProgram);
        break;
    // A disabled entry that came back is recorded in the history, and a note carrying its disabled
    // record is told.
    case Standing::CameBack:
        if (firstTime("came-back\n" + id)) {
            recordEntryChange(engine_, HistoryAction::CameBack, entry,
                              HistoryActor::AnotherProgram);
            Newcomer note;
            note.kind = Newcomer::Kind::CameBack;
            note.entry = entry;
            note.record = *known.record;
            told.push_back(std::move(note));
        }
        break;
    // meet never sends New or Changed here; they are listed so that the switch covers every
    // Standing.
    case Standing::Pending:
    case Standing::New:
    case Standing::Changed:
        // Waiting in Appeared already: its alert and its record came with its first arrival.
        break;
    }
    return met;
}

// Gives nothing for a non-Run place, a subkey entry or an empty rule list. The signer goes in as a
// lambda, so it is read only if a rule asks for it.
std::optional<Rule> NewcomerRoad::ruleFor(const EntryRow& entry) const {
    // Rules let entries into the allowed ones, which Keelhold starts: those of Run keys.
    const auto place = entry.location.place();
    if (!place || !place->isRunKey() || entry.subkeyEntry)
        return std::nullopt;
    const std::vector<Rule> rules = readRules(engine_);
    if (rules.empty())
        return std::nullopt;
    return keelhold::ruleFor(rules, entry, programPathOf(engine_.env, engine_.fs, entry.rawData),
                             engine_.env, [&] { return signerOf(entry.rawData); });
}

Meeting NewcomerRoad::meetByRule(const Arrival& arrival, const Rule& rule,
                                 std::vector<Newcomer>& told) {
    const EntryRow& entry = arrival.entry;
    // The entry is held straight into Safe, not Appeared. meet calls this only for Appeared
    // arrivals, so an administrator is always asked when rights are missing.
    Meeting met{holdEntry(engine_, entry, StoreKind::Safe), Standing::New};
    met.rule = rule.id;
    const HoldOutcome& held = met.hold;
    if (!settled(held, entry, true, told))
        return met;
    // The rule's hit is counted even for a quiet arrival.
    recordRuleHit(engine_, rule);
    if (!arrival.quiet)
        recordAllowedByRule(engine_, entry, held.record, rule.id);
    return met;
}

Meeting NewcomerRoad::meetUpdate(const Arrival& arrival, const Newcomer::Change& change,
                                 std::vector<Newcomer>& told) {
    const EntryRow& entry = arrival.entry;
    // The third field marks the Meeting as updated.
    Meeting met{takeInUpdate(engine_, entry, change.allowed), Standing::Changed, true};
    if (!settled(met.hold, entry, arrival.into == StoreKind::Appeared, told))
        return met;
    // The allowed entry's name and place with the new value, recorded as an edit.
    EntryRow now = change.allowed;
    now.type = entry.type;
    now.data = entry.data;
    now.rawData = entry.rawData;
    now.command = entry.rawData; // as stored, as an edit is recorded: Undo writes it back
    recordUpdate(engine_, now, change.allowed.rawData, change.after.signer);
    return met;
}

// Three cases: missing rights give false, and the administrator is told if asked; a refusal gives
// false and is reported; a failed follow-up is reported but gives true, because the entry is
// already out.
bool NewcomerRoad::settled(const HoldOutcome& out, const EntryRow& entry, bool askAdministrator,
                           std::vector<Newcomer>& told) {
    if (out.needsAdministrator()) {
        if (askAdministrator)
            forAdministrator(entry, told);
        return false;
    }
    if (!out.held()) {
        const EntrySource* source = sourceFor(entry);
        // An entry that vanished between the listing and the hold is no problem to report.
        if (!(source && source->vanished(out.status)))
            reportOnce({ProblemKind::NotHeld, entry, out.status});
        return false;
    }
    if (!out.followUp.ok())
        reportOnce({ProblemKind::SwitchStayed, entry, out.followUp});
    return true;
}

// With no program path or no file facts available, only the path is filled in and the rest keeps
// its defaults.
ProgramSigner NewcomerRoad::signerOf(const std::string& command) const {
    ProgramSigner signer;
    signer.path = programPathOf(engine_.env, engine_.fs, command);
    if (signer.path.empty() || !engine_.files)
        return signer;
    const FileFacts facts = engine_.files->facts(signer.path);
    signer.exists = facts.exists;
    signer.publisher = facts.publisher;
    signer.signature = facts.signature;
    signer.signer = facts.signer;
    return signer;
}

// Keyed per entry, so the administrator alert is told once for each entry in this road's life.
void NewcomerRoad::forAdministrator(const EntryRow& entry, std::vector<Newcomer>& told) {
    // Told once, changed never here: without the rights nothing can be recorded first. The
    // alert's Block button asks for an elevated run that holds this one entry.
    if (!firstTime("machine\n" + EntryId::of(entry).text()))
        return;
    Newcomer newcomer;
    newcomer.kind = Newcomer::Kind::NeedsAdministrator;
    newcomer.entry = entry;
    told.push_back(std::move(newcomer));
}

// Keyed by the problem's cause, so repeats of one cause are reported only once.
void NewcomerRoad::reportOnce(const Problem& problem) {
    if (firstTime(problemCause(problem)))
        engine_.problems.report(problem);
}

} // namespace keelhold
