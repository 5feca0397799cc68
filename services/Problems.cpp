// The causes that make a problem told once.
#include "services/Problems.h"

namespace keelhold {

Problem placeUnreadable(std::string_view alias, std::string words) {
    Problem problem;
    problem.kind = ProblemKind::PlaceUnreadable;
    problem.entry.location = std::string(alias);
    problem.status =
        Status::failed(0, Step::Read, problem.entry.location.alias(), {}, std::move(words));
    return problem;
}

std::string problemCause(const Problem& problem) {
    // The kinds keep the prefixes their notices always had, so that a cause stays the same text.
    std::string kind;
    switch (problem.kind) {
    case ProblemKind::NotHeld:
        kind = "unblocked";
        break;
    case ProblemKind::SwitchStayed:
        kind = "switch";
        break;
    case ProblemKind::PlaceUnreadable:
        return "list:" + problem.entry.location.alias() + "\n" + problem.status.detail;
    case ProblemKind::ListUnreadable:
        return "scheduler:" + problem.entry.location.alias();
    case ProblemKind::PartUnreadable:
        return "unread:" + problem.entry.location.alias() + "\n" + problem.status.detail;
    case ProblemKind::KnownNotWritten:
        return "baseline:" + problem.entry.location.alias();
    }
    return kind + ":" + EntryId::of(problem.entry).text() + "\n" +
           std::to_string(static_cast<int>(problem.status.step));
}

} // namespace keelhold
