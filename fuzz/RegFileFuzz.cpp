// libFuzzer target for the store file parser: any text is refused with a line number or read;
// what is read formats to a text that reads back to the same hive, also in the registry
// editor's UTF-16LE form, and formats the same again.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "registry/RegFile.h"

namespace {

using namespace keelhold;

bool sameHive(const RegHive& a, const RegHive& b) {
    if (a.root() != b.root() || a.keys().size() != b.keys().size())
        return false;
    for (size_t k = 0; k < a.keys().size(); ++k) {
        const RegKey& x = a.keys()[k];
        const RegKey& y = b.keys()[k];
        if (x.path != y.path || x.values.size() != y.values.size())
            return false;
        for (size_t v = 0; v < x.values.size(); ++v) {
            const RawValue& p = x.values[v];
            const RawValue& q = y.values[v];
            if (p.name != q.name || p.type != q.type || p.data != q.data)
                return false;
        }
    }
    return true;
}

[[noreturn]] void fail(const char* what, const std::string& formatted) {
    std::fprintf(stderr, "%s; the formatted text:\n%s\n", what, formatted.c_str());
    std::abort();
}

void check(uint32_t root, std::string_view text) {
    RegHive hive(root);
    if (const auto error = parseRegFile(text, hive)) {
        // A refusal names a line of the text.
        if (error->line < 1 || error->message.empty())
            std::abort();
        return;
    }
    const std::string formatted = formatRegFile(hive);
    RegHive again(root);
    if (const auto error = parseRegFile(formatted, again))
        fail(("the formatted text is refused at line " + std::to_string(error->line) + ": " +
              error->message)
                 .c_str(),
             formatted);
    if (!sameHive(hive, again))
        fail("the formatted text reads back to another hive", formatted);
    if (formatRegFile(again) != formatted)
        fail("the hive read back formats to another text", formatted);
    RegHive fromEditor(root);
    if (parseRegFile(regFileForEditor(formatted), fromEditor) || !sameHive(hive, fromEditor))
        fail("the editor's form of the text reads back to another hive", formatted);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    // Every hive file names its root in its key lines; the text is tried as either.
    check(kHkeyLocalMachine, text);
    check(kHkeyCurrentUser, text);
    return 0;
}
