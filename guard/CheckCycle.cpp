// One run of the check cycle.
#include "guard/CheckCycle.h"

#include <exception>
#include <vector>

#include "guard/Lister.h"
#include "guard/Locations.h"

namespace keelhold {

CheckCycle::CheckCycle(GuardContext& ctx) : ctx_(ctx) {}

void CheckCycle::run() {
    // The alert's wait lets timer ticks through; a nested run would refill the list that
    // this run is working through.
    if (running_)
        return;
    running_ = true;
    struct Reset {
        bool& flag;
        ~Reset() { flag = false; }
    } reset{running_};
    try {
        runOnce();
    } catch (const std::exception& e) {
        ctx_.ui.messageBox(std::string("Timer : ") + e.what());
    }
}

void CheckCycle::runOnce() {
    const std::string enabled =
        ctx_.settings.read(std::string(setting::SectionSettings), std::string(setting::KeyEnabled),
                           std::string(setting::False));
    ctx_.state.isGuardEnabled = enabled == setting::True;
    if (!ctx_.state.isGuardEnabled) {
        ctx_.ui.endProgram();
        return;
    }

    fnCheckWholeStartup(ctx_, kModeCurrentGuardOff, ctx_.lstEntry, ctx_.Label1);
    // The rows as listed now: the waits below let other handlers refill the list.
    const std::vector<EntryRow> rows = ctx_.lstEntry.rows();
    for (const EntryRow& row : rows) {
        const std::string composite = buildCompositeName(row.valueName, row.origin, row.location);
        // Record, then block: an entry whose record could not be written stays in its Run
        // key and is met again at the next run.
        if (ctx_.reg.aSetValue(alias::HlmAppeared, composite, row.rawData) != kErrorSuccess)
            continue;
        ctx_.reg.aDeleteValue(row.location, row.valueName);

        ctx_.state.isAllowed = false;
        ctx_.alerts.aboutEntry(row);
        ctx_.alerts.fnShowErrorAlertWindow(row.name, row.command, kBlockedAlertTitle,
                                           kAlertPaleYellow, kBlockedAlertSecs, true, true);
        if (!ctx_.state.isAllowed)
            continue;
        // Allowed: into SAFE first; out of APPEARED only once it is there.
        if (ctx_.reg.aSetValue(alias::HlmSafe, composite, row.rawData) == kErrorSuccess)
            ctx_.reg.aDeleteValue(alias::HlmAppeared, composite);
    }
}

} // namespace keelhold
