// libFuzzer target for the RunOnceEx record decoder: any bytes are refused or decoded into
// values that pack back to the very same bytes, and whose commands and summary can always be
// formed from them.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "guard/sources/RunOnceEx.h"

namespace {

using namespace keelhold;

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const Bytes bytes(data, data + size);
    const auto values = unpackSubkey(bytes);
    if (isPackedSubkey(kRegBinary, bytes) != values.has_value())
        fail("a record is told packed that does not unpack, or the other way round");
    if (!values)
        return 0;
    // Nothing else starts so: a record that unpacks is exactly the packing of its values.
    if (packSubkey(*values) != bytes)
        fail("the values pack to other bytes than the record");

    const auto commands = sectionCommands(*values);
    size_t named = 0;
    for (const RawValue& v : *values)
        named += v.name.empty() ? 0 : 1;
    if (commands.size() > named)
        fail("more commands than named values");
    std::string joined;
    for (const SectionCommand& c : commands) {
        // A library's function is started as rundll32 calls it, with the library as written.
        if (!c.library.empty() &&
            (c.call.rfind(c.library + ",", 0) != 0 || c.commandLine != "rundll32.exe " + c.call))
            fail("a library's call that does not name its library");
        joined += (joined.empty() ? "" : " ; ") + c.commandLine;
    }
    if (subkeySummary(*values) != joined)
        fail("the summary is not the command lines joined");
    if (subkeyCommands(*values).size() != commands.size())
        fail("the command lines and the commands differ in number");
    if (const auto title = subkeyTitle(*values); title && title->empty())
        fail("an empty title");
    return 0;
}
