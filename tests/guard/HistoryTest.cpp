// The history: its line format, appends that survive kills and a second writer, its bound, its
// damage handling, and the events the engine's changes record (with a removal put back).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "guard/Actions.h"
#include "guard/road/CheckCycle.h"
#include "guard/GuardSwitch.h"
#include "guard/history/History.h"
#include "guard/history/HistoryUndo.h"
#include "guard/road/Tamper.h"
#include "registry/Ledger.h"
#include "guard/Lister.h"
#include "guard/Locations.h"
#include "services/UtcTime.h"
#include "tests/common/Fakes.h"
#include "tests/common/TempDir.h"

namespace keelhold {
namespace {

constexpr int64_t kNow = 1'796'400'000; // 2026-12-04T16:00:00Z

// Builds a Removed event in machine scope with every field the line format carries set to
// something other than its default, so a round trip that dropped a field would show. The held
// record points at the same location and name with its flag false; the time defaults to kNow.
HistoryEvent sample(std::string name, int64_t time = kNow) {
    HistoryEvent e;
    e.time = time;
    e.action = HistoryAction::Removed;
    e.scope = Scope::Machine;
    e.location = "HLM\\RUN";
    e.name = std::move(name);
    e.command = "C:\\agent.exe";
    e.by = HistoryActor::Console;
    e.valueName = e.name;
    e.type = kRegExpandSz;
    e.data = {0x43, 0x00, 0x3a, 0x00};
    e.held = {"HLM\\RUN", e.name, false};
    return e;
}

// Binary mode, so line ends come back byte for byte on Windows too and the tests can compare
// against exact header and line bytes.
std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Truncates and replaces the whole file; the temporary stream is closed, and its bytes written, at
// the end of the statement, before the next line reads the file.
void writeText(const std::filesystem::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

TEST(HistoryLineTest, EveryFieldComesBackAsItWasWhateverItHolds) {
    // The name holds a tab, a newline, a backslash, a carriage return and a two-byte UTF-8
    // character, the bytes a tab-separated, one-event-per-line format has to escape; the test then
    // checks the encoded line holds no newline at all.
    HistoryEvent e = sample("Tab\there, line\nthere, back\\slash \r and \xc3\xa9");
    e.sequence = 42;
    e.oldCommand = "old \"quoted\"";
    e.publisher = "Contoso Ltd.";
    e.subkey = true;
    // The held name carries the "}{" separator of composite names, so that sequence must survive
    // encoding too.
    e.held = {"HCU\\DISABLED", "Name}{HLM\\RUN}{HLM\\RUN", true};
    const std::string line = encodeHistoryLine(e);
    EXPECT_EQ(line.find('\n'), std::string::npos);
    const auto back = decodeHistoryLine(line);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->sequence, 42u);
    EXPECT_EQ(back->time, kNow);
    EXPECT_EQ(back->action, HistoryAction::Removed);
    EXPECT_EQ(back->scope, Scope::Machine);
    EXPECT_EQ(back->name, e.name);
    EXPECT_EQ(back->oldCommand, e.oldCommand);
    EXPECT_EQ(back->publisher, e.publisher);
    EXPECT_EQ(back->by, HistoryActor::Console);
    EXPECT_EQ(back->type, kRegExpandSz);
    EXPECT_EQ(back->data, e.data);
    EXPECT_EQ(back->held, e.held);
}

TEST(HistoryLineTest, ANewerVersionsLineReadsAndADamagedOneDoesNot) {
    const std::string line = encodeHistoryLine(sample("Agent"));
    // Everything before the last tab, that is the line without its check field, used for the "no
    // check at all" case.
    const std::string body = line.substr(0, line.rfind('\t'));
    struct Case {
        const char* what;
        std::string line;
        bool reads;
    };
    std::string flipped = line;
    // Flips the low bit of the sixth byte: the length stays the same and only the check can tell
    // the line was changed.
    flipped[5] ^= 1;
    const Case cases[] = {
        {"as written", line, true},
        {"one byte changed", flipped, false},
        {"cut short", line.substr(0, line.size() - 3), false},
        {"no check at all", body, false},
        {"empty", "", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(decodeHistoryLine(c.line).has_value(), c.reads) << c.what;
}

// A line as a later version writes it: an action this one does not know, a field more.
std::string laterVersionLine(uint64_t sequence) {
    // unknownAction makes the encoder write an action word this version has no enum value for. The
    // extra field goes after the old body and the check is computed again, because a field
    // appended after the old check would make the line fail as damaged.
    HistoryEvent e = sample("Later");
    e.sequence = sequence;
    e.unknownAction = "quarantined";
    std::string line = encodeHistoryLine(e);
    std::string body = line.substr(0, line.rfind('\t')) + "\tsome-new-field";
    // Sealed with the format's check, CRC-32 of everything before it.
    uint32_t c = 0xFFFFFFFFu;
    // Bitwise reflected CRC-32: start from all ones, xor each byte in, shift eight times folding
    // in the reversed polynomial, and xor with all ones at the end; printed as eight lowercase hex
    // digits.
    for (unsigned char b : body) {
        c ^= b;
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    }
    char hex[9];
    std::snprintf(hex, sizeof hex, "%08x", c ^ 0xFFFFFFFFu);
    return body + "\t" + hex;
}

TEST(HistoryLineTest, ALaterVersionsActionAndFieldsAreKeptAsRead) {
    const auto e = decodeHistoryLine(laterVersionLine(7));
    ASSERT_TRUE(e);
    // The unknown word comes back exactly as it was read, not mapped onto any action this version
    // knows.
    EXPECT_EQ(historyActionWord(*e), "quarantined");
    EXPECT_EQ(e->name, "Later");
    EXPECT_EQ(undoOf(*e).kind, UndoKind::None) << "what this version does not know is not undone";
}

class HistoryFileTest : public ::testing::Test {
  protected:
    // Every test gets a fresh temporary folder. file is declared after files and path because
    // members are initialised in declaration order and HistoryFile takes both.
    test::TempDir dir;
    std::unique_ptr<DurableFileSystem> files = makeDurableFileSystem();
    std::filesystem::path path = dir.path() / "user.history.log";
    HistoryFile file{*files, path.string()};

    // The event carries the given time, but append is always passed kNow. An ASSERT inside this
    // void helper ends only the helper, not the test.
    void append(const std::string& name, int64_t time = kNow) {
        HistoryEvent e = sample(name, time);
        ASSERT_TRUE(file.append(e, kNow));
    }
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const auto& e : file.read().events)
            out.push_back(e.name);
        return out;
    }
};

TEST_F(HistoryFileTest, AppendsNumberOnAndAKillMidLineLosesOnlyThatLine) {
    append("one");
    append("two");
    // The 19 bytes are the format's header line, which the first append writes.
    EXPECT_EQ(readFile(path).substr(0, 19), "Keelhold history 1\n");
    // A writer killed half-way through its line.
    const std::string torn = encodeHistoryLine(sample("torn")).substr(0, 30);
    // Appending 30 bytes of a line with no newline imitates a writer killed part-way through its
    // line.
    std::ofstream(path, std::ios::binary | std::ios::app) << torn;
    EXPECT_EQ(names(), (std::vector<std::string>{"one", "two"})) << "the torn line is not read";
    // A torn last line is not treated as damage: it is skipped and the file is not flagged.
    EXPECT_FALSE(file.read().damaged);
    append("three");
    const auto events = file.read().events;
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[2].name, "three");
    // The torn line took no number: numbering goes on from the last whole line, so "three" is 3.
    EXPECT_EQ(events[2].sequence, 3u);
    // The next append cut the file back to its last whole line before writing.
    EXPECT_EQ(readFile(path).find(torn), std::string::npos) << "the torn line was cut off";
    // A line far longer than a tail read (a 64 K command line) numbers on all the same.
    HistoryEvent huge = sample("huge");
    // 70,000 bytes is longer than a tail read, so the append after it must still find the last
    // sequence number: "huge" is 4 and "after" must be 5.
    huge.command = std::string(70000, 'x');
    ASSERT_TRUE(file.append(huge, kNow));
    append("after");
    EXPECT_EQ(file.read().events.back().sequence, 5u);
}

TEST_F(HistoryFileTest, TwoWritersAtOnceLoseNothing) {
    // Each thread has its own file system and HistoryFile, so the two share only the file on disk
    // and its lock. An ASSERT failure ends only that thread's lambda.
    auto writer = [&](const std::string& prefix) {
        auto ownFiles = makeDurableFileSystem();
        HistoryFile own(*ownFiles, path.string());
        for (int i = 0; i < 150; ++i) {
            HistoryEvent e = sample(prefix + std::to_string(i));
            ASSERT_TRUE(own.append(e, kNow));
        }
    };
    std::thread a(writer, "a"), b(writer, "b");
    a.join();
    b.join();
    const auto events = file.read().events;
    ASSERT_EQ(events.size(), 300u);
    // Numbers running 1 to 300 with no gap or repeat show that every append saw the one before it.
    for (size_t i = 0; i < events.size(); ++i)
        EXPECT_EQ(events[i].sequence, i + 1);
}

TEST_F(HistoryFileTest, ALockHeldForEverNeitherStallsNorSilencesTheWriter) {
    // Another program running as the user holds the history's lock and never lets go.
    std::unique_ptr<FileLock> held;
    // Takes the history's lock exclusively through the same file system; held owns it until it is
    // reset.
    ASSERT_TRUE(files->lock(path.string() + ".lock", true, held));
    test::RecordingProblems problems;
    History history(*files, path.string(), "");
    history.setProblems(&problems);
    // record returns false instead of waiting for the lock. The two failures give two reports that
    // share one cause.
    EXPECT_FALSE(history.record(sample("one"), kNow));
    EXPECT_FALSE(history.record(sample("two"), kNow));
    ASSERT_EQ(problems.reports.size(), 2u);
    EXPECT_EQ(problems.reports[0].cause, problems.reports[1].cause) << "one cause, told once";
    EXPECT_NE(problems.reports[0].text.find("could not be written"), std::string::npos);
    held.reset();
    // Once the lock is released, writing goes on, but the two refused events were not kept for
    // later: only "three" is on file.
    EXPECT_TRUE(history.record(sample("three"), kNow));
    EXPECT_EQ(names(), std::vector<std::string>{"three"});
}

TEST_F(HistoryFileTest, TheNewestTenThousandOfTheLastYearAreKeptOldestFirstOut) {
    // 10,499 events on file; the next append (number 10,500) thins the file.
    std::string text = "Keelhold history 1\n";
    // Events e1 to e10499 are one second apart, ending 100,000 seconds before kNow. "last" makes
    // 10,500, and keeping kHistoryKeep drops the oldest 500, so e501 comes first.
    for (uint64_t i = 1; i < 10500; ++i) {
        HistoryEvent e = sample("e" + std::to_string(i), kNow - 100000 + static_cast<int64_t>(i));
        e.sequence = i;
        text += encodeHistoryLine(e) + "\n";
    }
    writeText(path, text);
    append("last");
    const auto events = file.read().events;
    ASSERT_EQ(events.size(), kHistoryKeep);
    EXPECT_EQ(events.front().name, "e501");
    EXPECT_EQ(events.back().name, "last");

    // A year on, only what is younger than a year is shown.
    History history(*files, path.string(), "");
    // The read time lies more than kHistoryKeepSeconds after every stored event, so a read that
    // drops old events must return fewer than the cap.
    EXPECT_TRUE(history.read(kNow + kHistoryKeepSeconds + 50000).size() < kHistoryKeep);
}

TEST_F(HistoryFileTest, DamageIsReadUpToToldOnceAndKeptAside) {
    append("one");
    append("two");
    append("three");
    std::string text = readFile(path);
    const size_t second = text.find("two");
    text[second] = 'T'; // the line's check no longer matches
    writeText(path, text);

    test::RecordingProblems problems;
    History history(*files, path.string(), "");
    history.setProblems(&problems);
    const auto events = history.read(kNow);
    // Reading stops at the first damaged line, so "three", though intact, is lost along with
    // "two".
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].name, "one");
    ASSERT_EQ(problems.reports.size(), 1u);
    EXPECT_NE(problems.reports[0].text.find("line 3 is damaged"), std::string::npos)
        << problems.reports[0].text;
    // The damaged file is kept whole beside it.
    std::vector<std::filesystem::path> aside;
    // The copy set aside is found by ".damaged-" in its file name; exactly one must exist, holding
    // the damaged bytes as they were.
    for (const auto& item : std::filesystem::directory_iterator(dir.path()))
        if (item.path().filename().string().find(".damaged-") != std::string::npos)
            aside.push_back(item.path());
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(readFile(aside[0]), text);
    // Read again: the good part stands alone, nothing more is told, and appends go on.
    EXPECT_EQ(history.read(kNow).size(), 1u);
    EXPECT_EQ(problems.reports.size(), 1u);
    append("four");
    // After the damage is set aside, the file holds only the good part, so "four" follows "one"
    // directly.
    EXPECT_EQ(names(), (std::vector<std::string>{"one", "four"}));
}

TEST_F(HistoryFileTest, ANewerLayoutIsLeftAsItIs) {
    // A header with a higher version: nothing is read, the file is left byte for byte, and one
    // problem is reported.
    const std::string newer = "Keelhold history 2\nsomething else entirely\n";
    writeText(path, newer);
    test::RecordingProblems problems;
    History history(*files, path.string(), "");
    history.setProblems(&problems);
    EXPECT_TRUE(history.read(kNow).empty());
    EXPECT_EQ(readFile(path), newer);
    EXPECT_EQ(problems.reports.size(), 1u);
}

TEST(HistoryTest, EventsOfBothScopesComeNewestFirstAndAClockSetBackKeepsOrder) {
    test::TempDir dir;
    auto files = makeDurableFileSystem();
    History history(*files, (dir.path() / "u.log").string(), (dir.path() / "m.log").string());
    HistoryEvent user = sample("user 1");
    user.scope = Scope::User;
    history.record(user, kNow);
    history.record(sample("machine 1"), kNow + 10);
    user.name = "user 2";
    // Events come newest first, so "user 2", recorded an hour earlier by the clock but after "user
    // 1", must still sort above it, while "machine 1" leads.
    history.record(user, kNow - 3600); // the clock was set back an hour
    std::vector<std::string> names;
    for (const auto& e : history.read(kNow + 20))
        names.push_back(e.name);
    EXPECT_EQ(names, (std::vector<std::string>{"machine 1", "user 2", "user 1"}));
}

TEST(HistoryTest, AMachineEventThisProcessMayNotWriteIsKeptWithTheUsers) {
    test::TempDir dir;
    auto files = makeDurableFileSystem();
    // The machine's folder cannot be made: a file stands where it would be.
    writeText(dir.path() / "blocked", "x");
    History history(*files, (dir.path() / "u.log").string(),
                    (dir.path() / "blocked" / "m.log").string());
    test::RecordingProblems problems;
    history.setProblems(&problems);
    // record still succeeds and reports nothing; the event read back keeps its Machine scope
    // though it was stored in the user's file.
    EXPECT_TRUE(history.record(sample("machine"), kNow));
    const auto events = history.read(kNow);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].scope, Scope::Machine);
    EXPECT_TRUE(problems.reports.empty());
}

TEST(HistoryTest, ThePlacesFollowThePlatformsRules) {
    test::MapEnvironment env;
    // The trailing backslash on LOCALAPPDATA must not double the separator, and the space in USER
    // becomes %20 in the POSIX file name; the second argument of historyPaths picks Windows rules.
    env.vars = {{"LOCALAPPDATA", "C:\\Users\\a\\AppData\\Local\\"},
                {"ProgramData", "C:\\ProgramData"},
                {"KEELHOLD_STORE_DIR", "/srv/store"},
                {"USER", "a b"}};
    const auto windows = historyPaths(env, true);
    EXPECT_EQ(windows.user, "C:\\Users\\a\\AppData\\Local\\Keelhold\\History.log");
    EXPECT_EQ(windows.machine, "C:\\ProgramData\\Keelhold\\History.log");
    const auto posix = historyPaths(env, false);
    EXPECT_EQ(posix.user, "/srv/store/user-a%20b.history.log");
    EXPECT_EQ(posix.machine, "/srv/store/machine.history.log");
}

// The engine's changes, recorded as they happen.
class HistoryRecordingTest : public ::testing::Test {
  protected:
    // Connects the history to the engine and sets the actor to Console, so every change made
    // through the engine is recorded as the console's; problems go to the rig's recorder.
    HistoryRecordingTest() {
        rig.engine.history = &history;
        rig.engine.actor = HistoryActor::Console;
        history.setProblems(&rig.problems);
    }
    std::vector<HistoryEvent> events() { return history.read(rig.clock.utcSeconds()); }
    // When the name is not listed, this records a failure and returns an empty row, so the
    // caller's later checks fail instead of reading a missing entry.
    EntryRow currentRow(const std::string& name) {
        for (const auto& row : listEntries(rig.engine, ListMode::RunKeys))
            if (row.name == name)
                return row;
        ADD_FAILURE() << name << " is not listed";
        return {};
    }

    test::GuardRig rig;
    std::unique_ptr<DurableFileSystem> files = makeDurableFileSystem();
    // rig and files are declared first, so the folder and file system exist before the history is
    // built on them.
    History history{*files, (rig.dir.path() / "u.log").string(),
                    (rig.dir.path() / "m.log").string()};
};

TEST_F(HistoryRecordingTest, ARemovalIsKeptWholeAndPutBackButNeverOverAnotherValue) {
    rig.put(alias::HcuRun, "Agent", "C:\\agent.exe --tray");
    ASSERT_TRUE(apply(rig.engine, currentRow("Agent"), Action::Remove).done());
    EXPECT_TRUE(rig.names(alias::HcuRun).empty());
    auto recorded = events();
    ASSERT_EQ(recorded.size(), 1u);
    const HistoryEvent removed = recorded[0];
    EXPECT_EQ(removed.action, HistoryAction::Removed);
    EXPECT_EQ(removed.by, HistoryActor::Console);
    EXPECT_EQ(removed.location, "HCU\\RUN");
    EXPECT_EQ(isoUtc(removed.time), isoUtc(rig.clock.utcSeconds()));

    // Another value of that name meanwhile: told, not written over.
    rig.put(alias::HcuRun, "Agent", "C:\\other.exe");
    // Put back refuses rather than writing over a value that now holds the name, and the other
    // value stays.
    const ActionOutcome refused = putBack(rig.engine, removed);
    EXPECT_EQ(refused.result, ActionOutcome::Result::Refused);
    EXPECT_NE(refused.message.find("another value of that name"), std::string::npos);
    EXPECT_EQ(rig.values(alias::HcuRun).at("Agent"), "C:\\other.exe");

    // The value is deleted through rig.foreign rather than the engine, so no event is recorded;
    // afterwards there are exactly two, PutBack newest.
    rig.foreign.deleteValue(*places::HcuRun.key(), "Agent");
    ASSERT_EQ(putBack(rig.engine, removed).result, ActionOutcome::Result::Done);
    EXPECT_EQ(rig.values(alias::HcuRun).at("Agent"), "C:\\agent.exe --tray");
    recorded = events();
    ASSERT_EQ(recorded.size(), 2u);
    EXPECT_EQ(recorded[0].action, HistoryAction::PutBack);
}

TEST_F(HistoryRecordingTest, AnEditKeepsBothCommandsAndUndoGoesBack) {
    // A quoted path with a space: the recorded old command keeps its quotes, and undoing the edit
    // means editing back to that exact text.
    rig.put(alias::HcuRun, "Agent", "\"C:\\Program Files\\agent.exe\"");
    ASSERT_TRUE(
        apply(rig.engine, currentRow("Agent"), Action::Edit, "C:\\agent.exe --quiet").done());
    const auto recorded = events();
    ASSERT_EQ(recorded.size(), 1u);
    EXPECT_EQ(recorded[0].action, HistoryAction::Edited);
    EXPECT_EQ(recorded[0].oldCommand, "\"C:\\Program Files\\agent.exe\"") << "quotes kept";
    EXPECT_EQ(recorded[0].command, "C:\\agent.exe --quiet");
    const Undo undo = undoOf(recorded[0]);
    EXPECT_EQ(undo.kind, UndoKind::Apply);
    EXPECT_EQ(undo.action, Action::Edit);
    EXPECT_EQ(undo.command, "\"C:\\Program Files\\agent.exe\"");
}

TEST_F(HistoryRecordingTest, WhatTheGuardTakesOutAndTheSwitchAreRecordedByWhoDidThem) {
    rig.engine.actor = HistoryActor::User;
    // The actor is set before each step because events take it from the engine. The newcomer is
    // nonetheless recorded as AnotherProgram while the guard is the actor, and newest-first order
    // puts GuardOn at index 2.
    ASSERT_TRUE(switchGuardOn(rig.engine).switched);
    rig.engine.actor = HistoryActor::Guard;
    rig.put(alias::HcuRun, "Updater", "C:\\updater.exe");
    CheckCycle cycle{rig.engine, rig.newcomerAlerts};
    cycle.run();
    const auto recorded = events();
    ASSERT_EQ(recorded.size(), 3u);
    EXPECT_EQ(recorded[2].action, HistoryAction::GuardOn);
    EXPECT_EQ(recorded[2].by, HistoryActor::User);
    EXPECT_EQ(recorded[1].action, HistoryAction::Appeared);
    EXPECT_EQ(recorded[1].by, HistoryActor::AnotherProgram);
    EXPECT_EQ(recorded[1].name, "Updater");
    EXPECT_EQ(recorded[0].action, HistoryAction::Blocked);
    EXPECT_EQ(recorded[0].by, HistoryActor::Guard);
    // held.where names the Appeared store the blocked value was moved into.
    EXPECT_EQ(recorded[0].held.where, "HCU\\APPEARED");
    EXPECT_TRUE(rig.problems.reports.empty());
    // The Appeared view says since when it waits there.
    const EntryRows appeared = listEntries(rig.engine, ListMode::Appeared);
    ASSERT_EQ(appeared.size(), 1u);
    EXPECT_EQ(appeared[0].since, rig.clock.utcSeconds());
}

// The real files, with every reading counted.
class CountingFiles final : public DurableFileSystem {
  public:
    // Passes every call to a real file system and counts only readAll and readTail, the two calls
    // a history read can go through.
    char separator() const override { return real->separator(); }
    FileResult makeFolders(const std::string& folder) override { return real->makeFolders(folder); }
    FileResult lock(const std::string& lockPath, bool exclusive,
                    std::unique_ptr<FileLock>& held) override {
        return real->lock(lockPath, exclusive, held);
    }
    FileResult readAll(const std::string& path, std::string& bytes) override {
        ++reads;
        return real->readAll(path, bytes);
    }
    FileResult replace(const std::string& path, std::string_view bytes) override {
        return real->replace(path, bytes);
    }
    FileResult readTail(const std::string& path, size_t maxBytes, std::string& bytes,
                        uint64_t& size) override {
        ++reads;
        return real->readTail(path, maxBytes, bytes, size);
    }
    FileResult appendAt(const std::string& path, uint64_t keep, std::string_view bytes) override {
        return real->appendAt(path, keep, bytes);
    }

    std::unique_ptr<DurableFileSystem> real = makeDurableFileSystem();
    int reads = 0;
};

TEST(HistoryArrivals, AListingOfSeveralStoresReadsTheHistoryOnce) {
    test::GuardRig rig;
    CountingFiles files;
    History history{files, (rig.dir.path() / "u.log").string(),
                    (rig.dir.path() / "m.log").string()};
    rig.engine.history = &history;
    // Records without a note of their own: the history tells when they got there.
    for (const auto& [store, name] : std::vector<std::pair<std::string_view, std::string>>{
             {alias::HcuAppeared, "A}{HCU\\RUN}{HCU\\RUN"},
             {alias::HlmAppeared, "B}{HLM\\RUN}{HLM\\RUN"}}) {
        rig.put(store, name, "C:\\x.exe");
        HistoryEvent event;
        event.action = HistoryAction::Blocked;
        event.scope = scopeOf(store);
        event.location = std::string(store);
        event.held = {std::string(store), name};
        // The event's name is the composite name's first character, the entry name inside it.
        event.name = name.substr(0, 1);
        ASSERT_TRUE(history.record(event, rig.clock.utcSeconds() - 60));
    }
    // The count is reset after setup, so only reads made by the listing are counted.
    files.reads = 0;
    const EntryRows rows = listEntries(rig.engine, ListMode::Appeared);
    ASSERT_EQ(rows.size(), 2u);
    for (const EntryRow& row : rows)
        EXPECT_EQ(row.since, rig.clock.utcSeconds() - 60) << row.name;
    // Two scopes, two files: each is read once for the whole listing, not once for each row.
    EXPECT_EQ(files.reads, 2) << "each scope's file once";
    EXPECT_EQ(rig.engine.arrivals, nullptr) << "nothing shared once the listing is done";
}

// The check that looks for another program's allowed entries runs at every change: with a full
// history it must not read it, however many entries are allowed.
TEST(HistoryArrivals, TheTamperCheckReadsNoHistory) {
    test::GuardRig rig;
    CountingFiles files;
    History history{files, (rig.dir.path() / "u.log").string(),
                    (rig.dir.path() / "m.log").string()};
    rig.engine.history = &history;
    // startLedger returns 0 on success. The three allowed entries are written through the rig and
    // so are known to the ledger.
    ASSERT_EQ(startLedger(rig.backend), 0);
    for (int i = 0; i < 3; ++i)
        rig.put(alias::HcuSafe, "Tool" + std::to_string(i) + "}{HCU\\RUN}{HCU\\RUN", "C:\\t.exe");
    files.reads = 0;
    EXPECT_TRUE(findTampering(rig.engine).empty());
    // Checking allowed entries against the ledger reads no history file at all.
    EXPECT_EQ(files.reads, 0);
    // One another program wrote is still found, with its row as the window lists it.
    ASSERT_EQ(rig.foreign.setValue(*rig.reg.resolve(alias::HcuSafe), "Evil}{HCU\\RUN}{HCU\\RUN",
                                   kRegSz, stringData("C:\\evil.exe")),
              0);
    const std::vector<Tampering> found = findTampering(rig.engine);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].entry.name, "Evil");
}

} // namespace
} // namespace keelhold
