// The registry editor's file of entries to put back, in forms it reads back exactly.
#include "registry/RestoreFile.h"

#include <algorithm>

#include "registry/RegFile.h"
#include "registry/RegViews.h"
#include "services/Text.h"
#include "services/Unicode.h"

namespace keelhold {

namespace {

bool isStringType(uint32_t type) {
    return type == kRegSz || type == kRegExpandSz || type == kRegMultiSz;
}

// The UTF-16LE units of text the registry gave (lone surrogates in their three-byte form);
// nothing when the bytes are not such text.
std::optional<Bytes> utf16Units(std::string_view text) {
    Bytes out;
    out.reserve(text.size() * 2);
    // Appends one 16-bit unit as two bytes, low byte first.
    const auto unit = [&](char32_t u) {
        out.push_back(static_cast<uint8_t>(u & 0xFF));
        out.push_back(static_cast<uint8_t>(u >> 8));
    };
    for (size_t i = 0; i < text.size();) {
        char32_t cp = 0;
        // Each call advances i past one encoded character; bytes that do not decode make the whole
        // text unusable.
        if (!decodeUtf8(text, i, cp, true))
            return std::nullopt;
        // Above the BMP a code point becomes a surrogate pair: U+1F600 minus 0x10000 is 0xF600, so
        // 0xD800+0x3D gives 0xD83D and 0xDC00+0x200 gives 0xDE00, bytes 3D D8 00 DE.
        if (cp >= 0x10000) {
            unit(0xD800 + ((cp - 0x10000) >> 10));
            unit(0xDC00 + ((cp - 0x10000) & 0x3FF));
        } else {
            unit(cp);
        }
    }
    return out;
}

// DEL (0x7F) counts as a control character; a tab passes only when tabAllowed, which quoted data
// uses and names do not.
bool hasControl(std::string_view text, bool tabAllowed) {
    return std::any_of(text.begin(), text.end(), [&](char c) {
        const auto u = static_cast<unsigned char>(c);
        return (u < 0x20 && !(tabAllowed && c == '\t')) || u == 0x7F;
    });
}

// The editor spells the name exactly: plain text without control characters.
std::optional<std::string> nameProblem(std::string_view name, bool keyName) {
    // The checks run in this order, so the first failing rule supplies the message.
    if (!isValidUtf8(name))
        return "its name is not plain text (it holds a lone UTF-16 surrogate)";
    if (hasControl(name, false))
        return "its name holds a control character (a NUL or a line break)";
    // A key name also may not be empty or hold brackets or a backslash, which would end the
    // section header or split the path differently.
    if (keyName && (name.empty() || name.find_first_of("[]\\") != std::string_view::npos))
        return "its key name holds \"[\", \"]\" or \"\\\", or is empty";
    return std::nullopt;
}

std::string_view textOf(const Bytes& data) {
    return {reinterpret_cast<const char*>(data.data()), data.size()};
}

// REG_SZ data the editor reads back from quotes: text, one terminating NUL, nothing else.
bool quotable(const RawValue& value) {
    const Bytes& data = value.data;
    // Only REG_SZ is ever quoted; REG_EXPAND_SZ and REG_MULTI_SZ always go as hex of their units.
    if (value.type != kRegSz || data.empty() || data.back() != 0)
        return false;
    // Data "ab\0" quotes as "ab"; data "a\0b\0" leaves a NUL in the text, hasControl refuses it,
    // and the value goes out as hex(1).
    const std::string_view text = textOf(data).substr(0, data.size() - 1);
    return isValidUtf8(text) && !hasControl(text, true);
}

void appendValue(std::string& out, const RawValue& value) {
    // Recorded before the name is written, so that appendEditorData's wrapping counts the name's
    // width on the first line.
    const size_t lineStart = out.size();
    // The empty name is the key's unnamed value, spelt @ by the editor.
    if (value.name.empty())
        out += '@';
    else
        appendQuotedText(out, value.name);
    out += '=';
    const Bytes& data = value.data;
    if (quotable(value)) {
        appendQuotedText(out, textOf(data).substr(0, data.size() - 1));
    } else {
        // The string types go as UTF-16LE units; dereferencing the result relies on restoreProblem
        // having accepted this data.
        appendEditorData(out, lineStart, value.type,
                         isStringType(value.type) ? *utf16Units(textOf(data)) : data);
    }
    out += "\r\n";
}

std::string keyLine(const KeyRef& key) {
    // "?" appears only for a root that rootName does not know, which restoreProblem refuses.
    std::string line = "[" + std::string(rootName(key.root).value_or("?"));
    // A 32-bit view key under Software is written beneath Software\WOW6432Node, where Windows
    // reads that view.
    const std::string path = oneTreePath(key);
    if (!path.empty())
        line += "\\" + path;
    return line + "]\r\n";
}

std::string commentLine(std::string_view comment) {
    return "; " + visibleText(comment) + "\r\n";
}

} // namespace

std::optional<std::string> restoreProblem(const RestoreBlock& block) {
    if (!rootName(block.key.root))
        return "its key is under neither HKEY_CURRENT_USER nor HKEY_LOCAL_MACHINE";
    std::string_view path = block.key.path;
    // Walks the path one key name at a time: "Software\A" checks "Software" and then "A", an empty
    // path checks none, and "A\\B" yields an empty name and is refused.
    while (!path.empty()) {
        const size_t slash = path.find('\\');
        if (auto problem = nameProblem(path.substr(0, slash), true))
            return problem;
        path = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
    }
    for (const RawValue& value : block.values) {
        if (auto problem = nameProblem(value.name, false))
            return problem;
        if (isStringType(value.type)) {
            // The data must decode as text even when it will be quoted, since the hex form needs
            // its units.
            if (!utf16Units(textOf(value.data)))
                return std::string("its data is not text of its type");
            // Wine's editor, at least, ends such text with a NUL of its own on import.
            if (value.data.empty() || value.data.back() != 0)
                return std::string("its text has no terminating NUL, which the registry editor "
                                   "would add");
        }
    }
    return std::nullopt;
}

std::string restoreFileText(const std::vector<RestoreBlock>& blocks) {
    std::string out(kRegFileHeader);
    out += "\r\n\r\n";
    // First pass: the blocks to put back, each a comment line, its key line, its values and a
    // blank line.
    for (const RestoreBlock& block : blocks) {
        if (!block.heldBack.empty())
            continue;
        out += commentLine(block.comment);
        out += keyLine(block.key);
        for (const RawValue& value : block.values)
            appendValue(out, value);
        out += "\r\n";
    }
    // Second pass: the held-back blocks, all after every block that imports.
    for (const RestoreBlock& block : blocks) {
        if (block.heldBack.empty())
            continue;
        out += commentLine(block.comment);
        out += commentLine(block.heldBack + ". To put it back, remove the \"; \" before its "
                                            "lines below.");
        // Formatted into a buffer of its own so that each of its lines can be prefixed with "; ".
        std::string lines = keyLine(block.key);
        for (const RawValue& value : block.values)
            appendValue(lines, value);
        // Continued hex lines are commented too: the editor takes each as a line of its own.
        for (size_t at = 0; at < lines.size();) {
            // keyLine and appendValue end every line with CR LF, so each search finds one and the
            // loop ends exactly at the buffer's end.
            const size_t end = lines.find("\r\n", at);
            out += "; ";
            out.append(lines, at, end - at);
            out += "\r\n";
            at = end + 2;
        }
        out += "\r\n";
    }
    return out;
}

std::string formatRestoreFile(const std::vector<RestoreBlock>& blocks) {
    // The UTF-8 text converted to UTF-16LE after a byte-order mark, the form the editor imports
    // whatever it holds.
    return regFileForEditor(restoreFileText(blocks));
}

} // namespace keelhold
