// The alert's line fitting: a command line keeps its program's file name and loses the
// middle of its folder; a sentence is cut after a word; the entry's headline and details.
#include <gtest/gtest.h>

#include <functional>

#include "ui/Alert.h"
#include "ui/AlertText.h"

namespace keelhold {
namespace {

// Ten units a character; the ellipsis counts as one character.
int32_t measure(const std::string& s) {
    int32_t n = 0;
    for (unsigned char c : s)
        if ((c & 0xC0) != 0x80)
            ++n;
    return n * 10;
}

const std::string kEll = kEllipsis;

TEST(AlertText, CommandLineLosesTheMiddleOfItsFolderNeverTheFileName) {
    const std::string program = "C:\\Program Files (x86)\\Dropbox\\Update\\DropboxUpdate.exe";
    const std::string command = program + " /ua /installsource scheduler";
    struct Case {
        int32_t width;
        std::string fitted;
    } cases[] = {
        {1000, command},
        {600, "C:\\" + kEll + "ox\\Update\\DropboxUpdate.exe /ua /installsource scheduler"},
        {470, "C:\\" + kEll + "DropboxUpdate.exe /ua /installsource sched" + kEll},
        {210, "C:\\" + kEll + "DropboxUpdate.exe"},
        {170, "DropboxUpdate.exe"},
        {100, "DropboxUp" + kEll},
    };
    for (const auto& c : cases) {
        const std::string fitted = fitCommandLine(command, program, measure, c.width);
        EXPECT_EQ(fitted, c.fitted) << c.width;
        EXPECT_LE(measure(fitted), c.width);
    }
    // Quotes around the path, and a path whose letter case differs from the command's.
    const std::string quoted = "\"C:\\Very Long Folder Name\\Sub\\tool.exe\" -q";
    EXPECT_EQ(fitCommandLine(quoted, "C:\\Very Long Folder Name\\Sub\\tool.exe", measure, 250),
              "\"C:\\" + kEll + "ame\\Sub\\tool.exe\" -q");
    EXPECT_EQ(fitCommandLine("C:\\AAAA\\BBBB\\T.EXE", "c:\\aaaa\\bbbb\\t.exe", measure, 120),
              "C:\\" + kEll + "BB\\T.EXE");
}

TEST(AlertText, SentencesAreCutAfterAWordNeverFromTheLeft) {
    const std::string notice = "Guard Will Be Loaded After Next Restart or Log Off";
    EXPECT_EQ(fitAtWord(notice, measure, 1000), notice);
    EXPECT_EQ(fitAtWord(notice, measure, 300), "Guard Will Be Loaded After" + kEll);
    EXPECT_EQ(fitAtWord("Supercalifragilistic words", measure, 100), "Supercali" + kEll);
    EXPECT_EQ(fitAtWord("Saved: all of it", measure, 100), "Saved" + kEll)
        << "no colon before the ellipsis";
}

TEST(AlertText, HugeTextsAreFittedWithFewShortMeasurements) {
    // A megabyte of command line: fitting measures a few short candidates, not every cut.
    const std::string folder = "C:\\" + std::string(1 << 20, 'f') + "\\";
    const std::string command = folder + "tool.exe " + std::string(1 << 20, 'a');
    size_t calls = 0;
    size_t bytes = 0;
    const TextMeasure counting = [&](const std::string& s) {
        ++calls;
        bytes += s.size();
        return static_cast<int32_t>(s.size()) * 10;
    };
    const struct {
        const char* name;
        int32_t width; // what the fitted text may measure
        std::function<std::string()> fit;
    } cases[] = {
        // The window less its margin, from the measuring label's left edge.
        {"fnFitLine", 4305 - 150 - 60, [&] { return fnFitLine(command, counting); }},
        {"fitAtWord", 3885, [&] { return fitAtWord(command, counting, 3885); }},
        {"fitCommandLine", 3885,
         [&] { return fitCommandLine(command, folder + "tool.exe", counting, 3885); }},
    };
    for (const auto& c : cases) {
        calls = 0;
        bytes = 0;
        const std::string fitted = c.fit();
        EXPECT_LE(counting(fitted), c.width) << c.name;
        EXPECT_GT(counting(fitted), c.width - 200) << c.name << ": as much as fits";
        EXPECT_LE(calls, 2 * 64u) << c.name;
        EXPECT_LE(bytes, 2 * 64u * 2 * kMaxShownBytes) << c.name;
    }
}

TEST(AlertText, HeadlineNamesTheFileFirst) {
    EXPECT_EQ(entryHeadline("Acme Helper", "C:\\Acme\\helper.exe"), "helper.exe (Acme Helper)");
    EXPECT_EQ(entryHeadline("DropboxUpdate", "C:\\x\\DropboxUpdate.exe"), "DropboxUpdate.exe");
    EXPECT_EQ(entryHeadline("Tool", ""), "Tool");
    EXPECT_EQ(entryDetailLine("Current user \xE2\x80\x93 Run", "Acme Corp"),
              "Written to Current user \xE2\x80\x93 Run \xC2\xB7 Acme Corp");
    EXPECT_EQ(entryDetailLine("All users \xE2\x80\x93 Run", ""),
              "Written to All users \xE2\x80\x93 Run");
    EXPECT_EQ(entryDetailLine("Startup folder", "", true), "Placed in Startup folder");
}

TEST(AlertText, WindowNameSaysWhatTheAlertIsAboutInAReadableLength) {
    EXPECT_EQ(alertWindowName("Program Instance Blocked", "Updater"),
              "Program Instance Blocked: Updater");
    EXPECT_EQ(alertWindowName("Keelhold", " "), "Keelhold");
    // A 16,000-character name is cut, at a character boundary.
    const std::string huge(4000, 'x');
    const std::string name = alertWindowName("T", "\xC3\xA9" + huge);
    EXPECT_LT(name.size(), 300u);
    EXPECT_EQ(name.rfind("T: \xC3\xA9xx", 0), 0u);
    EXPECT_EQ(name.substr(name.size() - 3), "\xE2\x80\xA6");
}

} // namespace
} // namespace keelhold
