// The Windows registry as the registry layer's store, through the wide advapi32 calls.
#pragma once
#include <cstdint>
#include <vector>

#include <windows.h>

#include "platform/win32/OpenKeys.h"
#include "services/RegistryBackend.h"

namespace keelhold {

// Every key is opened in the view the KeyRef names (KEY_WOW64_64KEY or KEY_WOW64_32KEY), so
// that 32-bit Keelhold reaches the native Run keys instead of WOW6432Node.
//
// Names and string data (REG_SZ, REG_EXPAND_SZ, REG_MULTI_SZ) are UTF-8 here and UTF-16LE in
// the registry; each UTF-16 NUL is one zero byte. Stored string data of odd length keeps its
// last byte unconverted at the end of the UTF-8 bytes (writing it back stores a whole UTF-16
// unit, so only that one value does not round-trip). Other types pass their bytes unchanged.
class Win32Registry final : public RegistryBackend {
  public:
    // startBufferCap caps the enumeration buffers sized from RegQueryInfoKeyW, in characters
    // for names and bytes for data; tests make it small to drive the grow-and-retry path.
    explicit Win32Registry(uint32_t startBufferCap = UINT32_MAX)
        : startBufferCap_(startBufferCap) {}

    ListResult listValues(const KeyRef& key) override;
    int32_t setValue(const KeyRef& key, const std::string& name, uint32_t type,
                     const Bytes& data) override;
    DeleteResult deleteValue(const KeyRef& key, const std::string& name) override;
    int32_t deleteTree(const KeyRef& key) override;
    int32_t probeWrite(const KeyRef& key) override;
    ReadResult readValue(const KeyRef& key, const std::string& name) override;
    int32_t deleteLeafKey(const KeyRef& key) override;
    SubkeyResult listSubkeys(const KeyRef& key) override;

  private:
    LONG enumerateValues(HKEY key, std::vector<RawValue>& values) const;
    // One value by its counted name, for a name that holds NUL characters.
    LONG readCounted(HKEY key, std::wstring& wideName, const std::string& name,
                     ReadResult& result) const;

    uint32_t startBufferCap_;
    OpenKeys keys_;
};

// String data as the registry stores it (UTF-16LE) and as the layer carries it (UTF-8).
Bytes registryStringToUtf8(const uint8_t* data, size_t size);
Bytes utf8ToRegistryString(const Bytes& utf8);

} // namespace keelhold
