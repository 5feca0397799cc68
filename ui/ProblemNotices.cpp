// Problems as notices and journal entries.
#include "ui/ProblemNotices.h"

#include "ui/ProblemWords.h"

namespace keelhold {

std::pair<std::string, std::string> noticeLines(const std::string& text) {
    const std::string body = text.substr(0, text.find("\n\nDetails:"));
    // The first sentence ends at ". " or ": " before the rest; the whole text otherwise.
    size_t cut = std::string::npos;
    for (const char* end : {". ", ": "}) {
        const size_t at = body.find(end);
        if (at != std::string::npos && (cut == std::string::npos || at < cut))
            cut = at;
    }
    if (cut == std::string::npos)
        return {body, std::string()};
    std::string first = body.substr(0, cut + 1);
    std::string rest = body.substr(cut + 2);
    return {std::move(first), std::move(rest)};
}

void ProblemNotices::report(const Problem& problem) {
    try {
        if (forTheLogOnly(problem))
            note(problemCause(problem), describe(problem));
        else
            report(problemCause(problem), describe(problem));
    } catch (...) {
        // A report must never end what the guard was doing.
    }
}

void ProblemNotices::report(const std::string& cause, const std::string& text) {
    try {
        if (!told_.insert(cause).second)
            return;
        journal_.write("guard", text);
        auto [first, second] = noticeLines(text);
        AlertRequest notice;
        notice.firstLine = std::move(first);
        notice.secondLine = std::move(second);
        notice.windowName = kProblemTitle;
        notice.color = kAlertPaleRed;
        notice.secs = kProblemSecs;
        alerts_.post(std::move(notice));
    } catch (...) {
        // A report must never end what the guard was doing.
    }
}

void ProblemNotices::note(const std::string& cause, const std::string& text) {
    try {
        if (told_.insert(cause).second)
            journal_.write("guard", text);
    } catch (...) {
    }
}

} // namespace keelhold
