// A registry backend held in memory: keys by root and path (letter case ignored, as the
// registry compares), values in insertion order, the 32-bit view laid out in the same tree as
// the substitute store keeps it (registry/RegViews.h). For unit tests and fakes.
#pragma once
#include <map>
#include <set>

#include "services/RegistryBackend.h"

namespace keelhold {

class MemoryRegistry final : public RegistryBackend {
  public:
    ListResult listValues(const KeyRef& key) override;
    int32_t setValue(const KeyRef& key, const std::string& name, uint32_t type,
                     const Bytes& data) override;
    DeleteResult deleteValue(const KeyRef& key, const std::string& name) override;
    int32_t deleteTree(const KeyRef& key) override;
    int32_t probeWrite(const KeyRef& key) override;
    int32_t deleteLeafKey(const KeyRef& key) override;
    SubkeyResult listSubkeys(const KeyRef& key) override;

    // Makes every write and delete under the key fail with the code (0 to lift it).
    void failWrites(const KeyRef& key, int32_t code);

  private:
    using KeyId = std::pair<uint32_t, std::string>; // root, folded path
    static KeyId id(const KeyRef& key);
    std::map<KeyId, std::vector<RawValue>> keys_;
    std::map<KeyId, int32_t> failing_;
};

} // namespace keelhold
