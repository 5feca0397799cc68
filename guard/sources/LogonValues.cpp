// Listing, holding, putting back and checking the log-on values.
#include "guard/sources/LogonValues.h"

#include <algorithm>

#include "guard/history/HistoryRecording.h"
#include "guard/Lister.h"
#include "guard/LocationNames.h"
#include "guard/Locations.h"
#include "guard/Rights.h"
#include "guard/stores/StartupBaseline.h"
#include "services/Environment.h"
#include "services/Text.h"

namespace keelhold {

namespace {

// The Startup folders where Windows makes them, as it writes them into "User Shell Folders",
// and the other spelling of the same folder.
constexpr std::string_view kUserStartupFolder =
    "%USERPROFILE%\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs\\Startup";
constexpr std::string_view kUserStartupFolderByAppData =
    "%APPDATA%\\Microsoft\\Windows\\Start Menu\\Programs\\Startup";
constexpr std::string_view kCommonStartupFolder =
    "%ProgramData%\\Microsoft\\Windows\\Start Menu\\Programs\\Startup";
constexpr std::string_view kCommonStartupFolderByAllUsers =
    "%ALLUSERSPROFILE%\\Microsoft\\Windows\\Start Menu\\Programs\\Startup";

std::string windowsFolder(Engine& engine) {
    for (const char* name : {"SystemRoot", "windir"})
        if (auto folder = engine.env.get(name); folder && !isBlank(*folder))
            return trim(*folder, " \\");
    return "C:\\Windows";
}

// The value as the place holds it now; nothing when it is absent.
struct Current {
    std::optional<RawValue> value;
    // String data up to its first NUL, as Windows reads it; a list (REG_MULTI_SZ) its items
    // joined by "; ", as every row shows a list.
    std::string text;
};

// The words of a command, blanks of any length between them, letter case folded.
std::vector<std::string> foldedWords(std::string_view text) {
    std::vector<std::string> words;
    size_t at = 0;
    while ((at = text.find_first_not_of(" \t", at)) != std::string_view::npos) {
        const size_t end = std::min(text.find_first_of(" \t", at), text.size());
        words.push_back(foldCase(text.substr(at, end - at)));
        at = end;
    }
    return words;
}

// Windows' own boot-time disk check in any of its spellings: "autocheck autochk", its switches,
// then the drives ("*" for all).
bool isDiskCheck(std::string_view item) {
    const std::vector<std::string> words = foldedWords(item);
    if (words.size() < 3 || words[0] != "autocheck" || words[1] != "autochk" || words.back() != "*")
        return false;
    return std::all_of(words.begin() + 2, words.end() - 1,
                       [](const std::string& w) { return w[0] == '/' || w[0] == '-'; });
}

// The one value of the key, found as the registry finds names (without regard to case, as
// Windows reads them); nothing when the key or the value is missing.
Current readAt(Engine& engine, const std::optional<KeyRef>& key, std::string_view name) {
    Current out;
    if (!key)
        return out;
    ReadResult read = engine.reg.readValue(*key, std::string(name));
    if (!read.value)
        return out;
    out.text = rowDataText(regDataOf(*read.value), read.value->type);
    out.value = std::move(read.value);
    return out;
}

Current readCurrent(Engine& engine, Place place) {
    return readAt(engine, engine.reg.resolve(place.alias()), place.valueName());
}

// The subkey of a place with one value in each (Place::eachSubkey).
std::optional<KeyRef> subkeyOf(Engine& engine, Place place, const std::string& subkey) {
    auto key = engine.reg.resolve(place.alias());
    if (key)
        key->path += "\\" + subkey;
    return key;
}

Current readInSubkey(Engine& engine, Place place, const std::string& subkey) {
    return readAt(engine, subkeyOf(engine, place, subkey), place.valueName());
}

// The value of the entry as it stands where it starts.
Current standing(Engine& engine, Place place, const EntryRow& row) {
    return place.eachSubkey() ? readInSubkey(engine, place, row.valueName)
                              : readCurrent(engine, place);
}

Status failedAt(int32_t code, Step step, const EntryRow& row) {
    return Status::failed(code, step, row.location.alias(), row.valueName);
}

} // namespace

const std::vector<Place>& logonValuePlaces() {
    static const std::vector<Place> list = [] {
        std::vector<Place> out;
        for (const Place& place : Place::all())
            if (place.kind() == PlaceKind::LogonValue)
                out.push_back(place);
        return out;
    }();
    return list;
}

bool isLogonValueLocation(const Location& location) {
    return location.kind() == PlaceKind::LogonValue;
}

std::optional<std::string> logonValueDefault(Engine& engine, Place place) {
    if (place == places::HlmShell)
        return std::string("explorer.exe");
    if (place == places::HlmUserinit)
        return windowsFolder(engine) + "\\system32\\userinit.exe,";
    if (place == places::HlmVmApplet)
        return std::string("SystemPropertiesPerformance.exe /pagefile");
    if (place == places::HlmBootExecute)
        return std::string("autocheck autochk *");
    if (place == places::HcuStartupDir)
        return std::string(kUserStartupFolder);
    if (place == places::HlmStartupDir)
        return std::string(kCommonStartupFolder);
    // Windows keeps the value, empty, where no library is named.
    if (place == places::HlmAppInit || place == places::HlmAppInit32)
        return std::string();
    return std::nullopt;
}

uint32_t logonValueType(Place place) {
    if (place == places::HlmBootExecute)
        return kRegMultiSz;
    if (place == places::HcuStartupDir || place == places::HlmStartupDir)
        return kRegExpandSz;
    return kRegSz;
}

bool isLogonValueDefault(Engine& engine, Place place, std::string_view data) {
    const std::string text = trim(data);
    if (text.empty())
        return true;
    const std::string windows = windowsFolder(engine);
    if (place == places::HlmShell)
        return equalsIgnoringCase(text, "explorer.exe") ||
               equalsIgnoringCase(text, windows + "\\explorer.exe");
    if (place == places::HlmUserinit) {
        // Winlogon reads a list separated by commas; the default ends in one.
        const std::string program = trim(text, " ,");
        return equalsIgnoringCase(program, "userinit.exe") ||
               equalsIgnoringCase(program, windows + "\\system32\\userinit.exe") ||
               equalsIgnoringCase(program, "%SystemRoot%\\system32\\userinit.exe");
    }
    if (place == places::HlmVmApplet) {
        // Windows 10 and 11 name the performance settings; earlier versions the System applet.
        const std::vector<std::string> words = foldedWords(text);
        return words == foldedWords("SystemPropertiesPerformance.exe /pagefile") ||
               words == foldedWords("rundll32 shell32,Control_RunDLL \"sysdm.cpl\"");
    }
    if (place == places::HcuStartupDir || place == places::HlmStartupDir) {
        // The folder Windows made, in the spelling it writes or expanded for this profile.
        const auto same = [&](std::string_view a, std::string_view b) {
            return equalsIgnoringCase(trim(a, " \\"), trim(b, " \\"));
        };
        const std::string_view standard =
            place == places::HcuStartupDir ? kUserStartupFolder : kCommonStartupFolder;
        const std::string_view alternative = place == places::HcuStartupDir
                                                 ? kUserStartupFolderByAppData
                                                 : kCommonStartupFolderByAllUsers;
        const std::string expanded = expandVariables(engine.env, text);
        return same(text, standard) || same(text, alternative) ||
               same(expanded, expandVariables(engine.env, standard)) ||
               same(expanded, expandVariables(engine.env, alternative));
    }
    if (place == places::HlmAppSetup)
        // Set by Remote Desktop Session Host for its application compatibility scripts.
        return equalsIgnoringCase(text, "UsrLogon.Cmd");
    if (place == places::HlmBootExecute) {
        std::string rest = text;
        for (size_t at; (at = rest.find("; ")) != std::string::npos;) {
            if (!isDiskCheck(rest.substr(0, at)))
                return false;
            rest.erase(0, at + 2);
        }
        return isDiskCheck(rest);
    }
    return false;
}

EntryRows logonValueRows(Engine& engine, bool withSubkeys) {
    EntryRows rows;
    const auto add = [&](Place place, const std::string& entryName, const Current& now) {
        if (!now.value || isLogonValueDefault(engine, place, now.text))
            return;
        EntryRow row;
        row.key = std::string(place.alias()) + "~1~" + std::to_string(rows.size());
        row.name = entryName;
        row.valueName = row.name;
        row.rawData = now.text;
        row.command = fnCleanCommand(row.rawData);
        row.location = std::string(place.alias());
        row.origin = row.location;
        row.checked = true;
        row.held = {row.location, row.valueName};
        row.type = now.value->type;
        row.data = now.value->data;
        rows.push_back(std::move(row));
    };
    for (const Place& place : logonValuePlaces()) {
        try {
            if (!place.eachSubkey()) {
                add(place, std::string(place.valueName()), readCurrent(engine, place));
                continue;
            }
            const auto key = withSubkeys ? engine.reg.resolve(place.alias()) : std::nullopt;
            if (!key)
                continue; // a view this system does not have, or left for a later check
            for (const std::string& subkey : engine.reg.listSubkeys(*key).names)
                add(place, subkey, readInSubkey(engine, place, subkey));
        } catch (const std::exception& e) {
            engine.problems.report(placeUnreadable(place.alias(), e.what()));
        }
    }
    return rows;
}

std::string logonValueRecordName(const EntryRow& row) {
    return buildCompositeName(row.valueName, row.location.alias(), row.location.alias());
}

bool recordLogonValueBaseline(Engine& engine, Scope scope) {
    if (!mayChange(engine, scope))
        return true; // left for an instance with the rights
    bool ok = true;
    for (const EntryRow& row : logonValueRows(engine))
        if (row.location.scope() == scope)
            ok = writeKnown(engine.reg, scope, logonValueRecordName(row), row.rawData) ==
                     kErrorSuccess &&
                 ok;
    return ok &&
           markBaselineRecorded(engine.reg, scope, kLogonValuesRecordedMarker) == kErrorSuccess;
}

Change takeOutLogonValue(Engine& engine, const EntryRow& row) {
    const auto place = row.location.place();
    if (!place || place->kind() != PlaceKind::LogonValue)
        return {failedAt(kErrorInvalidData, Step::TakeOut, row), {}};
    if (place->eachSubkey()) {
        // Only the value goes: the subkey keeps the rest of what its program set there
        // (Active Setup's version, an image's other options).
        const auto key = subkeyOf(engine, *place, row.valueName);
        if (!key)
            return {failedAt(kErrorFileNotFound, Step::TakeOut, row), {}};
        const DeleteResult gone = engine.reg.deleteValue(*key, std::string(place->valueName()));
        return {failedAt(gone.code == kErrorFileNotFound ? kErrorSuccess : gone.code, Step::TakeOut,
                         row),
                {}};
    }
    if (const auto standard = logonValueDefault(engine, *place)) {
        Bytes data = stringData(*standard);
        if (logonValueType(*place) == kRegMultiSz)
            data.push_back(0); // the list's empty last item
        return {failedAt(engine.reg.aSetTypedValue(row.location.alias(), row.valueName,
                                                   logonValueType(*place), data),
                         Step::TakeOut, row),
                {}};
    }
    return {
        failedAt(engine.reg.removeValue(row.location.alias(), row.valueName), Step::TakeOut, row),
        {}};
}

Change putBackLogonValue(Engine& engine, const EntryRow& row) {
    const auto place = row.location.place();
    if (!place || place->kind() != PlaceKind::LogonValue)
        return {failedAt(kErrorInvalidData, Step::PutBack, row), {}};
    const Current now = standing(engine, *place, row);
    if (now.value && now.value->type == row.type && now.value->data == row.data)
        return {};
    if (now.value && !isLogonValueDefault(engine, *place, now.text))
        return {failedAt(kErrorConflict, Step::PutBack, row), {}};
    // Known before it is written, so that the next check does not take it for a newcomer.
    const Scope scope = place->scope();
    if (const int32_t code = writeKnown(engine.reg, scope, logonValueRecordName(row), row.rawData))
        return {Status::failed(code, Step::Record, std::string(knownStore(scope)),
                               logonValueRecordName(row)),
                {}};
    if (place->eachSubkey()) {
        const auto key = subkeyOf(engine, *place, row.valueName);
        if (!key)
            return {failedAt(kErrorFileNotFound, Step::PutBack, row), {}};
        return {
            failedAt(engine.reg.setValue(*key, std::string(place->valueName()), row.type, row.data),
                     Step::PutBack, row),
            {}};
    }
    return {
        failedAt(engine.reg.aSetTypedValue(row.location.alias(), row.valueName, row.type, row.data),
                 Step::PutBack, row),
        {}};
}

} // namespace keelhold
