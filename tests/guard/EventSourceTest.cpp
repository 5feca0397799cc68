// Keelhold's event log source in the registry: written with the types Event Viewer reads, and
// taken away only by the copy it names, so that another install keeps its sentences.
#include <gtest/gtest.h>

#include <optional>

#include "guard/history/EventSource.h"
#include "tests/common/MemoryRegistry.h"

namespace keelhold {
namespace {

// The path this copy registers as the message file; removal later compares the stored path against
// it to decide whether the source is this copy's.
const std::string kExe = "C:\\Program Files\\Keelhold\\Keelhold.exe";

// Copies the characters byte for byte and adds no terminator, so callers that expect stored string
// data append the trailing '\0' themselves.
Bytes bytesOf(std::string_view text) {
    return Bytes(text.begin(), text.end());
}

TEST(EventSourceTest, RegisterWritesTheMessageFileAndTheTypes) {
    MemoryRegistry registry;
    ASSERT_EQ(registerEventSource(registry, kExe), kErrorSuccess);
    const KeyRef key{kHkeyLocalMachine,
                     "SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\Keelhold"};
    const ListResult listed = registry.listValues(key);
    ASSERT_EQ(listed.code, kErrorSuccess);
    // Exactly two values are expected, and they are read by index, so the checks rely on
    // listValues giving EventMessageFile before TypesSupported.
    ASSERT_EQ(listed.values.size(), 2u);
    // The expandable-string data is stored with one trailing NUL, so the expected bytes are the
    // path followed by a single '\0'.
    std::string withNul = kExe;
    withNul.push_back('\0');
    EXPECT_EQ(listed.values[0].name, "EventMessageFile");
    EXPECT_EQ(listed.values[0].type, kRegExpandSz);
    EXPECT_EQ(listed.values[0].data, bytesOf(withNul));
    EXPECT_EQ(listed.values[1].name, "TypesSupported");
    EXPECT_EQ(listed.values[1].type, kRegDword);
    // The DWORD is compared as its four stored bytes, lowest byte first.
    EXPECT_EQ(listed.values[1].data, (Bytes{7, 0, 0, 0}));
}

TEST(EventSourceTest, RemoveTakesOnlyTheSourceThatNamesThisCopy) {
    struct Case {
        const char* what;
        std::optional<std::string> registered; // nothing: no source registered
        std::string removing;
        bool gone;
    };
    // Case differences in the path still count as this copy. A different install folder keeps the
    // source. Removing when nothing was registered still reports success.
    const Case cases[] = {
        {"this copy", kExe, kExe, true},
        {"this copy, other letter case", kExe, "c:\\PROGRAM FILES\\keelhold\\KEELHOLD.EXE", true},
        {"another copy's source", "C:\\Users\\u\\AppData\\Local\\Programs\\Keelhold\\Keelhold.exe",
         kExe, false},
        {"no source at all", std::nullopt, kExe, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MemoryRegistry registry;
        if (c.registered) {
            ASSERT_EQ(registerEventSource(registry, *c.registered), kErrorSuccess);
        }
        // Removal reports success in every case, including the one where it leaves another copy's
        // source in place.
        EXPECT_EQ(removeEventSource(registry, c.removing), kErrorSuccess);
        // A removed key reads back as kErrorFileNotFound, and a kept key as kErrorSuccess.
        EXPECT_EQ(registry.listValues(eventSourceKey()).code,
                  c.gone ? kErrorFileNotFound : kErrorSuccess);
    }
}

TEST(EventSourceTest, RefusedKeyIsReportedAndLeftAsItWas) {
    MemoryRegistry registry;
    ASSERT_EQ(registerEventSource(registry, kExe), kErrorSuccess);
    // The source is registered before writes to its key are refused, so the old value is there to
    // check at the end.
    registry.failWrites(eventSourceKey(), kErrorAccessDenied);
    EXPECT_EQ(probeEventSource(registry), kErrorAccessDenied);
    EXPECT_EQ(registerEventSource(registry, "D:\\Other\\Keelhold.exe"), kErrorAccessDenied);
    EXPECT_EQ(removeEventSource(registry, kExe), kErrorAccessDenied);
    const ReadResult file = registry.readValue(eventSourceKey(), "EventMessageFile");
    ASSERT_TRUE(file.value);
    // The stored path is still the first one, with its NUL, after both a refused re-registration
    // and a refused removal.
    EXPECT_EQ(file.value->data, bytesOf(kExe + std::string(1, '\0')));
}

} // namespace
} // namespace keelhold
