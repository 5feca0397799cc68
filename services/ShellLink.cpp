// Shell Link reader: header, optional ID list, LinkInfo and the string data section.
#include "services/ShellLink.h"

#include <algorithm>
#include <array>

#include "services/Unicode.h"

namespace keelhold {

namespace {

// The header is 0x4C bytes: after the size field (4), the class identifier (16) and the flags (4),
// parseShellLink skips the remaining 0x4C - 24 = 52 bytes unread.
constexpr uint32_t kHeaderSize = 0x4C;
constexpr std::array<uint8_t, 16> kLinkClsid = {0x01, 0x14, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00,
                                                0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46};

// LinkFlags.
constexpr uint32_t kHasLinkTargetIdList = 0x01;
constexpr uint32_t kHasLinkInfo = 0x02;
constexpr uint32_t kHasName = 0x04;
constexpr uint32_t kHasRelativePath = 0x08;
constexpr uint32_t kHasWorkingDir = 0x10;
constexpr uint32_t kHasArguments = 0x20;
// This flag only chooses the width of the trailing string section; LinkInfo picks its own string
// width from its header size.
constexpr uint32_t kIsUnicode = 0x80;

// LinkInfoFlags.
constexpr uint32_t kVolumeIdAndLocalBasePath = 0x01;

// Windows-1252 for 0x80..0x9F; the rest of the code page equals Latin-1.
constexpr std::array<uint16_t, 32> kCp1252High = {
    0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD, 0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178};

// Each byte becomes one code point. Bytes 0x80..0x9F go through the table, and every other byte
// keeps its own value, so byte 0xE9 becomes U+00E9.
std::string ansiToUtf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (char c : bytes) {
        const auto b = static_cast<uint8_t>(c);
        appendUtf8(out, b >= 0x80 && b < 0xA0 ? kCp1252High[b - 0x80] : b);
    }
    return out;
}

// UTF-16LE units to UTF-8; a lone surrogate becomes U+FFFD.
std::string utf16ToUtf8(std::string_view bytes) {
    // An odd trailing byte is dropped, because units counts whole pairs only.
    std::string out;
    const size_t units = bytes.size() / 2;
    const auto unit = [&](size_t i) {
        return static_cast<uint16_t>(static_cast<uint8_t>(bytes[2 * i]) |
                                     (static_cast<uint8_t>(bytes[2 * i + 1]) << 8));
    };
    for (size_t i = 0; i < units; ++i) {
        const uint16_t u = unit(i);
        // A high surrogate followed by a low one forms one code point; for example 0xD83D, 0xDE00
        // gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, and i skips the low unit.
        if (u >= 0xD800 && u < 0xDC00 && i + 1 < units) {
            const uint16_t low = unit(i + 1);
            if (low >= 0xDC00 && low < 0xE000) {
                appendUtf8(out, 0x10000 + ((u - 0xD800u) << 10) + (low - 0xDC00u));
                ++i;
                continue;
            }
        }
        appendUtf8(out, u >= 0xD800 && u < 0xE000 ? 0xFFFD : u);
    }
    return out;
}

// A read-only window on the bytes; every read checks its bounds.
class Reader {
  public:
    explicit Reader(std::string_view bytes) : bytes_(bytes) {}

    // pos_ never exceeds the size, so comparing n with the bytes left cannot overflow the way pos_
    // + n could; a failed skip or take leaves the position unchanged.
    bool skip(size_t n) {
        if (n > bytes_.size() - pos_)
            return false;
        pos_ += n;
        return true;
    }
    bool take(size_t n, std::string_view& out) {
        if (n > bytes_.size() - pos_)
            return false;
        out = bytes_.substr(pos_, n);
        pos_ += n;
        return true;
    }
    bool u16(uint16_t& v) {
        std::string_view b;
        if (!take(2, b))
            return false;
        v = static_cast<uint16_t>(byte(b, 0) | (byte(b, 1) << 8));
        return true;
    }
    bool u32(uint32_t& v) {
        std::string_view b;
        if (!take(4, b))
            return false;
        v = byte(b, 0) | (byte(b, 1) << 8) | (byte(b, 2) << 16) |
            (static_cast<uint32_t>(byte(b, 3)) << 24);
        return true;
    }
    size_t pos() const { return pos_; }

    static uint32_t byte(std::string_view b, size_t i) { return static_cast<uint8_t>(b[i]); }

  private:
    std::string_view bytes_;
    size_t pos_ = 0;
};

// Unchecked read: callers keep offset + 4 within the block. linkInfoPath can rely on this because
// every LinkInfo it gets is at least 0x1C bytes, and it reads 0x1C and 0x20 only when its header
// reaches 0x24.
uint32_t u32At(std::string_view block, size_t offset) {
    return Reader::byte(block, offset) | (Reader::byte(block, offset + 1) << 8) |
           (Reader::byte(block, offset + 2) << 16) |
           (static_cast<uint32_t>(Reader::byte(block, offset + 3)) << 24);
}

// A NUL-terminated string inside the block, starting at the offset.
std::optional<std::string> ansiStringAt(std::string_view block, uint32_t offset) {
    // An offset outside the block, or a string with no NUL before the end, counts as malformed
    // rather than empty.
    if (offset >= block.size())
        return std::nullopt;
    const size_t end = block.find('\0', offset);
    if (end == std::string_view::npos)
        return std::nullopt;
    return ansiToUtf8(block.substr(offset, end - offset));
}

std::optional<std::string> unicodeStringAt(std::string_view block, uint32_t offset) {
    if (offset >= block.size())
        return std::nullopt;
    // The scan steps in pairs from the offset, so only a two-byte NUL aligned with the string's
    // start ends it.
    for (size_t i = offset; i + 1 < block.size(); i += 2) {
        if (block[i] == '\0' && block[i + 1] == '\0')
            return utf16ToUtf8(block.substr(offset, i - offset));
    }
    return std::nullopt;
}

// The local path of a LinkInfo structure (empty when it has none); nothing when malformed.
std::optional<std::string> linkInfoPath(std::string_view info) {
    constexpr size_t kMinHeader = 0x1C;
    const uint32_t headerSize = u32At(info, 4);
    // A header below 0x1C or past the structure is malformed. A header of 0x24 or more carries the
    // offsets of the wide strings, at 0x1C and 0x20.
    if (headerSize < kMinHeader || headerSize > info.size())
        return std::nullopt;
    const uint32_t flags = u32At(info, 8);
    // Without a local base path the answer is an empty string, not a failure, so the caller falls
    // back to the relative path.
    if (!(flags & kVolumeIdAndLocalBasePath))
        return std::string();
    const bool unicode = headerSize >= 0x24;
    std::optional<std::string> base, suffix;
    if (unicode) {
        base = unicodeStringAt(info, u32At(info, 0x1C));
        suffix = unicodeStringAt(info, u32At(info, 0x20));
    } else {
        base = ansiStringAt(info, u32At(info, 0x10));
        suffix = ansiStringAt(info, u32At(info, 0x18));
    }
    if (!base || !suffix)
        return std::nullopt;
    std::string path = *base;
    // A backslash is added only between two non-empty parts: base "C:\Tools" and suffix "app.exe"
    // give "C:\Tools\app.exe", while base "C:\" gives "C:\app.exe".
    if (!suffix->empty()) {
        if (!path.empty() && path.back() != '\\')
            path += '\\';
        path += *suffix;
    }
    return path;
}

bool readString(Reader& r, bool unicode, std::string& out) {
    uint16_t count = 0;
    if (!r.u16(count))
        return false;
    std::string_view chars;
    // The count is in characters, so a count of 5 takes 10 bytes when wide and 5 when ANSI.
    if (!r.take(unicode ? 2u * count : count, chars))
        return false;
    out = unicode ? utf16ToUtf8(chars) : ansiToUtf8(chars);
    // Some writers count a terminating NUL; the text ends there.
    out.erase(std::min(out.find('\0'), out.size()));
    return true;
}

} // namespace

std::optional<ShellLinkData> parseShellLink(std::string_view bytes) {
    // The size cap is checked before any parsing.
    if (bytes.size() > kMaxShellLinkSize)
        return std::nullopt;
    Reader r(bytes);
    uint32_t headerSize = 0;
    std::string_view clsid;
    uint32_t flags = 0;
    if (!r.u32(headerSize) || headerSize != kHeaderSize || !r.take(16, clsid) ||
        clsid != std::string_view(reinterpret_cast<const char*>(kLinkClsid.data()), 16) ||
        !r.u32(flags) || !r.skip(kHeaderSize - 24))
        return std::nullopt;

    if (flags & kHasLinkTargetIdList) {
        uint16_t idListSize = 0;
        if (!r.u16(idListSize) || !r.skip(idListSize))
            return std::nullopt;
    }

    ShellLinkData link;
    if (flags & kHasLinkInfo) {
        const size_t start = r.pos();
        uint32_t infoSize = 0;
        // The size is checked against the bytes left from the structure's start, and it must be at
        // least 0x1C, the minimum that linkInfoPath reads from.
        if (!r.u32(infoSize) || infoSize < 0x1C || infoSize > bytes.size() - start)
            return std::nullopt;
        const std::string_view info = bytes.substr(start, infoSize);
        auto path = linkInfoPath(info);
        if (!path)
            return std::nullopt;
        link.localPath = std::move(*path);
        // The size field is already consumed, hence infoSize - 4; this cannot fail because
        // infoSize fits in what remains.
        r.skip(infoSize - 4);
    }

    const bool unicode = flags & kIsUnicode;
    // The strings follow one another in this flag order, and each present one must be read for the
    // next to be found; an absent flag leaves its field empty.
    const std::pair<uint32_t, std::string*> strings[] = {
        {kHasName, &link.description},
        {kHasRelativePath, &link.relativePath},
        {kHasWorkingDir, &link.workingDir},
        {kHasArguments, &link.arguments},
    };
    for (const auto& [flag, field] : strings) {
        if ((flags & flag) && !readString(r, unicode, *field))
            return std::nullopt;
    }
    return link;
}

std::string shellLinkTarget(const ShellLinkData& link, std::string_view linkFolder) {
    if (!link.localPath.empty())
        return link.localPath;
    const std::string& rel = link.relativePath;
    if (rel.empty())
        return {};
    // A leading backslash or any colon marks the path as absolute, and it is returned without
    // joining.
    const bool absolute = rel.front() == '\\' || rel.find(':') != std::string::npos;
    if (absolute || linkFolder.empty())
        return rel;
    std::string path(linkFolder);
    if (path.back() != '\\')
        path += '\\';
    // A relative path starts with ".\" or "..\"; the current-folder step adds nothing.
    return path + (rel.starts_with(".\\") ? rel.substr(2) : rel);
}

} // namespace keelhold
