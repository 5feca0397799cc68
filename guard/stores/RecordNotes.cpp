// Notes beside the records, in each store key's subkey "Notes".
#include "guard/stores/RecordNotes.h"

#include "services/Text.h"
#include "services/UtcTime.h"

namespace keelhold {

namespace {

std::optional<KeyRef> notesKey(basReg& reg, std::string_view storeAlias) {
    // A store alias that does not resolve gives nothing. The callers then report
    // kErrorInvalidHandle, return an empty map, or do nothing.
    auto key = reg.resolve(storeAlias);
    if (!key)
        return std::nullopt;
    key->path.append("\\").append(kNotesSubkey);
    return key;
}

} // namespace

std::string reasonText(std::string_view reason) {
    if (reason == kReasonMissingAtLogon)
        return "file not found at log-on";
    // An unknown word passes through as it is, so a reason written by a later version still shows.
    return std::string(reason);
}

std::string formatNote(const RecordNote& note) {
    std::string text;
    const auto add = [&text](const std::string& field) {
        // Fields are joined by ';' with none before the first. A note with since 0 and no reason
        // formats as "".
        text += (text.empty() ? "" : ";") + field;
    };
    if (note.since != 0)
        add("since=" + isoUtc(note.since));
    if (!note.reason.empty())
        add("reason=" + note.reason);
    return text;
}

RecordNote parseNote(std::string_view text) {
    RecordNote note;
    // A field without a known prefix is skipped. A since that does not parse leaves 0. A repeated
    // field overwrites the earlier one.
    while (!text.empty()) {
        const size_t end = text.find(';');
        const std::string line = trim(text.substr(0, end));
        // Without another ';', the field just taken was the last one.
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (line.starts_with("since=")) {
            if (const auto at = parseIsoUtc(trim(std::string_view(line).substr(6))))
                note.since = *at;
        } else if (line.starts_with("reason=")) {
            // 7 is the length of "reason=", as 6 above is that of "since=".
            note.reason = trim(line.substr(7));
        }
    }
    return note;
}

int32_t writeRecordNote(basReg& reg, std::string_view storeAlias, const std::string& record,
                        const RecordNote& note) {
    const auto key = notesKey(reg, storeAlias);
    if (!key)
        return kErrorInvalidHandle;
    return reg.aSetValueAt(*key, record, formatNote(note));
}

std::map<std::string, RecordNote> recordNotes(basReg& reg, std::string_view storeAlias) {
    std::map<std::string, RecordNote> notes;
    const auto key = notesKey(reg, storeAlias);
    if (!key)
        return notes;
    for (const RawValue& v : reg.listValues(*key).values) {
        // Values that are not strings are skipped, not parsed.
        if (v.type != kRegSz && v.type != kRegExpandSz)
            continue;
        const std::string text(v.data.begin(), v.data.end());
        // Text is cut at the first NUL, so a stored terminator and anything after it are dropped.
        notes[foldCase(v.name)] = parseNote(std::string_view(text).substr(0, text.find('\0')));
    }
    return notes;
}

void dropRecordNote(basReg& reg, std::string_view storeAlias, const std::string& record) {
    if (const auto key = notesKey(reg, storeAlias))
        reg.deleteValue(*key, record);
}

} // namespace keelhold
