// Names that hide part of themselves (NUL characters inside, as tools that hide persistence
// write them through the native calls): listed, blocked, recorded and moved whole, shown with
// the NUL visible, and never taken for the value whose visible part they share, Keelhold's own
// start value included. Data with an inner NUL moves byte for byte.
#include <gtest/gtest.h>

#include "guard/Actions.h"
#include "guard/road/CheckCycle.h"
#include "guard/Lister.h"
#include "guard/Locations.h"
#include "services/Text.h"
#include "tests/common/Fakes.h"

namespace keelhold {
namespace {

using namespace std::string_literals;
using test::AlertAnswer;
using test::Backend;
using test::GuardRig;

const std::string kOwn = "\"C:\\Tools\\Keelhold.exe\" /load";

class HiddenNamesTest : public ::testing::TestWithParam<Backend> {
  protected:
    HiddenNamesTest() {
        rig.settings.write("Settings", "Enabled", "True");
        rig.put(alias::HcuRun, "Keelhold", kOwn);
    }
    void putRaw(std::string_view where, const std::string& name, const Bytes& data) {
        ASSERT_EQ(rig.backend.setValue(*rig.reg.resolve(where), name, kRegSz, data), 0);
    }
    std::map<std::string, Bytes> raw(std::string_view where) {
        std::map<std::string, Bytes> out;
        for (const RawValue& v : rig.backend.listValues(*rig.reg.resolve(where)).values)
            out[v.name] = v.data;
        return out;
    }

    GuardRig rig{GetParam()};
    CheckCycle cycle{rig.engine, rig.newcomerAlerts};
};

TEST_P(HiddenNamesTest, EachIsBlockedWholeShownVisiblyAndTheOwnValueStays) {
    const Bytes inner = stringData("C:\\a.exe\0C:\\b.exe"s);
    const std::string names[] = {"\0Hidden"s, "Visible\0Tail"s, "Keelhold\0x"s};
    putRaw(alias::HcuRun, "Visible", stringData("C:\\visible.exe"));
    for (const std::string& name : names)
        putRaw(alias::HcuRun, name, inner);
    cycle.run();

    // Only Keelhold's own value is left; every other, hidden or not, is recorded whole.
    EXPECT_EQ(rig.names(alias::HcuRun), std::vector<std::string>{"Keelhold"});
    const auto appeared = raw(alias::HcuAppeared);
    ASSERT_EQ(appeared.size(), 4u);
    for (const std::string& name : names) {
        const auto record = appeared.find(buildCompositeName(name, "HCU\\RUN", "HCU\\RUN"));
        ASSERT_NE(record, appeared.end()) << visibleText(name);
        EXPECT_EQ(record->second, inner) << "byte for byte: " << visibleText(name);
    }
    // One alert each, the NUL shown as its sign.
    ASSERT_EQ(rig.alerts.calls.size(), 4u);
    std::set<std::string> shown;
    for (const auto& call : rig.alerts.calls)
        shown.insert(call.firstLine);
    EXPECT_TRUE(shown.count("\xE2\x90\x80Hidden"));
    EXPECT_TRUE(shown.count("Visible\xE2\x90\x80Tail"));
    EXPECT_TRUE(shown.count("Keelhold\xE2\x90\x80x"));

    // Enabled again with the guard off, each goes back under its own name, data whole.
    rig.state.isGuardEnabled = false;
    for (const EntryRow& row : listEntries(rig.engine, ListMode::Appeared))
        EXPECT_TRUE(apply(rig.engine, row, Action::Enable).done()) << row.name;
    const auto back = raw(alias::HcuRun);
    for (const std::string& name : names) {
        ASSERT_TRUE(back.count(name)) << visibleText(name);
        EXPECT_EQ(back.at(name), inner) << visibleText(name);
    }
    EXPECT_EQ(back.at("Keelhold"), stringData(kOwn));
    EXPECT_TRUE(raw(alias::HcuAppeared).empty());
}

INSTANTIATE_TEST_SUITE_P(Backends, HiddenNamesTest, ::testing::ValuesIn(test::everyBackend()),
                         [](const auto& info) { return test::backendName(info.param); });

} // namespace
} // namespace keelhold
