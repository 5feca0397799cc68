// What the guard service met for each user, kept until that user's session agent has fetched
// it: an agent that was ended meanwhile finds everything when it comes back, and is told when
// the one before it stopped answering.
#pragma once
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "guard/service/GuardService.h"
#include "services/Clock.h"
#include "services/DurableFile.h"
#include "services/GuardServiceLink.h"

namespace keelhold {

struct AgentNotice {
    enum class Kind {
        Blocked,        // taken out and recorded in Appeared
        Changed,        // an allowed entry's command changed; the new one waits in Appeared
        CameBack,       // a disabled entry its program wrote back; it stays disabled
        SwitchedOff,    // another program set the guard switch off
        AllowedByOther, // another program wrote an allowed entry; not started
        HiddenByOther,  // another program hid an alert
        Fighter,        // written back again and again
    };
    uint64_t seq = 0;
    Kind kind = Kind::Blocked;
    int64_t at = 0;       // UTC seconds when the service met it
    bool machine = false; // it starts for all users
    bool mayHaveStarted = false;
    std::string name;
    std::string command;
    std::string rawData;  // the value's data as it stood
    std::string location; // where it starts, as the place's alias
    std::string record;   // the record the alert's answer acts on: its recordToken
    std::string previous; // Changed: the allowed entry's command
    std::string hidden;   // HiddenByOther: the hidden text
};

// Names one record exactly, whatever its length (its place, name and data, and where it is
// held, hashed), so that an answer acts on that record and no other.
std::string recordToken(const EntryRow& record);

// A notice as fields and back; nothing for fields that name no known kind.
ServiceFields noticeFields(const AgentNotice& notice);
std::optional<AgentNotice> noticeFrom(const ServiceFields& fields);

class AgentMailbox final : public ServiceSink {
  public:
    // users: the SIDs the machine's notices go to (every user whose hive is loaded). bound:
    // how many notices wait for one user at most; older ones are counted, not kept.
    AgentMailbox(Clock& clock, std::function<std::vector<std::string>()> users, size_t bound = 500);
    // What waits is also kept in files (<folder>\Users\<SID>\Waiting.dat, in the folder only
    // the system and administrators write), so that a service started again (a restart, a
    // reboot) still shows it to the next agent.
    void keepIn(DurableFileSystem& files, std::string folder);

    void announce(const std::string& sid, std::vector<Newcomer> newcomers) override;
    void tellTampering(const std::string& sid, std::vector<Tampering> changes) override;
    void tellFighter(const std::string& sid, Fighter fighter) override;

    struct Greeting {
        int64_t endedAt = 0; // when the agent before this one last asked, if it never said bye
        size_t waiting = 0;
        uint64_t epoch = 0; // changes when the service starts again: cursors begin anew
    };
    // An agent of the user came.
    Greeting hello(const std::string& sid);
    struct Batch {
        std::vector<AgentNotice> notices; // after the cursor, oldest first
        bool more = false;                // more wait than fitted
        size_t dropped = 0;               // lost to the bound since the last fetch
    };
    // The notices after `after` (those up to it were shown and are let go), as many as fit in
    // maxBytes of fields and maxCount. Each notice's texts are bounded, so that one always fits
    // a maxBytes of 32 KiB.
    Batch fetch(const std::string& sid, uint64_t after, size_t maxBytes, size_t maxCount);
    // The agent ends as it should (log-off, the user's choice).
    void bye(const std::string& sid);
    // The user's session ended (the hive went): no agent is missed any longer.
    void loggedOff(const std::string& sid);
    uint64_t epoch() const { return epoch_; }

  private:
    struct Box {
        std::deque<AgentNotice> notices;
        size_t dropped = 0;
        bool present = false; // an agent said hello and has not said bye
        int64_t lastContact = 0;
    };
    // The user's box; one not met yet is read back from its file.
    Box& box(const std::string& sid);
    void save(const std::string& sid, const Box& b);
    // Saves the boxes posted to since the last flush: once per report, not once per notice.
    void flush();
    std::string fileOf(const std::string& sid) const;
    // Into the user's box, or for the machine into every user's.
    void post(const std::string& sid, AgentNotice notice);

    Clock& clock_;
    std::function<std::vector<std::string>()> users_;
    size_t bound_;
    uint64_t epoch_;
    uint64_t next_ = 1;
    std::map<std::string, Box> boxes_;
    std::set<std::string> touched_;
    DurableFileSystem* files_ = nullptr;
    std::string folder_;
};

// Passes each report to every sink in turn.
class ServiceSinks final : public ServiceSink {
  public:
    explicit ServiceSinks(std::vector<ServiceSink*> sinks) : sinks_(std::move(sinks)) {}
    void announce(const std::string& sid, std::vector<Newcomer> newcomers) override {
        for (ServiceSink* sink : sinks_)
            sink->announce(sid, newcomers);
    }
    void tellTampering(const std::string& sid, std::vector<Tampering> changes) override {
        for (ServiceSink* sink : sinks_)
            sink->tellTampering(sid, changes);
    }
    void tellFighter(const std::string& sid, Fighter fighter) override {
        for (ServiceSink* sink : sinks_)
            sink->tellFighter(sid, fighter);
    }

  private:
    std::vector<ServiceSink*> sinks_;
};

} // namespace keelhold
