// The guard service's answers to its sessions.
#include "guard/service/ServiceRequests.h"

#include "services/Settings.h"
#include "services/Text.h"

namespace keelhold {

namespace {

std::string switchWord(GuardedPart& part) {
    return part.engine().settings.read(std::string(setting::SectionSettings),
                                       std::string(setting::KeyEnabled),
                                       std::string(setting::False)) == setting::True
               ? "on"
               : "off";
}

} // namespace

ServiceAnswer answerRequest(GuardService& service, const Caller& caller, const std::string& op,
                            const ServiceFields&) {
    ServiceAnswer answer;
    if (op != kServiceOpStatus) {
        answer.status = Status::failed(kErrorInvalidFunction, Step::None, {}, {}, op);
        return answer;
    }
    answer.fields.emplace_back("sid", caller.sid);
    answer.fields.emplace_back("elevated", caller.elevated ? "1" : "0");
    GuardedPart* own = caller.sid.empty() ? nullptr : service.user(canonicalSid(caller.sid));
    answer.fields.emplace_back("user-guard", own ? switchWord(*own) : "none");
    answer.fields.emplace_back("machine-guard", switchWord(service.machine()));
    answer.fields.emplace_back("users", std::to_string(service.users().size()));
    return answer;
}

} // namespace keelhold
