// Registering and removing Keelhold's event log source through the registry backend, so that
// the rules run on the tests' registry in memory as on the real one.
#include "guard/history/EventSource.h"

#include "services/Text.h"

namespace keelhold {

namespace {

constexpr std::string_view kMessageFileValue = "EventMessageFile";
constexpr std::string_view kTypesValue = "TypesSupported";

// The string types' data as the backend holds it: without the terminating NULs.
std::string stringData(const Bytes& data) {
    std::string text(data.begin(), data.end());
    while (!text.empty() && text.back() == '\0')
        text.pop_back();
    return text;
}

} // namespace

KeyRef eventSourceKey(std::string_view source) {
    return {kHkeyLocalMachine, std::string(kEventLogApplicationKey) + "\\" + std::string(source),
            RegView::Native};
}

int32_t probeEventSource(RegistryBackend& backend, std::string_view source) {
    return backend.probeWrite(eventSourceKey(source));
}

int32_t registerEventSource(RegistryBackend& backend, const std::string& exePath,
                            std::string_view source) {
    const KeyRef key = eventSourceKey(source);
    Bytes path(exePath.begin(), exePath.end());
    path.push_back(0);
    if (const int32_t code =
            backend.setValue(key, std::string(kMessageFileValue), kRegExpandSz, path))
        return code;
    const uint32_t types = kEventTypesSupported;
    const Bytes dword{static_cast<uint8_t>(types), static_cast<uint8_t>(types >> 8),
                      static_cast<uint8_t>(types >> 16), static_cast<uint8_t>(types >> 24)};
    return backend.setValue(key, std::string(kTypesValue), kRegDword, dword);
}

int32_t removeEventSource(RegistryBackend& backend, const std::string& exePath,
                          std::string_view source) {
    const KeyRef key = eventSourceKey(source);
    const ReadResult file = backend.readValue(key, std::string(kMessageFileValue));
    if (file.code != kErrorSuccess)
        return file.code;
    if (!file.value || (file.value->type != kRegExpandSz && file.value->type != kRegSz) ||
        !equalsIgnoringCase(stringData(file.value->data), exePath))
        return kErrorSuccess;
    // Only the key itself: a subkey under it is not Keelhold's to take.
    const int32_t code = backend.deleteLeafKey(key);
    return code == kErrorFileNotFound ? kErrorSuccess : code;
}

} // namespace keelhold
