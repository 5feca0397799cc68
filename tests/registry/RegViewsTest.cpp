// The two registry views in the stores without views of their own: the one-tree layout, and
// the in-memory registry and the substitute store keeping the 32-bit view apart alike.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>

#include "services/DurableFile.h"
#include "tests/common/MemoryRegistry.h"
#include "registry/RegViews.h"
#include "registry/SubstituteStore.h"
#include "tests/common/TempDir.h"

namespace keelhold {
namespace {

// The path lies under Software, the only part of the tree where the two views differ.
const std::string kRun = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";

KeyRef machineKey(std::string path, RegView view) {
    return KeyRef{kHkeyLocalMachine, std::move(path), view};
}

// Only a first component spelled Software in any case gets `WOW6432Node` inserted after it,
// keeping that spelling. A path already under it, another root, a longer first name or an empty
// path stays as given. A trailing backslash is dropped.
TEST(OneTreePath, The32BitViewOfSoftwareLiesUnderWow6432Node) {
    const struct {
        RegView view;
        const char* path;
        const char* expected;
    } cases[] = {
        {RegView::Native, "Software\\Microsoft\\Run", "Software\\Microsoft\\Run"},
        {RegView::Wow32, "Software\\Microsoft\\Run", "Software\\WOW6432Node\\Microsoft\\Run"},
        {RegView::Wow32, "SOFTWARE\\Keelhold", "SOFTWARE\\WOW6432Node\\Keelhold"},
        {RegView::Wow32, "Software", "Software\\WOW6432Node"},
        {RegView::Wow32, "Software\\", "Software\\WOW6432Node"},
        {RegView::Wow32, "software\\wow6432node\\X", "software\\wow6432node\\X"},
        {RegView::Wow32, "SYSTEM\\CurrentControlSet", "SYSTEM\\CurrentControlSet"},
        {RegView::Wow32, "SoftwareX\\Y", "SoftwareX\\Y"},
        {RegView::Wow32, "", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(oneTreePath(machineKey(c.path, c.view)), c.expected) << c.path;
}

struct StoreKind {
    const char* name;
    // The factory receives the temporary folder; only the substitute store uses it.
    std::function<std::unique_ptr<RegistryBackend>(const test::TempDir&)> make;
};

const StoreKind kStores[] = {
    {"Memory", [](const test::TempDir&) { return std::make_unique<MemoryRegistry>(); }},
    {"Substitute",
     [](const test::TempDir& dir) {
         // The substitute store keeps its files in the test's folder under the user name "tester".
         return std::make_unique<SubstituteStore>(makeDurableFileSystem(),
                                                  StorePlace{dir.str(), "tester"});
     }},
};

class ViewsApart : public ::testing::TestWithParam<StoreKind> {
  protected:
    // Value names in listing order, which the checks below expect to be the order of first
    // writing.
    std::vector<std::string> names(const KeyRef& key) {
        std::vector<std::string> out;
        for (const auto& v : store->listValues(key).values)
            out.push_back(v.name);
        return out;
    }
    int32_t put(const KeyRef& key, const std::string& name) {
        // The name doubles as the data, with no terminator; only the names are compared.
        return store->setValue(key, name, kRegSz, Bytes(name.begin(), name.end()));
    }

    test::TempDir dir;
    // `dir` is declared first, so it exists before the store is made and outlives it.
    std::unique_ptr<RegistryBackend> store = GetParam().make(dir);
    KeyRef native = machineKey(kRun, RegView::Native);
    KeyRef wow = machineKey(kRun, RegView::Wow32);
};

TEST_P(ViewsApart, AValueOfOneViewNeverShowsInTheOther) {
    // Before any write, the key does not exist in either view.
    EXPECT_EQ(store->listValues(wow).code, kErrorFileNotFound);
    ASSERT_EQ(put(wow, "Only32"), kErrorSuccess);
    // Writing the 32-bit view must not create the native key as a side effect.
    EXPECT_EQ(store->listValues(native).code, kErrorFileNotFound);
    ASSERT_EQ(put(native, "Only64"), kErrorSuccess);
    ASSERT_EQ(put(native, "Both"), kErrorSuccess);
    ASSERT_EQ(put(wow, "Both"), kErrorSuccess);
    EXPECT_EQ(names(native), (std::vector<std::string>{"Only64", "Both"}));
    EXPECT_EQ(names(wow), (std::vector<std::string>{"Only32", "Both"}));

    // Deletions stay in their view too.
    EXPECT_EQ(store->deleteValue(native, "Only32").code, kErrorFileNotFound);
    // Deleting `"Both"` from the 32-bit view leaves the native `"Both"` in place.
    EXPECT_EQ(store->deleteValue(wow, "Both").code, kErrorSuccess);
    EXPECT_EQ(names(native), (std::vector<std::string>{"Only64", "Both"}));
    // Deleting the 32-bit key whole leaves the native key and its values untouched.
    EXPECT_EQ(store->deleteTree(wow), kErrorSuccess);
    EXPECT_EQ(store->listValues(wow).code, kErrorFileNotFound);
    EXPECT_EQ(names(native), (std::vector<std::string>{"Only64", "Both"}));

    // The native view of WOW6432Node is the 32-bit view's key, as on 64-bit Windows; keys
    // outside Software are one key in both views, also as there.
    ASSERT_EQ(put(wow, "Again32"), kErrorSuccess);
    // A native path through `Wow6432Node`, in another case, reaches the key the 32-bit view wrote.
    EXPECT_EQ(names(machineKey("SOFTWARE\\Wow6432Node\\Microsoft\\Windows\\CurrentVersion\\Run",
                               RegView::Native)),
              std::vector<std::string>{"Again32"});
    // `System` lies outside Software, so both views share one key.
    ASSERT_EQ(put(machineKey("System\\Shared", RegView::Wow32), "Shared"), kErrorSuccess);
    EXPECT_EQ(names(machineKey("System\\Shared", RegView::Native)),
              std::vector<std::string>{"Shared"});
}

// Each store kind runs under its own name: Memory or Substitute.
INSTANTIATE_TEST_SUITE_P(Stores, ViewsApart, ::testing::ValuesIn(kStores),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SubstituteStoreViews, TheFileKeepsThe32BitViewWhereWindowsDoes) {
    test::TempDir dir;
    SubstituteStore store(makeDurableFileSystem(), StorePlace{dir.str(), "tester"});
    const Bytes data{'x', '.', 'e', 'x', 'e', 0};
    ASSERT_EQ(store.setValue(machineKey(kRun, RegView::Wow32), "Tool32", kRegSz, data),
              kErrorSuccess);
    // The machine hive lives in `machine.reg` in the store folder; it is read raw to see the
    // layout.
    std::ifstream in(dir.path() / "machine.reg", std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The 32-bit value lies under `Software\WOW6432Node`, keeping the caller's spelling, with its
    // data written as a quoted string without the terminator.
    EXPECT_NE(text.find("[HKEY_LOCAL_MACHINE\\Software\\WOW6432Node\\Microsoft\\Windows\\"
                        "CurrentVersion\\Run]\r\n\"Tool32\"=\"x.exe\""),
              std::string::npos)
        << text;
}

} // namespace
} // namespace keelhold
