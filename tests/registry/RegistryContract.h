// The registry contract: one suite of cases that every registry backend must pass through the
// registry layer. Another file of the test program adds a backend with
//   INSTANTIATE_TEST_SUITE_P(Name, RegistryContract,
//                            ::testing::Values(BackendFactory{"Name", [] { ... }}), backendName);
#pragma once
#include <functional>
#include <memory>
#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include "services/EventPump.h"
#include "services/RegistryBackend.h"
#include "registry/basReg.h"
#include "tests/common/ScratchBackend.h"

namespace keelhold::test {

struct BackendFactory {
    std::string name; // the instantiation's parameter name: letters, digits and '_'
    // A fresh backend; whatever it needs (a folder, a handle) lives as long as the pointer.
    std::function<std::shared_ptr<RegistryBackend>()> make;
};

inline void PrintTo(const BackendFactory& factory, std::ostream* os) {
    *os << factory.name;
}

inline std::string backendName(const ::testing::TestParamInfo<BackendFactory>& info) {
    return info.param.name;
}

// Each case sees the backend through a scratch subtree that is removed when it ends.
class RegistryContract : public ::testing::TestWithParam<BackendFactory> {
  protected:
    void SetUp() override {
        inner_ = GetParam().make();
        ASSERT_TRUE(inner_) << GetParam().name;
        scratch_ = std::make_unique<ScratchBackend>(*inner_);
        reg_ = std::make_unique<basReg>(*scratch_, pump_, true);
    }

    basReg& reg() { return *reg_; }
    // The backend as the layer sees it, keys inside the scratch subtree.
    RegistryBackend& backend() { return *scratch_; }

    int pendingEventRuns_ = 0;
    std::function<void()> onPendingEvents_;

  private:
    FunctionEventPump pump_{[this] {
        ++pendingEventRuns_;
        if (onPendingEvents_)
            onPendingEvents_();
    }};
    // Destroyed in reverse: the layer, then the scratch subtree, then the backend.
    std::shared_ptr<RegistryBackend> inner_;
    std::unique_ptr<ScratchBackend> scratch_;
    std::unique_ptr<basReg> reg_;
};

} // namespace keelhold::test
