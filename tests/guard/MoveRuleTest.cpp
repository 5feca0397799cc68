// The move rule itself: the target written first, the source deleted only after, never over
// another value of the name; and each of its outcomes, with the entry in one place afterwards
// or, where both places refuse, told as in two.
#include <gtest/gtest.h>

#include <set>

#include "guard/stores/Records.h"
#include "registry/LocationAliases.h"
#include "tests/common/MemoryRegistry.h"
#include "services/EventPump.h"

namespace keelhold {
namespace {

// Keys whose deletes are refused (writes go through), as a key whose ACL denies delete.
class DeleteRefusing final : public RegistryBackend {
  public:
    ListResult listValues(const KeyRef& k) override { return inner.listValues(k); }
    int32_t setValue(const KeyRef& k, const std::string& n, uint32_t t, const Bytes& d) override {
        return inner.setValue(k, n, t, d);
    }
    DeleteResult deleteValue(const KeyRef& k, const std::string& n) override {
        if (refused.count(k.path))
            return {true, kErrorAccessDenied};
        return inner.deleteValue(k, n);
    }
    int32_t deleteTree(const KeyRef& k) override { return inner.deleteTree(k); }

    MemoryRegistry inner;
    std::set<std::string> refused; // key paths
};

TEST(MoveRule, EveryOutcomeLeavesTheEntryWhereItSays) {
    const Slot from{std::string(alias::HcuRun), "Tool"};
    const Slot to{std::string(alias::HcuDisabled), "Tool}{HCU\\RUN}{HCU\\RUN"};
    const StoredValue value{kRegSz, stringData("C:\\tool.exe")};
    struct Case {
        const char* name;
        bool targetRefusesWrites;
        bool sourceRefusesDeletes;
        bool targetRefusesDeletes;
        const char* targetHolds; // a value already there; nullptr: none
        MoveResult result;
        bool inSource;
        bool inTarget;
    };
    const Case cases[] = {
        {"moved", false, false, false, nullptr, MoveResult::Moved, false, true},
        {"same value there already", false, false, false, "C:\\tool.exe", MoveResult::Moved, false,
         true},
        {"another value there", false, false, false, "C:\\other.exe", MoveResult::Conflict, true,
         true},
        {"target refuses", true, false, false, nullptr, MoveResult::NotWritten, true, false},
        {"source refuses", false, true, false, nullptr, MoveResult::SourceKept, true, false},
        {"both refuse", false, true, true, nullptr, MoveResult::Duplicated, true, true},
    };
    for (const Case& c : cases) {
        DeleteRefusing backend;
        FunctionEventPump pump;
        basReg reg(backend, pump, true);
        reg.aSetValue(from.where.alias(), from.name, "C:\\tool.exe");
        if (c.targetHolds)
            reg.aSetValue(to.where.alias(), to.name, c.targetHolds);
        if (c.targetRefusesWrites)
            backend.inner.failWrites(*reg.resolve(to.where.alias()), kErrorAccessDenied);
        if (c.sourceRefusesDeletes)
            backend.refused.insert(reg.resolve(from.where.alias())->path);
        if (c.targetRefusesDeletes)
            backend.refused.insert(reg.resolve(to.where.alias())->path);
        const MoveOutcome outcome = moveValue(reg, from, to, value);
        EXPECT_EQ(outcome.result, c.result) << c.name;
        EXPECT_EQ(reg.aReadValue(from.where.alias(), from.name).value.has_value(), c.inSource)
            << c.name;
        EXPECT_EQ(reg.aReadValue(to.where.alias(), to.name).value.has_value(), c.inTarget)
            << c.name;
        if (c.result == MoveResult::SourceKept || c.result == MoveResult::Duplicated) {
            EXPECT_EQ(outcome.code, kErrorAccessDenied) << c.name;
            EXPECT_EQ(outcome.failedAt, from) << c.name;
        }
        if (c.result == MoveResult::Conflict) {
            // The other value is never written over.
            EXPECT_EQ(regDataToText(reg.aGetValues(to.where.alias()).Data.at(1)), "C:\\other.exe");
        }
    }
}

} // namespace
} // namespace keelhold
