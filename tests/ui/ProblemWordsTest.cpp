// The guard's problems in words: each kind of start point tells what was met, what follows for
// the entry, and the code; the engine hands over facts only.
#include <gtest/gtest.h>

#include "ui/ProblemWords.h"

namespace keelhold {
namespace {

Problem notHeld(const std::string& location, Step step, int32_t code, std::string detail = {}) {
    Problem problem;
    problem.entry.location = location;
    problem.entry.name = "Updater";
    problem.entry.valueName = "Updater";
    problem.entry.rawData = "C:\\u.exe";
    problem.status = Status::failed(code, step, location, "Updater", std::move(detail));
    return problem;
}

// Each case lists text fragments that must all appear somewhere in the description. Taken together
// they check the entry's kind, the step that failed, what happens to the entry next, and the error
// code or its wording, e.g. 5 shown as "access denied".
TEST(ProblemWordsTest, ANewcomerNotHeldIsWordedForItsKindAndSaysItStillStarts) {
    struct Case {
        Problem problem;
        std::vector<std::string> says;
    } cases[] = {
        {notHeld("HCU\\RUN", Step::Record, 1015),
         {"\"Updater\" (Current user – Run) could not be recorded", "damaged",
          "will start at the next log-on", "error 1015"}},
        {notHeld("HLM\\RUN", Step::TakeOut, 5),
         {"could not be removed from its Run key", "needs an administrator", "access denied"}},
        {notHeld("HCU\\TASKS", Step::Record, 5),
         {"The new scheduled task \"Updater\" could not be recorded (access denied)",
          "left it enabled"}},
        {notHeld("HCU\\TASKS", Step::SwitchTask, 50, "not implemented"),
         {"could not be disabled: not implemented (error 50)", "It will run"}},
        {notHeld("HLM\\SERVICES", Step::SwitchService, 1058),
         {"The new service \"Updater\" could not be switched to start on demand (error 1058)",
          "It starts with Windows."}},
        {notHeld("HCU\\LOAD", Step::Delete, 5),
         {"holds \"C:\\u.exe\", which Keelhold could not take out",
          "Windows starts it at the next log-on"}},
    };
    // Fragments are matched as substrings, so their order and the text around them are free.
    for (const Case& c : cases) {
        const std::string text = describe(c.problem);
        for (const std::string& part : c.says)
            EXPECT_NE(text.find(part), std::string::npos) << part << "\n in: " << text;
    }
}

// A list that cannot be read gets one fixed sentence naming the source, the detail and code, and
// when it tries again; the services variant differs only in what it says is unguarded. A place
// that cannot be read appends its details after a blank line, and its cause differs from the list
// problem's cause.
TEST(ProblemWordsTest, AProblemOfAWholeListSaysWhatIsNotGuardedForNow) {
    Problem list;
    list.kind = ProblemKind::ListUnreadable;
    list.entry.location = "HLM\\TASKS";
    list.status = Status::failed(1722, Step::Read, "HLM\\TASKS", {}, "not running");
    EXPECT_EQ(describe(list), "Keelhold could not read the Task Scheduler, so new scheduled tasks "
                              "are not guarded for now: not running (error 1722). It tries again "
                              "every few minutes.");
    list.entry.location = "HLM\\SERVICES";
    EXPECT_NE(describe(list).find("new services are not guarded"), std::string::npos);

    Problem known;
    known.kind = ProblemKind::KnownNotWritten;
    known.entry.location = "HCU\\LOAD";
    EXPECT_NE(describe(known).find("the log-on values that stand now"), std::string::npos);

    const Problem unread = placeUnreadable("HCU\\RUN", "aGetSubKeys : bad data");
    EXPECT_EQ(describe(unread), "Keelhold could not read \"Current user – Run\", so what it holds "
                                "is not listed now.\n\nDetails: aGetSubKeys : bad data");
    EXPECT_NE(problemCause(unread), problemCause(list)) << "one cause per kind and place";
}

} // namespace
} // namespace keelhold
