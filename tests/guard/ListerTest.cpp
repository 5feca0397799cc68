// The entry lister: views, the listing of Run keys and stores, the rewrite of older store
// names, and the cleaning of command lines.
#include <gtest/gtest.h>

#include "guard/launcher/Launcher.h"

#include <stdexcept>

#include "guard/Lister.h"
#include "guard/Locations.h"
#include "tests/common/Fakes.h"
#include "ui/EntryActions.h"

namespace keelhold {
namespace {

using test::Backend;
using test::GuardRig;

// The table shows the rules. Double quotes are removed. Every "!" is removed when the text starts
// with "!" or ends in "!" or a double quote; otherwise each "!" stays. Text of only blanks becomes
// empty, while blanks around other text are kept.
TEST(CleanCommand, FollowsTheQuoteAndExclamationRules) {
    const std::pair<const char*, const char*> cases[] = {
        {"", ""},
        {"    ", ""},
        {"\"C:\\Program Files\\App\\app.exe\" /min", "C:\\Program Files\\App\\app.exe /min"},
        {"!C:\\a!b.exe \"x\"", "C:\\ab.exe x"},
        {"C:\\a!b.exe \"x\"", "C:\\ab.exe x"}, // ends in a double quote
        {"C:\\a!b.exe x!", "C:\\ab.exe x"},
        {"C:\\a!b.exe \"x\" /q", "C:\\a!b.exe x /q"}, // quotes go, the mark inside stays
        {"C:\\a!b.exe", "C:\\a!b.exe"},
        {"  C:\\t.exe  ", "  C:\\t.exe  "},
        {"\"", ""},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(fnCleanCommand(in), out) << in;
}

// Each lister test runs once for each backend, on a fresh GuardRig.
class ListerTest : public ::testing::TestWithParam<Backend> {
  protected:
    GuardRig rig{GetParam()};

    void list(ListMode mode) { fnCheckWholeStartup(rig.ctx, mode, rig.list, rig.title); }
    const EntryRow& row(size_t i) { return rig.list.row(i); }
};

// In the RunKeys view, command is the cleaned text and rawData is the stored data as written.
// Location and origin are both the key itself, and every row is checked. The key ends in "~1~0"
// for the first row and "~2~1" for the second.
TEST_P(ListerTest, CurrentViewListsTheRunKeysInOrderWithKeysAndChecks) {
    rig.put(alias::HlmRun, "First", "C:\\one.exe");
    rig.put(alias::HlmRun, "Second", "\"C:\\Program Files\\two.exe\" /s");
    list(ListMode::RunKeys);
    EXPECT_EQ(rig.title.text(), "Current Startup Entries :");
    ASSERT_EQ(rig.list.count(), 2u);
    EXPECT_EQ(row(0).key, "HLM\\RUN~1~0");
    EXPECT_EQ(row(1).key, "HLM\\RUN~2~1");
    EXPECT_EQ(row(1).name, "Second");
    EXPECT_EQ(row(1).command, "C:\\Program Files\\two.exe /s");
    EXPECT_EQ(row(1).rawData, "\"C:\\Program Files\\two.exe\" /s");
    EXPECT_EQ(row(1).location, "HLM\\RUN");
    EXPECT_EQ(row(1).origin, "HLM\\RUN");
    EXPECT_TRUE(row(0).checked && row(1).checked);

    // All five watched keys, in the order of the table; HCU\RUNONCEEX is not watched.
    rig.put(alias::HlmRunOnceEx, "e", "e.exe");
    rig.put(alias::HlmRunOnce, "d", "d.exe");
    rig.put(alias::HcuRunOnce, "c", "c.exe");
    rig.put(alias::HcuRun, "a", "a.exe");
    rig.put(alias::HcuRunOnceEx, "never", "n.exe");
    list(ListMode::RunKeys);
    std::vector<std::string> order;
    for (const auto& r : rig.list.rows())
        order.push_back(r.location.alias() + "/" + r.name);
    EXPECT_EQ(order,
              (std::vector<std::string>{"HCU\\RUN/a", "HLM\\RUN/First", "HLM\\RUN/Second",
                                        "HCU\\RUNONCE/c", "HLM\\RUNONCE/d", "HLM\\RUNONCEEX/e"}));
}

// A store name "name}{origin}{location" is split into its three parts. Disabled rows are unchecked
// and Allowed rows are checked. Each view sets its own title.
TEST_P(ListerTest, StoreViewsSplitCompositeNamesAndSetTheirTitles) {
    rig.put(alias::HlmDisabled, "Tool}{HCU\\RUNONCE}{HCU\\RUNONCE", "\"C:\\t.exe\" /q");
    list(ListMode::Disabled);
    EXPECT_EQ(rig.title.text(), "Disabled Entries :");
    ASSERT_EQ(rig.list.count(), 1u);
    EXPECT_EQ(row(0).name, "Tool");
    EXPECT_EQ(row(0).valueName, "Tool");
    EXPECT_EQ(row(0).location, "HCU\\RUNONCE");
    EXPECT_EQ(row(0).origin, "HCU\\RUNONCE");
    EXPECT_EQ(row(0).command, "C:\\t.exe /q");
    EXPECT_FALSE(row(0).checked);

    // Only the last two separators split, so a name that itself contains "}{" keeps it.
    rig.put(alias::HlmAppeared, "x}{y}{A}{B", "x.exe");
    list(ListMode::Appeared);
    EXPECT_EQ(rig.title.text(), "Appeared in Startup :");
    ASSERT_EQ(rig.list.count(), 1u);
    EXPECT_EQ(row(0).name, "x}{y"); // split at the last two separators
    EXPECT_EQ(row(0).origin, "A");
    EXPECT_EQ(row(0).location, "B");

    // The Allowed view shares its title with the RunKeys view.
    rig.put(alias::HlmSafe, "s}{HLM\\RUN}{HCU\\RUN", "s.exe");
    list(ListMode::Allowed);
    EXPECT_EQ(rig.title.text(), "Current Startup Entries :");
    ASSERT_EQ(rig.list.count(), 1u);
    EXPECT_TRUE(row(0).checked);
    EXPECT_EQ(row(0).origin, "HLM\\RUN");
    EXPECT_EQ(row(0).location, "HCU\\RUN");
}

// Store names with one or two parts are rewritten to three. A one-part name gets HLM\\RUN as both
// origin and location. A two-part name keeps its part as the location and gets HLM\\RUN as origin.
// The data is copied byte for byte, quotes included.
TEST_P(ListerTest, OlderStoreNamesAreRewrittenWithTheirDataVerbatim) {
    rig.put(alias::HlmSafe, "Old", "\"C:\\o.exe\"");
    rig.put(alias::HlmSafe, "Mid}{HCU\\RUN",
            "\"C:\\Program Files\\m.exe\" --cfg \"C:\\My Files\\a.ini\"");
    rig.put(alias::HlmSafe, "New}{HCU\\RUN}{HCU\\RUN", "n.exe");
    list(ListMode::Allowed);
    const auto stored = rig.values(alias::HlmSafe);
    EXPECT_EQ(stored, (std::map<std::string, std::string>{
                          {"Old}{HLM\\RUN}{HLM\\RUN", "\"C:\\o.exe\""},
                          {"Mid}{HLM\\RUN}{HCU\\RUN",
                           "\"C:\\Program Files\\m.exe\" --cfg \"C:\\My Files\\a.ini\""},
                          {"New}{HCU\\RUN}{HCU\\RUN", "n.exe"}}));
    // Each entry appears once after the rewrite, not under both its old and new name.
    ASSERT_EQ(rig.list.count(), 3u); // each once, after the rewrite
    std::map<std::string, const EntryRow*> byName;
    for (const auto& r : rig.list.rows())
        byName[r.name] = &r;
    EXPECT_EQ(byName.at("Old")->location, "HLM\\RUN");
    EXPECT_EQ(byName.at("Old")->origin, "HLM\\RUN");
    EXPECT_EQ(byName.at("Old")->command, "C:\\o.exe");
    EXPECT_EQ(byName.at("Mid")->origin, "HLM\\RUN");
    EXPECT_EQ(byName.at("Mid")->location, "HCU\\RUN");
    EXPECT_EQ(byName.at("Mid")->command, "C:\\Program Files\\m.exe --cfg C:\\My Files\\a.ini");

    // A second listing finds nothing to rewrite and the same rows.
    list(ListMode::Allowed);
    EXPECT_EQ(rig.values(alias::HlmSafe), stored);
    EXPECT_EQ(rig.list.count(), 3u);
}

// Of these four, only the HLM\\RUN value "KEELHOLD" is hidden. Names that merely start with it,
// and "Keelhold" under HCU\\RUN, are listed.
TEST_P(ListerTest, OnlyKeelholdsOwnRunValueIsLeftOut) {
    rig.put(alias::HlmRun, "KEELHOLD", "\"C:\\Tools\\Keelhold.exe\" /load");
    rig.put(alias::HlmRun, "KeelholdHelper", "C:\\evil.exe");
    rig.put(alias::HcuRun, "keelhold-tray", "C:\\tray.exe");
    rig.put(alias::HcuRun, "Keelhold", "C:\\user-level.exe");
    list(ListMode::RunKeys);
    std::vector<std::string> names;
    for (const auto& r : rig.list.rows())
        names.push_back(r.location.alias() + "/" + r.name);
    EXPECT_EQ(names, (std::vector<std::string>{"HCU\\RUN/keelhold-tray", "HCU\\RUN/Keelhold",
                                               "HLM\\RUN/KeelholdHelper"}));
}

// Empty and all-blank names show "No Description". valueName keeps the actual name, so later
// writes address the real value.
TEST_P(ListerTest, BlankNamesShowAsNoDescriptionAndKeepTheirActualName) {
    rig.put(alias::HcuRun, "", "C:\\unnamed.exe");
    rig.put(alias::HcuRun, "   ", "C:\\blanks.exe");
    list(ListMode::RunKeys);
    ASSERT_EQ(rig.list.count(), 2u);
    EXPECT_EQ(row(0).name, "No Description");
    EXPECT_EQ(row(0).valueName, "");
    EXPECT_EQ(row(1).name, "No Description");
    EXPECT_EQ(row(1).valueName, "   ");

    // In a store the blank one-part name is rewritten once and then listed, no loop.
    rig.put(alias::HlmDisabled, "", "C:\\d.exe");
    list(ListMode::Disabled);
    EXPECT_EQ(rig.names(alias::HlmDisabled), std::vector<std::string>{"}{HLM\\RUN}{HLM\\RUN"});
    ASSERT_EQ(rig.list.count(), 1u);
    EXPECT_EQ(row(0).name, "No Description");
    EXPECT_EQ(row(0).valueName, "");
}

// Names under a Run key are never split, even when they look like store names. buildCompositeName
// followed by parseCompositeName still gives back the whole name, because parsing splits at the
// last two separators.
TEST_P(ListerTest, RunKeyNamesWithSeparatorsAreListedWholeUnderTheirKey) {
    rig.put(alias::HcuRun, "a}{b", "a.exe");
    rig.put(alias::HcuRun, "x}{HLM\\RUN}{HLM\\SAFE", "x.exe");
    list(ListMode::RunKeys);
    ASSERT_EQ(rig.list.count(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(row(i).location, "HCU\\RUN");
        EXPECT_EQ(row(i).origin, "HCU\\RUN");
        // The store name made from the row reads back to the same three parts.
        const auto parts = parseCompositeName(
            buildCompositeName(row(i).valueName, row(i).origin.alias(), row(i).location.alias()));
        ASSERT_TRUE(parts);
        EXPECT_EQ(parts->name, row(i).valueName);
        EXPECT_EQ(parts->location, "HCU\\RUN");
    }
    EXPECT_EQ(row(1).name, "x}{HLM\\RUN}{HLM\\SAFE");
}

INSTANTIATE_TEST_SUITE_P(Backends, ListerTest,
                         ::testing::Values(Backend::Memory, Backend::Substitute),
                         [](const auto& info) { return test::backendName(info.param); });

// Data of other kinds, written straight into the backend.
TEST(ListerData, NumbersBytesAndStringTerminatorsBecomeText) {
    // DWORD data is read little-endian as a signed number: 0x10 gives 16 and all 0xFF bytes give
    // -1. Binary data becomes uppercase hex bytes separated by spaces. REG_EXPAND_SZ loses its
    // terminating zero, and %windir% stays unexpanded in both command and rawData.
    GuardRig rig;
    const KeyRef run = *resolveAlias(alias::HcuRun, true);
    rig.backend.setValue(run, "dword", kRegDword, Bytes{0x10, 0, 0, 0});
    rig.backend.setValue(run, "minus", kRegDword, Bytes{0xFF, 0xFF, 0xFF, 0xFF});
    rig.backend.setValue(run, "bin", kRegBinary, Bytes{0x00, 0xAB, 0x7F});
    const std::string expand = "%windir%\\e.exe";
    Bytes expandBytes(expand.begin(), expand.end());
    expandBytes.push_back(0);
    rig.backend.setValue(run, "expand", kRegExpandSz, expandBytes);
    fnCheckWholeStartup(rig.ctx, ListMode::RunKeys, rig.list, rig.title);
    ASSERT_EQ(rig.list.count(), 4u);
    EXPECT_EQ(rig.list.row(0).command, "16");
    EXPECT_EQ(rig.list.row(1).command, "-1");
    EXPECT_EQ(rig.list.row(2).command, "00 AB 7F");
    EXPECT_EQ(rig.list.row(3).command, "%windir%\\e.exe");
    EXPECT_EQ(rig.list.row(3).rawData, "%windir%\\e.exe");
}

TEST(ListerRewrite, AFailedRewriteIsNotRetriedAndTheEntryStaysListed) {
    GuardRig rig;
    rig.put(alias::HlmSafe, "Old", "o.exe");
    // Writes to HlmSafe are refused with access denied, so the rewrite of "Old" cannot happen.
    rig.memory->failWrites(*resolveAlias(alias::HlmSafe, true), kErrorAccessDenied);
    int writes = 0;
    rig.pump = FunctionEventPump([&] { ++writes; });
    fnCheckWholeStartup(rig.ctx, ListMode::Allowed, rig.list, rig.title);
    // The pump callback ran once. The test reads this as one write attempt, so the failure is not
    // retried within the listing.
    EXPECT_EQ(writes, 1); // one attempt
    // The old name stays. The row still reads it as a one-part name, with HLM\\RUN as its
    // location.
    EXPECT_EQ(rig.names(alias::HlmSafe), std::vector<std::string>{"Old"});
    ASSERT_EQ(rig.list.count(), 1u);
    EXPECT_EQ(rig.list.row(0).name, "Old");
    EXPECT_EQ(rig.list.row(0).location, "HLM\\RUN");
}

// A backend whose deletes never take effect: every rewrite leaves its old name behind.
class StickyDeletes final : public RegistryBackend {
  public:
    explicit StickyDeletes(RegistryBackend& inner) : inner_(inner) {}
    ListResult listValues(const KeyRef& k) override {
        if (k.path.ends_with("SAFE"))
            ++lists;
        return inner_.listValues(k);
    }
    int32_t setValue(const KeyRef& k, const std::string& n, uint32_t t, const Bytes& d) override {
        return inner_.setValue(k, n, t, d);
    }
    DeleteResult deleteValue(const KeyRef&, const std::string&) override {
        return {true, kErrorSuccess};
    }
    int32_t deleteTree(const KeyRef& k) override { return inner_.deleteTree(k); }
    int lists = 0;

  private:
    RegistryBackend& inner_;
};

// rig.put writes through rig's own registry, while the engine's registry goes through sticky. The
// lister lists HcuSafe once and HlmSafe twice, and it does not relist again when the old names
// remain. Each entry shows once.
TEST(ListerRewrite, ADeleteThatFailsEndsTheListingAndShowsEachEntryOnce) {
    GuardRig rig;
    StickyDeletes sticky(rig.backend);
    basReg reg(sticky, rig.pump, rig.reg.wow64View());
    Engine stickyCtxEngine = rig.engineWith(reg);
    WindowContext stickyCtx = rig.windowOver(stickyCtxEngine);
    rig.put(alias::HlmSafe, "A", "a.exe");
    rig.put(alias::HlmSafe, "B}{HCU\\RUN", "b.exe");
    fnCheckWholeStartup(stickyCtx, ListMode::Allowed, rig.list, rig.title);
    EXPECT_EQ(sticky.lists, 3); // the user's store; the machine's: one reading, one fresh
    ASSERT_EQ(rig.list.count(), 2u);
    EXPECT_EQ(rig.list.row(0).name, "A");
    EXPECT_EQ(rig.list.row(1).name, "B");
    EXPECT_EQ(rig.list.row(1).location, "HCU\\RUN");
}

// A backend that throws, as a failing platform call would.
class ThrowingBackend final : public RegistryBackend {
  public:
    ListResult listValues(const KeyRef& k) override {
        if (k.path.find("RunOnce") != std::string::npos)
            throw std::runtime_error("Out of memory");
        return memory.listValues(k);
    }
    int32_t setValue(const KeyRef& k, const std::string& n, uint32_t t, const Bytes& d) override {
        return memory.setValue(k, n, t, d);
    }
    DeleteResult deleteValue(const KeyRef& k, const std::string& n) override {
        return memory.deleteValue(k, n);
    }
    int32_t deleteTree(const KeyRef& k) override { return memory.deleteTree(k); }
    MemoryRegistry memory;
};

// Each failing location gives its own report, with the text "aGetSubKeys : Out of memory", and no
// message box is shown. The HCU\\RUN entry is still listed, and the HLM\\RUNONCEEX value is not.
TEST(ListerErrors, ALocationThatFailsIsReportedAndTheOthersAreListed) {
    GuardRig rig;
    ThrowingBackend throwing;
    basReg reg(throwing, rig.pump, rig.reg.wow64View());
    Engine ctxEngine = rig.engineWith(reg);
    WindowContext ctx = rig.windowOver(ctxEngine);
    reg.aSetValue(alias::HcuRun, "a", "a.exe");
    reg.aSetValue(alias::HlmRunOnceEx, "e", "e.exe");
    fnCheckWholeStartup(ctx, ListMode::RunKeys, rig.list, rig.title);
    // HCU\RUNONCE, HLM\RUNONCE, HLM\RUNONCEEX, and HLM\RUNONCE32 where the 32-bit view exists,
    // each told without a box.
    EXPECT_TRUE(rig.ui.messages.empty());
    // HLM\\RUNONCE32 is read only when rig.reg.wow64View() is set, hence 4 reports or 3.
    ASSERT_EQ(rig.problems.reports.size(), rig.reg.wow64View() ? 4u : 3u);
    EXPECT_NE(rig.problems.reports[0].text.find("aGetSubKeys : Out of memory"), std::string::npos)
        << rig.problems.reports[0].text;
    ASSERT_EQ(rig.list.count(), 1u);
    EXPECT_EQ(rig.list.row(0).name, "a");
}

// A store whose access list another program changed: told with the key's name, each time it
// is listed, never taken for an empty store in silence.
class DenyingReads final : public RegistryBackend {
  public:
    ListResult listValues(const KeyRef& k) override {
        if (k.path == denied)
            return {kErrorAccessDenied, {}};
        return memory.listValues(k);
    }
    int32_t setValue(const KeyRef& k, const std::string& n, uint32_t t, const Bytes& d) override {
        return memory.setValue(k, n, t, d);
    }
    DeleteResult deleteValue(const KeyRef& k, const std::string& n) override {
        return memory.deleteValue(k, n);
    }
    int32_t deleteTree(const KeyRef& k) override { return memory.deleteTree(k); }
    MemoryRegistry memory;
    std::string denied;
};

TEST(ListerErrors, AStoreThatDeniesReadingIsToldWithItsKey) {
    GuardRig rig;
    DenyingReads denying;
    basReg reg(denying, rig.pump, rig.reg.wow64View());
    Engine engine = rig.engineWith(reg);
    reg.aSetValue(alias::HcuSafe, "Tool}{HCU\\RUN}{HCU\\RUN", "C:\\tool.exe");
    // denied is set after the write, so the value is in the store but cannot be read back.
    denying.denied = reg.resolve(alias::HcuSafe)->path;
    // Two rounds: each round lists nothing, starts nothing (fnRunAllowedEntries returns 0), and
    // makes one report for the listing and one for the run, 4 in all.
    for (int start = 0; start < 2; ++start) {
        EXPECT_TRUE(listEntries(engine, ListMode::Allowed).empty());
        EXPECT_EQ(fnRunAllowedEntries(engine), 0u);
    }
    EXPECT_TRUE(rig.processes.started.empty());
    ASSERT_EQ(rig.problems.reports.size(), 4u);
    const std::string& text = rig.problems.reports[0].text;
    // The report names the full key path and says the entries were neither listed nor started.
    EXPECT_NE(text.find("HKEY_CURRENT_USER\\Software\\Keelhold\\SAFE"), std::string::npos) << text;
    EXPECT_NE(text.find("neither listed nor started"), std::string::npos) << text;
}

} // namespace
} // namespace keelhold
