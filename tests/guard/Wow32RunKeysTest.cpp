// The machine's Run keys of the 32-bit registry view ("HLM\RUN32", "HLM\RUNONCE32"): their
// aliases, their place in the current view, and the check cycle blocking them, with the view
// present and absent.
#include <gtest/gtest.h>

#include "guard/road/CheckCycle.h"
#include "guard/Lister.h"
#include "guard/Locations.h"
#include "tests/common/Fakes.h"
#include "ui/EntryActions.h"

namespace keelhold {
namespace {

using test::Backend;
using test::GuardRig;
using Values = std::map<std::string, std::string>;

// One path serves both views: the KeyRef's view, not the path, tells the native Run key from the
// 32-bit one.
const std::string kRunPath = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
const std::string kRunOncePath = "Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce";

// Builds an HKLM key directly, so the tests can read a view's key without going through an alias.
KeyRef machineKey(const std::string& path, RegView view) {
    return KeyRef{kHkeyLocalMachine, path, view};
}

// The value names of one key as the backend holds them, past the aliases.
std::vector<std::string> namesIn(RegistryBackend& backend, const KeyRef& key) {
    std::vector<std::string> names;
    for (const auto& v : backend.listValues(key).values)
        names.push_back(v.name);
    return names;
}

// Checks both resolution forms, the optional KeyRef and the out-parameter one, with the 32-bit
// view present and absent.
TEST(Wow32Aliases, ResolveToTheMachineRunKeysInThe32BitViewOnlyWhileItExists) {
    const std::pair<std::string_view, const std::string*> cases[] = {
        {alias::HlmRun32, &kRunPath}, {alias::HlmRunOnce32, &kRunOncePath}};
    {
        const bool present = true;
        for (const auto& [name, path] : cases) {
            const auto key = resolveAlias(name, present);
            ASSERT_TRUE(key) << name;
            EXPECT_EQ(key->root, kHkeyLocalMachine);
            EXPECT_EQ(key->path, *path);
            EXPECT_EQ(key->view, RegView::Wow32);
            uint32_t root = 0;
            std::string resolved;
            fnResolveAlias(name, root, resolved, present);
            EXPECT_EQ(root, kHkeyLocalMachine);
            EXPECT_EQ(resolved, *path);
        }
        // The native alias resolves to the same path with the Native view, so only the alias
        // chooses the view.
        EXPECT_EQ(resolveAlias(alias::HlmRun, present)->view, RegView::Native);
        // The two 32-bit Run aliases sit right after HLM\RUNONCEEX, and HLM\POLRUN32 comes last,
        // after HLM\POLRUN.
        EXPECT_EQ(
            watchedRunKeys(present),
            (std::vector<std::string_view>{"HCU\\RUN", "HLM\\RUN", "HCU\\RUNONCE", "HLM\\RUNONCE",
                                           "HLM\\RUNONCEEX", "HLM\\RUN32", "HLM\\RUNONCE32",
                                           "HCU\\POLRUN", "HLM\\POLRUN", "HLM\\POLRUN32"}));
        // The alias spelled in lower case resolves to nothing.
        EXPECT_FALSE(resolveAlias("hlm\\run32", present));
    }
    const bool absent = false;
    for (const auto& [name, path] : cases) {
        EXPECT_FALSE(resolveAlias(name, absent)) << name;
        // The out-parameters are seeded with the values 7 and "kept", so the checks below show
        // that fnResolveAlias leaves both untouched when the view is absent.
        uint32_t root = 7;
        std::string resolved = "kept";
        fnResolveAlias(name, root, resolved, absent);
        EXPECT_EQ(root, 7u);
        EXPECT_EQ(resolved, "kept");
    }
    // Without the view the three 32-bit aliases drop out, and the rest keep their order.
    EXPECT_EQ(watchedRunKeys(absent),
              (std::vector<std::string_view>{"HCU\\RUN", "HLM\\RUN", "HCU\\RUNONCE", "HLM\\RUNONCE",
                                             "HLM\\RUNONCEEX", "HCU\\POLRUN", "HLM\\POLRUN"}));
}

// Each TEST_P runs once for every Backend listed in the instantiation at the end.
class Wow32RunKeysTest : public ::testing::TestWithParam<Backend> {
  protected:
    // The settings are written in the constructor, so each test body starts with Enabled set to
    // "True".
    Wow32RunKeysTest() { rig.settings.write("Settings", "Enabled", "True"); }

    // Renders each row as "alias/name" in display order, so one vector comparison checks both the
    // places and their order.
    std::vector<std::string> listedOrder() const {
        std::vector<std::string> order;
        for (const auto& r : rig.list.rows())
            order.push_back(r.location.alias() + "/" + r.name);
        return order;
    }

    // Built from GetParam(), so each instantiation gets its own backend.
    GuardRig rig{GetParam(), true};
};

TEST_P(Wow32RunKeysTest, TheCurrentViewListsThemAfterRunOnceExAndApartFromTheNativeKeys) {
    // The values go in roughly in reverse of the expected listing, so the order checked below
    // comes from the places, not from insertion.
    rig.put(alias::HlmRunOnce32, "g", "g.exe");
    rig.put(alias::HlmRun32, "f", "\"C:\\Program Files (x86)\\F\\f.exe\" /tray");
    // It is listed as an ordinary row under HLM\RUN32, while the native Keelhold value put below
    // is not listed at all.
    rig.put(alias::HlmRun32, "Keelhold", "C:\\x86\\Keelhold.exe"); // not the own value here
    rig.put(alias::HlmRunOnceEx, "e", "e.exe");
    rig.put(alias::HlmRunOnce, "d", "d.exe");
    rig.put(alias::HcuRunOnce, "c", "c.exe");
    rig.put(alias::HlmRun, "b", "b.exe");
    rig.put(alias::HlmRun, "Keelhold", "\"C:\\Tools\\Keelhold.exe\" /load");
    rig.put(alias::HcuRun, "a", "a.exe");
    rig.listCurrent();
    EXPECT_EQ(listedOrder(),
              (std::vector<std::string>{"HCU\\RUN/a", "HLM\\RUN/b", "HCU\\RUNONCE/c",
                                        "HLM\\RUNONCE/d", "HLM\\RUNONCEEX/e", "HLM\\RUN32/f",
                                        "HLM\\RUN32/Keelhold", "HLM\\RUNONCE32/g"}));
    // Counting from 0, a, b, c, d and e take rows 0 to 4, so f is row 5.
    const EntryRow& f = rig.list.row(5);
    EXPECT_EQ(f.key, "HLM\\RUN32~1~5");
    EXPECT_EQ(f.origin, "HLM\\RUN32");
    // The quotes around the program path are dropped and the arguments are kept.
    EXPECT_EQ(f.command, "C:\\Program Files (x86)\\F\\f.exe /tray");
    EXPECT_TRUE(f.checked);
    // One path, two keys: each view holds only its own values.
    EXPECT_EQ(namesIn(rig.backend, machineKey(kRunPath, RegView::Native)),
              (std::vector<std::string>{"b", "Keelhold"}));
    EXPECT_EQ(namesIn(rig.backend, machineKey(kRunPath, RegView::Wow32)),
              (std::vector<std::string>{"f", "Keelhold"}));
}

TEST_P(Wow32RunKeysTest, TheCheckCycleBlocksAndRecordsThemUnderTheirOwnAlias) {
    rig.put(alias::HlmRun, "Keelhold", "\"C:\\Tools\\Keelhold.exe\" /load");
    const std::string data = "\"C:\\Program Files (x86)\\Up\\up32.exe\" /s";
    rig.put(alias::HlmRun32, "Updater32", data);
    rig.put(alias::HlmRunOnce32, "Once32", "C:\\once32.exe");
    // The cycle moves each newcomer into HLM APPEARED under the name "name}{origin}{location".
    CheckCycle cycle(rig.engine, rig.newcomerAlerts);
    cycle.run();
    EXPECT_EQ(rig.values(alias::HlmAppeared),
              (Values{{"Updater32}{HLM\\RUN32}{HLM\\RUN32", data},
                      {"Once32}{HLM\\RUNONCE32}{HLM\\RUNONCE32", "C:\\once32.exe"}}));
    // Both 32-bit keys are emptied, while the native Keelhold value stays where it was.
    EXPECT_TRUE(rig.names(alias::HlmRun32).empty());
    EXPECT_TRUE(rig.names(alias::HlmRunOnce32).empty());
    EXPECT_EQ(rig.names(alias::HlmRun), std::vector<std::string>{"Keelhold"});
    // There is one alert per blocked value; its second line is the command without the quotes.
    ASSERT_EQ(rig.alerts.calls.size(), 2u);
    EXPECT_EQ(rig.alerts.calls[0].firstLine, "Updater32");
    EXPECT_EQ(rig.alerts.calls[0].secondLine, "C:\\Program Files (x86)\\Up\\up32.exe /s");
}

TEST_P(Wow32RunKeysTest, WithoutThe32BitViewTheyAreNeitherListedNorBlocked) {
    rig.put(alias::HlmRun32, "Updater32", "C:\\up32.exe");
    rig.put(alias::HlmRun, "b", "b.exe");
    // The view is switched off after the puts, so the 32-bit value stays in the backend but leaves
    // the current view.
    rig.reg.setWow64View(false);
    rig.listCurrent();
    EXPECT_EQ(listedOrder(), std::vector<std::string>{"HLM\\RUN/b"});
    CheckCycle cycle(rig.engine, rig.newcomerAlerts);
    cycle.run();
    // Only the native value b is blocked; Updater32 is neither listed nor moved.
    EXPECT_EQ(rig.names(alias::HlmAppeared), std::vector<std::string>{"b}{HLM\\RUN}{HLM\\RUN"});
    // Reading the backend directly shows that Updater32 is still in the 32-bit key.
    EXPECT_EQ(namesIn(rig.backend, machineKey(kRunPath, RegView::Wow32)),
              std::vector<std::string>{"Updater32"});
    EXPECT_TRUE(rig.names(alias::HlmRun32).empty()); // an unknown alias reads as empty
}

// Each instantiation's name suffix comes from backendName.
INSTANTIATE_TEST_SUITE_P(Backends, Wow32RunKeysTest,
                         ::testing::Values(Backend::Memory, Backend::Substitute),
                         [](const auto& info) { return test::backendName(info.param); });

} // namespace
} // namespace keelhold
