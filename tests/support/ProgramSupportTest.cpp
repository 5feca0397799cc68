// The update check's date rules and hand-over, and the support commands, over fakes.
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "support/ProgramSupport.h"

namespace keelhold {
namespace {

// Stores every value in one flat map under "section/key", so a test can preset or read a setting
// such as values["UpdateCheck/Keelhold"] directly. keys() always returns an empty optional.
class MapSettings : public Settings {
  public:
    std::string read(const std::string& s, const std::string& k,
                     const std::string& d) const override {
        auto it = values.find(s + "/" + k);
        return it == values.end() ? d : it->second;
    }
    bool write(const std::string& s, const std::string& k, const std::string& v) override {
        values[s + "/" + k] = v;
        return true;
    }
    std::optional<std::vector<std::string>> keys(const std::string&) const override { return {}; }
    bool remove(const std::string& s, const std::string& k) override {
        return values.erase(s + "/" + k) > 0;
    }
    std::map<std::string, std::string> values;
};

// Only paths entered in the map exist and have a modification date; every other query fails or
// reports nothing, and sameFile compares the strings.
class FilesWithDates : public FileSystem {
  public:
    bool exists(const std::string& p) const override { return files.count(p) > 0; }
    bool isDirectory(const std::string&) const override { return false; }
    bool remove(const std::string&) override { return false; }
    bool moveNoReplace(const std::string&, const std::string&) override { return false; }
    std::optional<Date> lastModifiedDate(const std::string& p) const override {
        auto it = files.find(p);
        if (it == files.end())
            return std::nullopt;
        return it->second;
    }
    std::optional<std::string> findFirst(const std::string&) const override { return {}; }
    std::optional<std::vector<DirEntry>> list(const std::string&) const override { return {}; }
    bool makeFolders(const std::string&) override { return false; }
    bool sameFile(const std::string& a, const std::string& b) const override { return a == b; }
    std::map<std::string, Date> files;
};

class RecordingStarter : public ProcessStarter {
  public:
    // Each launch is recorded before `result` is returned, so a failed start still shows up in
    // `started`; any style other than NormalFocus fails the test.
    bool start(const std::string& commandLine, WindowStyle style) override {
        started.push_back(commandLine);
        EXPECT_EQ(style, WindowStyle::NormalFocus);
        return result;
    }
    std::vector<std::string> started;
    bool result = true;
};

// Questions and messages are recorded as "title|text". yesNo answers with answerYes. Shell targets
// are recorded, and endProgram only sets `ended`.
class ScriptedUi : public UserInterface {
  public:
    void messageBox(const std::string& text, const std::string& title, MessageIcon) override {
        messages.push_back(title + "|" + text);
    }
    bool okCancel(const std::string&, const std::string&) override { return true; }
    bool yesNo(const std::string& text, const std::string& title) override {
        questions.push_back(title + "|" + text);
        return answerYes;
    }
    std::optional<size_t> choose(const std::string&, const std::string&,
                                 const std::vector<Choice>&) override {
        return std::nullopt;
    }
    bool startElevated(const std::string&) override { return false; }
    std::string inputBox(const std::string&, const std::string&, const std::string&) override {
        return {};
    }
    void endProgram() override { ended = true; }
    bool shellOpen(const std::string& target) override {
        opened.push_back(target);
        return true;
    }
    std::vector<std::string> messages, questions, opened;
    bool answerYes = true;
    bool ended = false;
};

class RecordingAlerts : public AlertService {
  public:
    // The notice must use pale green, five seconds and neither flag. The snapshot of how many
    // targets the UI had opened lets a test prove the notice came before the page.
    void fnShowErrorAlertWindow(const std::string& first, const std::string& second,
                                const std::string& title, double color, int16_t secs, bool hide,
                                bool allow) override {
        shown.push_back(first + "|" + second + "|" + title);
        EXPECT_EQ(static_cast<uint32_t>(color), kAlertPaleGreen);
        EXPECT_EQ(secs, 5);
        EXPECT_FALSE(hide);
        EXPECT_FALSE(allow);
        openedBefore = opened ? opened->size() : 0;
    }
    void post(AlertRequest request) override { posted.push_back(std::move(request)); }
    std::vector<std::string> shown;
    std::vector<AlertRequest> posted;
    const std::vector<std::string>* opened = nullptr;
    // Starting at 99 means an alert that never shows cannot pass a check for 1.
    size_t openedBefore = 99;
};

class CannedReader : public PageReader {
  public:
    explicit CannedReader(std::vector<std::string>* log, std::string answer)
        : log_(log), answer_(std::move(answer)) {}
    // Only a URL ending in /temp.txt gets the canned answer; anything else gets "ignored". The
    // check therefore has to take its date from the second request, and every URL is logged.
    std::string ReadUrl(const std::string& url) override {
        log_->push_back(url);
        return url.ends_with("/temp.txt") ? answer_ : "ignored";
    }

  private:
    std::vector<std::string>* log_;
    std::string answer_;
};

struct SupportFixture : ::testing::Test {
    MapSettings settings;
    FilesWithDates fs;
    RecordingStarter starter;
    ScriptedUi ui;
    RecordingAlerts alerts;
    std::vector<std::string> requests;
    std::string siteAnswer;
    bool closed = false;
    // The executable is Keelhold in C:\Program Files\Keelhold at version 1.2.60, and today is
    // fixed at 13 Dec 2026. The reader factory runs per call, so it picks up siteAnswer as it
    // stands then, and the close callback sets `closed`.
    SupportContext ctx{settings,
                       fs,
                       starter,
                       ui,
                       alerts,
                       ExecutableInfo{"C:\\Program Files\\Keelhold", "Keelhold", {1, 2, 60}},
                       [] {
                           return Date{2026, 12, 13};
                       },
                       [this] { return std::make_unique<CannedReader>(&requests, siteAnswer); },
                       [this] { closed = true; }};

    // The executable is dated 10 Mar 2026, and the site date is compared with this date.
    SupportFixture() { fs.files["C:\\Program Files\\Keelhold\\Keelhold.exe"] = Date{2026, 3, 10}; }
    void withUpdater() { fs.files["C:\\Program Files\\Keelhold\\update.exe"] = Date{2026, 1, 1}; }
};

// The expected form is month/day/year, and a trailing CR is tolerated. ISO form, month 13, 30
// February, a missing year and a five-digit year are refused. daysBetween counts leap days, so 28
// Feb to 1 Mar is 1 day in 2026 and 2 days in 2024.
TEST(SiteDate, ReadsMonthDayYearAndRejectsTheRest) {
    EXPECT_EQ(parseSiteDate("3/11/2026"), (Date{2026, 3, 11}));
    EXPECT_EQ(parseSiteDate("12/31/2025\r"), (Date{2025, 12, 31}));
    for (const char* bad :
         {"", "2026-03-11", "13/1/2026", "2/30/2026", "3/11", "a/b/c", "3/11/20261"})
        EXPECT_FALSE(parseSiteDate(bad)) << bad;
    EXPECT_EQ(daysBetween({2026, 2, 28}, {2026, 3, 1}), 1);
    EXPECT_EQ(daysBetween({2024, 2, 28}, {2024, 3, 1}), 2);
    EXPECT_EQ(daysBetween({2026, 3, 1}, {2026, 3, 1}), 0);
}

// The first line is the text before the first CR LF, and it keeps its CR. A first line of 20
// characters is accepted and one of 21 is refused, with or without text after it.
TEST(SiteDate, FirstLineRules) {
    EXPECT_EQ(siteDateLine("3/11/2026\r\nrelease notes\r\n"), "3/11/2026\r");
    EXPECT_EQ(siteDateLine(std::string(20, '1')), std::string(20, '1'));
    EXPECT_FALSE(siteDateLine(std::string(21, '1')));
    EXPECT_FALSE(siteDateLine(std::string(21, '1') + "\r\nx"));
    // Without a CR LF pair the whole text counts.
    EXPECT_FALSE(siteDateLine("3/11/2026\nmore text here"));
}

// Against the executable's 3/10/2026, only 3/11 asks; the same day does not. A padded 21-character
// line, an empty answer and an HTTP status line ask nothing.
TEST_F(SupportFixture, AsksOnlyForALaterSiteDate) {
    struct Case {
        const char* answer;
        bool asks;
    };
    const Case cases[] = {
        {"3/11/2026", true},
        {"3/10/2026", false},
        {"3/9/2026", false},
        {"3/11/2026\r\nnotes\r\nmore", true},
        {"3/11/2026            ", false}, // 21 characters
        {"", false},
        {"HTTP/1.1 200 OK", false},
    };
    for (const auto& c : cases) {
        ui.questions.clear();
        siteAnswer = c.answer;
        fnCheckForUpdate(ctx, "Keelhold.exe");
        EXPECT_EQ(ui.questions.size(), c.asks ? 1u : 0u) << c.answer;
    }
    ASSERT_GE(requests.size(), 2u);
    EXPECT_EQ(requests[0],
              "http://www.keelhold.net/support/programsupport.php?checkupdatefile=Keelhold.exe");
    EXPECT_EQ(requests[1], "http://www.keelhold.net/support/temp.txt");
    // The stored "12" matches the month of the fixed today, 13 Dec 2026.
    EXPECT_EQ(settings.values["UpdateCheck/Keelhold"], "12");
}

// With update.exe beside the executable, Yes launches it with both paths quoted and then ends
// Keelhold.
TEST_F(SupportFixture, YesHandsOverToTheUpdaterInKeelholdsFolderOnly) {
    siteAnswer = "4/1/2026";
    withUpdater();
    fnCheckForUpdate(ctx, "Keelhold.exe");
    ASSERT_EQ(ui.questions.size(), 1u);
    EXPECT_EQ(ui.questions[0], "Keelhold|Program Update Available! Do You Want To Update? \r\n"
                               "If You Dont Update, The Program May Not Work Correctly !");
    ASSERT_EQ(starter.started.size(), 1u);
    EXPECT_EQ(starter.started[0], "\"C:\\Program Files\\Keelhold\\update.exe\" \"Keelhold.exe\"");
    EXPECT_TRUE(ui.ended);
}

// The trailing slash of the site setting is dropped from the notice, yet the request still reaches
// site/temp.txt without a doubled slash.
TEST_F(SupportFixture, YesWithoutUpdaterTellsWhereToDownload) {
    settings.values["Settings/SupportSite"] = "http://127.0.0.1:8080/site/";
    siteAnswer = "4/1/2026";
    fnCheckForUpdate(ctx, "Keelhold.exe");
    EXPECT_TRUE(starter.started.empty());
    EXPECT_FALSE(ui.ended);
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0], "Manually Update|Please Download New Executable from "
                              "'http://127.0.0.1:8080/site' !");
    EXPECT_EQ(requests.back(), "http://127.0.0.1:8080/site/temp.txt");
}

// Answering No launches nothing. An updater that fails to start leaves Keelhold running and shows
// no further message.
TEST_F(SupportFixture, NoOrAnUpdaterThatWillNotStartLeavesKeelholdRunning) {
    siteAnswer = "4/1/2026";
    withUpdater();
    ui.answerYes = false;
    fnCheckForUpdate(ctx, "Keelhold.exe");
    EXPECT_TRUE(starter.started.empty());

    ui.answerYes = true;
    starter.result = false;
    fnCheckForUpdate(ctx, "Keelhold.exe");
    EXPECT_EQ(starter.started.size(), 1u);
    EXPECT_FALSE(ui.ended);
    EXPECT_TRUE(ui.messages.empty());
}

// In the background instance the offer is posted as an alert instead of a yes/no box, and its
// onAllow carries out what Yes would do.
TEST_F(SupportFixture, TheLogonInstanceAsksWithoutABoxThatWaits) {
    siteAnswer = "4/1/2026";
    ctx.background = true;
    fnCheckForUpdate(ctx, "Keelhold.exe");
    EXPECT_TRUE(ui.questions.empty());
    ASSERT_EQ(alerts.posted.size(), 1u);
    AlertRequest offer = alerts.posted[0];
    EXPECT_EQ(offer.allowCaption, "Update");
    // Update without an updater: where to download it, posted too.
    offer.onAllow();
    ASSERT_EQ(alerts.posted.size(), 2u);
    EXPECT_EQ(alerts.posted[1].windowName, "Manually Update");
    EXPECT_TRUE(ui.messages.empty());
    // With the updater: handed over, and the instance ends.
    withUpdater();
    fnCheckForUpdate(ctx, "Keelhold.exe");
    // back() is the offer posted by this second check, now that the updater exists.
    alerts.posted.back().onAllow();
    ASSERT_EQ(starter.started.size(), 1u);
    EXPECT_TRUE(ui.ended);
}

// With no date for the executable there is nothing to compare, so no question is asked.
TEST_F(SupportFixture, AnUnreadableExecutableDateEndsTheCheckSilently) {
    fs.files.clear();
    siteAnswer = "4/1/2026";
    fnCheckForUpdate(ctx, "Keelhold.exe");
    EXPECT_TRUE(ui.questions.empty());
}

// Each outcome produces exactly one "Check For Update" message: a later date names the default
// support site, the same date quotes version 1.2.60, and no answer or an unreadable answer gets
// its own text. Nothing starts and nothing closes.
TEST_F(SupportFixture, MenuCommandWithoutUpdaterChecksAndSaysWhatItFound) {
    struct Case {
        const char* answer;
        const char* starts;
    } cases[] = {
        {"4/1/2026", "A newer version of Keelhold is available (released 4/1/2026).\n\n"
                     "Download it from:\nhttp://www.keelhold.net/support"},
        {"3/10/2026", "You have the latest version of Keelhold (1.2.60)."},
        {"", "Keelhold could not reach the update site."},
        {"HTTP/1.1 200 OK", "The update site gave an answer Keelhold cannot read."},
    };
    for (const auto& c : cases) {
        ui.messages.clear();
        siteAnswer = c.answer;
        checkForUpdateCommand(ctx);
        ASSERT_EQ(ui.messages.size(), 1u) << c.answer;
        EXPECT_TRUE(ui.messages[0].starts_with(std::string("Check For Update|") + c.starts))
            << ui.messages[0];
    }
    EXPECT_TRUE(starter.started.empty());
    EXPECT_FALSE(closed) << "Keelhold stays open";
}

// siteAnswer is left empty here, yet the updater still starts and the close callback runs.
TEST_F(SupportFixture, MenuCommandStartsTheUpdaterWhenPresentAndCloses) {
    withUpdater();
    checkForUpdateCommand(ctx);
    EXPECT_EQ(starter.started, std::vector<std::string>{
                                   "\"C:\\Program Files\\Keelhold\\update.exe\" \"Keelhold.exe\""});
    EXPECT_TRUE(closed);
}

// Help opens Keelhold.htm in the executable's folder. Website shows the notice and then opens the
// Website setting. Submitting an error opens nothing and starts nothing.
TEST_F(SupportFixture, HelpAndWebsiteOpenThroughTheShell) {
    aboutHelpCommand(ctx);
    EXPECT_EQ(ui.opened, std::vector<std::string>{"C:\\Program Files\\Keelhold\\Keelhold.htm"});

    alerts.opened = &ui.opened;
    settings.values["Settings/Website"] = "http://127.0.0.1/product";
    websiteCommand(ctx);
    EXPECT_EQ(alerts.shown, std::vector<std::string>{"Launching Url...||Program Website"});
    // A count of 1 means only the help page had been opened when the notice appeared.
    EXPECT_EQ(alerts.openedBefore, 1u); // the page opens only after the notice
    EXPECT_EQ(ui.opened.back(), "http://127.0.0.1/product");

    const auto before = ui.opened.size();
    submitErrorCommand(ctx);
    EXPECT_EQ(ui.opened.size(), before);
    EXPECT_TRUE(starter.started.empty());
}

} // namespace
} // namespace keelhold
