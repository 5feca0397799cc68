// The update check against a support site on 127.0.0.1, through the real page reader.
#include <gtest/gtest.h>

#include "support/UrlPageReader.h"
#include "tests/common/Fakes.h"
#include "tests/common/NetTestSupport.h"
#include "tests/common/UiFakes.h"

namespace keelhold {
namespace {

using test::LoopbackServer;

// Only the executable exists, dated 10 Mar 2026, so no updater is ever found and each Yes ends in
// the manual-update notice.
class DatedFiles final : public FileSystem {
  public:
    bool exists(const std::string& p) const override { return p == exe; }
    bool isDirectory(const std::string&) const override { return false; }
    bool remove(const std::string&) override { return false; }
    bool moveNoReplace(const std::string&, const std::string&) override { return false; }
    std::optional<Date> lastModifiedDate(const std::string& p) const override {
        if (p == exe)
            return Date{2026, 3, 10};
        return std::nullopt;
    }
    std::optional<std::string> findFirst(const std::string&) const override { return {}; }
    std::optional<std::vector<DirEntry>> list(const std::string&) const override { return {}; }
    bool makeFolders(const std::string&) override { return false; }
    bool sameFile(const std::string& a, const std::string& b) const override { return a == b; }
    std::string exe = "C:\\Keelhold\\Keelhold.exe";
};

// The real UrlPageReader talks to a loopback server, with SupportSite set to that server's port
// and a /site path.
TEST(UpdateCheckLoopback, AsksOnlyWhenTheSiteDateIsLater) {
    test::NetEnv env;
    LoopbackServer server(*env.service, env.clock);
    test::ServerPump pump(*env.net.pump, server);
    test::MemorySettings settings;
    settings.write("Settings", "SupportSite",
                   "http://127.0.0.1:" + std::to_string(server.port()) + "/site");
    DatedFiles fs;
    test::RecordingStarter starter;
    test::ScriptedUi ui;
    WindowState state;
    test::ScriptedAlerts alerts(state);
    urlDownload::Timing timing{500, 500, 1};
    SupportContext ctx{settings,
                       fs,
                       starter,
                       ui,
                       alerts,
                       ExecutableInfo{"C:\\Keelhold", "Keelhold", {}},
                       [] {
                           return Date{2026, 12, 13};
                       },
                       [&]() -> std::unique_ptr<PageReader> {
                           return std::make_unique<UrlPageReader>(*env.service, pump, env.clock,
                                                                  timing);
                       },
                       {}};

    struct Case {
        const char* body;
        bool asks;
        const char* status = "200 OK";
    };
    const Case cases[] = {
        {"3/11/2026", true},
        {"3/10/2026", false},
        {"2/1/2026", false},
        {"3/11/2026            ", false}, // a first line of 21 characters
        {"3/11/2026\r\nline two\r\n\r\nline four", true},
        {"", false},
        // An error page is no answer, whatever its body says.
        {"3/11/2026", false, "500 Internal Server Error"},
        {"3/11/2026", false, "404 Not Found"},
    };
    for (const auto& c : cases) {
        ui.messages.clear();
        // One Yes is scripted per round for the question, if one is asked.
        ui.yesAnswers = {true};
        // The server gets a fresh scripted answer each round, with the case's body and status
        // line.
        server.answer({{0, test::httpAnswer(c.body, c.status)}});
        const auto before = server.requests().size();
        fnCheckForUpdate(ctx, "Keelhold.exe");
        // Yes without an updater beside the executable gives the manual-update notice.
        ASSERT_EQ(ui.messages.size(), c.asks ? 2u : 0u) << c.body;
        if (c.asks) {
            EXPECT_EQ(ui.messages[1].title, "Manually Update");
        }
        // Every round makes exactly two requests, even with an error status: the
        // programsupport.php query with the executable name, then temp.txt, both under /site.
        ASSERT_EQ(server.requests().size(), before + 2) << c.body;
        EXPECT_TRUE(server.requests()[before].starts_with(
            "GET /site/programsupport.php?checkupdatefile=Keelhold.exe HTTP/1.1\r\n"));
        EXPECT_TRUE(server.requests()[before + 1].starts_with("GET /site/temp.txt HTTP/1.1\r\n"));
    }
    // No round ever launches anything, because DatedFiles holds no updater.
    EXPECT_TRUE(starter.started.empty());
}

// The site points at a port with nothing listening, and the reader gets shorter timings. The check
// must give up without a single message.
TEST(UpdateCheckLoopback, ASiteThatNeverAnswersChangesNothing) {
    test::NetEnv env;
    LoopbackServer server(*env.service, env.clock);
    test::ServerPump pump(*env.net.pump, server);
    test::MemorySettings settings;
    settings.write("Settings", "SupportSite",
                   "http://127.0.0.1:" + std::to_string(test::unusedPort(*env.service)));
    DatedFiles fs;
    test::RecordingStarter starter;
    test::ScriptedUi ui;
    WindowState state;
    test::ScriptedAlerts alerts(state);
    SupportContext ctx{settings,
                       fs,
                       starter,
                       ui,
                       alerts,
                       ExecutableInfo{"C:\\Keelhold", "Keelhold", {}},
                       [] {
                           return Date{2026, 12, 13};
                       },
                       [&]() -> std::unique_ptr<PageReader> {
                           return std::make_unique<UrlPageReader>(*env.service, pump, env.clock,
                                                                  urlDownload::Timing{300, 300, 1});
                       },
                       {}};
    fnCheckForUpdate(ctx, "Keelhold.exe");
    EXPECT_TRUE(ui.messages.empty());
}

} // namespace
} // namespace keelhold
