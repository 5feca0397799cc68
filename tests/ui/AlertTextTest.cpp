// The alert's line fitting: a command line keeps its program's file name and loses the
// middle of its folder; a sentence is cut after a word; the entry's headline and details.
#include <gtest/gtest.h>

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

TEST(AlertText, HeadlineNamesTheFileFirst) {
    EXPECT_EQ(entryHeadline("Acme Helper", "C:\\Acme\\helper.exe"), "helper.exe (Acme Helper)");
    EXPECT_EQ(entryHeadline("DropboxUpdate", "C:\\x\\DropboxUpdate.exe"), "DropboxUpdate.exe");
    EXPECT_EQ(entryHeadline("Tool", ""), "Tool");
    EXPECT_EQ(entryDetailLine("Current user \xE2\x80\x93 Run", "Acme Corp"),
              "Written to Current user \xE2\x80\x93 Run \xC2\xB7 Acme Corp");
    EXPECT_EQ(entryDetailLine("All users \xE2\x80\x93 Run", ""),
              "Written to All users \xE2\x80\x93 Run");
}

} // namespace
} // namespace keelhold
