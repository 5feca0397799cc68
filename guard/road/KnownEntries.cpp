// Looking a standing value up in the stores.
#include "guard/road/KnownEntries.h"

#include "guard/Lister.h"
#include "guard/stores/Records.h"

namespace keelhold {

namespace {

struct Found {
    Slot slot;
    RawValue value;
};

// The record under the entry's own name in the store of the kind, as Keelhold wrote it.
std::optional<Found> recordIn(Engine& engine, const EntrySource& source, const EntryRow& entry,
                              StoreKind kind) {
    const std::optional<Slot> slot = source.ownRecord(entry, kind);
    if (!slot)
        return std::nullopt;
    const ReadResult read = engine.reg.aReadValue(slot->where.alias(), slot->name);
    if (read.code != kErrorSuccess || !read.value)
        return std::nullopt;
    if (const auto store = slot->where.place(); store && *store == storePlace(kind, Scope::User))
        if (const auto key = store->key();
            kind == StoreKind::Safe && key &&
            !engine.reg.ledgerConfirms(*key, slot->name, read.value->type, read.value->data))
            return std::nullopt;
    return Found{*slot, *read.value};
}

// The entry as the store lists its record.
EntryRow asRecord(const EntryRow& entry, const Found& found) {
    EntryRow row = entry;
    row.held = found.slot;
    row.type = found.value.type;
    row.data = found.value.data;
    if (!row.subkeyEntry) {
        row.rawData = rowDataText(regDataOf(found.value));
        row.command = fnCleanCommand(row.rawData);
    }
    return row;
}

} // namespace

Known knownAs(Engine& engine, const EntrySource& source, const EntryRow& entry) {
    const StoredValue value = storedValueOf(entry);
    std::optional<Found> allowed;
    for (const auto& [kind, standing] : {std::pair{StoreKind::Safe, Standing::Renewed},
                                         std::pair{StoreKind::Disabled, Standing::CameBack},
                                         std::pair{StoreKind::Appeared, Standing::Pending}}) {
        std::optional<Found> found = recordIn(engine, source, entry, kind);
        if (!found)
            continue;
        if (sameStoredValue(found->value, value))
            return {standing, asRecord(entry, *found)};
        if (kind == StoreKind::Safe)
            allowed = std::move(found);
    }
    // Waiting in Appeared already with this value: see above, that one came first.
    if (allowed)
        return {Standing::Changed, asRecord(entry, *allowed)};
    return {};
}

} // namespace keelhold
