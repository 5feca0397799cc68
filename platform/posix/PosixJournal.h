// The journal on POSIX: one line per entry on standard error.
#pragma once
#include "services/Journal.h"

namespace keelhold {

class PosixJournal final : public Journal {
  public:
    void write(std::string_view where, std::string_view what) noexcept override;
};

} // namespace keelhold
