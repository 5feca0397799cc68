// What the guard met and did in a check, handed to whoever tells the user: the log-on
// instance's alerts, or a test.
#pragma once
#include <vector>

#include "services/EntryList.h"

namespace keelhold {

struct Newcomer {
    enum class Kind {
        Held,               // recorded in Appeared and taken out of where it starts
        NeedsAdministrator, // it starts for all users and this instance has no rights: left
    };
    Kind kind = Kind::Held;
    // As it was listed where it starts: what the alert names.
    EntryRow entry;
    // Held: its record in Appeared, which Allow moves (and from where the window enables it).
    EntryRow record;
};

class NewcomerSink {
  public:
    virtual ~NewcomerSink() = default;
    // The newcomers of one part of a check, in the order met; called once the part's entries
    // are all out of their places, so that no entry waits for a tale.
    virtual void announce(std::vector<Newcomer> newcomers) = 0;
};

} // namespace keelhold
