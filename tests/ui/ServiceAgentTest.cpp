// The session's agent over the guard service's own answers: what waited while no agent ran is
// shown with the end of the one before, the answers go through the service under its consent
// rules, and a service that begins again is followed.
#include <gtest/gtest.h>

#include "guard/service/ServiceRequests.h"
#include "tests/common/Fakes.h"
#include "tests/common/UiFakes.h"
#include "guard/Lister.h"
#include "ui/AboutBox.h"
#include "ui/ServiceActions.h"
#include "ui/ServiceAgent.h"

namespace keelhold {
namespace {

using namespace test;

const std::string kAnn = "S-1-5-21-1004336348-1177238915-682003330-1001";
constexpr std::string_view kRun = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";

// The service's core, as the pipe would reach it.
struct ServiceSide {
    explicit ServiceSide(ManualClock& clock)
        : clock(clock), system{memory,
                               pump,
                               false,
                               env,
                               *fs,
                               processes,
                               problems,
                               clock,
                               ExecutableInfo{"C:\\Tools", "Keelhold", {1, 2, 60}},
                               machineFolders,
                               {}} {}

    void writes(const std::string& name) {
        ASSERT_EQ(memory.setValue(KeyRef{kHkeyUsers, kAnn + "\\" + std::string(kRun)}, name, kRegSz,
                                  stringData("C:\\" + name + ".exe")),
                  kErrorSuccess);
        service.followHives();
        ASSERT_TRUE(service.user(kAnn));
        if (!service.user(kAnn)->engine().state.isGuardEnabled) {
            ASSERT_TRUE(service.user(kAnn)->engine().settings.write("Settings", "Enabled", "True"));
        }
        service.checkUser(kAnn);
    }
    std::vector<std::string> store(const char* name) {
        std::vector<std::string> out;
        for (const RawValue& v :
             memory
                 .listValues(
                     KeyRef{kHkeyLocalMachine, "SOFTWARE\\Keelhold\\Users\\" + kAnn + "\\" + name})
                 .values)
            out.push_back(v.name);
        return out;
    }

    ManualClock& clock;
    MemoryRegistry memory;
    FunctionEventPump pump;
    MapEnvironment env;
    std::unique_ptr<FileSystem> fs = makeRealFileSystem();
    RecordingStarter processes;
    RecordingProblems problems;
    FolderStartupFolders machineFolders;
    ServiceSystem system;
    GuardService* served = nullptr;
    AgentMailbox mailbox{clock, [this] { return served->users(); }};
    GuardService service{system, mailbox};
};

// One caller's end of the pipe: the identity is the test's, as the service takes it.
class InProcessLink final : public GuardServiceLink {
  public:
    InProcessLink(std::unique_ptr<ServiceSide>& side, Caller caller)
        : side_(side), caller_(std::move(caller)) {}
    ServiceAnswer ask(const std::string& op, const ServiceFields& fields) override {
        if (!side_ || !up) {
            ServiceAnswer answer;
            answer.status = Status::failed(1062, Step::None, {});
            return answer;
        }
        side_->served = &side_->service;
        return answerRequest(side_->service, side_->mailbox, caller_, op, fields);
    }
    bool up = true;

  private:
    std::unique_ptr<ServiceSide>& side_;
    Caller caller_;
};

class Agent : public ::testing::Test {
  protected:
    Agent() { side->served = &side->service; }
    std::vector<ScriptedAlerts::Call> titled(const std::string& title) {
        std::vector<ScriptedAlerts::Call> out;
        for (const auto& call : rig.alerts.calls)
            if (call.windowName == title)
                out.push_back(call);
        return out;
    }

    GuardRig rig;
    std::unique_ptr<ServiceSide> side = std::make_unique<ServiceSide>(rig.clock);
    InProcessLink link{side, Caller{kAnn, false}};
    ManualTimer timer;
    DateText dates = [](int64_t at) { return "T" + std::to_string(at); };
};

TEST_F(Agent, AllowAsksForRightsAndTheElevatedAskAllowsExactlyThatRecord) {
    side->writes("Tool");
    rig.alerts.answers = {AlertAnswer::Allow};
    rig.ui.elevationWorks = true;
    ServiceAgent agent(rig.ctx, link, timer, dates);
    agent.start();

    const auto blocked = titled(kBlockedAlertTitle);
    ASSERT_EQ(blocked.size(), 1u);
    EXPECT_EQ(blocked[0].firstLine, "Tool");
    EXPECT_TRUE(titled(kAgentEndedTitle).empty());
    // Not elevated: the service asks for rights, and the agent starts the elevated ask.
    ASSERT_EQ(rig.ui.elevatedStarts.size(), 1u);
    const std::string& args = rig.ui.elevatedStarts[0];
    ASSERT_EQ(args.rfind(std::string(kServiceAllowArgument) + " ", 0), 0u) << args;
    const std::string token = args.substr(std::string(kServiceAllowArgument).size() + 1);
    EXPECT_EQ(side->store("SAFE").size(), 0u);

    InProcessLink elevated{side, Caller{kAnn, true}};
    EXPECT_EQ(allowThroughService(elevated, token, false), "");
    EXPECT_EQ(side->store("SAFE").size(), 1u);
    EXPECT_TRUE(side->store("Appeared").empty());
    EXPECT_EQ(allowThroughService(elevated, token, false),
              "It is no longer in Appeared; nothing was changed.");
    EXPECT_TRUE(rig.problems.reports.empty());
}

TEST_F(Agent, WhatWaitedIsShownWithTheEndOfTheAgentBefore) {
    ServiceAgent first(rig.ctx, link, timer, dates);
    first.start();
    const int64_t lastAsked = rig.clock.utcSeconds();
    // Ended without a word; the service goes on.
    rig.clock.now += 90'000;
    side->writes("Sneaky");

    rig.alerts.answers = {AlertAnswer::Close, AlertAnswer::Hide};
    ServiceAgent second(rig.ctx, link, timer, dates);
    second.start();
    const auto ended = titled(kAgentEndedTitle);
    ASSERT_EQ(ended.size(), 1u);
    EXPECT_EQ(ended[0].firstLine,
              "Keelhold's window part was ended at T" + std::to_string(lastAsked));
    const auto blocked = titled(kBlockedAlertTitle);
    ASSERT_EQ(blocked.size(), 1u);
    EXPECT_EQ(blocked[0].firstLine, "Sneaky");
    // Hidden in the service's store; it stays blocked.
    EXPECT_EQ(side->service.user(kAnn)->engine().settings.read("Hide", "C:\\Sneaky.exe", ""), "1");
    EXPECT_EQ(side->store("Appeared").size(), 1u);

    // Shown once: the next asks bring nothing again.
    timer.fire();
    timer.fire();
    EXPECT_EQ(titled(kBlockedAlertTitle).size(), 1u);
    second.stop();
    EXPECT_FALSE(timer.running());
    ServiceAgent third(rig.ctx, link, timer, dates);
    third.start();
    EXPECT_EQ(titled(kAgentEndedTitle).size(), 1u);
}

TEST_F(Agent, ASilentServiceIsToldOnceAndOneThatBeganAgainIsFollowed) {
    ServiceAgent agent(rig.ctx, link, timer, dates);
    side->writes("One");
    side->writes("Two");
    agent.start();
    EXPECT_EQ(titled(kBlockedAlertTitle).size(), 2u);
    EXPECT_GE(agent.cursor(), 2u);

    link.up = false;
    for (int i = 0; i < 2 * kAgentSilentAsks; ++i)
        timer.fire();
    ASSERT_EQ(rig.problems.reports.size(), 1u);
    EXPECT_EQ(rig.problems.reports[0].cause, "service-silent");

    // The service begins again, with numbers of its own from 1.
    rig.clock.now += 5'000;
    side = std::make_unique<ServiceSide>(rig.clock);
    side->served = &side->service;
    side->writes("Three");
    link.up = true;
    timer.fire();
    timer.fire();
    const auto blocked = titled(kBlockedAlertTitle);
    ASSERT_EQ(blocked.size(), 3u);
    EXPECT_EQ(blocked[2].firstLine, "Three");
    EXPECT_EQ(rig.problems.reports.size(), 1u);
}

// The window's actions where the service keeps the user's state: asked of the service, under
// its consent rules, on exactly the entry listed.
TEST_F(Agent, TheWindowsActionsGoThroughTheService) {
    side->writes("Tool");
    const auto listed = [&](ListMode mode) {
        return listEntries(side->service.user(kAnn)->engine(), mode);
    };
    ServiceActions plain(link);
    rig.engine.actionsBy = &plain;
    ASSERT_EQ(listed(ListMode::Appeared).size(), 1u);
    const EntryRow appeared = listed(ListMode::Appeared)[0];

    // Safer: no rights needed.
    ActionOutcome outcome = apply(rig.engine, appeared, Action::Disable);
    EXPECT_EQ(outcome.result, ActionOutcome::Result::Done) << outcome.message;
    EXPECT_EQ(side->store("Disabled").size(), 1u);
    EXPECT_TRUE(side->store("Appeared").empty());
    // The row as listed before the move names nothing any more.
    outcome = apply(rig.engine, appeared, Action::Remove);
    EXPECT_EQ(outcome.result, ActionOutcome::Result::Refused);
    EXPECT_NE(outcome.message.find("no longer where it was listed"), std::string::npos);

    // Less safe: the window is told to ask for rights, and nothing moves meanwhile.
    const EntryRow disabled = listed(ListMode::Disabled).at(0);
    EXPECT_EQ(apply(rig.engine, disabled, Action::Enable).result,
              ActionOutcome::Result::NeedsAdministrator);
    EXPECT_TRUE(side->store("SAFE").empty());
    InProcessLink elevatedLink{side, Caller{kAnn, true}};
    ServiceActions elevated(elevatedLink);
    rig.engine.actionsBy = &elevated;
    outcome = apply(rig.engine, disabled, Action::Enable);
    EXPECT_EQ(outcome.result, ActionOutcome::Result::Done) << outcome.message;
    EXPECT_EQ(side->store("SAFE").size(), 1u);
    rig.engine.actionsBy = nullptr;
}

// The About box says plainly what the install cannot protect against.
TEST_F(Agent, TheAboutBoxSaysWhatTheInstallProtectsAgainst) {
    EXPECT_NE(aboutFacts(rig.engine).text.find("Any program you run can change or delete them"),
              std::string::npos);
    ServiceActions actions(link);
    rig.engine.actionsBy = &actions;
    EXPECT_NE(aboutFacts(rig.engine).text.find("the Keelhold Guard service guards your entries"),
              std::string::npos);
    rig.engine.actionsBy = nullptr;
}

} // namespace
} // namespace keelhold
