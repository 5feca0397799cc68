// What another program changed in the places that decide what Keelhold does, found by holding
// them against the ledger of Keelhold's own writes, and the ways back the user is offered.
#pragma once
#include <string>
#include <vector>

#include "guard/Engine.h"
#include "guard/Newcomers.h"

namespace keelhold {

// The changes that stand now: the guard switch set off, allowed entries and hidden alerts that
// Keelhold did not write. Nothing before the ledger has started.
std::vector<Tampering> findTampering(Engine& engine);

// The key that names a change for "told once": its kind and what it is about.
std::string tamperingKey(const Tampering& change);

// "Switch it back on": the switch as Keelhold writes it, so that the ledger knows it again.
bool switchGuardBackOn(Engine& engine);
// A hidden alert kept as the user's own, or taken out so that its alerts show again.
bool keepHidden(Engine& engine, const std::string& text);
bool showHiddenAgain(Engine& engine, const std::string& text);

} // namespace keelhold
