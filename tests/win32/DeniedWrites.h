// Plays a user without administrator rights on chosen registry keys: a deny ACE for Everyone
// on writing values, creating subkeys and deleting, which Wine enforces at every later open,
// taken off again when the owner goes. Reads still work.
#pragma once
#include <windows.h>

#include <string>
#include <vector>

#include "services/RegistryBackend.h"

namespace keelhold::test {

class DeniedWrites {
  public:
    DeniedWrites() = default;
    ~DeniedWrites() { restore(); }
    DeniedWrites(const DeniedWrites&) = delete;
    DeniedWrites& operator=(const DeniedWrites&) = delete;

    // Denies writes on the key (created first when missing: an ACE needs a key to sit on).
    // False when the key could not be created or its DACL not set.
    bool deny(const KeyRef& key);
    // Puts every DACL back as it was and deletes the keys that deny() created, newest first.
    void restore();

  private:
    struct Denied {
        KeyRef key;
        std::vector<BYTE> original; // the self-relative descriptor with the original DACL
        bool created = false;
    };
    std::vector<Denied> denied_;
};

} // namespace keelhold::test
