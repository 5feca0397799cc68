// The update check and the support menu commands.
#include "support/ProgramSupport.h"

#include <cctype>

#include "services/Text.h"

namespace keelhold {

namespace {

// The updater is looked for only in the executable's own folder, through updaterPath.
constexpr const char* kUpdaterName = "update.exe";

// Empty text, text longer than maxDigits, or any sign or other non-digit gives nothing. With at
// most four digits the int cannot overflow.
std::optional<int> parseNumber(const std::string& text, size_t maxDigits) {
    if (text.empty() || text.size() > maxDigits)
        return std::nullopt;
    int value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

// The month must already be between 1 and 12, because it indexes kDays. parseSiteDate checks this
// first.
int daysInMonth(int year, int month) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : kDays[month - 1];
}

// Days since 1970-01-01 of a proleptic Gregorian date.
long daysFromCivil(int y, int m, int d) {
    // Uses int years, unlike the UtcTime copy. Only differences of these counts are used, through
    // daysBetween.
    y -= m <= 2;
    const long era = (y >= 0 ? y : y - 399) / 400;
    const long yoe = y - era * 400;
    const long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

// A missing setting, or one that is whitespace only after trimming, falls back to the built-in
// default.
std::string settingOr(const Settings& settings, std::string_view key, const char* fallback) {
    std::string value =
        trim(settings.read(std::string(setting::SectionSettings), std::string(key), ""));
    return value.empty() ? fallback : value;
}

std::string updaterPath(const ExecutableInfo& exe) {
    return exe.folder + "\\" + kUpdaterName;
}

} // namespace

// Every trailing slash is stripped, so that appending "/temp.txt" or "/programsupport.php" gives a
// single slash.
std::string supportSiteBase(const Settings& settings) {
    std::string base = settingOr(settings, setting::KeySupportSite, kDefaultSupportSite);
    while (!base.empty() && base.back() == '/')
        base.pop_back();
    return base;
}

std::string websiteAddress(const Settings& settings) {
    return settingOr(settings, setting::KeyWebsite, kDefaultWebsite);
}

// Expects month/day/year, with month and day of up to two digits and the year of up to four. A
// year below 100 is rejected, so two-digit years never pass.
std::optional<Date> parseSiteDate(const std::string& text) {
    const std::string t = trim(text);
    const size_t a = t.find('/');
    // With fewer than two slashes, b is npos and the text is rejected. A third slash falls into
    // the year part, where parseNumber refuses it.
    const size_t b = a == std::string::npos ? a : t.find('/', a + 1);
    if (b == std::string::npos)
        return std::nullopt;
    const auto m = parseNumber(t.substr(0, a), 2);
    const auto d = parseNumber(t.substr(a + 1, b - a - 1), 2);
    const auto y = parseNumber(t.substr(b + 1), 4);
    // The day is checked against the real month length, so February 29 passes only in leap years.
    if (!m || !d || !y || *m < 1 || *m > 12 || *y < 100 || *d < 1 || *d > daysInMonth(*y, *m))
        return std::nullopt;
    return Date{*y, *m, *d};
}

// Positive when to is later than from. For example, the day after from gives 1.
long daysBetween(const Date& from, const Date& to) {
    return daysFromCivil(to.year, to.month, to.day) -
           daysFromCivil(from.year, from.month, from.day);
}

// The answer is cut at its first LF only when it holds a CRLF somewhere. An answer with LF endings
// only stays whole, and one over 20 characters is refused. A kept CR is later removed by trim in
// parseSiteDate.
std::optional<std::string> siteDateLine(const std::string& answer) {
    std::string line = answer;
    if (line.find("\r\n") != std::string::npos)
        line = line.substr(0, line.find('\n')); // a CR before the LF stays
    if (line.empty() || line.size() > 20)
        return std::nullopt;
    return line;
}

// Both the updater path and the executable's file name are quoted, so folders with spaces stay
// single arguments.
std::string updaterCommandLine(const ExecutableInfo& exe, const std::string& exeFileName) {
    std::string line;
    line.append("\"").append(updaterPath(exe)).append("\" \"").append(exeFileName).append("\"");
    return line;
}

namespace {

// The same question as a posted alert: the log-on instance guards on while it is up.
void offerUpdateInTheBackground(SupportContext& ctx, const std::string& exeFileName,
                                bool haveUpdater, const std::string& base) {
    AlertRequest offer;
    offer.windowName = "Program Update Available!";
    offer.firstLine = "Do You Want To Update?";
    offer.secondLine = "If You Dont Update, The Program May Not Work Correctly !";
    offer.color = kAlertPaleGreen;
    offer.secs = 30;
    offer.allowBtn = true;
    offer.allowCaption = "Update";
    // The lambda runs later, when Update is pressed, so ctx must outlive the posted alert.
    SupportContext* support = &ctx;
    offer.onAllow = [support, exeFileName, haveUpdater, base] {
        // When the updater starts, the program ends. When the start fails, the offer ends with
        // nothing more shown.
        if (haveUpdater) {
            if (support->processes.start(updaterCommandLine(support->exe, exeFileName),
                                         WindowStyle::NormalFocus))
                support->ui.endProgram();
            return;
        }
        // Without an updater, a second alert names the site to download from.
        AlertRequest manual;
        manual.windowName = "Manually Update";
        manual.firstLine = "Please Download New Executable from";
        manual.secondLine = "'" + base + "' !";
        manual.color = kAlertPaleGreen;
        manual.secs = 30;
        support->alerts.post(std::move(manual));
    };
    ctx.alerts.post(std::move(offer));
}

} // namespace

void fnCheckForUpdate(SupportContext& ctx, const std::string& exeFileName) {
    try {
        // The month of the last check is kept for the record; it does not gate the check.
        const Date today = ctx.today();
        // Writes the current month under the update-check section, keyed by the executable's base
        // name. Nothing reads this back in the code here.
        ctx.settings.write(std::string(setting::SectionUpdateCheck), ctx.exe.baseName,
                           std::to_string(today.month));
        const std::string base = supportSiteBase(ctx.settings);

        // The updater is only ever taken from Keelhold's own folder.
        const bool haveUpdater = ctx.fs.exists(updaterPath(ctx.exe));
        // Without a reader, the check ends silently, as does every early return below.
        auto reader = ctx.makeReader();
        if (!reader)
            return;
        // This first request's answer is discarded. Only the answer from temp.txt that follows is
        // examined.
        reader->ReadUrl(base + "/programsupport.php?checkupdatefile=" + exeFileName);
        const std::string answer = reader->ReadUrl(base + "/temp.txt");
        if (answer.empty())
            return;

        // The local date is the last-modified date of the executable file in Keelhold's folder.
        const auto local = ctx.fs.lastModifiedDate(ctx.exe.folder + "\\" + exeFileName);
        if (!local)
            return;
        const auto line = siteDateLine(answer);
        if (!line)
            return;
        const auto site = parseSiteDate(*line);
        // Only a site date strictly later than the local date goes on to offer an update. The same
        // day or earlier ends the check.
        if (!site || daysBetween(*local, *site) <= 0)
            return;

        // In the background instance the question becomes a posted alert instead of a blocking
        // yes/no box.
        if (ctx.background) {
            offerUpdateInTheBackground(ctx, exeFileName, haveUpdater, base);
            return;
        }
        if (!ctx.ui.yesNo("Program Update Available! Do You Want To Update? \r\n"
                          "If You Dont Update, The Program May Not Work Correctly !",
                          std::string(kAppName)))
            return;
        // This is the same hand-over as the alert's Update button. A failed start ends without a
        // message.
        if (haveUpdater) {
            if (ctx.processes.start(updaterCommandLine(ctx.exe, exeFileName),
                                    WindowStyle::NormalFocus))
                ctx.ui.endProgram();
            return;
        }
        // Shown only when the user said yes and no updater exists beside the executable.
        ctx.ui.messageBox("Please Download New Executable from '" + base + "' !", "Manually Update",
                          MessageIcon::Information);
    } catch (...) {
        // The check never disturbs the start: every failure ends it without a word.
    }
}

void checkForUpdateCommand(SupportContext& ctx) {
    // An exception from exists or start counts as no hand-over, so the check below runs instead.
    bool handedOver = false;
    try {
        if (ctx.fs.exists(updaterPath(ctx.exe)))
            handedOver = ctx.processes.start(updaterCommandLine(ctx.exe, ctx.exe.baseName + ".exe"),
                                             WindowStyle::NormalFocus);
    } catch (...) {
    }
    if (handedOver) {
        // closeMainWindow may be empty. In that case the updater runs while this instance stays
        // open.
        if (ctx.closeMainWindow)
            ctx.closeMainWindow();
        return;
    }
    // No updater to hand over to: the same check as at start, and its answer in words.
    ctx.ui.messageBox(updateCheckReport(ctx), "Check For Update", MessageIcon::Information);
}

// Gives one sentence for each outcome: no reader, no answer, an unreadable answer, up to date, or
// newer.
std::string updateCheckReport(SupportContext& ctx) {
    const std::string base = supportSiteBase(ctx.settings);
    const std::string exeFileName = ctx.exe.baseName + ".exe";
    try {
        auto reader = ctx.makeReader();
        if (!reader)
            return "Keelhold could not check for a newer version.";
        reader->ReadUrl(base + "/programsupport.php?checkupdatefile=" + exeFileName);
        const std::string answer = reader->ReadUrl(base + "/temp.txt");
        if (answer.empty())
            return "Keelhold could not reach the update site. Check that this computer is "
                   "connected to the internet and try again later.\n\nDetails: no answer "
                   "from " +
                   base + "/temp.txt";
        const auto line = siteDateLine(answer);
        const auto site = line ? parseSiteDate(*line) : std::nullopt;
        if (!site)
            return "The update site gave an answer Keelhold cannot read. Try again later, or "
                   "look for a newer version at:\n" +
                   base;
        // When the local date cannot be read, the up-to-date test fails, and the report says a
        // newer version is available.
        const auto local = ctx.fs.lastModifiedDate(ctx.exe.folder + "\\" + exeFileName);
        const std::string published = std::to_string(site->month) + "/" +
                                      std::to_string(site->day) + "/" + std::to_string(site->year);
        // The version shown is major.minor.revision of the running executable, not a date.
        if (local && daysBetween(*local, *site) <= 0)
            return "You have the latest version of Keelhold (" +
                   std::to_string(ctx.exe.version.major) + "." +
                   std::to_string(ctx.exe.version.minor) + "." +
                   std::to_string(ctx.exe.version.revision) + ").";
        return "A newer version of Keelhold is available (released " + published +
               ").\n\nDownload it from:\n" + base;
    } catch (...) {
        return "Keelhold could not check for a newer version. Try again later.";
    }
}

void aboutHelpCommand(SupportContext& ctx) {
    try {
        // Opens Keelhold.htm from the executable's folder. A false result from shellOpen is
        // ignored.
        ctx.ui.shellOpen(ctx.exe.folder + "\\Keelhold.htm");
    } catch (...) {
    }
}

void websiteCommand(SupportContext& ctx) {
    // The alert appears before the shell is asked to open the address, so it shows even when the
    // open fails.
    ctx.alerts.fnShowErrorAlertWindow("Launching Url...", "", "Program Website", kAlertPaleGreen, 5,
                                      false, false);
    try {
        ctx.ui.shellOpen(websiteAddress(ctx.settings));
    } catch (...) {
    }
}

void submitErrorCommand(SupportContext&) {}

} // namespace keelhold
