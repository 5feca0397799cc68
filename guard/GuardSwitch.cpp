// Switching the guard on and off.
#include "guard/GuardSwitch.h"

#include <exception>
#include <vector>

#include "guard/Lister.h"
#include "guard/Locations.h"
#include "services/Text.h"

namespace keelhold {

namespace {

constexpr const char* kElevationTitle = "Program InCompatibilty";
constexpr const char* kElevationText =
    "You are Using Windows Vista . If You Want to Load the Guard , You have to Start this "
    "Program in Administrator Mode Otherwise User Account Control Will Not Let This Program to "
    "add a Startup Entry , and Load the Guard . Please Be Sure That You Had Started this "
    "Program in Administrator Mode.\r\nAre You Sure You Had Started This Program as a "
    "Administrator?";

// Profiles under "X:\Users" mean a system with User Account Control.
bool needsElevationWarning(const Environment& env) {
    const std::string profile = foldCase(env.get("USERPROFILE").value_or(std::string()));
    return profile.find(":\\users") != std::string::npos;
}

void switchOn(GuardContext& ctx) {
    if (needsElevationWarning(ctx.env) && !ctx.ui.okCancel(kElevationText, kElevationTitle))
        return;
    ctx.reg.aSetValue(alias::HlmRun, std::string(kOwnRunValueName), ownRunValueData(ctx.exe));

    fnCheckWholeStartup(ctx, kModeCurrentGuardOff, ctx.lstEntry, ctx.Label1);
    const std::vector<EntryRow> rows = ctx.lstEntry.rows();
    for (const EntryRow& row : rows) {
        // With its type, so that expandable data is still expanded once it goes back.
        const std::string composite = buildCompositeName(row.valueName, row.origin, row.location);
        const auto stored = ctx.reg.aGetRawValue(row.location, row.valueName);
        const int32_t written =
            stored ? ctx.reg.aSetTypedValue(alias::HlmSafe, composite, stored->type, stored->data)
                   : ctx.reg.aSetValue(alias::HlmSafe, composite, row.rawData);
        if (written == kErrorSuccess)
            ctx.reg.aDeleteValue(row.location, row.valueName);
    }

    ctx.settings.write(std::string(setting::SectionSettings), std::string(setting::KeyEnabled),
                       std::string(setting::True));
    ctx.state.isGuardEnabled = true;
    ctx.btnenable.setText(guardSwitchCaption(true));
    fnCheckWholeStartup(ctx, kModeCurrentGuardOn, ctx.lstEntry, ctx.Label1);
    ctx.alerts.fnShowErrorAlertWindow("Please Restart To Load Guard !",
                                      "Guard Will Be Loaded After Next Restart or Log Off",
                                      "Restart or Logoff Needed", kAlertPaleGreen, 5, false, false);
}

void switchOff(GuardContext& ctx) {
    fnCheckWholeStartup(ctx, kModeCurrentGuardOn, ctx.lstEntry, ctx.Label1);
    const std::vector<EntryRow> rows = ctx.lstEntry.rows();
    for (const EntryRow& row : rows)
        putEntryBack(ctx, alias::HlmSafe, row);

    ctx.state.isGuardEnabled = false;
    ctx.settings.write(std::string(setting::SectionSettings), std::string(setting::KeyEnabled),
                       std::string(setting::False));
    ctx.reg.aDeleteValue(alias::HlmRun, std::string(kOwnRunValueName));
    ctx.btnenable.setText(guardSwitchCaption(false));
    fnCheckWholeStartup(ctx, kModeCurrentGuardOff, ctx.lstEntry, ctx.Label1);
    ctx.alerts.fnShowErrorAlertWindow("Guard Will Unload in Next Ten Seconds !", "",
                                      "Guard Disabled!", kAlertPaleGreen, 5, false, false);
}

} // namespace

std::string guardSwitchCaption(bool guardEnabled) {
    return (guardEnabled ? "Disable " : "Enable ") + std::string(kAppName);
}

MoveResult putEntryBack(GuardContext& ctx, std::string_view safeAlias, const EntryRow& row) {
    const std::string composite = buildCompositeName(row.valueName, row.origin, row.location);
    MoveResult result;
    auto stored = ctx.reg.aGetRawValue(safeAlias, composite);
    if (!stored) {
        result.writeCode = kErrorFileNotFound;
        return result;
    }
    result.writeCode =
        ctx.reg.aSetTypedValue(row.location, row.valueName, stored->type, stored->data);
    if (result.writeCode == kErrorSuccess)
        result.deleteCode = ctx.reg.removeValue(safeAlias, composite);
    return result;
}

void btnenableClick(GuardContext& ctx) {
    try {
        if (ctx.btnenable.text() == guardSwitchCaption(false))
            switchOn(ctx);
        else
            switchOff(ctx);
    } catch (const std::exception&) {
        // The lister and the alert report their own failures; the next listing shows
        // where each entry is.
    }
}

} // namespace keelhold
