// libFuzzer target for the import document reader: any text is refused with a reason (never
// an exception), or read into a document whose written text reads back to the same document
// and is written the same again.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "cli/Transfer.h"
#include "guard/stores/Records.h"

namespace {

using namespace keelhold;
using namespace keelhold::cli;

// Values compare as stored: a string's terminator counts for nothing ("hex" may leave it out,
// "data" always writes it).
bool sameDocument(const ExportDocument& a, const ExportDocument& b) {
    if (a.version != b.version || a.program != b.program || a.exported != b.exported ||
        a.guardEnabled != b.guardEnabled || a.settings != b.settings ||
        a.records.size() != b.records.size())
        return false;
    for (size_t i = 0; i < a.records.size(); ++i) {
        const ExportRecord& x = a.records[i];
        const ExportRecord& y = b.records[i];
        if (x.state != y.state || x.name != y.name || x.origin != y.origin ||
            x.location != y.location || x.record != y.record || x.type != y.type ||
            !sameStoredValue(RawValue{x.name, x.type, x.data}, StoredValue{y.type, y.data}))
            return false;
    }
    return true;
}

[[noreturn]] void fail(const std::string& what, const std::string& written) {
    std::fprintf(stderr, "%s; the written text:\n%s\n", what.c_str(), written.c_str());
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const DocumentRead read = documentFromJson(text);
    if (read.doc.has_value() == !read.error.empty())
        std::abort();
    if (!read.doc)
        return 0;
    const std::string written = documentToJson(*read.doc);
    const DocumentRead again = documentFromJson(written);
    if (!again.doc)
        fail("the written document is refused: " + again.error, written);
    if (!sameDocument(*read.doc, *again.doc))
        fail("the written document reads back to another one", written);
    if (documentToJson(*again.doc) != written)
        fail("the document read back is written otherwise", written);
    return 0;
}
