// keelholdc service: what the guard service answers, in words and as JSON, and a service that
// is not there or does not answer.
#include <gtest/gtest.h>

#include "cli/ExitCodes.h"
#include "tests/cli/CliRig.h"

namespace keelhold {
namespace {

using test::CliRig;
namespace code = cli::exit_code;

// A fake service link that records each op asked and returns the same preset answer every time,
// ignoring the fields sent.
class ScriptedService final : public GuardServiceLink {
  public:
    ServiceAnswer ask(const std::string& op, const ServiceFields& fields) override {
        asked.push_back(op);
        (void)fields;
        return answer;
    }
    ServiceAnswer answer;
    std::vector<std::string> asked;
};

TEST(ServiceCommand, TellsWhatTheServiceAnswers) {
    CliRig cli;
    ScriptedService service;
    // Each answer field drives one line of the text output: elevated 0 reads as not elevated, and
    // machine-guard off shows as not guarded.
    service.answer.fields = {{"sid", "S-1-5-21-1-2-3-1001"},
                             {"elevated", "0"},
                             {"user-guard", "on"},
                             {"machine-guard", "off"},
                             {"users", "2"}};
    cli.host.service = &service;
    const CliRig::Run text = cli.run({"service"});
    EXPECT_EQ(text.code, code::Done);
    EXPECT_EQ(text.out, "The guard service runs.\n"
                        "You: S-1-5-21-1-2-3-1001, not elevated\n"
                        "Your entries: guarded by the service\n"
                        "All users' entries: not guarded by the service (off)\n"
                        "Users with a part: 2\n");
    // The plain service command asks for status once and nothing else.
    EXPECT_EQ(service.asked, (std::vector<std::string>{"status"}));
    // With --json the answer's fields come back under the same keys.
    const auto json = cli.runJson({"service", "--json"});
    EXPECT_EQ(json["sid"], "S-1-5-21-1-2-3-1001");
    EXPECT_EQ(json["user-guard"], "on");
}

TEST(ServiceCommand, NoServiceOrNoAnswerIsAFailureInWords) {
    CliRig cli;
    // With no service link set the command fails.
    EXPECT_EQ(cli.run({"service"}).code, code::Failed);
    ScriptedService service;
    // A failed status carries its message, which goes to stderr with nothing on stdout.
    service.answer.status =
        Status::failed(1062, Step::None, {}, {}, "the guard service is not running");
    cli.host.service = &service;
    const CliRig::Run r = cli.run({"service"});
    EXPECT_EQ(r.code, code::Failed);
    EXPECT_NE(r.err.find("the guard service is not running"), std::string::npos) << r.err;
    EXPECT_TRUE(r.out.empty());
    // Any argument other than a single known word is a usage error, as are two words.
    EXPECT_EQ(cli.run({"service", "extra"}).code, code::Usage);
    EXPECT_EQ(cli.run({"service", "on", "off"}).code, code::Usage);
}

TEST(ServiceCommand, OnAsksTheServiceToGuardTheCallersPart) {
    CliRig cli;
    ScriptedService service;
    cli.host.service = &service;
    service.answer.fields = {{"user-guard", "on"}};
    const CliRig::Run on = cli.run({"service", "on"});
    EXPECT_EQ(on.code, code::Done) << on.err;
    // on sends switch-on first, then status to report the result.
    EXPECT_EQ(service.asked, (std::vector<std::string>{"switch-on", "status"}));
    EXPECT_NE(on.out.find("The guard service guards your entries now."), std::string::npos);

    // A user-space install's state came over, the allowed entries only with consent.
    service.answer.fields = {{"user-guard", "on"}, {"moved", "3"}, {"left", "2"}};
    const CliRig::Run moved = cli.run({"service", "on"});
    EXPECT_EQ(moved.code, code::Done);
    EXPECT_NE(moved.out.find("3 records were moved from your own store"), std::string::npos)
        << moved.out;
    EXPECT_NE(moved.err.find("2 allowed entries, rules or known values stay"), std::string::npos)
        << moved.err;
    // A conflicts field in the answer makes on fail.
    service.answer.fields = {{"user-guard", "on"}, {"conflicts", "1"}};
    EXPECT_EQ(cli.run({"service", "on"}).code, code::Failed);

    service.asked.clear();
    // When switch-on itself fails, its reason field is shown and no status is asked for.
    service.answer.status = Status::failed(1003, Step::None, {});
    service.answer.fields = {{"reason", "its setting could not be written"}};
    const CliRig::Run refused = cli.run({"service", "on"});
    EXPECT_EQ(refused.code, code::Failed);
    EXPECT_NE(refused.err.find("its setting could not be written"), std::string::npos)
        << refused.err;
    EXPECT_EQ(service.asked, (std::vector<std::string>{"switch-on"}));
}

} // namespace
} // namespace keelhold
