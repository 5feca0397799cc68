// Keelhold's events as the Windows event log shows them, under Wine: Keelhold.exe's message
// table turns every event ID into its action's sentence with the inserts in place, and the
// event source's key is written and taken away with the value types Event Viewer reads.
#include <windows.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/win32/HistoryEventLog.h"
#include "guard/history/EventSource.h"
#include "guard/history/History.h"
#include "platform/win32/Handles.h"
#include "platform/win32/Utf.h"
#include "platform/win32/Win32EventLog.h"
#include "platform/win32/Win32Registry.h"

namespace keelhold {
namespace {

void freeModule(HMODULE module) {
    FreeLibrary(module);
}
using UniqueModule = UniqueHandle<HMODULE, &freeModule, nullptr>;

std::filesystem::path productPath() {
    wchar_t self[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    // The test program lives in <build>/tests, the product in <build>/bin.
    return std::filesystem::path(self).parent_path().parent_path() / "bin" / "Keelhold.exe";
}

// The sentence with %1..%10 replaced by the inserts, as Event Viewer should show it.
std::wstring filledIn(const std::string& sentence, const std::vector<std::wstring>& inserts) {
    const std::wstring wide = toWide(sentence);
    std::wstring out;
    for (size_t i = 0; i < wide.size(); ++i) {
        if (wide.compare(i, 3, L"%10") == 0) {
            out += inserts.at(9);
            i += 2;
        } else if (wide[i] == L'%' && i + 1 < wide.size() && wide[i + 1] >= L'1' &&
                   wide[i + 1] <= L'9') {
            out += inserts.at(static_cast<size_t>(wide[i + 1] - L'1'));
            ++i;
        } else {
            out += wide[i];
        }
    }
    return out;
}

std::wstring formatted(HMODULE module, DWORD id, const std::vector<std::wstring>& inserts) {
    std::vector<DWORD_PTR> arguments;
    for (const auto& insert : inserts)
        arguments.push_back(reinterpret_cast<DWORD_PTR>(insert.c_str()));
    std::wstring text(8192, L'\0');
    const DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_ARGUMENT_ARRAY,
                                   module, id, MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US),
                                   text.data(), static_cast<DWORD>(text.size()),
                                   reinterpret_cast<va_list*>(arguments.data()));
    text.resize(n);
    // The compiler ends every sentence with a line break.
    while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r'))
        text.pop_back();
    return text;
}

TEST(EventLogOnWineTest, KeelholdExeTurnsEveryEventIdIntoItsSentence) {
    const std::filesystem::path exe = productPath();
    const UniqueModule module(LoadLibraryExW(exe.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE));
    ASSERT_TRUE(module) << exe.string() << ": error " << GetLastError();

    // Text that FormatMessage must not read as its own: a '%', a format's '!', and letters
    // beyond ASCII.
    const std::vector<std::wstring> inserts = {L"2024-05-01T10:30:00Z",
                                               L"put-back",
                                               L"machine",
                                               L"HLM\\RUN",
                                               L"Zo\u00eb's 100% tool",
                                               L"\"C:\\Tools\\z.exe\" !x!",
                                               L"C:\\old.exe",
                                               L"another program",
                                               L"Contoso \u00c5B",
                                               L"rule 1"};
    for (const HistoryActionInfo& info : historyActions()) {
        SCOPED_TRACE(info.word);
        EXPECT_EQ(formatted(module.get(), info.eventId, inserts), filledIn(info.message, inserts));
    }
    EXPECT_EQ(formatted(module.get(), 1, inserts), inserts[0]);
}

// A source of this test's own, so that the real "Keelhold" source of the prefix stays.
class EventSourceOnWineTest : public ::testing::Test {
  protected:
    ~EventSourceOnWineTest() override { registry.deleteTree(eventSourceKey(source)); }

    bool keyExists() {
        UniqueHkey key;
        return RegOpenKeyExW(HKEY_LOCAL_MACHINE, toWide(eventSourceKey(source).path).c_str(), 0,
                             KEY_READ, key.put()) == ERROR_SUCCESS;
    }

    const std::string source = "KeelholdTest-" + std::to_string(GetCurrentProcessId());
    const std::string exe = "C:\\Program Files\\Keelhold\\Keelhold.exe";
    Win32Registry registry;
};

TEST_F(EventSourceOnWineTest, RegisterWritesTheValuesAndRemoveTakesTheKey) {
    ASSERT_EQ(registerEventSource(registry, exe, source), kErrorSuccess);

    UniqueHkey key;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, toWide(eventSourceKey(source).path).c_str(), 0,
                            KEY_READ, key.put()),
              ERROR_SUCCESS);
    DWORD type = 0;
    wchar_t file[MAX_PATH] = {};
    DWORD size = sizeof file;
    ASSERT_EQ(RegQueryValueExW(key.get(), L"EventMessageFile", nullptr, &type,
                               reinterpret_cast<BYTE*>(file), &size),
              ERROR_SUCCESS);
    EXPECT_EQ(type, static_cast<DWORD>(REG_EXPAND_SZ));
    EXPECT_EQ(std::wstring(file), toWide(exe));
    EXPECT_EQ(size, (toWide(exe).size() + 1) * sizeof(wchar_t)) << "one terminating NUL";
    DWORD types = 0;
    size = sizeof types;
    ASSERT_EQ(RegQueryValueExW(key.get(), L"TypesSupported", nullptr, &type,
                               reinterpret_cast<BYTE*>(&types), &size),
              ERROR_SUCCESS);
    EXPECT_EQ(type, static_cast<DWORD>(REG_DWORD));
    EXPECT_EQ(types, 7u);
    key.reset();

    // The event itself reaches the log through the registered source.
    EXPECT_TRUE(Win32EventLog(toWide(source)).write(1001, false, std::vector<std::string>(9, "x")));
    HistoryEvent event;
    event.action = HistoryAction::Removed;
    HistoryEventLog(Win32EventLog(toWide(source))).recorded(event);

    // Another copy's uninstall leaves the source; this copy's takes it.
    EXPECT_EQ(removeEventSource(registry, "D:\\Other\\Keelhold.exe", source), kErrorSuccess);
    EXPECT_TRUE(keyExists());
    EXPECT_EQ(removeEventSource(registry, "c:\\program files\\keelhold\\KEELHOLD.exe", source),
              kErrorSuccess);
    EXPECT_FALSE(keyExists());
}

} // namespace
} // namespace keelhold
