// Telling damaged, foreign and unconfirmed records.
#include "guard/stores/RecordFlaws.h"

#include "guard/sources/RunOnceEx.h"
#include "guard/Scopes.h"
#include "services/Text.h"

namespace keelhold {

namespace {

void mark(EntryRow& row, RecordFlaw flaw, std::string text) {
    row.flaw = flaw;
    row.flawText = std::move(text);
    row.checked = false;
}

// Why the record is damaged, in words; nothing when it is whole.
std::optional<std::string> damage(const EntryRow& row, std::optional<Place> store) {
    const auto place = row.location.place();
    if (!place || place->kind() == PlaceKind::Store)
        return "it names no place Keelhold knows (" + visibleText(row.location.alias()) + ")";
    // Keelhold starts the entries of Run keys; Windows starts the rest itself.
    if (store && store->storeKind() == StoreKind::Safe && !place->isRunKey())
        return "an allowed entry of " + std::string(place->shownName()) +
               ", which Keelhold does not start";
    if (startsAsPackedSubkey(row.data) && !isPackedSubkey(row.type, row.data))
        return std::string("a RunOnceEx section cut short");
    if (isPackedSubkey(row.type, row.data))
        return place->kind() == PlaceKind::RunOnceEx
                   ? std::nullopt
                   : std::optional<std::string>("a RunOnceEx section that names another place");
    // A value of another type is still a value its Run key may hold: it moves byte for byte
    // and starts nothing, as at Windows' own log-on.
    return std::nullopt;
}

} // namespace

void markRecordFlaw(EntryRow& row, std::string_view storeAlias, const LedgerView* ledger) {
    const auto store = Place::of(storeAlias);
    if (const auto what = damage(row, store)) {
        mark(row, RecordFlaw::Damaged, "damaged: " + *what);
        return;
    }
    const auto place = row.location.place();
    if (store && place && store->scope() == Scope::User && place->scope() == Scope::Machine) {
        mark(row, RecordFlaw::Foreign,
             "foreign: in your own store, but it names a place of all users");
        return;
    }
    if (ledger && store && *store == storePlace(StoreKind::Safe, Scope::User)) {
        const KeyRef key = *store->key();
        if (!ledger->confirms(key, row.held.name, row.type, row.data))
            mark(row, RecordFlaw::Unconfirmed,
                 "not confirmed: allowed by another program, not started until you allow it");
    }
}

std::string flawSentence(const EntryRow& row) {
    switch (row.flaw) {
    case RecordFlaw::Damaged:
        return "it is damaged (" + row.flawText.substr(row.flawText.find(": ") + 2) + ")";
    case RecordFlaw::Foreign:
        return "it is a record in your own store that names a place of all users";
    case RecordFlaw::Unconfirmed:
        return "it was allowed by another program, not by you";
    case RecordFlaw::None:
        break;
    }
    return {};
}

} // namespace keelhold
