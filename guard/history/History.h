// The history of every change to what starts: one event per change, whoever made it, kept per
// scope in an append-only file beside the stores and read back newest first.
//
// File format (version 1), UTF-8, one line per event ending in "\n":
//   line 1      "Keelhold history 1"
//   each event  fields separated by TAB, then a TAB and the CRC-32 of everything before it on
//               the line (8 lower-case hex digits). Fields in order: sequence, time (ISO 8601
//               UTC), action word, scope ("user"/"machine"), location alias, name, command,
//               old command, by whom, publisher, value name, registry type (decimal), data
//               (hex), "1" when the entry is a subkey (a RunOnceEx section) else "0", the
//               alias of the key or store it was held in, and its name there; then the rule
//               that let it through, how many times it happened (decimal) and "1" for the
//               counted rest of a burst at one place, else "0".
//               TAB, LF, CR and backslash inside a field are written \t, \n, \r and \\.
// A later version only adds fields at the end of a line and action words; a reader ignores
// fields it does not know and shows an action word it does not know as it stands, so older and
// newer versions read one file alike. The header's number changes only for a layout that older
// readers could not take, and such a file is then kept aside, never written over.
//
// Safety: writers append under an exclusive lock on "<file>.lock" (so two instances lose no
// event); a writer stopped mid-line leaves a line without its "\n", which readers skip and the
// next writer cuts off before it appends, so a kill loses at most the event being written.
// Readers take no lock. A line whose check fails ends the reading: the events before it are
// shown, the damage is reported once, and the whole file is kept aside as
// "<file>.damaged-<time>" while the good events are written back. The file keeps the newest
// 10,000 events of the last year; older ones go first, in batches.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "services/DurableFile.h"
#include "services/Environment.h"
#include "services/Place.h"
#include "services/Problems.h"
#include "services/RegistryBackend.h"

namespace keelhold {

enum class HistoryAction {
#define KEELHOLD_HISTORY_ACTION(id, word, eventId, type, message) id,
#include "guard/history/HistoryActions.def"
#undef KEELHOLD_HISTORY_ACTION
};

enum class HistoryActor { User, Guard, Console, Setup, AnotherProgram };

struct HistoryEvent {
    uint64_t sequence = 0; // within its file; given when it is recorded
    int64_t time = 0;      // UTC seconds since 1970
    HistoryAction action = HistoryAction::Appeared;
    // An action word this version does not know (a newer version's), kept as read.
    std::string unknownAction;
    Scope scope = Scope::User;
    std::string location; // the place's alias, as records and `keelholdc list` name it
    std::string name;
    std::string command;
    std::string oldCommand; // what an Edit replaced, an upgrade's earlier version
    HistoryActor by = HistoryActor::User;
    std::string publisher;
    // What a removed entry needs to be put back: its value (or section) as it was stored, and
    // the key or store it was in under that value's name there.
    std::string valueName;
    uint32_t type = 0;
    Bytes data;
    bool subkey = false;
    Slot held;
    // The rule that let a new entry through (its id); empty for every other event.
    std::string rule;
    // How many times it happened: more than one for a line that stands for an event written
    // again and again, or (burst) for the rest of a burst of events at one place, whose
    // entries the line does not name.
    uint32_t count = 1;
    bool burst = false;
};

struct HistoryActionInfo {
    HistoryAction action;
    const char* word;    // "appeared", "put-back"
    uint32_t eventId;    // the Windows event ID
    bool warning;        // logged as a warning, else as information
    const char* message; // Event Viewer's sentence, inserts %1..%10
};
const std::vector<HistoryActionInfo>& historyActions();
const HistoryActionInfo& historyActionInfo(HistoryAction action);
std::optional<HistoryAction> historyActionOfWord(std::string_view word);
// The event's action word: the known one, or the unknown word it was read with.
std::string historyActionWord(const HistoryEvent& event);
// "user", "guard", "console", "setup", "another program".
const char* historyActorWord(HistoryActor actor);
std::optional<HistoryActor> historyActorOfWord(std::string_view word);
const char* scopeWord(Scope scope);
// The event's fields as the event log's inserts %1..%10.
std::vector<std::string> historyInserts(const HistoryEvent& event);

// The line format, for the file and its tests.
std::string encodeHistoryLine(const HistoryEvent& event);
// Nothing when the line's check fails or a field cannot be read.
std::optional<HistoryEvent> decodeHistoryLine(std::string_view line);
inline constexpr std::string_view kHistoryHeader = "Keelhold history 1";
inline constexpr size_t kHistoryKeep = 10000;
inline constexpr int64_t kHistoryKeepSeconds = 366LL * 24 * 3600;

// Where else each recorded event goes (the Windows event log).
class HistorySink {
  public:
    virtual ~HistorySink() = default;
    virtual void recorded(const HistoryEvent& event) noexcept = 0;
};

struct HistoryReading {
    std::vector<HistoryEvent> events; // oldest first, in sequence order
    bool damaged = false;             // reading stopped at a line that failed its check
    std::string damage;               // where and what, in words
    bool newerLayout = false;         // a header this version cannot read
    int32_t code = 0;                 // a file error other than "not there yet"
    std::string message;
};

// One history file.
class HistoryFile {
  public:
    // A shared file is the machine's: its folder is made readable by all, written by
    // administrators only.
    HistoryFile(DurableFileSystem& files, std::string path, bool shared = false)
        : files_(files), path_(std::move(path)), shared_(shared) {}
    const std::string& path() const { return path_; }

    // Appends the event, giving it the next sequence number; the file is started when missing
    // and thinned when it has grown past its bound.
    FileResult append(HistoryEvent& event, int64_t now);
    // Several at once, under one lock, in their order.
    FileResult append(std::vector<HistoryEvent>& events, int64_t now);
    // Every event up to the first damage (without a lock: appends are whole lines).
    HistoryReading read() const;
    // After a damaged reading: keeps the whole file aside and writes back the events read
    // before the damage; says where the damaged file went.
    FileResult keepDamagedAside(int64_t now, std::string& asidePath);

  private:
    FileResult rewrite(const std::vector<HistoryEvent>& events);
    DurableFileSystem& files_;
    std::string path_;
    bool shared_ = false;
    bool folderMade_ = false;
    bool lockHeldElsewhere_ = false;
};

class HistoryFolding;

// The history of both scopes as Keelhold records and reads it. Repeats and bursts are counted
// before they reach a file (guard/history/HistoryFolding.h); a reading writes the open counts
// first, and so does the end of the history's life.
class History {
  public:
    // A path left empty has no history of that scope (no place for it on this platform).
    History(DurableFileSystem& files, std::string userPath, std::string machinePath);
    // Writes the counts still open.
    ~History();
    History(const History&) = delete;
    History& operator=(const History&) = delete;

    void addSink(HistorySink* sink) { sinks_.push_back(sink); }
    void setProblems(ProblemReporter* problems) { problems_ = problems; }

    // Records the event in its scope's file (time and sequence given here); a machine event
    // this process may not write goes to the user's file, so that nothing is lost. A failure
    // is reported, never thrown.
    bool record(HistoryEvent event, int64_t now);
    // Events of one change (what appeared and that it was blocked) with one write.
    bool record(std::vector<HistoryEvent> events, int64_t now);

    // Both files' events, newest first (by time, and by sequence within a file, so that a
    // clock set back keeps each file's order). Damage is reported once and kept aside.
    std::vector<HistoryEvent> read(int64_t now);

    // The latest read met a file it could not read at all (not one it read up to damage).
    bool lastReadFailed() const { return lastReadFailed_; }

  private:
    std::vector<HistoryEvent> readOne(HistoryFile& file, int64_t now);
    // Writes the lines, each into its scope's file; false when any could not be written.
    bool write(std::vector<HistoryEvent> lines, int64_t now);
    bool writeOne(std::vector<HistoryEvent> lines, Scope scope, int64_t now);
    DurableFileSystem& files_;
    std::unique_ptr<HistoryFolding> folding_;
    std::unique_ptr<HistoryFile> user_;
    std::unique_ptr<HistoryFile> machine_;
    std::vector<HistorySink*> sinks_;
    ProblemReporter* problems_ = nullptr;
    bool lastReadFailed_ = false;
};

// Keelhold's data folders on Windows: "%LOCALAPPDATA%\\Keelhold" (the user's history, the
// Startup items taken in) and "%ProgramData%\\Keelhold" (all users' history). Empty where the
// variable is missing.
struct DataFolders {
    std::string user;
    std::string machine;
};
DataFolders dataFolders(const Environment& env);

// Where the history of each scope is kept: on Windows "%LOCALAPPDATA%\\Keelhold\\History.log"
// for the user and "%ProgramData%\\Keelhold\\History.log" for the machine (a folder only
// administrators write); elsewhere beside the substitute store's hive files
// ("user-<name>.history.log", "machine.history.log"). Empty where a variable is missing.
struct HistoryPaths {
    std::string user;
    std::string machine;
};
HistoryPaths historyPaths(const Environment& env, bool windows);

} // namespace keelhold
