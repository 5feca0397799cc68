// libFuzzer target for the Shell Link reader; outside the normal build, clang only:
//   clang++ -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -I. \
//       fuzz/ShellLinkFuzz.cpp guard/ShellLink.cpp -o build/shell_link_fuzz
//   build/shell_link_fuzz -max_total_time=60
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "services/ShellLink.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    if (auto link = keelhold::parseShellLink(bytes))
        (void)keelhold::shellLinkTarget(*link, "C:\\Startup");
    return 0;
}
