// libFuzzer target for the elevated block's arguments: any command line names no entry, or
// one entry whose arguments, written again, read back to the same entry.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "guard/road/ElevatedBlock.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace keelhold;
    const std::string args(reinterpret_cast<const char*>(data), size);
    const auto request = parseBlockArguments(args);
    if (!request)
        return 0;
    const std::string written =
        blockArguments(request->location, request->valueName, request->kind);
    const auto again = parseBlockArguments(written);
    if (!again || again->location != request->location || again->valueName != request->valueName ||
        again->kind != request->kind) {
        std::fprintf(stderr, "the arguments written again name another entry: %s\n",
                     written.c_str());
        std::abort();
    }
    return 0;
}
