// The store behind the registry layer: the Windows registry, or the substitute store that
// takes its place. Names and string data are UTF-8 here; each backend converts at its edge.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace keelhold {

using Bytes = std::vector<uint8_t>;

// Registry roots, with the Windows registry's numbers.
constexpr uint32_t kHkeyCurrentUser = 0x80000001u;
constexpr uint32_t kHkeyLocalMachine = 0x80000002u;

// Registry type codes.
constexpr uint32_t kRegSz = 1;
constexpr uint32_t kRegExpandSz = 2;
constexpr uint32_t kRegBinary = 3;
constexpr uint32_t kRegDword = 4;
constexpr uint32_t kRegMultiSz = 7;

// Windows error codes the layer and its callers meet.
constexpr int32_t kErrorSuccess = 0;
constexpr int32_t kErrorInvalidFunction = 1;
constexpr int32_t kErrorFileNotFound = 2;
constexpr int32_t kErrorAccessDenied = 5;
constexpr int32_t kErrorInvalidHandle = 6;
constexpr int32_t kErrorInvalidData = 13;
constexpr int32_t kErrorBadPathname = 161;
constexpr int32_t kErrorMoreData = 234;
constexpr int32_t kErrorNoMoreItems = 259;
constexpr int32_t kErrorRegistryCorrupt = 1015;

// Which registry view a key is opened in on 64-bit Windows; ignored by stores without views.
enum class RegView { Native, Wow32 };

struct KeyRef {
    uint32_t root = 0;
    std::string path; // backslash-separated, relative to the root
    RegView view = RegView::Native;
};

// One value as the store holds it. For the string types (1, 2, 7) the bytes are UTF-8,
// with every NUL of the stored data kept as one zero byte.
struct RawValue {
    std::string name;
    uint32_t type = kRegSz;
    Bytes data;
};

struct ListResult {
    int32_t code = kErrorSuccess; // non-zero when the key could not be opened
    std::vector<RawValue> values; // in the store's enumeration order
};

struct ReadResult {
    int32_t code = kErrorSuccess;  // non-zero when the key could not be read
    std::optional<RawValue> value; // nothing when the key holds no value of that name
};

struct SubkeyResult {
    int32_t code = kErrorSuccess;   // non-zero when the key could not be opened
    std::vector<std::string> names; // the names of the keys directly below it
};

struct DeleteResult {
    bool keyOpened = false; // the key exists and could be opened for writing
    int32_t code = kErrorSuccess;
};

class RegistryBackend {
  public:
    virtual ~RegistryBackend() = default;
    virtual ListResult listValues(const KeyRef& key) = 0;
    // Writes one value, creating the key and its missing parents.
    virtual int32_t setValue(const KeyRef& key, const std::string& name, uint32_t type,
                             const Bytes& data) = 0;
    virtual DeleteResult deleteValue(const KeyRef& key, const std::string& name) = 0;
    // Deletes a key with everything below it; for clean-up (tests, tools). 0 or an error.
    virtual int32_t deleteTree(const KeyRef& key) = 0;
    // One value by name (letter case ignored, as the registry compares names).
    virtual ReadResult readValue(const KeyRef& key, const std::string& name);
    // Whether a value could be written into the key now, without writing one: 0, or the code
    // the write would fail with (5 where the rights are missing). A key that does not exist
    // yet is judged by the right to create it under its nearest existing parent.
    virtual int32_t probeWrite(const KeyRef& key) { return key.root ? kErrorSuccess : 6; }
    // Deletes the key, values and all, only when it has no subkeys: 0, or an error (also for
    // a key that has subkeys or does not exist). Callers empty it first, so that nothing
    // they did not look at goes with it. A store without this operation refuses it.
    virtual int32_t deleteLeafKey(const KeyRef&) { return kErrorInvalidFunction; }
    // The keys directly below the key, in the store's enumeration order. A store without this
    // operation has none to tell.
    virtual SubkeyResult listSubkeys(const KeyRef&) { return {kErrorFileNotFound, {}}; }
};

} // namespace keelhold
