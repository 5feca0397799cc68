// Finding changes another program made, and undoing them at the user's word.
#include "guard/road/Tamper.h"

#include <algorithm>

#include "guard/Lister.h"
#include "registry/Ledger.h"
#include "registry/LocationAliases.h"
#include "registry/RegistrySettings.h"

namespace keelhold {

std::vector<Tampering> findTampering(Engine& engine) {
    std::vector<Tampering> found;
    basReg& reg = engine.reg;
    const LedgerView ledger = reg.ledger();
    if (!ledger.started())
        return found;

    // The guard switch: the settings read what Keelhold wrote last, so a switch another program
    // turned off (or deleted) reads as on, and the guard goes on.
    const KeyRef settings = settingsKey(setting::SectionSettings);
    const std::string enabledName(setting::KeyEnabled);
    const ReadResult enabled = reg.readValue(settings, enabledName);
    const bool forged = enabled.value ? !ledger.confirms(settings, enabledName, enabled.value->type,
                                                         enabled.value->data)
                                      : reg.ledgerHasLine(settings, enabledName);
    if (forged && engine.settings.read(std::string(setting::SectionSettings), enabledName,
                                       std::string(setting::False)) == setting::True)
        found.emplace_back().kind = Tampering::Kind::GuardSwitchedOff;

    // The user's allowed entries that Keelhold did not write. Each check reads them as they
    // are stored, against the ledger read above: no history, no notes, whatever the sizes of
    // those. Only when one is found is the store listed as the window lists it, for its row.
    const std::optional<KeyRef> safe = storePlace(StoreKind::Safe, Scope::User).key();
    if (!safe)
        return found;
    const ListResult stored = reg.listValues(*safe);
    const bool unconfirmed =
        std::any_of(stored.values.begin(), stored.values.end(), [&](const RawValue& value) {
            return !ledger.confirms(*safe, value.name, value.type, value.data);
        });
    EntryRows rows;
    if (unconfirmed)
        aGetSubKeys(engine, alias::HcuSafe, rows, true, true);
    for (EntryRow& row : rows)
        if (row.flaw == RecordFlaw::Unconfirmed) {
            Tampering change;
            change.kind = Tampering::Kind::AllowedEntry;
            change.entry = std::move(row);
            found.push_back(std::move(change));
        }

    // Hidden alerts: an alert whose text another program hid still shows.
    const KeyRef hide = settingsKey(setting::SectionHide);
    for (const RawValue& value : reg.listValues(hide).values)
        if (!ledger.confirms(hide, value.name, value.type, value.data)) {
            Tampering change;
            change.kind = Tampering::Kind::HiddenAlert;
            change.hidden = value.name;
            found.push_back(std::move(change));
        }
    return found;
}

std::string tamperingKey(const Tampering& change) {
    switch (change.kind) {
    case Tampering::Kind::GuardSwitchedOff:
        return "tamper:switch";
    case Tampering::Kind::AllowedEntry:
        return "tamper:allowed\n" + change.entry.held.name + "\n" + change.entry.rawData;
    case Tampering::Kind::HiddenAlert:
        break;
    }
    return "tamper:hidden\n" + change.hidden;
}

bool switchGuardBackOn(Engine& engine) {
    return engine.settings.write(std::string(setting::SectionSettings),
                                 std::string(setting::KeyEnabled), std::string(setting::True));
}

bool keepHidden(Engine& engine, const std::string& text) {
    return engine.settings.write(std::string(setting::SectionHide), text, "1");
}

bool showHiddenAgain(Engine& engine, const std::string& text) {
    return engine.settings.remove(std::string(setting::SectionHide), text);
}

} // namespace keelhold
