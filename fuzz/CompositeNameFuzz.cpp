// libFuzzer target for composite names (Name "}{" Origin "}{" Location): any text is refused
// when it holds fewer than two separators, or splits into parts that rebuild the very text,
// with no separator inside the origin or the location.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "guard/Locations.h"

namespace {

// "}{" cannot overlap itself, so every place it stands counts.
size_t separators(std::string_view text) {
    size_t count = 0;
    for (size_t at = text.find("}{"); at != std::string_view::npos; at = text.find("}{", at + 1))
        ++count;
    return count;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace keelhold;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto parts = parseCompositeName(text);
    if (!parts) {
        // Refused only for want of two separators.
        if (separators(text) >= 2)
            std::abort();
        return 0;
    }
    if (buildCompositeName(parts->name, parts->origin, parts->location) != text)
        std::abort();
    if (parts->origin.find("}{") != std::string::npos ||
        parts->location.find("}{") != std::string::npos)
        std::abort();
    return 0;
}
