// The watched Run keys, composite value names and the own Run value.
#include "guard/Locations.h"

#include <algorithm>

#include "services/Text.h"

namespace keelhold {

// Returns one of two lists that are built once, on the first call, and live for the whole run, so
// callers may keep the reference. The 32-bit view adds three keys: "HLM\RUN32" and "HLM\RUNONCE32"
// go after "HLM\RUNONCEEX", and "HLM\POLRUN32" goes last.
const std::vector<std::string_view>& watchedRunKeys(bool wow64View) {
    static const std::vector<std::string_view> nativeOnly = {
        alias::HcuRun,       alias::HlmRun,    alias::HcuRunOnce, alias::HlmRunOnce,
        alias::HlmRunOnceEx, alias::HcuPolRun, alias::HlmPolRun};
    static const std::vector<std::string_view> withWow64 = {
        alias::HcuRun,       alias::HlmRun,     alias::HcuRunOnce,   alias::HlmRunOnce,
        alias::HlmRunOnceEx, alias::HlmRun32,   alias::HlmRunOnce32, alias::HcuPolRun,
        alias::HlmPolRun,    alias::HlmPolRun32};
    return wow64View ? withWow64 : nativeOnly;
}

std::string buildCompositeName(std::string_view name, std::string_view origin,
                               std::string_view location) {
    std::string out;
    // The reserved size is the exact length of the result, with one separator between each pair of
    // parts.
    out.reserve(name.size() + origin.size() + location.size() + 2 * kSeparator.size());
    out.append(name).append(kSeparator).append(origin).append(kSeparator).append(location);
    return out;
}

// Example with "}{" as the separator. For "a}{b}{c}{d", last is 7 and before is 4. That gives name
// "a}{b", origin "c" and location "d", so extra separators stay in the name.
std::optional<CompositeName> parseCompositeName(std::string_view text) {
    const size_t last = text.rfind(kSeparator);
    // A separator at position 0 leaves no room for a second one before it. Without this check,
    // last - 1 would wrap around to npos.
    if (last == std::string_view::npos || last == 0)
        return std::nullopt;
    // The second-to-last separator must end at or before the last one starts.
    const size_t before = text.rfind(kSeparator, last - 1);
    // Rejects a second match that would overlap the last one, so the origin's length below can
    // never be negative.
    if (before == std::string_view::npos || before + kSeparator.size() > last)
        return std::nullopt;
    CompositeName parts;
    parts.name = std::string(text.substr(0, before));
    parts.origin =
        std::string(text.substr(before + kSeparator.size(), last - before - kSeparator.size()));
    parts.location = std::string(text.substr(last + kSeparator.size()));
    return parts;
}

// Example: folder "C:\Tools" and baseName "keelhold" give "\"C:\Tools\keelhold.exe\" /load".
std::string ownRunValueData(const ExecutableInfo& exe) {
    return "\"" + exe.folder + "\\" + exe.baseName + ".exe\" /load";
}

bool isOwnRunValue(std::string_view alias, std::string_view valueName, std::string_view data,
                   const ExecutableInfo& exe) {
    // Only the two non-policy Run keys can hold the own value; a value of that name under any
    // other key is an ordinary entry.
    if ((alias != alias::HlmRun && alias != alias::HcuRun) ||
        !equalsIgnoringCase(valueName, kOwnRunValueName))
        return false;
    // This is the same path with no quotes. Both forms are accepted, and letter case is ignored in
    // the comparison.
    const std::string unquoted = exe.folder + "\\" + exe.baseName + ".exe /load";
    return equalsIgnoringCase(data, ownRunValueData(exe)) || equalsIgnoringCase(data, unquoted);
}

bool isKeelholdStartValue(const RawValue& value) {
    if (value.type != kRegSz && value.type != kRegExpandSz)
        return false;
    // The text stops at the first NUL, so the string's terminator and anything after it are not
    // compared. Data with no NUL is used whole.
    const std::string text(value.data.begin(),
                           std::find(value.data.begin(), value.data.end(), uint8_t{0}));
    // "keelhold" may appear anywhere, in any case. Trailing blanks are trimmed before the "/load"
    // check, so "... /load " still matches.
    return containsIgnoringCase(text, "keelhold") && endsWithIgnoringCase(trim(text), "/load");
}

} // namespace keelhold
