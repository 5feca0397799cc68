// A registry backend decorator that keeps a test's keys inside a scratch subtree of its own
// and removes that subtree afterwards, so tests on a real registry never touch real keys.
#pragma once
#include <string>

#include "services/RegistryBackend.h"

namespace keelhold::test {

class ScratchBackend final : public RegistryBackend {
  public:
    // Every key path K becomes "Software\KeelholdTests\<unique id>\K" under the same root.
    explicit ScratchBackend(RegistryBackend& inner);
    // Deletes the scratch subtree under both roots, in both registry views.
    ~ScratchBackend() override;
    ScratchBackend(const ScratchBackend&) = delete;
    ScratchBackend& operator=(const ScratchBackend&) = delete;

    ListResult listValues(const KeyRef& key) override;
    int32_t setValue(const KeyRef& key, const std::string& name, uint32_t type,
                     const Bytes& data) override;
    DeleteResult deleteValue(const KeyRef& key, const std::string& name) override;
    int32_t deleteTree(const KeyRef& key) override;
    int32_t probeWrite(const KeyRef& key) override;
    ReadResult readValue(const KeyRef& key, const std::string& name) override;
    int32_t deleteLeafKey(const KeyRef& key) override;
    SubkeyResult listSubkeys(const KeyRef& key) override;

    // The scratch subtree's path, relative to either root.
    const std::string& prefix() const { return prefix_; }
    // Where a key really is in the inner backend.
    KeyRef inner(const KeyRef& key) const;

  private:
    RegistryBackend& inner_;
    std::string prefix_;
};

} // namespace keelhold::test
