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
    case ProblemKind::NotStarted:
    case ProblemKind::FlawedRecord:
    case ProblemKind::MissingNeedsAdministrator:
    case ProblemKind::RunOnceKept: {
        // An allowed entry is its record: told once per record, whatever it holds.
        const char* prefix[] = {"not-started:", "flawed:", "missing:", "runonce:"};
        const size_t i =
            static_cast<size_t>(problem.kind) - static_cast<size_t>(ProblemKind::NotStarted);
        return prefix[i] + problem.entry.held.where.alias() + "\n" + problem.entry.held.name;
    }
    }
    return kind + ":" + EntryId::of(problem.entry).text() + "\n" +
           std::to_string(static_cast<int>(problem.status.step));
}

} // namespace keelhold
