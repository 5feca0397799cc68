// Whether this instance may change the machine's store and Run keys: a fact found out by
// asking the registry for the access, never guessed from the Windows version or the profile.
#pragma once
#include "guard/Engine.h"
#include "guard/Scopes.h"

namespace keelhold {

// Asks the machine's store and its Run keys for the right to set values, writing nothing.
bool probeMachineRights(basReg& reg);

// The answer for this instance: asked on first need and again after forgetRights.
bool hasMachineRights(Engine& ctx);
// A write was refused, or the rights may have changed: the next question asks again.
void forgetRights(Engine& ctx);
// The user's own entries can always be changed; the machine's with rights only.
bool mayChange(Engine& ctx, Scope scope);

} // namespace keelhold
