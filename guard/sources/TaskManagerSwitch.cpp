// Task Manager's switches: where they are, what they say, and what a move does to them.
#include "guard/sources/TaskManagerSwitch.h"

#include "registry/LocationAliases.h"
#include "services/Text.h"

namespace keelhold {

namespace {

// A StartupApproved value counts as a switch only at exactly this many bytes; approvalOf rejects
// any other length, and enabledApproval always writes this many.
constexpr size_t kApprovalSize = 12;

} // namespace

std::optional<KeyRef> approvalKey(const Location& location) {
    // A Startup folder's switches are by file name, not by value: see folderApprovalKey.
    if (!location.place() || location.kind() == PlaceKind::StartupFolder)
        return std::nullopt;
    return location.place()->approvalKey();
}

KeyRef folderApprovalKey(Scope scope) {
    // Scope::User takes the user's Startup folder; every other scope takes the common one. The
    // approval key is dereferenced without a check, so both places must have one.
    return *(scope == Scope::User ? places::StartupUser : places::StartupCommon).approvalKey();
}

std::vector<KeyRef> allApprovalKeys() {
    std::vector<KeyRef> keys;
    // Places without a StartupApproved key add nothing; the rest come out in the order Place::all
    // gives.
    for (const Place& place : Place::all())
        if (const auto key = place.approvalKey())
            keys.push_back(*key);
    return keys;
}

Approval approvalOf(const std::optional<RawValue>& value) {
    if (!value)
        return Approval::Missing;
    // Type and size are checked before the first byte. For example, a 4-byte REG_BINARY whose
    // first byte is 2 is Unknown, not Enabled.
    if (value->type != kRegBinary || value->data.size() != kApprovalSize)
        return Approval::Unknown;
    switch (value->data[0]) {
    case 2:
    case 6:
        return Approval::Enabled;
    case 3:
    case 7:
        return Approval::Disabled;
    default:
        return Approval::Unknown;
    }
}

Bytes enabledApproval(const Bytes& disabled) {
    Bytes on(kApprovalSize, 0);
    // An empty input still yields the plain "on" byte 2. An already even byte stays as it is.
    on[0] = disabled.empty() ? uint8_t{2} : static_cast<uint8_t>(disabled[0] & ~1u);
    return on;
}

ApprovalAction approvalAction(RunValueEvent event, Approval approval) {
    // A form Windows does not write is not Keelhold's to judge; no value, nothing to do.
    if (approval == Approval::Missing || approval == Approval::Unknown)
        return ApprovalAction::Keep;
    // Left deletes a switch whether it is on or off. Returned deletes only an off switch.
    // SwitchedOn rewrites only an off switch, so a value that is already on is never touched.
    switch (event) {
    case RunValueEvent::Left:
        return ApprovalAction::Delete;
    case RunValueEvent::Returned:
        return approval == Approval::Disabled ? ApprovalAction::Delete : ApprovalAction::Keep;
    case RunValueEvent::SwitchedOn:
        return approval == Approval::Disabled ? ApprovalAction::WriteEnabled : ApprovalAction::Keep;
    }
    // Reached only for an event value outside the three enumerators.
    return ApprovalAction::Keep;
}

Approval approvalFor(basReg& reg, std::string_view locationAlias, const std::string& valueName) {
    const auto key = approvalKey(locationAlias);
    // A location without a switch key reads the same as a value with no switch.
    if (!key)
        return Approval::Missing;
    return approvalOf(reg.readValue(*key, valueName).value);
}

std::map<std::string, Approval> approvalsOf(basReg& reg, std::string_view locationAlias) {
    std::map<std::string, Approval> out;
    if (const auto key = approvalKey(locationAlias))
        for (const RawValue& v : reg.listValues(*key).values)
            out[foldCase(v.name)] = approvalOf(v);
    return out;
}

std::optional<Bytes> offSwitchOfFolderItem(basReg& reg, Scope scope, const std::string& fileName) {
    const ReadResult read = reg.readValue(folderApprovalKey(scope), fileName);
    // Missing, Enabled and Unknown all give nothing. Disabled implies that read.value is present.
    if (approvalOf(read.value) != Approval::Disabled)
        return std::nullopt;
    return read.value->data;
}

int32_t followRunValueEvent(basReg& reg, RunValueEvent event, std::string_view locationAlias,
                            const std::string& valueName) {
    const auto key = approvalKey(locationAlias);
    if (!key)
        return kErrorSuccess;
    // The read gives both the switch state and the name under which the registry holds it.
    const ReadResult read = reg.readValue(*key, valueName);
    switch (approvalAction(event, approvalOf(read.value))) {
    case ApprovalAction::Keep:
        return kErrorSuccess;
    case ApprovalAction::Delete: {
        const DeleteResult deleted = reg.deleteValue(*key, valueName);
        // Besides kErrorFileNotFound, code 3 also counts as success; any other failure code is
        // returned.
        return deleted.code == kErrorFileNotFound || deleted.code == 3 ? kErrorSuccess
                                                                       : deleted.code;
    }
    case ApprovalAction::WriteEnabled:
        // Under the name Windows gave it, in case its letter case differs from the value's.
        return reg.setValue(*key, read.value->name, kRegBinary, enabledApproval(read.value->data));
    }
    return kErrorSuccess;
}

} // namespace keelhold
