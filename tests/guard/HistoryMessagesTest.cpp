// The message table Event Viewer reads Keelhold's events with, as the message compiler makes it
// from guard/history/HistoryActions.def: every action's event ID gives that action's sentence, so
// that a change to the table or to its translation cannot show an event with the wrong words.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>

#include "guard/history/History.h"
#include "services/Unicode.h"

namespace keelhold {
namespace {

#ifdef KEELHOLD_HISTORY_MESSAGES_BIN

// The text FormatMessage makes of a sentence without inserts: its escapes resolved, the line
// end the compiler adds and the padding taken off.
std::string asShown(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 1 < text.size() &&
            (text[i + 1] == '%' || text[i + 1] == '!' || text[i + 1] == '.'))
            ++i;
        out += text[i];
    }
    while (!out.empty() && (out.back() == '\0' || out.back() == '\n' || out.back() == '\r'))
        out.pop_back();
    return out;
}

uint32_t readLe(const std::string& bytes, size_t at, size_t width) {
    uint32_t value = 0;
    for (size_t i = 0; i < width; ++i)
        value |= static_cast<uint32_t>(static_cast<uint8_t>(bytes.at(at + i))) << (8 * i);
    return value;
}

// MESSAGE_RESOURCE_DATA: the number of blocks; per block its lowest and highest ID and the
// offset of its entries; per ID an entry of its length (header included), its flags (1: UTF-16)
// and its text. Every offset is checked, so a damaged table fails here rather than misreads.
std::map<uint32_t, std::string> readMessageTable(const std::string& bytes) {
    std::map<uint32_t, std::string> table;
    const uint32_t blocks = readLe(bytes, 0, 4);
    for (uint32_t b = 0; b < blocks; ++b) {
        const size_t at = 4 + size_t{b} * 12;
        const uint32_t low = readLe(bytes, at, 4);
        const uint32_t high = readLe(bytes, at + 4, 4);
        size_t entry = readLe(bytes, at + 8, 4);
        EXPECT_LE(low, high);
        for (uint32_t id = low; id <= high; ++id) {
            const size_t length = readLe(bytes, entry, 2);
            const uint32_t flags = readLe(bytes, entry + 2, 2);
            if (length < 4 || entry + length > bytes.size()) {
                ADD_FAILURE() << "entry of ID " << id << " runs past the table";
                return table;
            }
            std::string text;
            if (flags == 1) {
                for (size_t i = entry + 4; i + 1 < entry + length; i += 2) {
                    char32_t unit = readLe(bytes, i, 2);
                    if (unit >= 0xD800 && unit < 0xDC00 && i + 3 < entry + length) {
                        const char32_t low = readLe(bytes, i + 2, 2);
                        if (low >= 0xDC00 && low < 0xE000) {
                            unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
                            i += 2;
                        }
                    }
                    appendUtf8(text, unit);
                }
            } else {
                EXPECT_EQ(flags, 0u) << "ID " << id;
                text.assign(bytes, entry + 4, length - 4);
            }
            EXPECT_TRUE(table.emplace(id, asShown(text)).second) << "ID " << id << " twice";
            entry += length;
        }
    }
    return table;
}

TEST(HistoryMessagesTest, EveryActionsEventIdShowsItsSentence) {
    std::ifstream in(KEELHOLD_HISTORY_MESSAGES_BIN, std::ios::binary);
    ASSERT_TRUE(in) << KEELHOLD_HISTORY_MESSAGES_BIN;
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const std::map<uint32_t, std::string> table = readMessageTable(bytes);

    // The journal's lines, whatever they say.
    ASSERT_TRUE(table.count(1));
    EXPECT_EQ(table.at(1), "%1");

    std::set<uint32_t> ids{1};
    for (const HistoryActionInfo& info : historyActions()) {
        SCOPED_TRACE(info.word);
        EXPECT_TRUE(ids.insert(info.eventId).second) << "event ID " << info.eventId << " twice";
        ASSERT_TRUE(table.count(info.eventId)) << "no message for " << info.eventId;
        EXPECT_EQ(table.at(info.eventId), info.message);
    }
    EXPECT_EQ(table.size(), ids.size()) << "messages of no action";

    // Event IDs are what filters and scripts match on: once given, never renumbered.
    const std::pair<HistoryAction, uint32_t> pinned[] = {
        {HistoryAction::Appeared, 1001},
        {HistoryAction::Removed, 1008},
        {HistoryAction::Uninstalled, 1016},
    };
    for (const auto& [action, id] : pinned)
        EXPECT_EQ(historyActionInfo(action).eventId, id) << historyActionInfo(action).word;
}

#else

TEST(HistoryMessagesTest, EveryActionsEventIdShowsItsSentence) {
#ifdef _WIN32
    GTEST_SKIP() << "The Windows build checks the table inside Keelhold.exe (test_win32).";
#else
    GTEST_SKIP() << "windmc (binutils-mingw-w64) was not found when the tests were configured: "
                    "the event log's message table was not made.";
#endif
}

#endif

} // namespace
} // namespace keelhold
