// Sets for one test whether the 32-bit registry view exists, and puts the flag back after.
#pragma once
#include "guard/Locations.h"

namespace keelhold::test {

class Wow64ViewFlag {
  public:
    explicit Wow64ViewFlag(bool present) : before_(wow64ViewPresent()) {
        setWow64ViewPresent(present);
    }
    ~Wow64ViewFlag() { setWow64ViewPresent(before_); }
    Wow64ViewFlag(const Wow64ViewFlag&) = delete;
    Wow64ViewFlag& operator=(const Wow64ViewFlag&) = delete;

  private:
    bool before_;
};

} // namespace keelhold::test
