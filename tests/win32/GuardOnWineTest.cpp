// The guard engine on the real registry and the real shell (under Wine): a check cycle, a
// guard switch round trip, and the Startup folders read through IShellLinkW. Registry keys
// live in a scratch subtree; the real Run keys and Startup folders are never touched.
#include <windows.h>

#include <objbase.h>
#include <objidl.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "guard/road/CheckCycle.h"
#include "guard/Locations.h"
#include "services/ShellLink.h"
#include "platform/win32/Handles.h"
#include "platform/win32/Utf.h"
#include "platform/win32/Win32Registry.h"
#include "platform/win32/Win32StartupFolders.h"
#include "tests/common/Fakes.h"
#include "ui/GuardSwitchButton.h"
#include "guard/GuardSwitch.h"

namespace keelhold {
namespace {

namespace fs = std::filesystem;
using test::AlertAnswer;
using test::Backend;
using test::GuardRig;
using Values = std::map<std::string, std::string>;

// The value as the real Run key holds it, outside the scratch subtree.
bool realRunKeyHolds(std::string_view alias, const std::string& name) {
    // A fresh Win32Registry is used instead of the rig's backend, so the lookup reads the live key
    // that resolveAlias gives; the dereference requires the alias to resolve.
    Win32Registry registry;
    for (const auto& v : registry.listValues(*resolveAlias(alias, true)).values)
        if (v.name == name)
            return true;
    // Only an exact, case-sensitive match of the value name counts.
    return false;
}

// Process ID and tick count keep value names apart between runs and between test processes, e.g.
// "WineUpdater-4242-123456"; the tests that share a process use different stems.
std::string uniqueName(const char* stem) {
    return std::string(stem) + "-" + std::to_string(GetCurrentProcessId()) + "-" +
           std::to_string(GetTickCount());
}

// With the guard enabled, a newcomer in HcuRun raises the only alert, since Keelhold's own HlmRun
// entry raises none. After the Allow answer the value has left HcuRun and HcuAppeared and sits in
// HcuSafe.
TEST(GuardOnWine, ACheckCycleBlocksAndAllowsOnTheRealRegistry) {
    GuardRig rig(Backend::Registry);
    rig.settings.write("Settings", "Enabled", "True");
    const std::string name = uniqueName("WineUpdater");
    const std::string data = "\"C:\\Program Files\\Up\\up.exe\" /s";
    rig.put(alias::HcuRun, name, data);
    rig.put(alias::HlmRun, "Keelhold", "\"C:\\Tools\\Keelhold.exe\" /load");
    rig.alerts.answers = {AlertAnswer::Allow};
    CheckCycle cycle(rig.engine, rig.newcomerAlerts);
    cycle.run();
    ASSERT_EQ(rig.alerts.calls.size(), 1u);
    EXPECT_EQ(rig.alerts.calls[0].secondLine, "C:\\Program Files\\Up\\up.exe /s");
    EXPECT_TRUE(rig.names(alias::HcuRun).empty());
    EXPECT_TRUE(rig.names(alias::HcuAppeared).empty());
    // A store record's name is the value name followed by its location twice, joined by "}{", e.g.
    // "WineUpdater-4242-99}{HCU\\RUN}{HCU\\RUN"; the data is kept byte for byte.
    EXPECT_EQ(rig.values(alias::HcuSafe), (Values{{name + "}{HCU\\RUN}{HCU\\RUN", data}}));
    EXPECT_EQ(rig.names(alias::HlmRun), std::vector<std::string>{"Keelhold"});
    // The scratch backend must leave the live HKCU Run key without this value.
    EXPECT_FALSE(realRunKeyHolds(alias::HcuRun, name));
}

// The first click turns the guard on. It moves the HcuRun and HlmRunOnce values into their Safe
// stores, writes Keelhold's own "/load" entry into HlmRun and sets Enabled to True. The second
// click undoes all of it.
TEST(GuardOnWine, TheGuardSwitchRoundTripsOnTheRealRegistry) {
    GuardRig rig(Backend::Registry);
    rig.env.vars["USERPROFILE"] = "C:\\users\\wine";
    rig.ui.okAnswers = {true};
    const std::string name = uniqueName("WineAgent");
    const std::string data =
        "\"C:\\Program Files\\Agent\\agent.exe\" --cfg \"C:\\My Files\\a.ini\"";
    rig.put(alias::HcuRun, name, data);
    rig.put(alias::HlmRunOnce, "Setup", "C:\\setup.exe");

    btnenableClick(rig.ctx);
    EXPECT_TRUE(rig.ui.messages.empty()) << "the rights are asked of the registry";
    EXPECT_EQ(rig.values(alias::HcuSafe), (Values{{name + "}{HCU\\RUN}{HCU\\RUN", data}}));
    EXPECT_EQ(rig.values(alias::HlmSafe),
              (Values{{"Setup}{HLM\\RUNONCE}{HLM\\RUNONCE", "C:\\setup.exe"}}));
    EXPECT_EQ(rig.values(alias::HlmRun),
              (Values{{"Keelhold", "\"C:\\Tools\\Keelhold.exe\" /load"}}));
    EXPECT_EQ(rig.settings.read("Settings", "Enabled", ""), "True");
    EXPECT_FALSE(realRunKeyHolds(alias::HlmRun, "Keelhold") &&
                 realRunKeyHolds(alias::HcuRun, name));

    // Going off, each record returns to its original key under its plain name, and Keelhold's own
    // HlmRun entry is removed as well.
    btnenableClick(rig.ctx);
    EXPECT_EQ(rig.values(alias::HcuRun), (Values{{name, data}}));
    EXPECT_EQ(rig.values(alias::HlmRunOnce), (Values{{"Setup", "C:\\setup.exe"}}));
    EXPECT_TRUE(rig.names(alias::HlmSafe).empty());
    EXPECT_TRUE(rig.names(alias::HcuSafe).empty());
    EXPECT_TRUE(rig.names(alias::HlmRun).empty());
    EXPECT_EQ(rig.settings.read("Settings", "Enabled", ""), "False");
    EXPECT_FALSE(realRunKeyHolds(alias::HcuRun, name));
}

// Writes a shortcut with the shell itself.
bool saveShellShortcut(const fs::path& file, const std::wstring& target,
                       const std::wstring& description) {
    // COM must be initialised on this thread before CoCreateInstance. When initialisation fails,
    // the function returns false without calling CoUninitialize.
    if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)))
        return false;
    bool ok = false;
    {
        UniqueCom<IShellLinkW> link;
        UniqueCom<IPersistFile> persist;
        // The && chain stops at the first failing call. The arguments are set only to be written
        // into the file, and the checks below never compare them.
        ok = SUCCEEDED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER,
                                        IID_IShellLinkW, reinterpret_cast<void**>(link.put()))) &&
             SUCCEEDED(link.get()->SetPath(target.c_str())) &&
             SUCCEEDED(link.get()->SetDescription(description.c_str())) &&
             SUCCEEDED(link.get()->SetArguments(L"--ignored")) &&
             SUCCEEDED(link.get()->QueryInterface(IID_IPersistFile,
                                                  reinterpret_cast<void**>(persist.put()))) &&
             SUCCEEDED(persist.get()->Save(file.c_str(), TRUE));
    }
    CoUninitialize();
    return ok;
}

TEST(GuardOnWine, StartupFoldersThroughTheShell) {
    Win32StartupFolders shell;
    // A CSIDL value the platform does not know gives an empty result rather than a path.
    EXPECT_FALSE(shell.folderPath(0x7777));
    // Only a folder that the shell reports is checked to exist on disk.
    if (auto user = shell.folderPath(kCsidlStartup)) { // never written to
        EXPECT_TRUE(fs::is_directory(fs::path(toWide(*user))));
    }

    // The fixture holds a shell-made shortcut, a byte-built shortcut, a plain program, a hidden
    // system desktop.ini, a corrupt .lnk and a subfolder.
    test::TempDir dir;
    const fs::path folder = dir.path() / "Startup";
    fs::create_directories(folder / "Sub");
    const fs::path target = dir.path() / "Sync Agent.exe";
    test::writeFile(target, "MZ");
    ASSERT_TRUE(saveShellShortcut(folder / "b-shell.lnk", target.wstring(), L"Shell made"));
    test::LinkParts parts;
    parts.localBasePath = "C:\\Apps\\mt.exe";
    parts.description = "Byte made";
    test::writeFile(folder / "a-bytes.lnk", test::buildShellLink(parts));
    test::writeFile(folder / "c-plain.exe", "MZ");
    test::writeFile(folder / "desktop.ini", "[.ShellClassInfo]");
    // desktop.ini is marked hidden and system, and the listing expected below leaves it out.
    SetFileAttributesW((folder / "desktop.ini").c_str(),
                       FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
    test::writeFile(folder / "d-broken.lnk", "not a shortcut");

    // Item paths start with core and a separator, which is why each path is cut at core.size() +
    // 1.
    const std::string core = test::corePath(folder);
    const auto items = shell.items(core);
    std::vector<std::string> seen;
    // "/" marks a folder and "@" a link. Sub comes last even though 'S' sorts before 'a' in bytes,
    // so the listing is not ordered as a plain byte sort.
    for (const auto& item : items)
        seen.push_back(item.path.substr(core.size() + 1) + (item.isFolder ? "/" : "") +
                       (item.isLink ? "@" : ""));
    // d-broken.lnk is listed and flagged as a link even though readShortcut rejects it below.
    EXPECT_EQ(seen, (std::vector<std::string>{"a-bytes.lnk@", "b-shell.lnk@", "c-plain.exe",
                                              "d-broken.lnk@", "Sub/"}));

    const auto bytes = shell.readShortcut(core + "\\a-bytes.lnk");
    ASSERT_TRUE(bytes);
    EXPECT_EQ(bytes->targetPath, "C:\\Apps\\mt.exe");
    EXPECT_EQ(bytes->description, "Byte made");
    const auto made = shell.readShortcut(core + "\\b-shell.lnk");
    ASSERT_TRUE(made);
    EXPECT_EQ(made->description, "Shell made");
    // The shell-made target is compared through corePath on both sides rather than as raw strings.
    EXPECT_EQ(test::corePath(fs::path(toWide(made->targetPath))), test::corePath(target));
    EXPECT_FALSE(shell.readShortcut(core + "\\d-broken.lnk"));

    // The portable reader reads the shell's own shortcut the same way.
    std::ifstream in(folder / "b-shell.lnk", std::ios::binary);
    // The extra parentheses keep the declaration from being parsed as a function declaration.
    const std::string raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto parsed = parseShellLink(raw);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->description, "Shell made");
    // With core as the base, the portable target must equal what the shell reader returned.
    EXPECT_EQ(shellLinkTarget(*parsed, core), made->targetPath);
}

} // namespace
} // namespace keelhold
