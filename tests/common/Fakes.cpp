// The guard engine's fakes, the .lnk builder and the rig.
#include "tests/common/Fakes.h"

#include <gtest/gtest.h>

#include "ui/EntryActions.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "guard/Locations.h"
#include "services/ShellLink.h"
#include "guard/StartupIntake.h"
#include "services/DurableFile.h"
#include "registry/RegistrySettings.h"
#include "registry/SubstituteStore.h"
#include "services/Text.h"

#include "tests/common/ScratchBackend.h"

#ifdef _WIN32
#include "platform/win32/Utf.h"
#include "platform/win32/Win32FileSystem.h"
#include "platform/win32/Win32Registry.h"
#else
#include "platform/posix/PosixFileSystem.h"
#endif

namespace keelhold::test {

// Records every call. A call whose Hide box is offered and whose second line is already hidden in
// the Hide settings is kept with shown false and takes no answer. Otherwise the next scripted
// answer applies, and Close is used when the queue is empty. Allow marks the state allowed; Hide
// writes "1" for the second line, so a later alert with that line is suppressed.
void ScriptedAlerts::fnShowErrorAlertWindow(const std::string& FirstLine,
                                            const std::string& SecondLine,
                                            const std::string& WindowName, double Color,
                                            int16_t Secs, bool HideBtn, bool AllowBtn) {
    Call call{FirstLine, SecondLine, WindowName, Color, Secs, HideBtn, AllowBtn, true};
    // Suppression only applies when the Hide button is offered and a settings object was given.
    if (HideBtn && settings_ &&
        settings_->read(std::string(setting::SectionHide), SecondLine, "") == "1") {
        call.shown = false;
        calls.push_back(call);
        return;
    }
    calls.push_back(call);
    AlertAnswer answer = AlertAnswer::Close;
    // Answers are taken in order, one per shown call.
    if (!answers.empty()) {
        answer = answers.front();
        answers.erase(answers.begin());
    }
    // The hook sees the call before its answer takes effect, so it observes the state before Allow
    // or Hide.
    if (whileWaiting)
        whileWaiting(call);
    switch (answer) {
    case AlertAnswer::Allow:
        state_.isAllowed = true;
        break;
    case AlertAnswer::Hide:
        // An empty second line is never written as a hidden entry.
        if (settings_ && !SecondLine.empty())
            settings_->write(std::string(setting::SectionHide), SecondLine, "1");
        break;
    case AlertAnswer::Close:
    case AlertAnswer::Countdown:
        break;
    }
}

// Works like fnShowErrorAlertWindow, but a request's own onAllow and onHide callbacks take the
// place of the default effects. Suppressed requests are recorded unshown and take no answer.
void ScriptedAlerts::post(AlertRequest request) {
    Call call{request.firstLine,
              request.secondLine,
              request.windowName,
              static_cast<double>(request.color),
              request.secs,
              request.hideBtn,
              request.allowBtn,
              true,
              true,
              request.allowCaption,
              request.allowElevates,
              request.entry,
              request.details,
              request.hideCaption};
    if (request.hideBtn && settings_ &&
        settings_->read(std::string(setting::SectionHide), request.secondLine, "") == "1") {
        call.shown = false;
        calls.push_back(call);
        return;
    }
    calls.push_back(call);
    AlertAnswer answer = AlertAnswer::Close;
    if (!answers.empty()) {
        answer = answers.front();
        answers.erase(answers.begin());
    }
    if (whileWaiting)
        whileWaiting(call);
    switch (answer) {
    case AlertAnswer::Allow:
        // Without onAllow, Allow falls back to marking the shared state allowed.
        if (request.onAllow)
            request.onAllow();
        else
            state_.isAllowed = true;
        break;
    case AlertAnswer::Hide:
        // onHide takes precedence. Otherwise the second line is hidden in settings, as with the
        // older call.
        if (request.onHide)
            request.onHide();
        else if (settings_ && !request.secondLine.empty())
            settings_->write(std::string(setting::SectionHide), request.secondLine, "1");
        break;
    case AlertAnswer::Close:
    case AlertAnswer::Countdown:
        break;
    }
}

// Only the calls that were shown, in the order they were made.
std::vector<ScriptedAlerts::Call> ScriptedAlerts::shown() const {
    std::vector<Call> out;
    std::copy_if(calls.begin(), calls.end(), std::back_inserter(out),
                 [](const Call& c) { return c.shown; });
    return out;
}

namespace {

// A path as the platform's own calls take it (UTF-8 on POSIX, native on Windows).
std::string platformString(const std::filesystem::path& path) {
#ifdef _WIN32
    // On Windows, the same text that corePath gives.
    return corePath(path);
#else
    return path.string();
#endif
}

void appendU16(std::string& out, uint32_t v) {
    // Little-endian, low byte first: 0x1234 gives the bytes 0x34 then 0x12.
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>((v >> 8) & 0xFF);
}

void appendU32(std::string& out, uint32_t v) {
    // The low half goes first, which makes four little-endian bytes.
    appendU16(out, v & 0xFFFF);
    appendU16(out, v >> 16);
}

// UTF-8 to UTF-16LE bytes.
std::string utf16le(const std::string& utf8) {
    // Decodes UTF-8 by the lead byte alone and takes continuation bytes without checking them.
    // Input is expected to be valid UTF-8.
    std::string out;
    for (size_t i = 0; i < utf8.size();) {
        const auto b = static_cast<uint8_t>(utf8[i]);
        uint32_t cp = b;
        size_t len = 1;
        if (b >= 0xF0) {
            cp = b & 0x07;
            len = 4;
        } else if (b >= 0xE0) {
            cp = b & 0x0F;
            len = 3;
        } else if (b >= 0xC0) {
            cp = b & 0x1F;
            len = 2;
        }
        // A sequence cut off at the end of the text stops at its last byte. Adding len to i then
        // ends the outer loop.
        for (size_t k = 1; k < len && i + k < utf8.size(); ++k)
            cp = (cp << 6) | (static_cast<uint8_t>(utf8[i + k]) & 0x3F);
        i += len;
        // Code points above the BMP become a surrogate pair. For example, 0x10437 minus 0x10000 is
        // 0x437, giving 0xD801 and 0xDC37.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            appendU16(out, 0xD800 + (cp >> 10));
            appendU16(out, 0xDC00 + (cp & 0x3FF));
        } else {
            appendU16(out, cp);
        }
    }
    return out;
}

std::string linkInfo(const LinkParts& link) {
    // Unicode LinkInfo adds two more offset fields, so its header is 8 bytes larger.
    const uint32_t headerSize = link.unicodeLinkInfo ? 0x24 : 0x1C;
    std::string volume;
    // Four 32-bit fields plus one NUL make 17 bytes, the 0x11 written as the size. The label
    // offset 0x10 = 16 points at that NUL, so the label is empty.
    appendU32(volume, 0x11); // VolumeIDSize
    appendU32(volume, 3);    // DRIVE_FIXED
    appendU32(volume, 0x1234ABCD);
    appendU32(volume, 0x10); // VolumeLabelOffset
    volume += '\0';

    // All offsets count from the start of the block. With the short header, the base path starts
    // at 28 + 17 = 45. For a base path of 4 characters, the suffix starts at 45 + 5 = 50.
    const uint32_t volumeOffset = headerSize;
    const uint32_t baseOffset = volumeOffset + static_cast<uint32_t>(volume.size());
    const uint32_t suffixOffset = baseOffset + static_cast<uint32_t>(link.localBasePath.size()) + 1;
    std::string strings = link.localBasePath + '\0' + link.commonPathSuffix + '\0';
    uint32_t baseUnicode = 0, suffixUnicode = 0;
    if (link.unicodeLinkInfo) {
        // The UTF-16 copies come after both ANSI strings. Each offset is taken before its string
        // is appended.
        baseUnicode = baseOffset + static_cast<uint32_t>(strings.size());
        strings += utf16le(link.localBasePath) + std::string(2, '\0');
        suffixUnicode = baseOffset + static_cast<uint32_t>(strings.size());
        strings += utf16le(link.commonPathSuffix) + std::string(2, '\0');
    }
    std::string header;
    // The block's total size is its first field, so it is computed before the header is written.
    const uint32_t total = headerSize + static_cast<uint32_t>(volume.size() + strings.size());
    appendU32(header, total);
    appendU32(header, headerSize);
    appendU32(header, 1); // VolumeIDAndLocalBasePath
    appendU32(header, volumeOffset);
    appendU32(header, baseOffset);
    appendU32(header, 0); // no network link
    appendU32(header, suffixOffset);
    if (link.unicodeLinkInfo) {
        appendU32(header, baseUnicode);
        appendU32(header, suffixUnicode);
    }
    return header + volume + strings;
}

void appendString(std::string& out, const std::string& text, bool unicode) {
    // The count is UTF-16 units for Unicode strings and bytes otherwise. No terminator is written.
    if (unicode) {
        const std::string units = utf16le(text);
        appendU16(out, static_cast<uint32_t>(units.size() / 2));
        out += units;
    } else {
        appendU16(out, static_cast<uint32_t>(text.size()));
        out += text;
    }
}

// Only the real registry needs an inner backend, and only on Windows. Every other case gets
// nullptr.
std::unique_ptr<RegistryBackend> makeInner(Backend backend) {
#ifdef _WIN32
    if (backend == Backend::Registry)
        return std::make_unique<Win32Registry>();
#endif
    (void)backend;
    return nullptr;
}

// A real registry is wrapped in ScratchBackend. Asking for it without one, which only happens off
// Windows, throws. Substitute stores persist under the rig's temporary directory.
std::unique_ptr<RegistryBackend> makeBackend(Backend backend, const TempDir& dir,
                                             RegistryBackend* inner) {
    if (inner)
        return std::make_unique<ScratchBackend>(*inner);
    if (backend == Backend::Registry)
        throw std::logic_error("the real registry exists only on Windows");
    if (backend == Backend::Memory)
        return std::make_unique<MemoryRegistry>();
    return std::make_unique<SubstituteStore>(
        makeDurableFileSystem(), StorePlace{platformString(dir.path() / "store"), "test"});
}

} // namespace

std::string corePath(const std::filesystem::path& path) {
#ifdef _WIN32
    return toUtf8(path.native());
#else
    // On POSIX, slashes become backslashes, so paths look the way the guard's Windows-style code
    // expects. nativePath turns them back.
    std::string out = path.string();
    std::replace(out.begin(), out.end(), '/', '\\');
    return out;
#endif
}

std::filesystem::path nativePath(const std::string& core) {
#ifdef _WIN32
    return std::filesystem::path(toWide(core));
#else
    std::string out = core;
    std::replace(out.begin(), out.end(), '\\', '/');
    return std::filesystem::path(out);
#endif
}

std::optional<std::string> FolderStartupFolders::folderPath(int csidl) {
    // Gives nullopt for an unconfigured CSIDL and for a folder that no longer exists as a
    // directory.
    auto it = folders.find(csidl);
    std::error_code ec;
    if (it == folders.end() || !std::filesystem::is_directory(it->second, ec))
        return std::nullopt;
    return corePath(it->second);
}

std::vector<StartupItem> FolderStartupFolders::items(const std::string& folder) {
    std::vector<StartupItem> out;
    std::error_code ec;
    // An error while iterating ends the listing quietly with what was gathered so far.
    for (std::filesystem::directory_iterator it(nativePath(folder), ec), end; !ec && it != end;
         it.increment(ec)) {
        const std::string name = fnPathPart(corePath(it->path()), true);
        const std::string folded = foldCase(name);
        // Skips dot files and desktop.ini in any letter case.
        if (name.empty() || name.front() == '.' || folded == "desktop.ini")
            continue;
        StartupItem item;
        item.path = folder + "\\" + name;
        std::error_code statEc;
        item.isFolder = it->is_directory(statEc);
        // Only files ending in .lnk, in any letter case, count as links. Folders never do.
        item.isLink = !item.isFolder && folded.size() >= 4 && folded.ends_with(".lnk");
        out.push_back(std::move(item));
    }
    // Sorting by folded path makes the order independent of the directory iteration order.
    std::sort(out.begin(), out.end(), [](const StartupItem& a, const StartupItem& b) {
        return foldCase(a.path) < foldCase(b.path);
    });
    return out;
}

std::optional<ShortcutInfo> FolderStartupFolders::readShortcut(const std::string& path) {
    std::ifstream in(nativePath(path), std::ios::binary);
    if (!in)
        return std::nullopt;
    // Reads the whole file as bytes. A file that cannot be opened or parsed gives nullopt.
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto link = parseShellLink(bytes);
    if (!link)
        return std::nullopt;
    return ShortcutInfo{shellLinkTarget(*link, fnPathPart(path, false)), link->description,
                        link->arguments};
}

std::optional<std::string> FolderStartupFolders::heldItemsFolder(bool common) {
    // An empty held path means the rig offers no held-items folder.
    if (held.empty())
        return std::nullopt;
    return corePath(held / (common ? "common" : "user"));
}

std::unique_ptr<FileSystem> makeRealFileSystem() {
#ifdef _WIN32
    return std::make_unique<Win32FileSystem>();
#else
    return std::make_unique<PosixFileSystem>();
#endif
}

std::string buildShellLink(const LinkParts& link) {
    uint32_t flags = 0;
    // Each flag bit is set exactly when its part is written below, so the flags and the body
    // always agree.
    if (link.idListSize)
        flags |= 0x01;
    if (!link.localBasePath.empty())
        flags |= 0x02;
    if (link.description)
        flags |= 0x04;
    if (link.relativePath)
        flags |= 0x08;
    if (link.arguments)
        flags |= 0x20;
    if (link.unicodeStrings)
        flags |= 0x80;

    std::string out;
    // The header has 76 bytes (0x4C): 4 + 16 + 4 + 4 + 24 + 4 + 4 + 4 + 12.
    appendU32(out, 0x4C);
    const uint8_t clsid[16] = {0x01, 0x14, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00,
                               0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46};
    out.append(reinterpret_cast<const char*>(clsid), 16);
    appendU32(out, flags);
    appendU32(out, 0x20);         // FILE_ATTRIBUTE_ARCHIVE
    out.append(24, '\0');         // creation, access and write times
    appendU32(out, 0);            // file size
    appendU32(out, 0);            // icon index
    appendU32(out, 1);            // SW_SHOWNORMAL
    out.append(2 + 2 + 4 + 4, 0); // hot key and reserved fields
    // The ID list is a 16-bit size followed by that many filler bytes. The parser only has to skip
    // it.
    if (link.idListSize) {
        appendU16(out, static_cast<uint32_t>(link.idListSize));
        out.append(link.idListSize, '\x5A');
    }
    // The sections follow in the order the flags are tested: ID list, LinkInfo, description,
    // relative path, arguments.
    if (!link.localBasePath.empty())
        out += linkInfo(link);
    if (link.description)
        appendString(out, *link.description, link.unicodeStrings);
    if (link.relativePath)
        appendString(out, *link.relativePath, link.unicodeStrings);
    if (link.arguments)
        appendString(out, *link.arguments, link.unicodeStrings);
    // A zero-sized block ends the extra data.
    appendU32(out, 0); // terminal extra-data block
    return out;
}

void writeFile(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::vector<Backend> everyBackend() {
#ifdef _WIN32
    // The real registry is tested only where it exists.
    return {Backend::Memory, Backend::Substitute, Backend::Registry};
#else
    return {Backend::Memory, Backend::Substitute};
#endif
}

std::string backendName(Backend b) {
    switch (b) {
    case Backend::Memory:
        return "Memory";
    case Backend::Substitute:
        return "Substitute";
    case Backend::Registry:
        // Registry breaks out of the switch and is named by the return after it.
        break;
    }
    return "Registry";
}

// Members are initialised in the order they are declared. This list therefore needs dir before
// backendOwner and innerOwner before it, since makeBackend takes both. memory is nullptr unless
// the backend is a MemoryRegistry, so failWrites works only with the memory backend. reg works
// through ledger, while foreign uses the backend directly.
GuardRig::GuardRig(Backend which, bool wow64View)
    : innerOwner(makeInner(which)), backendOwner(makeBackend(which, dir, innerOwner.get())),
      ledger(*backendOwner), backend(ledger), foreign(*backendOwner),
      memory(dynamic_cast<MemoryRegistry*>(backendOwner.get())), reg(backend, pump, wow64View),
      settingsOwner(std::make_unique<RegistrySettings>(backend)), settings(*settingsOwner),
      fsOwner(makeRealFileSystem()), fs(*fsOwner), alerts(window, &settings),
      engine{reg,      settings,  env,
             fs,       processes, startup,
             problems, clock,     ExecutableInfo{"C:\\Tools", "Keelhold", {1, 2, 60}},
             state},
      ctx{engine, ui, alerts, pump, window, list, title, guardCaption} {
    // Each startup folder gets its own directory under the rig's temporary directory, created now,
    // so folderPath finds it.
    const std::pair<int, const char*> folders[] = {{kCsidlCommonStartup, "common"},
                                                   {kCsidlAltStartup, "user-alt"},
                                                   {kCsidlStartup, "user"},
                                                   {kCsidlCommonAltStartup, "common-alt"}};
    for (const auto& [csidl, name] : folders) {
        const auto path = dir.path() / name / "Startup";
        std::filesystem::create_directories(path);
        startup.folders[csidl] = path;
    }
    // The held folder is named but not created here.
    startup.held = dir.path() / "held";
}

GuardRig::~GuardRig() = default;

void GuardRig::listCurrent() {
    fnCheckWholeStartup(ctx, ListMode::RunKeys, list, title);
}

std::optional<size_t> GuardRig::findRow(const std::string& name) const {
    // A linear search that returns the first row with that name.
    for (size_t i = 0; i < list.count(); ++i)
        if (list.row(i).name == name)
            return i;
    return std::nullopt;
}

size_t GuardRig::rowNamed(const std::string& name) const {
    if (const auto row = findRow(name))
        return *row;
    // Records a non-fatal failure and returns 0, so the test goes on and reports the missing row.
    ADD_FAILURE() << name << " is not listed";
    return 0;
}

void GuardRig::setCheck(const std::string& name, bool checked) {
    const size_t row = rowNamed(name);
    if (row >= list.count())
        return;
    // Sets the box, then runs the click handler, as a user's click would.
    list.setChecked(row, checked);
    fnEntryClicked(ctx, row);
}

void GuardRig::toggle(const std::string& name) {
    const size_t row = rowNamed(name);
    if (row < list.count())
        setCheck(name, !list.row(row).checked);
}

std::map<std::string, std::string> GuardRig::values(std::string_view alias) {
    std::map<std::string, std::string> out;
    // RegValueList is 1-based: index 0 of Names and Data is unused, so the loop runs from 1 to
    // Count.
    const RegValueList list = reg.aGetValues(alias);
    for (int32_t i = 1; i <= list.Count; ++i)
        out[list.Names[static_cast<size_t>(i)]] = regDataToText(list.Data[static_cast<size_t>(i)]);
    return out;
}

std::vector<std::string> GuardRig::names(std::string_view alias) {
    const RegValueList list = reg.aGetValues(alias);
    // An empty list may have no slot 0, so it returns early instead of slicing from begin() + 1.
    if (list.Count == 0)
        return {};
    return {list.Names.begin() + 1, list.Names.end()};
}

void GuardRig::put(std::string_view alias, const std::string& name, const std::string& data) {
    // Throws on any result other than success, so a failed setup write ends the test instead of
    // leaving a missing value.
    if (reg.aSetValue(alias, name, data) != kErrorSuccess)
        throw std::runtime_error("cannot write " + name);
}

} // namespace keelhold::test
