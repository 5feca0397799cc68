// libFuzzer target for the shortcut reader: any bytes are refused or read into strings that
// are valid UTF-8 without NUL characters, and the target can always be formed from them.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "services/ShellLink.h"
#include "services/Unicode.h"

namespace {

bool isPlainUtf8(const std::string& text) {
    size_t i = 0;
    char32_t cp = 0;
    while (i < text.size())
        if (text[i] == '\0' || !keelhold::decodeUtf8(text, i, cp))
            return false;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const auto link = keelhold::parseShellLink(bytes);
    if (!link)
        return 0;
    for (const std::string* text : {&link->localPath, &link->relativePath, &link->description,
                                    &link->workingDir, &link->arguments})
        if (!isPlainUtf8(*text))
            std::abort();
    for (std::string_view folder : {"C:\\Startup", "C:\\Startup\\", ""})
        if (!isPlainUtf8(keelhold::shellLinkTarget(*link, folder)))
            std::abort();
    return 0;
}
