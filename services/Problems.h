// Problems the guard meets that nobody asked about (an item it cannot take in, a value it
// cannot record or remove): told without ever waiting for a person, once per cause.
#pragma once
#include <string>

namespace keelhold {

class ProblemReporter {
  public:
    virtual ~ProblemReporter() = default;
    // cause: a stable key naming the thing and the kind of failure, so that a problem met at
    // every check is told once per instance; text: what happened and what to do, in plain
    // words. Never blocks and never throws.
    virtual void report(const std::string& cause, const std::string& text) = 0;
    // Kept in the log only: a fact worth keeping that needs no one's attention now (a task folder
    // that a standard user may not read). Never blocks and never throws.
    virtual void note(const std::string& cause, const std::string& text) {
        (void)cause;
        (void)text;
    }
};

} // namespace keelhold
