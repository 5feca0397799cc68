// The setup's uninstall entries compared with the running copy's folder.
#include "guard/OwnCopy.h"

#include "guard/Rights.h"
#include "services/Text.h"

namespace keelhold {

namespace {

constexpr std::string_view kUninstallKey =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Keelhold";

// Reads the uninstall key under the given root in the native view and takes the first
// InstallLocation value of string type. Trailing NULs and backslashes are removed, so
// "C:\Apps\Keelhold\" compares equal to the folder. The result is empty when the key has no such
// value.
std::string installLocation(Engine& ctx, uint32_t root) {
    const ListResult values =
        ctx.reg.listValues(KeyRef{root, std::string(kUninstallKey), RegView::Native});
    for (const RawValue& value : values.values)
        if (equalsIgnoringCase(value.name, "InstallLocation") &&
            (value.type == kRegSz || value.type == kRegExpandSz)) {
            std::string text(value.data.begin(), value.data.end());
            while (!text.empty() && (text.back() == '\0' || text.back() == '\\'))
                text.pop_back();
            return text;
        }
    return {};
}

} // namespace

bool installedForOneUser(Engine& ctx) {
    const std::string user = installLocation(ctx, kHkeyCurrentUser);
    // The per-user setup must name this folder. If the machine-wide setup names the same folder,
    // that install counts instead.
    if (user.empty() || !equalsIgnoringCase(user, ctx.exe.folder))
        return false;
    return !equalsIgnoringCase(installLocation(ctx, kHkeyLocalMachine), ctx.exe.folder);
}

bool guardsAllUsers(Engine& ctx) {
    // Without the machine's rights, the uninstall entries are never read.
    return hasMachineRights(ctx) && !installedForOneUser(ctx);
}

} // namespace keelhold
