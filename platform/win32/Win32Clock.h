// timeGetTime and Sleep.
#pragma once
#include "services/Clock.h"

namespace keelhold {

class Win32Clock final : public Clock {
  public:
    uint32_t nowMs() const override;
    void sleepMs(uint32_t ms) override;
};

} // namespace keelhold
