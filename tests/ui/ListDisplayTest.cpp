// What the entry list shows: the filter over name, command, publisher and location, the
// switch that hides Windows' own programs, the places as headers that fold, and the bar of
// controls above the list.
#include <gtest/gtest.h>

#include "ui/ListDisplay.h"
#include "ui/ListLayout.h"

namespace keelhold {
namespace {

// A row whose value name equals its display name; all other fields keep their defaults.
EntryRow entry(const std::string& name, const std::string& command, const std::string& location) {
    EntryRow row;
    row.name = name;
    row.valueName = name;
    row.command = command;
    row.location = location;
    return row;
}

struct Shown {
    // Four entries over two places. facts[i] belongs to rows[i], and the lookup passed to
    // buildDisplay relies on that index match.
    EntryRows rows = {entry("Tray", "C:\\Tray\\tray.exe", "HCU\\RUN"),
                      entry("Sync", "C:\\Contoso\\sync.exe -bg", "HLM\\RUN"),
                      entry("Defender", "C:\\Windows\\defender.exe", "HLM\\RUN"),
                      entry("Notes", "C:\\notes.exe", "HCU\\RUN")};
    std::vector<FileFacts> facts = std::vector<FileFacts>(4);
    Shown() {
        // Every file exists and is verified unless a case below changes it, so only the signer
        // decides what counts as Windows' own.
        for (auto& f : facts) {
            f.exists = true;
            f.signature = SignatureState::Verified;
        }
        facts[1].publisher = "Contoso Ltd.";
        facts[2].signer = "Microsoft Windows";
        facts[3].signer = "Microsoft Windows Publisher";
        facts[3].signature = SignatureState::NotVerified; // a signature that fails is not Windows'
    }
    // Each display row as "[place (n)]" or the entry's name.
    std::vector<std::string> lines(const ListOptions& options,
                                   const std::set<std::string>& collapsed = {},
                                   std::vector<size_t> order = {0, 1, 2, 3}) {
        // The order is a list of row indexes, as a sort would give it, and collapsed holds the
        // header texts of folded places.
        const ListDisplay d = buildDisplay(
            rows, order, [this](size_t i) { return &facts[i]; }, options, collapsed);
        std::vector<std::string> out;
        // A display row either points at an entry by index or stands for a group header.
        for (const auto& r : d.rows)
            out.push_back(r.entry ? rows[*r.entry].name
                                  : "[" + groupHeaderText(d.groups[r.group]) + "]");
        return out;
    }
};

const std::string kUserRun = "Current user \xE2\x80\x93 Run";
const std::string kAllRun = "All users \xE2\x80\x93 Run";
// kOpen and kFolded prefix a header, for an open and a folded place.
const std::string kOpen = "\xE2\x96\xBC ";
const std::string kFolded = "\xE2\x96\xBA ";

TEST(ListDisplay, TheFilterMatchesNameCommandPublisherOrLocationWhateverTheCase) {
    Shown s;
    struct Case {
        const char* typed;
        std::vector<std::string> names;
    } cases[] = {
        {"", {"Tray", "Sync", "Defender", "Notes"}},
        {"  tRAY ", {"Tray"}},               // name, letter case and blanks around ignored
        {"-BG", {"Sync"}},                   // command
        {"contoso ltd", {"Sync"}},           // publisher
        {"all users", {"Sync", "Defender"}}, // location in words
        {"hcu\\run", {"Tray", "Notes"}},     // location as its alias
        {"nothing like it", {}},
    };
    // Grouping is off, so the lines are entry names only, in the given order.
    ListOptions options;
    options.grouped = false;
    for (const auto& c : cases) {
        options.filter = c.typed;
        EXPECT_EQ(s.lines(options), c.names) << c.typed;
    }
}

TEST(ListDisplay, HidingWindowsOwnTakesOnlyVerifiedWindowsSignatures) {
    Shown s;
    ListOptions options;
    options.grouped = false;
    options.hideWindowsOwn = true;
    // Defender has a verified Windows signer and is hidden. Notes has a Windows signer whose
    // signature failed, so it stays.
    EXPECT_EQ(s.lines(options), (std::vector<std::string>{"Tray", "Sync", "Notes"}));
    // Facts that are not read yet count as not Windows, so the row is shown.
    EXPECT_FALSE(signedByWindows(nullptr)) << "facts not read yet: shown";
}

TEST(ListDisplay, PlacesHeadTheirRowsFoldAndSortWithin) {
    Shown s;
    ListOptions options;
    EXPECT_EQ(s.lines(options, {}, {3, 2, 1, 0}),
              (std::vector<std::string>{"[" + kOpen + kUserRun + " (2)]", "Notes", "Tray",
                                        "[" + kOpen + kAllRun + " (2)]", "Defender", "Sync"}))
        << "places in the lister's order, rows in the sorted order within";
    // A folded place keeps its header and count but shows no rows, while the other place shows its
    // rows.
    EXPECT_EQ(s.lines(options, {kUserRun}),
              (std::vector<std::string>{"[" + kFolded + kUserRun + " (2)]",
                                        "[" + kOpen + kAllRun + " (2)]", "Sync", "Defender"}));
    options.filter = "sync";
    EXPECT_EQ(s.lines(options), (std::vector<std::string>{"[" + kOpen + kAllRun + " (1)]", "Sync"}))
        << "a place with nothing to show goes";
    // With no facts lookup and grouping on, the rows run [user], Tray, Notes, [all], Sync,
    // Defender, so entry 3, Notes, sits at display index 2. Entry 7 does not exist and gives no
    // index.
    const ListDisplay d = buildDisplay(s.rows, {0, 1, 2, 3}, {}, ListOptions{}, {});
    EXPECT_EQ(d.displayOf(3), 2u);
    EXPECT_FALSE(d.displayOf(7));
}

TEST(ListDisplay, TakenInItemsShowUnderTheStartupFolder) {
    Shown s;
    // An entry taken in from a shortcut moves from its Run place to a Startup folder group that
    // comes after both Run places.
    s.rows[3].takenFrom = "C:\\Users\\me\\Start Menu\\Programs\\Startup\\Notes.lnk";
    ListOptions options;
    EXPECT_EQ(s.lines(options),
              (std::vector<std::string>{"[" + kOpen + kUserRun + " (1)]", "Tray",
                                        "[" + kOpen + kAllRun + " (2)]", "Sync", "Defender",
                                        "[" + kOpen + "Startup folder (1)]", "Notes"}));
    options.grouped = false;
    // The filter also matches the group's label and the shortcut's path.
    for (const char* typed : {"startup folder", "notes.lnk"}) {
        options.filter = typed;
        EXPECT_EQ(s.lines(options), std::vector<std::string>{"Notes"}) << typed;
    }
}

TEST(ListDisplay, WaitingInAppearedIsCounted) {
    // Zero gives an empty text; one takes the singular wording and more the plural.
    EXPECT_EQ(waitingInAppearedText(0), "");
    EXPECT_EQ(waitingInAppearedText(1), "1 entry waits in Appeared in Startup");
    EXPECT_EQ(waitingInAppearedText(12), "12 entries wait in Appeared in Startup");
}

TEST(FilterBar, SitsAboveTheListWithoutOverlapAtEveryDpi) {
    for (int dpi : {96, 120, 144, 192}) {
        const PixelRect list{10, 40, 900, 500};
        // The fourth argument is 24 pixels scaled by dpi/96, for example 36 at 144.
        const FilterBar bar =
            layoutFilterBar(list, dpi, 24 * dpi / 96, {180, 16}, {120, 16}, {260, 16});
        EXPECT_EQ(bar.filter.left, list.left) << dpi;
        EXPECT_LE(bar.filter.right(), bar.hideWindows.left) << dpi;
        EXPECT_LE(bar.hideWindows.right(), bar.groupByPlace.left) << dpi;
        EXPECT_LE(bar.groupByPlace.right(), bar.appearedLink.left) << dpi;
        // The controls run left to right without overlap, span the list's full width, and the list
        // is pushed below the filter and keeps its bottom.
        EXPECT_EQ(bar.appearedLink.right(), list.right()) << dpi;
        EXPECT_GT(bar.list.top, bar.filter.bottom()) << dpi;
        EXPECT_EQ(bar.list.bottom(), list.bottom()) << dpi;
    }
}

TEST(WindowSize, OpensAtTheSizeLeftScaledAndInsideTheWorkArea) {
    struct Case {
        std::optional<PixelSize> remembered;
        int dpi;
        PixelSize work;
        PixelSize expected;
    } cases[] = {
        {std::nullopt, 96, {1920, 1040}, {1120, 640}},
        {std::nullopt, 144, {1920, 1040}, {1680, 960}},
        {PixelSize{900, 500}, 144, {1920, 1040}, {1350, 750}},
        {PixelSize{900, 500}, 96, {800, 450}, {800, 450}},  // a smaller screen since
        {PixelSize{0, 500}, 96, {1920, 1040}, {1120, 640}}, // not a size: the default
    };
    for (const auto& c : cases) {
        // The default is 1120x640 at 96 dpi, scaled by dpi/96: at 144 that is 1680x960, and a
        // remembered 900x500 becomes 1350x750. The result is held to the work area, and a zero
        // width falls back to the default.
        const PixelSize got = startWindowSize(c.remembered, c.dpi, c.work);
        EXPECT_EQ(got.width, c.expected.width) << c.dpi;
        EXPECT_EQ(got.height, c.expected.height) << c.dpi;
    }
    // Converting back multiplies by 96/144: 1350 gives 900 and 751 gives 500.67, which comes out
    // as 501.
    const PixelSize back = sizeAt96({1350, 751}, 144);
    EXPECT_EQ(back.width, 900);
    EXPECT_EQ(back.height, 501);
    // In this case the first and last weights, 40 and 10, are raised to their least, 60 and 70,
    // and the middle 900 is held to 500.
    EXPECT_EQ(contentWeights({40, 900, 10}, {60, 80, 70}, 500), (std::vector<int>{60, 500, 70}));
}

} // namespace
} // namespace keelhold
