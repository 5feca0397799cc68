// The update check and the support menu commands ("Check For Update", "About / Help",
// "Website", "Submit Error / Suggestion").
#pragma once
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "services/ExecutableInfo.h"
#include "services/FileSystem.h"
#include "services/Process.h"
#include "services/Settings.h"
#include "services/AlertService.h"
#include "services/UserInterface.h"

namespace keelhold {

// Fetches one web page and gives back its body, or empty text.
class PageReader {
  public:
    virtual ~PageReader() = default;
    virtual std::string ReadUrl(const std::string& url) = 0;
};

inline constexpr const char* kDefaultSupportSite = "http://www.keelhold.net/support";
inline constexpr const char* kDefaultWebsite = "http://www.keelhold.net/";

struct SupportContext {
    Settings& settings;
    FileSystem& fs;
    ProcessStarter& processes;
    UserInterface& ui;
    AlertService& alerts;
    ExecutableInfo exe;
    std::function<Date()> today; // the current local date
    std::function<std::unique_ptr<PageReader>()> makeReader;
    std::function<void()> closeMainWindow; // runs the window's closing steps
    // The log-on instance, where nobody may be watching: the update question is a posted
    // alert with an Update button, never a box that waits.
    bool background = false;
};

// The support site's base address: Settings/SupportSite, or the built-in one.
std::string supportSiteBase(const Settings& settings);
// The product's page: Settings/Website, or the built-in one.
std::string websiteAddress(const Settings& settings);

// Reads a date written "m/d/yyyy" (blanks around it ignored); nothing for anything else.
std::optional<Date> parseSiteDate(const std::string& text);
// Whole calendar days from one date to another.
long daysBetween(const Date& from, const Date& to);
// The site's answer cut to its first line when it holds a CR LF; nothing when the result
// is longer than 20 characters or empty.
std::optional<std::string> siteDateLine(const std::string& answer);

// The check that runs at the end of every start.
void fnCheckForUpdate(SupportContext& ctx, const std::string& exeFileName);
// The menu command "Check For Update": hand over to the updater and close; without an
// updater, run the check and say what it found.
void checkForUpdateCommand(SupportContext& ctx);
// The check's finding in words: newer version and where to download it, latest version, or
// why it could not tell.
std::string updateCheckReport(SupportContext& ctx);
void aboutHelpCommand(SupportContext& ctx);
void websiteCommand(SupportContext& ctx);
void submitErrorCommand(SupportContext& ctx);

// The updater's command line: its full path in quotes, then the executable's file name in
// quotes, both from Keelhold's own folder.
std::string updaterCommandLine(const ExecutableInfo& exe, const std::string& exeFileName);

} // namespace keelhold
