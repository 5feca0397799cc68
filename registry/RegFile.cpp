// Parsing and formatting one hive of the substitute store as .reg text.
#include "registry/RegFile.h"

#include <algorithm>
#include <cstdio>
#include <unordered_map>

#include "registry/UserHive.h"
#include "services/Unicode.h"
#include "services/Text.h"

namespace keelhold {

namespace {

// Writes one UTF-16 code unit as two bytes, low byte first; code points above 0xFFFF must be split
// into surrogates before they reach here.
void appendUnit(Bytes& out, char32_t unit) {
    out.push_back(static_cast<uint8_t>(unit & 0xFF));
    out.push_back(static_cast<uint8_t>(unit >> 8));
}

// Callers pass valid UTF-8 only (the store refuses anything else).
Bytes utf8ToUtf16Le(std::string_view text) {
    Bytes out;
    out.reserve(text.size() * 2);
    size_t i = 0;
    char32_t cp = 0;
    while (i < text.size()) {
        // A sequence decodeUtf8 rejects becomes U+FFFD and the loop moves on by one byte, so the
        // output stays well-formed UTF-16.
        if (!decodeUtf8(text, i, cp)) {
            cp = 0xFFFD;
            ++i;
        }
        // A code point above the BMP becomes a surrogate pair: U+1F600 minus 0x10000 is 0xF600,
        // giving 0xD800+0x3D = D83D and 0xDC00+0x200 = DE00.
        if (cp >= 0x10000) {
            appendUnit(out, 0xD800 + ((cp - 0x10000) >> 10));
            appendUnit(out, 0xDC00 + ((cp - 0x10000) & 0x3FF));
        } else {
            appendUnit(out, cp);
        }
    }
    return out;
}

bool utf16LeToUtf8(const Bytes& bytes, std::string& out) {
    // An odd byte count cannot be whole UTF-16 units, so it is refused rather than dropping the
    // last byte.
    if (bytes.size() % 2 != 0)
        return false;
    out.clear();
    out.reserve(bytes.size() / 2);
    for (size_t i = 0; i < bytes.size(); i += 2) {
        char32_t unit = bytes[i] | (bytes[i + 1] << 8);
        // A high surrogate needs a low one in the next unit, and both of that unit's bytes must
        // exist: 3D D8 00 DE decodes to U+1F600, while 3D D8 alone fails.
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            if (i + 3 >= bytes.size())
                return false;
            const char32_t low = bytes[i + 2] | (bytes[i + 3] << 8);
            if (low < 0xDC00 || low > 0xDFFF)
                return false;
            unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
            i += 2;
        } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
            // A low surrogate with no high one before it is not text.
            return false;
        }
        appendUtf8(out, unit);
    }
    return true;
}

bool isStringType(uint32_t type) {
    return type == kRegSz || type == kRegExpandSz || type == kRegMultiSz;
}

// True only for keys strictly below parent, compared without letter case; the backslash at the
// boundary keeps "AB" from counting as under "A". An empty parent is the root, above every path.
bool startsWithKeyPath(std::string_view path, std::string_view parent) {
    if (parent.empty())
        return true;
    return path.size() > parent.size() && path[parent.size()] == '\\' &&
           equalsIgnoringCase(path.substr(0, parent.size()), parent);
}

// ---- writing ----

void appendValue(std::string& out, const RawValue& value) {
    const size_t lineStart = out.size();
    if (value.name.empty())
        out += '@';
    else
        appendQuotedText(out, value.name);
    out += '=';
    const Bytes& data = value.data;
    // The quoted form is a string with its terminator, as the registry editor writes it; a
    // string stored without one, or holding another NUL, keeps its exact bytes as hex(1).
    if (value.type == kRegSz && !data.empty() && data.back() == 0 &&
        std::find(data.begin(), data.end() - 1, uint8_t{0}) == data.end() - 1) {
        appendQuotedText(
            out, std::string_view(reinterpret_cast<const char*>(data.data()), data.size() - 1));
    } else {
        // Strings are held as UTF-8, since the parser turns string-typed hex data into UTF-8, so
        // they go back to UTF-16LE here: a REG_SZ holding "ab" with no terminator comes out as
        // hex(1):61,00,62,00.
        appendEditorData(out, lineStart, value.type,
                         isStringType(value.type)
                             ? utf8ToUtf16Le(std::string_view(
                                   reinterpret_cast<const char*>(data.data()), data.size()))
                             : data);
    }
    out += "\r\n";
}

// ---- reading ----

class Parser {
  public:
    Parser(std::string_view text, RegHive& hive) : text_(text), hive_(hive) {}

    // Reads the whole text into hive_: a header line, then sections, values, comments and blank
    // lines, ending with the closing comment. The first error stops the run with its line number,
    // and values read before it stay in the hive.
    std::optional<RegFileError> run() {
        if (text_.substr(0, 3) == "\xEF\xBB\xBF")
            pos_ = 3;
        if (text_.substr(pos_, kRegFileHeader.size()) != kRegFileHeader)
            return error("the first line must be \"" + std::string(kRegFileHeader) + "\"");
        pos_ += kRegFileHeader.size();
        if (!atLineEnd())
            return error("the first line must be \"" + std::string(kRegFileHeader) + "\"");
        bool ended = false;
        while (true) {
            skipBlanks();
            if (pos_ >= text_.size())
                break;
            const char c = text_[pos_];
            if (c == '\r' || c == '\n') {
                consumeLineEnd();
                continue;
            }
            // Once the closing comment has been read, any further non-blank line, a comment
            // included, is an error.
            if (ended)
                return error("text after the closing line \"" + std::string(kRegFileEnd) + "\"");
            std::optional<RegFileError> failed;
            if (c == ';') {
                // Only a comment whose whole line, trailing blanks trimmed, equals kRegFileEnd
                // closes the file; other comments are ignored.
                ended = readComment() == kRegFileEnd;
            } else if (c == '[') {
                failed = readSection();
            } else if (c == '"' || c == '@') {
                failed = readValue();
            } else {
                failed = error("unexpected character '" + std::string(1, c) + "'");
            }
            if (failed)
                return failed;
        }
        // A text with no closing line is refused, so a truncated text is not read as a whole hive.
        if (!ended)
            return error("the file ends without its closing line \"" + std::string(kRegFileEnd) +
                         "\": it was cut short");
        return std::nullopt;
    }

  private:
    RegFileError error(std::string message) const { return {line_, std::move(message)}; }
    RegFileError errorAt(int line, std::string message) const { return {line, std::move(message)}; }

    void skipBlanks() {
        while (pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == '\t'))
            ++pos_;
    }
    // A lone '\r' counts as a line end only at the end of the text; inside a line it is ordinary
    // text, matching consumeLineEnd, which counts a line only on '\n'.
    bool atLineEnd() const {
        return pos_ >= text_.size() || text_[pos_] == '\n' ||
               (text_[pos_] == '\r' && (pos_ + 1 == text_.size() || text_[pos_ + 1] == '\n'));
    }
    // At a line end (or the end of the text): steps over it.
    void consumeLineEnd() {
        if (pos_ < text_.size() && text_[pos_] == '\r')
            ++pos_;
        if (pos_ < text_.size() && text_[pos_] == '\n') {
            ++pos_;
            ++line_;
        }
    }
    // Leaves pos_ on the line end itself, not past it, so the main loop consumes it and counts the
    // line.
    std::string_view restOfLine() {
        const size_t start = pos_;
        while (!atLineEnd())
            ++pos_;
        return text_.substr(start, pos_ - start);
    }

    std::string_view readComment() {
        std::string_view comment = restOfLine();
        while (!comment.empty() && (comment.back() == ' ' || comment.back() == '\t'))
            comment.remove_suffix(1);
        return comment;
    }

    std::optional<RegFileError> readSection() {
        // The section line, '[' included, with trailing blanks trimmed; the key name is what lies
        // between the brackets.
        std::string_view line = restOfLine();
        while (!line.empty() && (line.back() == ' ' || line.back() == '\t'))
            line.remove_suffix(1);
        if (line.size() < 2 || line.back() != ']')
            return error("a key line must end with ']'");
        std::string_view name = line.substr(1, line.size() - 2);
        // A leading '-' is the editor's form of a key deletion, which a store file never holds.
        if (!name.empty() && name[0] == '-')
            return error("a store file holds no key deletions");
        // The hive's root must be one of the three rootName knows; its result is used without a
        // check.
        const std::string_view root = *rootName(hive_.root());
        // The name must be the root's own name (any letter case) or that name followed by a
        // backslash, so "HKEY_CURRENT_USERX" is refused; the bare root name gives the empty path
        // of the root key.
        if (name.size() < root.size() || !equalsIgnoringCase(name.substr(0, root.size()), root) ||
            (name.size() > root.size() && name[root.size()] != '\\'))
            return error("the key is not under " + std::string(root));
        const auto path = normaliseKeyPath(name.substr(std::min(name.size(), root.size() + 1)));
        if (!path)
            return error("a key name in the path is empty or not plain text");
        // ensure may insert a key and shift the others, so current_ is taken only after it, and no
        // key is added until the next section.
        RegKey& key = hive_.ensure(*path);
        current_ = &key;
        // Indexes the values already there (a key may appear in more than one section).
        names_.clear();
        // Keyed by folded name, so a name that repeats later in the file in another letter case
        // finds the same value.
        for (size_t i = 0; i < key.values.size(); ++i)
            names_.emplace(foldCase(key.values[i].name), i);
        return std::nullopt;
    }

    // A value name may hold NUL (the registry counts names, and other programs write such
    // names to hide from tools that stop at the first NUL); it is kept as "\0".
    std::optional<RegFileError> readQuoted(std::string& out, bool isName = false) {
        const int startLine = line_;
        ++pos_; // opening quote
        out.clear();
        while (true) {
            if (pos_ >= text_.size())
                return errorAt(startLine, "quoted text without its closing '\"'");
            const char c = text_[pos_++];
            if (c == '"')
                break;
            // A raw NUL byte is refused; a NUL in a name comes only from the \0 escape.
            if (c == '\0')
                return error("a NUL character in quoted text");
            if (c == '\\') {
                if (pos_ >= text_.size())
                    return errorAt(startLine, "quoted text without its closing '\"'");
                const char e = text_[pos_++];
                // \0 is an escape only in names; in data it is refused like any other unknown
                // escape, so data holding a NUL has to come as hex(1).
                if (e == '0' && isName) {
                    out += '\0';
                    continue;
                }
                if (e != '\\' && e != '"')
                    return error("unknown escape '\\" + std::string(1, e) +
                                 "' (only \\\\ and \\\" are escapes)");
                out += e;
                continue;
            }
            if (c == '\n')
                ++line_;
            out += c;
        }
        if (!isValidUtf8(out))
            return errorAt(startLine, "quoted text that is not valid UTF-8");
        return std::nullopt;
    }

    static int hexDigit(char c) {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    }

    // Up to maxDigits hexadecimal digits; nothing when there is none.
    std::optional<uint32_t> readHexNumber(size_t maxDigits) {
        uint32_t value = 0;
        size_t digits = 0;
        // Reads at most maxDigits digits; a digit still following means the number is too long and
        // it is refused rather than split, so dword:123456789 fails while dword:1 gives 1.
        while (pos_ < text_.size() && digits < maxDigits && hexDigit(text_[pos_]) >= 0) {
            value = value * 16 + static_cast<uint32_t>(hexDigit(text_[pos_++]));
            ++digits;
        }
        if (digits == 0 || (pos_ < text_.size() && hexDigit(text_[pos_]) >= 0))
            return std::nullopt;
        return value;
    }

    std::optional<RegFileError> readHexList(Bytes& out) {
        skipBlanks();
        // An empty list (hex: with nothing after it) is valid and leaves out empty.
        if (atLineEnd())
            return std::nullopt;
        while (true) {
            const auto byte = readHexNumber(2);
            if (!byte)
                return error("expected a byte of two hexadecimal digits");
            out.push_back(static_cast<uint8_t>(*byte));
            skipBlanks();
            if (atLineEnd())
                return std::nullopt;
            // Between bytes only a comma is allowed; a comma ending a line with no backslash after
            // it fails on the next pass with the missing-byte error.
            if (text_[pos_] != ',')
                return error("expected ',' between the bytes");
            ++pos_;
            skipBlanks();
            // A backslash after a comma continues the list on the next line; nothing but blanks
            // may follow it, and the next line's leading blanks are skipped.
            if (pos_ < text_.size() && text_[pos_] == '\\') {
                ++pos_;
                skipBlanks();
                if (pos_ >= text_.size() || !atLineEnd())
                    return error("a '\\' that continues a byte list must end its line");
                consumeLineEnd();
                skipBlanks();
            }
        }
    }

    std::optional<RegFileError> readValue() {
        if (!current_)
            return error("a value before the first key");
        RawValue value;
        if (text_[pos_] == '@') {
            ++pos_;
        } else if (auto failed = readQuoted(value.name, true)) {
            return failed;
        }
        skipBlanks();
        if (pos_ >= text_.size() || text_[pos_] != '=')
            return error("expected '=' after the value name");
        ++pos_;
        skipBlanks();
        const std::string_view rest = text_.substr(pos_);
        // The kind of data is decided by its first characters: quoted text, dword:, hex: or
        // hex(n):, or '-' for a deletion, which is refused.
        if (rest.starts_with('"')) {
            std::string data;
            if (auto failed = readQuoted(data))
                return failed;
            value.type = kRegSz;
            value.data.assign(data.begin(), data.end());
            value.data.push_back(0); // the quoted form includes the terminator
        } else if (rest.starts_with("dword:")) {
            pos_ += 6;
            const auto number = readHexNumber(8);
            if (!number)
                return error("a dword needs 1 to 8 hexadecimal digits");
            value.type = kRegDword;
            // Stored little-endian: dword:12345678 becomes the bytes 78 56 34 12.
            for (int shift = 0; shift < 32; shift += 8)
                value.data.push_back(static_cast<uint8_t>(*number >> shift));
        } else if (rest.starts_with("hex:") || rest.starts_with("hex(")) {
            pos_ += 3;
            value.type = kRegBinary;
            if (text_[pos_] == '(') {
                ++pos_;
                const auto type = readHexNumber(8);
                if (!type || pos_ >= text_.size() || text_[pos_] != ')')
                    return error("hex( needs a type number in hexadecimal and ')'");
                ++pos_;
                value.type = *type;
            }
            if (pos_ >= text_.size() || text_[pos_] != ':')
                return error("expected ':' after hex");
            ++pos_;
            const int startLine = line_;
            if (auto failed = readHexList(value.data))
                return failed;
            // Hex data of a string type is UTF-16LE; it is stored as UTF-8 like quoted text, and
            // an odd length or a broken surrogate is reported at the line where the list began.
            if (isStringType(value.type)) {
                std::string text;
                if (!utf16LeToUtf8(value.data, text))
                    return errorAt(startLine, "string data that is not UTF-16LE text");
                value.data.assign(text.begin(), text.end());
            }
        } else if (rest.starts_with('-')) {
            return error("a store file holds no value deletions");
        } else {
            return error("unknown kind of data (expected \"text\", dword: or hex)");
        }
        skipBlanks();
        if (!atLineEnd())
            return error("unexpected text after the value");
        // A name given twice: the later data wins, as on import.
        auto [it, added] = names_.emplace(foldCase(value.name), current_->values.size());
        if (added) {
            current_->values.push_back(std::move(value));
        } else {
            current_->values[it->second].type = value.type;
            current_->values[it->second].data = std::move(value.data);
        }
        return std::nullopt;
    }

    std::string_view text_;
    RegHive& hive_;
    size_t pos_ = 0;
    int line_ = 1;
    RegKey* current_ = nullptr; // stable: no key is added while a section's values are read
    std::unordered_map<std::string, size_t> names_;
};

} // namespace

bool isValidUtf8(std::string_view text) {
    size_t i = 0;
    char32_t cp = 0;
    while (i < text.size()) {
        if (static_cast<uint8_t>(text[i]) < 0x80) {
            ++i;
            continue;
        }
        if (!decodeUtf8(text, i, cp))
            return false;
    }
    return true;
}

std::optional<std::string_view> rootName(uint32_t root) {
    if (root == kHkeyCurrentUser)
        return "HKEY_CURRENT_USER";
    if (root == kHkeyLocalMachine)
        return "HKEY_LOCAL_MACHINE";
    if (root == kHkeyUsers)
        return "HKEY_USERS";
    return std::nullopt;
}

// Drops trailing backslashes, then refuses empty key names and control characters: "A\B\" gives
// "A\B", "A\\B" and "\A" give nothing, and "" or "\" give the root's empty path.
std::optional<std::string> normaliseKeyPath(std::string_view path) {
    while (!path.empty() && path.back() == '\\')
        path.remove_suffix(1);
    if (path.empty())
        return std::string();
    size_t start = 0;
    while (true) {
        const size_t end = std::min(path.find('\\', start), path.size());
        const std::string_view name = path.substr(start, end - start);
        if (name.empty())
            return std::nullopt;
        for (char c : name)
            if (static_cast<uint8_t>(c) < 0x20 || c == 0x7F)
                return std::nullopt;
        if (end == path.size())
            break;
        start = end + 1;
    }
    if (!isValidUtf8(path))
        return std::nullopt;
    return std::string(path);
}

RegKey* RegHive::find(std::string_view path) {
    for (auto& key : keys_)
        if (equalsIgnoringCase(key.path, path))
            return &key;
    return nullptr;
}

// Returns the key's index, creating it and every missing parent. Keys stay in tree order: with "",
// "A", "A\B", "C", ensuring "A\D" places it after "A\B" at index 3, before "C".
size_t RegHive::ensureIndex(std::string_view path) {
    for (size_t i = 0; i < keys_.size(); ++i)
        if (equalsIgnoringCase(keys_[i].path, path))
            return i;
    size_t at = 0; // the root key goes first
    std::string spelled(path);
    if (!path.empty()) {
        const size_t slash = path.rfind('\\');
        at = keys_.size();
        if (slash != std::string_view::npos) {
            // After the parent and everything already below it, so the text keeps tree order;
            // the parents keep the spelling they were created with.
            const size_t parent = ensureIndex(path.substr(0, slash));
            // If the parent is kept as "Foo" and "FOO\Bar" is asked for, the new key is spelled
            // "Foo\Bar".
            spelled = keys_[parent].path + std::string(path.substr(slash));
            at = parent + 1;
            while (at < keys_.size() && startsWithKeyPath(keys_[at].path, keys_[parent].path))
                ++at;
        }
    }
    // The insert moves later elements, so a reference returned by an earlier ensure must not be
    // held across this one.
    keys_.insert(keys_.begin() + static_cast<std::ptrdiff_t>(at), RegKey{std::move(spelled), {}});
    return at;
}

RegKey& RegHive::ensure(std::string_view path) {
    return keys_[ensureIndex(path)];
}

// Removes the key and everything below it; false only for a non-empty path with no key, and an
// empty path removes every key.
bool RegHive::removeTree(std::string_view path) {
    if (!path.empty() && !find(path))
        return false;
    std::erase_if(keys_, [&](const RegKey& key) {
        return equalsIgnoringCase(key.path, path) || startsWithKeyPath(key.path, path);
    });
    return true;
}

bool RegHive::hasSubkeys(std::string_view path) const {
    return std::any_of(keys_.begin(), keys_.end(),
                       [&](const RegKey& key) { return startsWithKeyPath(key.path, path); });
}

// Only direct children: for "A" with keys "A\B" and "A\B\C", just "B"; with the empty path, each
// top-level key name.
std::vector<std::string> RegHive::childNames(std::string_view path) const {
    std::vector<std::string> names;
    for (const RegKey& key : keys_) {
        if (!startsWithKeyPath(key.path, path))
            continue;
        const std::string_view rest =
            std::string_view(key.path).substr(path.empty() ? 0 : path.size() + 1);
        if (!rest.empty() && rest.find('\\') == std::string_view::npos)
            names.emplace_back(rest);
    }
    return names;
}

// Replaces the first value whose name matches without letter case, keeping that value's spelling;
// otherwise appends a new one.
void RegHive::setValue(RegKey& key, std::string_view name, uint32_t type, const Bytes& data) {
    for (auto& value : key.values) {
        if (equalsIgnoringCase(value.name, name)) {
            value.type = type;
            value.data = data;
            return;
        }
    }
    key.values.push_back({std::string(name), type, data});
}

bool RegHive::deleteValue(RegKey& key, std::string_view name) {
    for (auto it = key.values.begin(); it != key.values.end(); ++it) {
        if (equalsIgnoringCase(it->name, name)) {
            key.values.erase(it);
            return true;
        }
    }
    return false;
}

void appendQuotedText(std::string& out, std::string_view text) {
    out += '"';
    for (char c : text) {
        if (c == '\0') { // only names reach here with a NUL: data holding one goes as hex(1)
            out += "\\0";
            continue;
        }
        if (c == '\\' || c == '"')
            out += '\\';
        out += c;
    }
    out += '"';
}

void appendEditorData(std::string& out, size_t lineStart, uint32_t type, const Bytes& bytes) {
    // The dword: form is used only for exactly four bytes; a dword of any other size, like every
    // type but binary, keeps its type number in hex(n) so readValue restores it.
    if (type == kRegDword && bytes.size() == 4) {
        char buf[16];
        const uint32_t v =
            bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) | (static_cast<uint32_t>(bytes[3]) << 24);
        std::snprintf(buf, sizeof buf, "dword:%08x", v);
        out += buf;
        return;
    }
    if (type == kRegBinary) {
        out += "hex:";
    } else {
        char buf[24];
        std::snprintf(buf, sizeof buf, "hex(%x):", type);
        out += buf;
    }
    static constexpr char kDigits[] = "0123456789abcdef";
    for (size_t i = 0; i < bytes.size(); ++i) {
        out += kDigits[bytes[i] >> 4];
        out += kDigits[bytes[i] & 0xF];
        if (i + 1 == bytes.size())
            break;
        out += ',';
        // Wrapped as the registry editor wraps: about 80 columns, continued after "\".
        if (out.size() - lineStart > 75) {
            // Breaks after the comma once the line passes 75 characters; the new line starts with
            // two spaces, and lineStart is set two before its end so those spaces count toward the
            // next width.
            out += "\\\r\n  ";
            lineStart = out.size() - 2;
        }
    }
}

std::optional<RegFileError> parseRegFile(std::string_view text, RegHive& hive) {
    if (text.substr(0, 2) != "\xFF\xFE")
        return Parser(text, hive).run();
    std::string utf8;
    if (!utf16LeToUtf8(Bytes(text.begin() + 2, text.end()), utf8))
        return RegFileError{1, "text after a UTF-16LE byte-order mark that is not UTF-16LE"};
    return Parser(utf8, hive).run();
}

std::string formatRegFile(const RegHive& hive) {
    return formatRegFile(std::vector<const RegHive*>{&hive});
}

std::string formatRegFile(const std::vector<const RegHive*>& hives) {
    std::string out;
    size_t estimate = 128;
    for (const RegHive* hive : hives)
        for (const auto& key : hive->keys()) {
            estimate += key.path.size() + 32;
            for (const auto& value : key.values)
                estimate += value.name.size() + value.data.size() * 4 + 16;
        }
    out.reserve(estimate);
    // Each key's section is followed by a blank line, and the closing line comes last, which
    // Parser::run requires on reading.
    out.append(kRegFileHeader).append("\r\n\r\n");
    for (const RegHive* hive : hives) {
        const std::string_view root = *rootName(hive->root());
        for (const auto& key : hive->keys()) {
            out.append("[").append(root);
            if (!key.path.empty())
                out.append("\\").append(key.path);
            out.append("]\r\n");
            for (const auto& value : key.values)
                appendValue(out, value);
            out.append("\r\n");
        }
    }
    out.append(kRegFileEnd).append("\r\n");
    return out;
}

std::string regFileForEditor(std::string_view text) {
    const Bytes units = utf8ToUtf16Le(text);
    std::string out("\xFF\xFE", 2);
    out.append(units.begin(), units.end());
    return out;
}

} // namespace keelhold
