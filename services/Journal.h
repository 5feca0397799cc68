// The program's own log: what went wrong where nobody was asked, kept for whoever looks
// later (the Windows event log and a small rotating file; standard error on POSIX).
#pragma once
#include <string_view>

namespace keelhold {

class Journal {
  public:
    virtual ~Journal() = default;
    // One entry: where it happened and what. Never throws, never blocks on a person.
    virtual void write(std::string_view where, std::string_view what) noexcept = 0;
};

} // namespace keelhold
