// The Win32 registry backend on the real registry (under Wine), on scratch keys only.
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstring>

#include <gtest/gtest.h>

#include "services/EventPump.h"
#include "platform/win32/Handles.h"
#include "platform/win32/Utf.h"
#include "services/Text.h"
#include "platform/win32/Win32ProcessStarter.h"
#include "platform/win32/Win32Registry.h"
#include "registry/basReg.h"
#include "tests/win32/ProcessCapture.h"

namespace keelhold {
namespace {

// A key of this test's own, removed with everything below it afterwards.
class ScratchKey {
  public:
    // The key name joins the process id, the tick count and a counter shared by every ScratchKey
    // in this process. Test programs running side by side, and several keys in one test, then get
    // distinct paths.
    ScratchKey(uint32_t root, const std::string& parent, RegView view = RegView::Native) {
        static std::atomic<int> counter{0};
        key_.root = root;
        key_.path = parent + "\\KeelholdPlatformTest-" + std::to_string(GetCurrentProcessId()) +
                    "-" + std::to_string(GetTickCount()) + "-" + std::to_string(counter++);
        key_.view = view;
    }
    // The tree is removed in both views because a test may write through either one. A delete of a
    // tree that was never made just returns an error code, which is ignored here.
    ~ScratchKey() {
        Win32Registry registry;
        registry.deleteTree(key_);
        KeyRef other = key_;
        other.view = key_.view == RegView::Native ? RegView::Wow32 : RegView::Native;
        registry.deleteTree(other);
    }
    const KeyRef& key() const { return key_; }
    // The same path and root, seen through the given view.
    KeyRef in(RegView view) const {
        KeyRef k = key_;
        k.view = view;
        return k;
    }
    // A path below the scratch key, keeping its root and view. Here "a\\b\\c" gives three levels.
    KeyRef child(const std::string& name) const {
        KeyRef k = key_;
        k.path += "\\" + name;
        return k;
    }

  private:
    KeyRef key_;
};

// The text's bytes with no terminator added. An explicit string_view length keeps inner NULs.
Bytes bytes(std::string_view text) {
    return Bytes(text.begin(), text.end());
}

// Only the two roots the tests use are told apart. Anything other than current user opens the
// machine hive.
HKEY rootHandle(uint32_t root) {
    return root == kHkeyCurrentUser ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE;
}

// The value as the registry holds it, read past the backend.
Bytes storedData(const KeyRef& key, const std::string& name) {
    // The key is opened directly in the 64-bit view, bypassing Win32Registry, so the check sees
    // exactly what was stored. If the key cannot be opened the result is empty.
    UniqueHkey h;
    if (RegOpenKeyExW(rootHandle(key.root), toWide(key.path).c_str(), 0,
                      KEY_QUERY_VALUE | KEY_WOW64_64KEY, h.put()) != ERROR_SUCCESS)
        return {};
    DWORD size = 0;
    const std::wstring wideName = toWide(name);
    // A first query with no buffer returns the size, and the second fills a buffer of that size.
    RegQueryValueExW(h.get(), wideName.c_str(), nullptr, nullptr, nullptr, &size);
    Bytes data(size);
    RegQueryValueExW(h.get(), wideName.c_str(), nullptr, nullptr, data.data(), &size);
    // The buffer is trimmed to the size the second query reports.
    data.resize(size);
    return data;
}

// An exact name match. std::string compares embedded NULs too, so "Visible" and "Visible\0Tail"
// are different names.
const RawValue* findValue(const ListResult& list, const std::string& name) {
    const auto it = std::find_if(list.values.begin(), list.values.end(),
                                 [&](const RawValue& v) { return v.name == name; });
    return it == list.values.end() ? nullptr : &*it;
}

class Win32RegistryTest : public ::testing::Test {
  protected:
    ScratchKey scratch{kHkeyCurrentUser, "Software\\KeelholdTest"};
    Win32Registry registry;
};

TEST_F(Win32RegistryTest, NamesAndDataRoundTripThroughUtf16) {
    // In this table, `stored` holds the raw bytes expected in the registry, and an empty `stored`
    // is not checked. String types are stored as UTF-16LE, unit for unit, with no terminator
    // added. The "Multi" data's 10 UTF-8 bytes, one character taking two of them, become 9 units
    // (18 bytes) with their inner and final NULs kept. Backslashes in a value name are plain
    // characters, and the empty name is the key's default value.
    const struct {
        std::string name;
        uint32_t type;
        Bytes data;
        Bytes stored; // UTF-16LE in the registry for the string types
    } cases[] = {
        {"Plain", kRegSz, bytes("C:\\Tools\\app.exe /min"), {}},
        {"Gr\xC3\xBC\xC3\x9F"
         "e \xE2\x82\xAC",
         kRegSz,
         bytes("\xC3\xA4\xF0\x9F\x98\x80"),
         {0xE4, 0, 0x3D, 0xD8, 0x00, 0xDE}},
        {"}{HCU\\RUN}{HCU\\RUN", kRegSz, {}, {}},
        {"Expand", kRegExpandSz, bytes(std::string_view("%SystemRoot%\\x\0", 15)), {}},
        {"Multi",
         kRegMultiSz,
         bytes(std::string_view("one\0t\xC3\xA9o\0\0", 10)),
         {'o', 0, 'n', 0, 'e', 0, 0, 0, 't', 0, 0xE9, 0, 'o', 0, 0, 0, 0, 0}},
        {"Binary", kRegBinary, {0x00, 0xFF, 0x80, 0xC3}, {0x00, 0xFF, 0x80, 0xC3}},
        {"Dword", kRegDword, {0x10, 0, 0, 0}, {0x10, 0, 0, 0}},
        {"Other", 11, {1, 2, 3, 4, 5, 6, 7, 8}, {1, 2, 3, 4, 5, 6, 7, 8}},
        {"", kRegSz, bytes("default value"), {}},
    };
    // Every value is written first and then one listing is checked. Comparing its size with the
    // table shows nothing extra appeared and no two names merged.
    for (const auto& c : cases)
        ASSERT_EQ(registry.setValue(scratch.key(), c.name, c.type, c.data), kErrorSuccess)
            << c.name;
    const ListResult list = registry.listValues(scratch.key());
    ASSERT_EQ(list.code, kErrorSuccess);
    ASSERT_EQ(list.values.size(), std::size(cases));
    for (const auto& c : cases) {
        const RawValue* value = findValue(list, c.name);
        ASSERT_NE(value, nullptr) << c.name;
        EXPECT_EQ(value->type, c.type) << c.name;
        EXPECT_EQ(value->data, c.data) << c.name;
        // Read-back through the backend alone could hide a conversion that is wrong both ways, so
        // the raw bytes are checked too.
        if (!c.stored.empty()) {
            EXPECT_EQ(storedData(scratch.key(), c.name), c.stored) << c.name;
        }
    }
}

// Names with NUL characters in them, as tools that hide persistence write them through the
// native calls: each is listed, read, written and deleted whole, never as its visible part,
// and a REG_SZ with an inner NUL keeps what follows it.
TEST_F(Win32RegistryTest, NamesWithNulCharactersAreTheirOwnValues) {
    using namespace std::string_literals;
    // These names are built with the s literal so their NULs stay. `tail` and `own` begin with the
    // visible names "Visible" and "Keelhold" written just below.
    const std::string hidden = "\0Hidden"s;
    const std::string tail = "Visible\0Tail"s;
    const std::string own = "Keelhold\0x"s;
    // String data with an inner NUL; all of it must come back.
    const Bytes inner = bytes("C:\\a.exe\0C:\\b.exe"s);
    for (const std::string& name : {std::string("Visible"), std::string("Keelhold")})
        ASSERT_EQ(registry.setValue(scratch.key(), name, kRegSz, bytes("C:\\visible.exe")), 0);
    for (const std::string& name : {hidden, tail, own})
        ASSERT_EQ(registry.setValue(scratch.key(), name, kRegSz, inner), kErrorSuccess);
    const ListResult list = registry.listValues(scratch.key());
    // Five values: the two plain ones and the three NUL-named ones.
    ASSERT_EQ(list.values.size(), 5u);
    for (const std::string& name : {hidden, tail, own}) {
        const RawValue* value = findValue(list, name);
        ASSERT_NE(value, nullptr) << visibleText(name);
        EXPECT_EQ(value->data, inner) << visibleText(name);
        const ReadResult read = registry.readValue(scratch.key(), name);
        ASSERT_TRUE(read.value) << visibleText(name);
        EXPECT_EQ(read.value->data, inner) << visibleText(name);
    }
    // Deleting the hidden ones leaves the values whose names they begin with.
    for (const std::string& name : {hidden, tail, own})
        EXPECT_EQ(registry.deleteValue(scratch.key(), name).code, kErrorSuccess);
    const ListResult left = registry.listValues(scratch.key());
    ASSERT_EQ(left.values.size(), 2u);
    EXPECT_TRUE(findValue(left, "Visible") && findValue(left, "Keelhold"));
    // Once "Visible\0Tail" is deleted, reading it finds nothing. It did not fall back to the
    // surviving "Visible".
    EXPECT_FALSE(registry.readValue(scratch.key(), tail).value);
}

// String data of odd length can only come from other writers, and Wine does not store it
// reliably, so the conversion that reads it is checked on its own.
TEST(Win32RegistryStrings, OddLengthStringDataKeepsItsLastByte) {
    // Five bytes: two whole UTF-16 units, then a lone 0x7F. That last byte is kept as its own byte
    // rather than dropped.
    const uint8_t odd[] = {'a', 0, 0xE9, 0, 0x7F};
    EXPECT_EQ(registryStringToUtf8(odd, sizeof odd), (Bytes{'a', 0xC3, 0xA9, 0x7F}));
    const uint8_t withNul[] = {'a', 0, 0, 0, 'b', 0};
    // An inner NUL unit becomes a single NUL byte.
    EXPECT_EQ(registryStringToUtf8(withNul, sizeof withNul), (Bytes{'a', 0, 'b'}));
    // No terminating unit is added when converting to the registry form.
    EXPECT_EQ(utf8ToRegistryString(Bytes{'a', 0xC3, 0xA9}), (Bytes{'a', 0, 0xE9, 0}));
}

TEST_F(Win32RegistryTest, ShortBuffersGrowWithoutLosingValues) {
    // Names and data far beyond the one-unit buffers this registry starts with.
    const std::string longName(500, 'n');
    // Five values, each with a name of 501 characters and 100001 bytes of data.
    const std::string longData(100000, 'd');
    for (int i = 0; i < 5; ++i)
        ASSERT_EQ(registry.setValue(scratch.key(), longName + std::to_string(i), kRegSz,
                                    bytes(longData + std::to_string(i))),
                  kErrorSuccess);
    ASSERT_EQ(registry.setValue(scratch.key(), "s", kRegSz, bytes("short")), kErrorSuccess);
    // A second instance built with 1, which per the comment above starts with one-unit buffers.
    // Reading must grow them until each long name and long data item fits.
    Win32Registry tight(1);
    const ListResult list = tight.listValues(scratch.key());
    ASSERT_EQ(list.code, kErrorSuccess);
    ASSERT_EQ(list.values.size(), 6u);
    for (int i = 0; i < 5; ++i) {
        const RawValue* value = findValue(list, longName + std::to_string(i));
        ASSERT_NE(value, nullptr) << i;
        // One more than longData for the appended digit; no terminator is counted.
        EXPECT_EQ(value->data.size(), longData.size() + 1) << i;
        EXPECT_TRUE(value->data == bytes(longData + std::to_string(i))) << i;
    }
    EXPECT_EQ(findValue(list, "s")->data, bytes("short"));
}

TEST_F(Win32RegistryTest, MissingKeysAndValues) {
    // Nothing has been written yet, so the scratch key does not exist.
    const ListResult missing = registry.listValues(scratch.key());
    EXPECT_EQ(missing.code, kErrorFileNotFound);
    EXPECT_TRUE(missing.values.empty());

    DeleteResult result = registry.deleteValue(scratch.key(), "x");
    // keyOpened false tells a missing key apart from a missing value in an existing key, which
    // follows below.
    EXPECT_FALSE(result.keyOpened);

    ASSERT_EQ(registry.setValue(scratch.key(), "x", kRegSz, bytes("1")), kErrorSuccess);
    result = registry.deleteValue(scratch.key(), "y");
    EXPECT_TRUE(result.keyOpened);
    EXPECT_EQ(result.code, kErrorFileNotFound);
    result = registry.deleteValue(scratch.key(), "x");
    EXPECT_TRUE(result.keyOpened);
    EXPECT_EQ(result.code, kErrorSuccess);
    EXPECT_TRUE(registry.listValues(scratch.key()).values.empty());

    KeyRef bad = scratch.key();
    // Root 0 is neither of the roots the backend knows. setValue returns invalid handle, and
    // listing is only required to fail.
    bad.root = 0;
    EXPECT_EQ(registry.setValue(bad, "x", kRegSz, bytes("1")), kErrorInvalidHandle);
    EXPECT_NE(registry.listValues(bad).code, kErrorSuccess);
    EXPECT_FALSE(registry.deleteValue(bad, "x").keyOpened);
}

TEST_F(Win32RegistryTest, SetValueCreatesParentsAndDeleteTreeRemovesEverything) {
    const KeyRef deep = scratch.child("a\\b\\c");
    // setValue creates the missing parents a, a\b and a\b\c.
    ASSERT_EQ(registry.setValue(deep, "v", kRegSz, bytes("deep")), kErrorSuccess);
    ASSERT_EQ(registry.setValue(scratch.key(), "top", kRegSz, bytes("top")), kErrorSuccess);
    ASSERT_EQ(registry.listValues(deep).values.size(), 1u);

    EXPECT_EQ(registry.deleteTree(scratch.key()), kErrorSuccess);
    EXPECT_EQ(registry.listValues(deep).code, kErrorFileNotFound);
    EXPECT_EQ(registry.listValues(scratch.key()).code, kErrorFileNotFound);
    // A second deleteTree on a tree already gone returns file-not-found.
    EXPECT_EQ(registry.deleteTree(scratch.key()), kErrorFileNotFound);
}

// The backend keeps keys open between calls; another program may delete a key behind its
// handle, and make it again.
TEST_F(Win32RegistryTest, HeldKeysFollowAKeyDeletedBehindThem) {
    ASSERT_EQ(registry.setValue(scratch.key(), "first", kRegSz, bytes("1")), kErrorSuccess);
    // The read and the listing below leave the backend holding the key open, which is the state
    // this test needs.
    ASSERT_TRUE(registry.readValue(scratch.key(), "first").value);
    ASSERT_EQ(registry.listValues(scratch.key()).values.size(), 1u);

    Win32Registry other;
    // A separate instance deletes the key, so `registry` is left holding a handle to a deleted
    // key.
    ASSERT_EQ(other.deleteTree(scratch.key()), kErrorSuccess);
    const ReadResult gone = registry.readValue(scratch.key(), "first");
    // A read on the deleted key still reports success, but with no value. A listing, by contrast,
    // reports the key as not found.
    EXPECT_EQ(gone.code, kErrorSuccess);
    EXPECT_FALSE(gone.value);
    EXPECT_EQ(registry.listValues(scratch.key()).code, kErrorFileNotFound);
    EXPECT_FALSE(registry.deleteValue(scratch.key(), "first").keyOpened);

    // Made again by the other program: what this one writes lands in the new key.
    ASSERT_EQ(other.setValue(scratch.key(), "second", kRegSz, bytes("2")), kErrorSuccess);
    // This write must reach the key `other` just made, not the deleted one behind the old handle.
    // The raw read on the next line confirms it through a fresh open.
    ASSERT_EQ(registry.setValue(scratch.key(), "third", kRegSz, bytes("3")), kErrorSuccess);
    EXPECT_EQ(storedData(scratch.key(), "third"), (Bytes{'3', 0}));
    const ReadResult second = registry.readValue(scratch.key(), "second");
    ASSERT_TRUE(second.value);
    EXPECT_EQ(second.value->data, bytes("2"));
    EXPECT_EQ(registry.listValues(scratch.key()).values.size(), 2u);
    EXPECT_EQ(registry.deleteValue(scratch.key(), "second").code, kErrorSuccess);

    // Deleted while only a written value held it, the key comes back at the next write.
    ASSERT_EQ(other.deleteTree(scratch.key()), kErrorSuccess);
    // The key is recreated by this write.
    ASSERT_EQ(registry.setValue(scratch.key(), "fourth", kRegSz, bytes("4")), kErrorSuccess);
    EXPECT_EQ(storedData(scratch.key(), "fourth"), (Bytes{'4', 0}));
    // `other` sees exactly the one value just written.
    EXPECT_EQ(other.listValues(scratch.key()).values.size(), 1u);
}

// Under SOFTWARE in the machine hive, the 32-bit view is redirected. A value written in one view
// must be listed only in that view.
TEST(Win32RegistryViews, TheTwoViewsOfTheMachineSoftwareKeyAreApart) {
    ScratchKey scratch(kHkeyLocalMachine, "SOFTWARE");
    Win32Registry registry;
    ASSERT_EQ(registry.setValue(scratch.in(RegView::Native), "native", kRegSz, bytes("64")),
              kErrorSuccess);
    ASSERT_EQ(registry.setValue(scratch.in(RegView::Wow32), "wow", kRegSz, bytes("32")),
              kErrorSuccess);
    const ListResult native = registry.listValues(scratch.in(RegView::Native));
    const ListResult wow = registry.listValues(scratch.in(RegView::Wow32));
    ASSERT_EQ(native.values.size(), 1u);
    EXPECT_EQ(native.values[0].name, "native");
    ASSERT_EQ(wow.values.size(), 1u);
    EXPECT_EQ(wow.values[0].name, "wow");

    // The child "none" was never made, so the key cannot be opened.
    EXPECT_FALSE(registry.deleteValue(scratch.child("none"), "native").keyOpened);
    // Deleting the 32-bit tree leaves the native key and its value in place.
    EXPECT_EQ(registry.deleteTree(scratch.in(RegView::Wow32)), kErrorSuccess);
    EXPECT_EQ(registry.listValues(scratch.in(RegView::Native)).values.size(), 1u);
}

TEST(Win32RegistryViews, BasRegWritesIntoTheNativeViewAsRegSeesIt) {
    ScratchKey scratch(kHkeyLocalMachine, "SOFTWARE");
    Win32Registry registry;
    FunctionEventPump pump;
    basReg layer(registry, pump, false);
    // basReg is given only a root and a path, no view. reg.exe then shows which view its write
    // landed in.
    ASSERT_EQ(layer.aSetValueAt(kHkeyLocalMachine, scratch.key().path, "KeelholdViewProbe",
                                "probe.exe /load"),
              kErrorSuccess);
    // The same path in the 32-bit view, so that the query of that view finds something.
    ASSERT_EQ(
        registry.setValue(scratch.in(RegView::Wow32), "KeelholdWowProbe", kRegSz, bytes("wow.exe")),
        kErrorSuccess);
    // The path is quoted and prefixed with HKLM, as reg.exe expects. /reg:64 and /reg:32 pick the
    // view to query.
    const std::string key = "\"HKLM\\" + scratch.key().path + "\"";
    const std::string native = test::runAndCapture("reg.exe query " + key + " /reg:64").output;
    const std::string wow = test::runAndCapture("reg.exe query " + key + " /reg:32").output;
    EXPECT_NE(native.find("KeelholdViewProbe"), std::string::npos) << native;
    EXPECT_NE(native.find("probe.exe /load"), std::string::npos) << native;
    EXPECT_EQ(native.find("KeelholdWowProbe"), std::string::npos) << native;
    EXPECT_EQ(wow.find("KeelholdViewProbe"), std::string::npos) << wow;
    EXPECT_NE(wow.find("KeelholdWowProbe"), std::string::npos) << wow;
}

} // namespace
} // namespace keelhold
