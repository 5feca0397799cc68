// Asking the guard service for one action, and its answer as an outcome.
#include "ui/ServiceActions.h"

#include "guard/Consent.h"
#include "guard/service/AgentMailbox.h"
#include "registry/UserHive.h"

namespace keelhold {

// Gives an empty ServiceGuarding unless all of these hold: the status ask succeeded, "user-guard"
// is exactly "on", and "sid" is present and passes isUserSid. The SID is returned in canonical
// form. A missing "data-folder" field becomes an empty folder.
ServiceGuarding serviceGuardsCaller(GuardServiceLink& link) {
    const ServiceAnswer status = link.ask(kServiceOpStatus, {});
    const std::string* guard = status.field("user-guard");
    const std::string* sid = status.field("sid");
    if (!status.status.ok() || !guard || *guard != "on" || !sid || !isUserSid(*sid))
        return {};
    const std::string* folder = status.field("data-folder");
    return {canonicalSid(*sid), folder ? *folder : std::string()};
}

// The entry travels as its record token. "command" is sent only for Edit, so newCommand is ignored
// for every other action.
ActionOutcome ServiceActions::apply(const EntryRow& entry, Action action,
                                    const std::string& newCommand) {
    ServiceFields fields{{"action", actionName(action)}, {"entry", recordToken(entry)}};
    if (action == Action::Edit)
        fields.emplace_back("command", newCommand);
    const ServiceAnswer answer = link_.ask(kServiceOpAct, fields);
    ActionOutcome outcome;
    const std::string* message = answer.field("message");
    const std::string* reason = answer.field("reason");
    // Code 0 is success. Elevation needed gets no message, because the window acts on the result
    // alone. Every other code becomes Refused with a message.
    switch (answer.status.code) {
    case 0: {
        const std::string* result = answer.field("result");
        // A missing "result" counts as Done. "already" gives Already, and any other word gives
        // NotForThisKind, so "done" gives Done while "skipped" gives NotForThisKind.
        outcome.result = !result || *result == "done" ? ActionOutcome::Result::Done
                         : *result == "already"       ? ActionOutcome::Result::Already
                                                      : ActionOutcome::Result::NotForThisKind;
        if (message)
            outcome.message = *message;
        return outcome;
    }
    case kErrorElevationRequired:
        // The window offers to start again as administrator, whose ask the service grants.
        outcome.result = ActionOutcome::Result::NeedsAdministrator;
        return outcome;
    case kErrorFileNotFound:
        outcome.message = "it is no longer where it was listed; nothing was changed";
        break;
    case kStatusAccessDenied:
        outcome.message = "the guard service refused: it is not an entry of yours";
        break;
    default:
        // The service's own "reason" field is preferred; without it, the code's text is shown.
        outcome.message =
            reason ? *reason
                   : "the guard service could not do it (" + codeText(answer.status.code) + ")";
        break;
    }
    outcome.result = ActionOutcome::Result::Refused;
    return outcome;
}

} // namespace keelhold
