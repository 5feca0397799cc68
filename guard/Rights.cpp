// Probing the machine-wide rights, once per need.
#include "guard/Rights.h"

#include "registry/LocationAliases.h"

namespace keelhold {

bool probeMachineRights(basReg& reg) {
    // The three store keys lie under one key, and the Run keys share one ACL in practice;
    // each is asked all the same, since an administrator may have set any of them apart.
    for (std::string_view alias :
         {alias::HlmSafe, alias::HlmDisabled, alias::HlmAppeared, alias::HlmRun, alias::HlmRunOnce})
        if (reg.aProbeWrite(alias) != kErrorSuccess)
            return false;
    return true;
}

bool hasMachineRights(Engine& ctx) {
    if (!ctx.state.machineRights)
        ctx.state.machineRights = probeMachineRights(ctx.reg);
    return *ctx.state.machineRights;
}

void forgetRights(Engine& ctx) {
    ctx.state.machineRights.reset();
}

bool mayChange(Engine& ctx, Scope scope) {
    return scope == Scope::User || hasMachineRights(ctx);
}

} // namespace keelhold
