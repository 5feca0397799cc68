// Problems the guard meets that nobody asked about (an item it cannot take in, a value it
// cannot record or remove): told without ever waiting for a person, once per cause.
#pragma once
#include <string>
#include <string_view>

#include "services/EntryList.h"
#include "services/Status.h"

namespace keelhold {

// What the guard met, as a fact; the window, the console and the setup each put it into words
// for their reader.
enum class ProblemKind {
    NotHeld,         // a newcomer could not be recorded or taken out: it starts as before
    SwitchStayed,    // a newcomer was held, but Task Manager's switch for it could not go
    PlaceUnreadable, // a key or value could not be read: what it holds is not listed now
    ListUnreadable,  // the Task Scheduler or the service manager could not be read
    PartUnreadable,  // a part of such a list could not be read (kept in the log only)
    KnownNotWritten, // what stands now could not be recorded as known; tried again
    // At log-on, an allowed entry:
    NotStarted,                // its program is there, but Windows would not start it; tried again
    FlawedRecord,              // its record is flawed (the entry's flaw says how): not started
    MissingNeedsAdministrator, // its program is missing; moving it needs an administrator
    RunOnceKept,               // from a RunOnce key, its record could not go: it starts again
};

struct Problem {
    ProblemKind kind = ProblemKind::NotHeld;
    // The entry it is about, as it was listed where it starts; for a list or a baseline, only
    // its location says which (the place of the kind).
    EntryRow entry;
    // What failed, where, and the system's code and words.
    Status status;
};

// The place (an alias) could not be read; `words` says how it failed.
Problem placeUnreadable(std::string_view alias, std::string words);

// Kept in the log only: it needs no one's attention now.
inline bool forTheLogOnly(const Problem& problem) {
    return problem.kind == ProblemKind::PartUnreadable ||
           (problem.kind == ProblemKind::FlawedRecord &&
            problem.entry.flaw == RecordFlaw::Unconfirmed);
}

// The stable key that names the problem for "once per cause": its kind, the entry's identity
// and the step that failed.
std::string problemCause(const Problem& problem);

class ProblemReporter {
  public:
    virtual ~ProblemReporter() = default;
    // A problem met as a fact, worded by whoever tells it. Never blocks and never throws.
    virtual void report(const Problem& problem) = 0;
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
