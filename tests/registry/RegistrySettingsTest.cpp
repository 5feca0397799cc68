// Per-user settings kept in the substitute store's user hive.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "guard/Locations.h"
#include "registry/RegistrySettings.h"
#include "registry/SubstituteStore.h"
#include "tests/common/TempDir.h"

namespace keelhold::test {
namespace {

// The members are built in declaration order: the folder first, then a store for the user "tester"
// inside it, then the settings over that store.
class RegistrySettingsTest : public ::testing::Test {
  protected:
    // Reads the user hive's file as raw bytes; a missing file gives an empty string.
    std::string userFile() const {
        std::ifstream in(dir_.path() / "user-tester.reg", std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    TempDir dir_;
    SubstituteStore store_{makeDurableFileSystem(), {dir_.str(), "tester"}};
    RegistrySettings settings_{store_};
};

// A missing entry reads as the given default, and names ignore letter case. Sections are kept
// apart, so the same name in "Guide" reads as its default. An empty string that was written reads
// back as empty, not as the default.
TEST_F(RegistrySettingsTest, ReadsWhatWasWrittenAndTheDefaultOtherwise) {
    EXPECT_EQ(settings_.read("Settings", "Enabled", "False"), "False");
    ASSERT_TRUE(settings_.write("Settings", "Enabled", "True"));
    EXPECT_EQ(settings_.read("Settings", "Enabled", "False"), "True");
    EXPECT_EQ(settings_.read("Settings", "enabled", "False"), "True");
    EXPECT_EQ(settings_.read("Guide", "Enabled", "0"), "0");
    ASSERT_TRUE(settings_.write("Settings", "Enabled", ""));
    EXPECT_EQ(settings_.read("Settings", "Enabled", "False"), "");

    // One REG_SZ value in the user's hive, at HKEY_CURRENT_USER\Software\Keelhold\<Section>.
    const ListResult raw = store_.listValues(settingsKey("Settings"));
    ASSERT_EQ(raw.values.size(), 1u);
    EXPECT_EQ(raw.values[0].name, "Enabled");
    EXPECT_EQ(raw.values[0].type, kRegSz);
    // Overwriting left a single value, and its empty text appears as "" in the file's CR LF text.
    EXPECT_NE(userFile().find("[HKEY_CURRENT_USER\\Software\\Keelhold\\Settings]\r\n"
                              "\"Enabled\"=\"\"\r\n"),
              std::string::npos)
        << userFile();
    // Settings touch only the user's hive, so the machine file is never created.
    EXPECT_FALSE(std::filesystem::exists(dir_.path() / "machine.reg"));
}

TEST_F(RegistrySettingsTest, ListsAndRemovesTheKeysOfASection) {
    EXPECT_EQ(settings_.keys("Hide"), std::vector<std::string>{});
    // Hide's keys are whole command lines.
    const std::string lines[] = {"\"C:\\Program Files\\A\\a.exe\" /x=1", "b.exe", "c \"quoted\""};
    for (const auto& line : lines)
        ASSERT_TRUE(settings_.write("Hide", line, "1"));
    // Keys come back in the order they were first written.
    EXPECT_EQ(settings_.keys("Hide"), (std::vector<std::string>{lines[0], lines[1], lines[2]}));
    EXPECT_EQ(settings_.read("Hide", lines[0], ""), "1");
    // Removing returns true even when the key, or the whole section, is already missing.
    EXPECT_TRUE(settings_.remove("Hide", lines[1]));
    EXPECT_TRUE(settings_.remove("Hide", lines[1])) << "already gone";
    EXPECT_TRUE(settings_.remove("Nowhere", "x"));
    EXPECT_EQ(settings_.keys("Hide"), (std::vector<std::string>{lines[0], lines[2]}));
}

TEST_F(RegistrySettingsTest, DamagedStoreReadsDefaultsAndRefusesChanges) {
    ASSERT_TRUE(settings_.write("Settings", "Enabled", "True"));
    // The file is cut off inside a section header, and the store notices this on the next call.
    // From then on, reads give the default, keys yields a false result and changes are refused.
    std::ofstream(dir_.path() / "user-tester.reg", std::ios::binary | std::ios::trunc)
        << "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\Software";
    EXPECT_EQ(settings_.read("Settings", "Enabled", "False"), "False");
    EXPECT_FALSE(settings_.keys("Settings"));
    EXPECT_FALSE(settings_.write("Settings", "Enabled", "False"));
    EXPECT_FALSE(settings_.remove("Settings", "Enabled"));
}

} // namespace
} // namespace keelhold::test
