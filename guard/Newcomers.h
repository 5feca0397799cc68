// What the guard met and did in a check, handed to whoever tells the user: the log-on
// instance's alerts, or a test. Newcomers, and changes another program made to Keelhold's own.
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "services/EntryList.h"
#include "services/FileFacts.h"
#include "services/RunningPrograms.h"

namespace keelhold {

// What a program file's signature says, for an alert that compares two of them.
struct ProgramSigner {
    std::string path; // the program file the command line starts; empty when none
    bool exists = false;
    std::string publisher; // the version resource's company name
    SignatureState signature = SignatureState::Unknown;
    std::string signer; // the signing certificate's subject
};

struct Newcomer {
    enum class Kind {
        Held,               // recorded in Appeared and taken out of where it starts
        NeedsAdministrator, // it starts for all users and this instance has no rights: left
        CameBack,           // a disabled entry its program wrote back: taken out, stays disabled
    };
    Kind kind = Kind::Held;
    // As it was listed where it starts: what the alert names.
    EntryRow entry;
    // Held: its record in Appeared, which Allow moves (and from where the window enables it).
    // CameBack: its record in the disabled entries.
    EntryRow record;
    // Held, where it has the name and place of an allowed entry with another command: that
    // allowed entry as it stands, and both program files' signers.
    struct Change {
        EntryRow allowed;
        ProgramSigner before;
        ProgramSigner after;
    };
    std::optional<Change> change;
    // Met by the first check of a guard that began after this session's log-on (a service
    // started late, or stopped meanwhile): Windows may have started it before it was taken out.
    bool mayHaveStarted = false;
};

// A change that another program made in the places that decide what Keelhold does (the ledger
// has no line for it).
struct Tampering {
    enum class Kind {
        GuardSwitchedOff, // the guard switch set off (or deleted): the guard goes on meanwhile
        AllowedEntry,     // an allowed entry written into the user's store: not started
        HiddenAlert,      // an alert's text added to the hidden ones: its alerts still show
    };
    Kind kind = Kind::GuardSwitchedOff;
    EntryRow entry;     // AllowedEntry: the record, as the allowed entries list it
    std::string hidden; // HiddenAlert: the hidden text
};

// An entry written back again and again as soon as the guard takes it out, and the running
// programs whose file is the entry's program.
struct Fighter {
    EntryRow entry;
    std::string programPath; // the program file its command line names; empty when none
    std::vector<RunningProgram> programs;
};

class NewcomerSink {
  public:
    virtual ~NewcomerSink() = default;
    // The newcomers of one part of a check, in the order met; called once the part's entries
    // are all out of their places, so that no entry waits for a tale.
    virtual void announce(std::vector<Newcomer> newcomers) = 0;
    // What another program changed, met by a check; each is told once per instance.
    virtual void tellTampering(std::vector<Tampering> changes) = 0;
    // An entry that a program keeps writing back; told once per entry and instance, while the
    // guard goes on taking it out.
    virtual void tellFighter(Fighter fighter) { (void)fighter; }
};

} // namespace keelhold
