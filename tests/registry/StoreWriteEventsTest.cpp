// Store writes let pending events run: at every write, or paced by the clock.
#include <gtest/gtest.h>

#include "guard/Locations.h"
#include "registry/basReg.h"
#include "tests/common/MemoryRegistry.h"
#include "tests/common/UiFakes.h"

namespace keelhold::test {
namespace {

// A write to a store record lets events run once, and a write to a plain Run value does not. After
// paceEvents with 15 at time 1000, the burst of five writes gives one run. A write 14 later gives
// none, and one a further 1 later gives another.
TEST(StoreWriteEvents, RunAtEveryStoreWriteOrOncePerPace) {
    MemoryRegistry memory;
    int passes = 0;
    FunctionEventPump pump([&] { ++passes; });
    basReg reg(memory, pump, true);
    const std::string record = "App}{HCU\\RUN}{HCU\\RUN";

    ASSERT_EQ(reg.aSetValue(alias::HcuAppeared, record, "x"), kErrorSuccess);
    ASSERT_EQ(reg.aSetValue(alias::HcuRun, "App", "x"), kErrorSuccess); // not a store record
    EXPECT_EQ(passes, 1);

    ManualClock clock;
    clock.now = 1000;
    reg.paceEvents(clock, 15);
    for (int i = 0; i < 5; ++i)
        ASSERT_EQ(reg.aSetTypedValue(alias::HcuAppeared, record, kRegSz, {'y'}), kErrorSuccess);
    EXPECT_EQ(passes, 2) << "one pass for a burst of writes";
    clock.now += 14;
    reg.aSetValue(alias::HcuAppeared, record, "z");
    EXPECT_EQ(passes, 2);
    clock.now += 1;
    reg.aSetValue(alias::HcuAppeared, record, "z");
    EXPECT_EQ(passes, 3) << "and another once the pace has passed";
}

} // namespace
} // namespace keelhold::test
