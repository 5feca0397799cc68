// Statuses in plain words.
#include "services/Status.h"

#include "services/Place.h"

namespace keelhold {

namespace {

// Codes that refusalReason words on their own, beside access denied. Any other code falls to the
// general sentence, which carries codeText.
constexpr int32_t kRegistryCorrupt = 1015;
constexpr int32_t kInvalidHandle = 6;
// The HRESULT form of access denied that task calls return. The SwitchTask case accepts this form
// or the plain kStatusAccessDenied.
constexpr int32_t kTaskAccessDeniedCode = static_cast<int32_t>(0x80070005u);

// The shown name of the place when Place::of recognises the alias. Otherwise the text itself, so
// an unknown task path still appears in quotes.
std::string quoted(const std::string& where) {
    const auto place = Place::of(where);
    return "\"" + (place ? std::string(place->shownName()) : where) + "\"";
}

// For example, withCode("Windows could not start it", 2) gives "Windows could not start it (not
// found)".
std::string withCode(std::string text, int32_t code) {
    return text + " (" + codeText(code) + ")";
}

} // namespace

// Only access denied and not found get words. Any other code stays a number, as in "error 1058".
std::string codeText(int32_t code) {
    constexpr int32_t kFileNotFound = 2;
    switch (code) {
    case kStatusAccessDenied:
        return "access denied";
    case kFileNotFound:
        return "not found";
    default:
        return "error " + std::to_string(code);
    }
}

// Access denied gains the administrator clause only where scopeOfText reports Scope::Machine. At
// any other place the same code gives the short sentence.
std::string refusalReason(int32_t code, const std::string& where) {
    switch (code) {
    case kStatusAccessDenied:
        return scopeOfText(where) == Scope::Machine
                   ? "Windows denied access to " + quoted(where) +
                         ": changing what starts for all users needs an administrator"
                   : "Windows denied access to " + quoted(where);
    case kRegistryCorrupt:
        return "the store " + quoted(where) + " is damaged and cannot be changed";
    case kInvalidHandle:
        return quoted(where) + " does not exist on this system";
    default:
        return "the registry refused the change at " + quoted(where) + " (" + codeText(code) + ")";
    }
}

// The four step kinds worded here return from the switch. The others break out to the place-based
// wording below.
std::string statusText(const Status& s) {
    switch (s.step) {
    case Step::TaskManager:
        return s.code == kStatusAccessDenied
                   ? "Windows denied access to Task Manager's switches (StartupApproved)"
                   : withCode("the registry refused the change of Task Manager's switch", s.code);
    case Step::SwitchService:
        return s.code == kStatusAccessDenied
                   ? "changing a service needs administrator rights"
                   : withCode("the service manager refused the change", s.code);
    case Step::SwitchTask:
        // Either form of access denied gives the administrator sentence, since task calls may
        // return the HRESULT form or the plain code.
        if (s.code == kTaskAccessDeniedCode || s.code == kStatusAccessDenied)
            return "changing a task for all users needs administrator rights";
        // The scheduler's own words are preferred over the general sentence, and the code is
        // appended either way.
        return withCode(s.detail.empty() ? "the Task Scheduler refused the change" : s.detail,
                        s.code);
    case Step::Start:
        return withCode("Windows could not start it", s.code);
    case Step::Read:
    case Step::Write:
    case Step::Delete:
    case Step::Record:
    case Step::TakeOut:
    case Step::PutBack:
    case Step::None:
        break;
    }
    // The system's detail is used only when where is not a known place alias, such as a service
    // name. A known place is worded by refusalReason instead, which names it in words.
    if (!s.detail.empty() && !Place::of(s.where))
        return withCode(s.detail, s.code);
    return refusalReason(s.code, s.where);
}

} // namespace keelhold
