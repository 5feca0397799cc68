// A value a program writes again where the stores already know it: an allowed entry renewed, a
// disabled one come back, one already waiting in Appeared, and an allowed entry whose command
// changed; in both scopes and for string and expandable values.
#include <gtest/gtest.h>

#include <map>

#include "guard/ChangeOfAllowed.h"
#include "guard/history/HistoryUndo.h"
#include "guard/road/CheckCycle.h"
#include "guard/road/SignedUpdates.h"
#include "registry/RegistrySettings.h"
#include "registry/Ledger.h"
#include "services/DurableFile.h"
#include "tests/common/Fakes.h"
#include "ui/GuardAlerts.h"

namespace keelhold {
namespace {

using test::AlertAnswer;
using test::GuardRig;

// Old and new commands differ only in the version folder, and both quote the path.
const std::string kOld = "\"C:\\Program Files\\Chatty\\1.0\\chatty.exe\" --background";
const std::string kNew = "\"C:\\Program Files\\Chatty\\2.0\\chatty.exe\" --background";

// Program files' facts as a table: a changed entry's alert names both signers.
class TableFacts final : public FileFactsSource {
  public:
    // A path in the table gets a default stamp and any other path gets nothing; facts likewise
    // fall back to default FileFacts for unknown paths, so a test lists only the files it cares
    // about.
    std::optional<FileStamp> stamp(const std::string& path) const override {
        if (!files.count(path))
            return std::nullopt;
        return FileStamp{};
    }
    FileFacts facts(const std::string& path) const override {
        const auto it = files.find(path);
        return it == files.end() ? FileFacts{} : it->second;
    }
    // Keyed by the exact path string, as std::map compares it.
    std::map<std::string, FileFacts> files;
};

// One scope's Run key and its three stores, with the record name an entry of that Run key gets in
// them.
struct Where {
    const char* what;
    std::string_view run, safe, disabled, appeared;
    std::string record;
};

// User and machine rows; the record name is the value name followed by the origin alias twice,
// joined by "}{".
const Where kPlaces[] = {
    {"user", alias::HcuRun, alias::HcuSafe, alias::HcuDisabled, alias::HcuAppeared,
     "Chatty}{HCU\\RUN}{HCU\\RUN"},
    {"machine", alias::HlmRun, alias::HlmSafe, alias::HlmDisabled, alias::HlmAppeared,
     "Chatty}{HLM\\RUN}{HLM\\RUN"},
};
// Both string value types, so each renewal case is run for plain and for expandable data.
const uint32_t kTypes[] = {kRegSz, kRegExpandSz};

class Renewals : public ::testing::Test {
  protected:
    // The guard is switched on in settings, and the engine is pointed at the fixture's own history
    // and file table.
    Renewals() {
        rig.settings.write("Settings", "Enabled", "True");
        rig.engine.history = &history;
        rig.engine.files = &facts;
    }
    // On failure the ASSERT returns only from this helper; the calling test goes on.
    void write(std::string_view alias, const std::string& name, uint32_t type,
               const std::string& command) {
        ASSERT_EQ(rig.reg.aSetTypedValue(alias, name, type, stringData(command)), kErrorSuccess);
    }
    // History as read at the rig clock's current time, filtered to one action.
    std::vector<HistoryEvent> events(HistoryAction action) {
        std::vector<HistoryEvent> out;
        for (const HistoryEvent& e : history.read(rig.clock.utcSeconds()))
            if (e.action == action)
                out.push_back(e);
        return out;
    }
    // Counts alerts whose window title equals the given one exactly.
    size_t alertsTitled(const std::string& title) const {
        size_t n = 0;
        for (const auto& call : rig.alerts.calls)
            n += call.windowName == title;
        return n;
    }

    GuardRig rig;
    // The order matters: members are built in declaration order, history needs files and rig's
    // folder, and the cycle needs rig's engine.
    std::unique_ptr<DurableFileSystem> files = makeDurableFileSystem();
    History history{*files, (rig.dir.path() / "u.log").string(),
                    (rig.dir.path() / "m.log").string()};
    TableFacts facts;
    CheckCycle cycle{rig.engine, rig.newcomerAlerts};
};

// The program writes its value back at once, five times over: as often as a fighter would.
TEST_F(Renewals, AKnownValueWrittenAgainIsTakenOutWithoutASecondRecordOrAlert) {
    // store points at one of Where's store members, so the same standing picks the user or the
    // machine store.
    struct Standing {
        const char* what;
        std::string_view Where::*store;
        HistoryAction event; // once per log-on; Appeared when none
        const char* note;    // the quiet note's title; nothing when none
    };
    const Standing standings[] = {
        {"allowed", &Where::safe, HistoryAction::Renewed, nullptr},
        {"disabled", &Where::disabled, HistoryAction::CameBack, kCameBackTitle},
        {"waiting", &Where::appeared, HistoryAction::Appeared, nullptr},
    };
    // Two places by two types by three standings make 12 runs on one rig, so each run starts by
    // emptying the stores and counts history against a before value.
    for (const Where& where : kPlaces)
        for (const uint32_t type : kTypes)
            for (const Standing& standing : standings) {
                GuardRig& r = rig;
                const std::string what =
                    std::string(where.what) + " " + standing.what + " type " + std::to_string(type);
                // Emptying all three stores keeps a record from the run before out of this one.
                for (std::string_view store : {where.safe, where.disabled, where.appeared})
                    for (const std::string& name : r.names(store))
                        ASSERT_EQ(r.reg.aDeleteValue(store, name), kErrorSuccess);
                r.alerts.calls.clear();
                CheckCycle fresh{r.engine, r.newcomerAlerts}; // a log-on of its own
                const size_t before = events(standing.event).size();
                // The known record is written once, before the rounds, into the standing's store
                // with the old command.
                write(where.*standing.store, where.record, type, kOld);
                // Each round writes the value back and runs the cycle; the clock moves 100 between
                // rounds, and the Run key must be empty after each round.
                for (int round = 0; round < 5; ++round) {
                    write(where.run, "Chatty", type, kOld);
                    fresh.run();
                    r.clock.now += 100;
                    EXPECT_TRUE(r.names(where.run).empty()) << what;
                }
                // Afterwards exactly one record remains, in the standing's own store: for
                // "disabled", Disabled holds 1 while Safe and Appeared hold 0.
                for (std::string_view store : {where.safe, where.disabled, where.appeared})
                    EXPECT_EQ(r.names(store).size(), store == where.*standing.store ? 1u : 0u)
                        << what << " in " << store;
                // Renewed and CameBack are logged once over all five rounds; an entry already
                // waiting logs no Appeared event at all.
                const size_t told = standing.event == HistoryAction::Appeared ? 0u : 1u;
                EXPECT_EQ(events(standing.event).size() - before, told) << what;
                // A program that writes a disabled or waiting entry back at once is still
                // named as a fighter; one that renews its allowed entry never is.
                std::vector<test::ScriptedAlerts::Call> notes;
                // Fighter alerts are set aside; what remains are the quiet notes, one only for the
                // disabled standing.
                for (const auto& call : r.alerts.calls)
                    if (call.windowName != kFighterTitle)
                        notes.push_back(call);
                EXPECT_EQ(notes.size(), standing.note ? 1u : 0u) << what;
                // A renewed allowed entry raises no alert of any kind, fighter alerts included.
                if (standing.event == HistoryAction::Renewed) {
                    EXPECT_TRUE(r.alerts.calls.empty()) << what;
                }
                if (standing.note && !notes.empty()) {
                    EXPECT_EQ(notes[0].windowName, standing.note) << what;
                    EXPECT_EQ(notes[0].firstLine, "Chatty put itself back; it stays disabled");
                }
            }
    // Over all 12 runs, no entry was logged as blocked.
    EXPECT_TRUE(events(HistoryAction::Blocked).empty()) << "nothing arrived as a stranger";
}

TEST_F(Renewals, AnAllowedRecordAnotherProgramWroteMakesNothingKnown) {
    // With the ledger running, a write through rig.foreign goes around it.
    ASSERT_EQ(startLedger(rig.backend), 0);
    // Around the ledger, as a program running as the user writes it: not Keelhold's record.
    const auto safe = storePlace(StoreKind::Safe, Scope::User).key();
    ASSERT_TRUE(safe);
    // A Safe record with the same name and command as the Run value written next.
    ASSERT_EQ(rig.foreign.setValue(*safe, kPlaces[0].record, kRegSz, stringData(kOld)), 0);
    write(alias::HcuRun, "Chatty", kRegSz, kOld);
    cycle.run();
    EXPECT_TRUE(rig.names(alias::HcuRun).empty());
    // The Run value is still taken out, but held in Appeared as any newcomer is.
    EXPECT_EQ(rig.names(alias::HcuAppeared).size(), 1u);
    EXPECT_EQ(alertsTitled(kBlockedAlertTitle), 1u) << "a stranger, whatever the record says";
    EXPECT_EQ(alertsTitled(kAllowedByOtherTitle), 1u) << "and the forged record is told";
    EXPECT_TRUE(events(HistoryAction::Renewed).empty());
}

class ChangedCommand : public Renewals {
  protected:
    // An allowed entry in the place's store, then its program writes a new command.
    void allowThenChange(const Where& where) {
        // Both writes are plain string type; the Safe record keeps kOld while the Run key gets
        // kNew.
        write(where.safe, where.record, kRegSz, kOld);
        write(where.run, "Chatty", kRegSz, kNew);
    }
    std::string stored(std::string_view store, const std::string& name) {
        return rig.values(store)[name];
    }
};

// The old program is signed and verified, the new one is not signed, so the alert can show the
// signer change.
TEST_F(ChangedCommand, IsToldAsAChangeWithBothCommandsAndSigners) {
    FileFacts signedOld;
    signedOld.exists = true;
    signedOld.signature = SignatureState::Verified;
    signedOld.signer = "Chatty Ltd";
    FileFacts unsignedNew;
    unsignedNew.exists = true;
    unsignedNew.signature = SignatureState::NotSigned;
    facts.files["C:\\Program Files\\Chatty\\1.0\\chatty.exe"] = signedOld;
    facts.files["C:\\Program Files\\Chatty\\2.0\\chatty.exe"] = unsignedNew;
    for (const Where& where : kPlaces) {
        rig.alerts.calls.clear();
        allowThenChange(where);
        // The cycle takes the Run value out and holds the new command in Appeared beside the
        // untouched Safe record.
        cycle.run();
        EXPECT_TRUE(rig.names(where.run).empty()) << where.what;
        EXPECT_EQ(stored(where.safe, where.record), kOld) << "still allowed as it was";
        EXPECT_EQ(stored(where.appeared, where.record), kNew) << "the new one waits";
        ASSERT_EQ(rig.alerts.calls.size(), 1u) << where.what;
        const auto& alert = rig.alerts.calls[0];
        EXPECT_EQ(alert.windowName, kChangedTitle);
        EXPECT_EQ(alert.allowCaption, "Allow the change");
        EXPECT_EQ(alert.hideCaption, "Keep the old one");
        // The alert shows the new command with the quotes around its path dropped.
        EXPECT_EQ(alert.secondLine, "C:\\Program Files\\Chatty\\2.0\\chatty.exe --background");
        // The details give the old command in the same form, then the signer change taken from the
        // file table.
        EXPECT_EQ(alert.details,
                  (std::vector<std::string>{
                      "Was: C:\\Program Files\\Chatty\\1.0\\chatty.exe --background",
                      "Signed by Chatty Ltd \xE2\x86\x92 not signed"}));
        // Written again before any answer: waiting already, no second alert.
        write(where.run, "Chatty", kRegSz, kNew);
        // The clock moves a full fight window before the second run; the entry is already waiting,
        // so the alert count stays at 1.
        rig.clock.now += kFightWindowMs;
        cycle.run();
        EXPECT_EQ(rig.alerts.calls.size(), 1u) << where.what;
    }
}

TEST_F(ChangedCommand, AllowTheChangeReplacesTheAllowedRecordAndUndoPutsTheOldOneBack) {
    for (const Where& where : kPlaces) {
        allowThenChange(where);
        // An Allow answer to the change alert.
        rig.alerts.answers = {AlertAnswer::Allow};
        cycle.run();
        // Safe now holds only the new command under the same record, and Appeared is empty.
        EXPECT_EQ(rig.values(where.safe),
                  (std::map<std::string, std::string>{{where.record, kNew}}))
            << where.what;
        EXPECT_TRUE(rig.names(where.appeared).empty()) << where.what;
        const std::vector<HistoryEvent> changed = events(HistoryAction::Changed);
        ASSERT_FALSE(changed.empty());
        EXPECT_EQ(changed.front().oldCommand, kOld);
        EXPECT_EQ(changed.front().command, kNew) << "as stored, quotes and all";
        EXPECT_EQ(changed.front().by, HistoryActor::User);
        // The undo of the change is an edit back to the old command.
        const Undo undo = undoOf(changed.front());
        EXPECT_EQ(undo.kind, UndoKind::Apply);
        EXPECT_EQ(undo.action, Action::Edit);
        EXPECT_EQ(undo.command, kOld);
    }
}

// Hide here keeps the old record, leaves the new one waiting, logs no change and writes no hide
// setting keyed by the alert's second line.
TEST_F(ChangedCommand, KeepTheOldOneLeavesBothAsTheyAre) {
    allowThenChange(kPlaces[0]);
    rig.alerts.answers = {AlertAnswer::Hide};
    cycle.run();
    EXPECT_EQ(stored(alias::HcuSafe, kPlaces[0].record), kOld);
    EXPECT_EQ(stored(alias::HcuAppeared, kPlaces[0].record), kNew);
    EXPECT_TRUE(events(HistoryAction::Changed).empty());
    EXPECT_EQ(rig.settings.read("Hide", rig.alerts.calls[0].secondLine, ""), "")
        << "its alerts are not hidden";
}

TEST_F(ChangedCommand, AnAllowedRecordChangedSinceTheAlertIsLeftAlone) {
    allowThenChange(kPlaces[0]);
    // Closing the alert leaves the change pending, with one entry waiting and one allowed.
    rig.alerts.answers = {AlertAnswer::Close};
    std::vector<Newcomer> told;
    cycle.run();
    const EntryRows waiting = listEntries(rig.engine, ListMode::Appeared);
    const EntryRows allowed = listEntries(rig.engine, ListMode::Allowed);
    ASSERT_EQ(waiting.size(), 1u);
    ASSERT_EQ(allowed.size(), 1u);
    // The Safe record is overwritten after both lists were read, so the allowed row no longer
    // matches the store.
    write(alias::HcuSafe, kPlaces[0].record, kRegSz, "C:\\other.exe");
    // allowChange refuses and touches neither the overwritten Safe record nor the waiting new
    // command.
    const ActionOutcome outcome = allowChange(rig.engine, waiting[0], allowed[0]);
    EXPECT_EQ(outcome.result, ActionOutcome::Result::Refused);
    EXPECT_EQ(stored(alias::HcuSafe, kPlaces[0].record), "C:\\other.exe");
    EXPECT_EQ(stored(alias::HcuAppeared, kPlaces[0].record), kNew);
}

// An update into a new folder: quiet when the new program is the allowed one's signer's, told as
// a change otherwise.
TEST_F(ChangedCommand, AnUpdateBySameSignerPassesQuietlyAndAnythingElseIsTold) {
    const std::string oldFile = "C:\\Program Files\\Chatty\\1.0\\chatty.exe";
    const std::string newFile = "C:\\Program Files\\Chatty\\2.0\\chatty.exe";
    const auto signedBy = [](const std::string& signer, SignatureState state) {
        FileFacts f;
        f.exists = true;
        f.signature = state;
        f.signer = signer;
        return f;
    };
    const FileFacts chatty = signedBy("Chatty Ltd", SignatureState::Verified);
    // quiet is the expected outcome; only the first case, the same verified signer with the
    // setting on, passes without an alert.
    struct Case {
        const char* what;
        FileFacts before, after;
        std::string oldCommand, newCommand;
        bool settingOn;
        bool quiet;
    };
    const std::string oldCmd = "\"" + oldFile + "\" --background";
    const std::string newCmd = "\"" + newFile + "\" --background";
    // The same folder as the new version, but another file name.
    const std::string renamed = "\"C:\\Program Files\\Chatty\\2.0\\chat.exe\" --background";
    // A host program running different scripts: cmd.exe has one verified signer both times, and
    // the change is still told.
    const std::string hostOld = "C:\\Windows\\System32\\cmd.exe /c C:\\1\\a.cmd";
    const std::string hostNew = "C:\\Windows\\System32\\cmd.exe /c C:\\2\\a.cmd";
    const FileFacts microsoft = signedBy("Microsoft Windows", SignatureState::Verified);
    const Case cases[] = {
        {"same signer", chatty, chatty, oldCmd, newCmd, true, true},
        {"switched off", chatty, chatty, oldCmd, newCmd, false, false},
        {"other signer", chatty, signedBy("Other Ltd", SignatureState::Verified), oldCmd, newCmd,
         true, false},
        {"unsigned", chatty, signedBy("", SignatureState::NotSigned), oldCmd, newCmd, true, false},
        {"bad signature", chatty, signedBy("Chatty Ltd", SignatureState::NotVerified), oldCmd,
         newCmd, true, false},
        {"old file gone", FileFacts{}, chatty, oldCmd, newCmd, true, false},
        {"renamed file", chatty, chatty, oldCmd, renamed, true, false},
        {"host program", microsoft, microsoft, hostOld, hostNew, true, false},
    };
    // Every case runs for both places; Safe and Appeared are emptied each time, and Updated events
    // are counted against a before value because history accumulates.
    for (const Where& where : kPlaces)
        for (const Case& c : cases) {
            const std::string what = std::string(where.what) + ", " + c.what;
            for (std::string_view store : {where.safe, where.appeared})
                for (const std::string& name : rig.names(store))
                    ASSERT_EQ(rig.reg.aDeleteValue(store, name), kErrorSuccess);
            rig.alerts.calls.clear();
            // c.before goes to the old file only; c.after goes to the new file, the renamed file
            // and cmd.exe, so whichever file the new command names gets it.
            facts.files.clear();
            facts.files[oldFile] = c.before;
            facts.files[newFile] = c.after;
            facts.files["C:\\Program Files\\Chatty\\2.0\\chat.exe"] = c.after;
            facts.files["C:\\Windows\\System32\\cmd.exe"] = c.after;
            // The setting is written for each case, so a switched-off case does not carry over
            // into the next.
            rig.settings.write("Settings", "AllowSignedUpdates", c.settingOn ? "True" : "False");
            const size_t updatesBefore = events(HistoryAction::Updated).size();
            write(where.safe, where.record, kRegSz, c.oldCommand);
            write(where.run, "Chatty", kRegSz, c.newCommand);
            // A new cycle per case, as a log-on of its own.
            CheckCycle logon{rig.engine, rig.newcomerAlerts};
            logon.run();
            EXPECT_TRUE(rig.names(where.run).empty()) << what;
            const std::vector<HistoryEvent> updates = events(HistoryAction::Updated);
            // Quiet means no alert, the new command in Safe, nothing waiting, and one Updated
            // event naming the signer as publisher.
            if (c.quiet) {
                EXPECT_TRUE(rig.alerts.calls.empty()) << what;
                EXPECT_EQ(stored(where.safe, where.record), c.newCommand) << what;
                EXPECT_TRUE(rig.names(where.appeared).empty()) << what;
                ASSERT_EQ(updates.size(), updatesBefore + 1) << what;
                EXPECT_EQ(updates.front().oldCommand, c.oldCommand);
                EXPECT_EQ(updates.front().command, c.newCommand);
                EXPECT_EQ(updates.front().publisher, "Chatty Ltd");
            } else {
                // Told means one change alert, Safe keeping the old command, the new one waiting,
                // and no Updated event added.
                EXPECT_EQ(alertsTitled(kChangedTitle), 1u) << what;
                EXPECT_EQ(stored(where.safe, where.record), c.oldCommand) << what;
                EXPECT_EQ(rig.names(where.appeared).size(), 1u) << what;
                EXPECT_EQ(updates.size(), updatesBefore) << what;
            }
        }
}

// The setting is switched off through settings; a foreign write of True around the ledger and then
// a foreign delete both leave allowsSignedUpdates false.
TEST_F(ChangedCommand, UpdatesSwitchedOffStayOffWhateverAnotherProgramWrites) {
    ASSERT_EQ(startLedger(rig.backend), 0);
    ASSERT_TRUE(rig.settings.write("Settings", "AllowSignedUpdates", "False"));
    ASSERT_EQ(rig.foreign.setValue(settingsKey("Settings"), "AllowSignedUpdates", kRegSz,
                                   stringData("True")),
              0);
    EXPECT_FALSE(allowsSignedUpdates(rig.settings));
    ASSERT_EQ(rig.foreign.deleteValue(settingsKey("Settings"), "AllowSignedUpdates").code, 0);
    EXPECT_FALSE(allowsSignedUpdates(rig.settings)) << "deleted by another program";
}

} // namespace
} // namespace keelhold
