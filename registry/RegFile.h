// One hive of the substitute store in memory, and its text in the registry editor's .reg
// export format.
//
// The text, as written (lines end in CR LF, as the registry editor writes them):
//
//   Windows Registry Editor Version 5.00
//
//   [HKEY_LOCAL_MACHINE\SOFTWARE\Keelhold\SAFE]
//   "Updater}{HCU\\RUN}{HCU\\RUN"="C:\\Tools\\updater.exe /quiet"
//   @="the unnamed value"
//   "Count"=dword:00000010
//   "Blob"=hex:00,01,ff
//   "Path"=hex(2):25,00,54,00,4d,00,50,00,25,00,00,00
//
//   ; end of Keelhold store
//
// - Every key is one section, parents before children; a key's values follow in their
//   enumeration order, which is the order in which they were first written.
// - Names and REG_SZ data are quoted; inside quotes only \\ and \" are escapes, and a raw line
//   break is part of the text (so the reader works by character, not by line). A value name
//   may also hold "\0" for a NUL character: the registry counts names, so a name may hold
//   one, and the registry editor has no spelling for it (it cuts such a name short).
// - REG_SZ data other than text and one terminating NUL (a string without its terminator, or
//   with a NUL inside), REG_DWORD data of other than four bytes and every other
//   type are written as hex(N): with N the type code in hexadecimal ("hex:" for REG_BINARY);
//   the string types (REG_SZ, REG_EXPAND_SZ, REG_MULTI_SZ) are stored as UTF-16LE bytes there,
//   as the registry editor does. Long byte lists continue on the next line after a "\".
// - The text itself is UTF-8, so that it reads and greps as plain text; a quoted REG_SZ is the
//   value's text followed by its terminating NUL, as the registry editor reads it on import.
//   The registry editor reads a file without byte-order mark in the ANSI code page: such a
//   file imports as it is while it is ASCII and holds no hex(2)/hex(7) (Wine's editor reads
//   those as ANSI bytes then). For anything else convert it to UTF-16LE with a BOM first,
//   e.g. (printf '\xFF\xFE'; iconv -f UTF-8 -t UTF-16LE machine.reg) > import.reg.
// - The closing comment line marks a complete file: a file without it was cut short and is
//   refused. The registry editor skips it as a comment.
// - Lines starting with ";" are comments, blank lines are ignored; deletions ("[-key]",
//   "name"=-) are refused, as a store file never holds them.
//
// Names are compared without regard to case by folding the ASCII letters only (the registry
// also folds other letters; Keelhold's own names are ASCII).
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "services/RegistryBackend.h"

namespace keelhold {

inline constexpr std::string_view kRegFileHeader = "Windows Registry Editor Version 5.00";
inline constexpr std::string_view kRegFileEnd = "; end of Keelhold store";

struct RegKey {
    std::string path; // relative to the root, spelled as first written; "" is the root itself
    std::vector<RawValue> values;
};

class RegHive {
  public:
    explicit RegHive(uint32_t root) : root_(root) {}

    uint32_t root() const { return root_; }
    const std::vector<RegKey>& keys() const { return keys_; }

    // Paths must be normalised (normaliseKeyPath).
    RegKey* find(std::string_view path);
    // The key, created with its missing parents when needed.
    RegKey& ensure(std::string_view path);
    // Removes the key and everything below it; false when it does not exist.
    bool removeTree(std::string_view path);
    bool hasSubkeys(std::string_view path) const;
    // The names of the keys directly below the path, in the hive's order.
    std::vector<std::string> childNames(std::string_view path) const;

    // Replaces the data of a value of that name (keeping its place and spelling) or appends it.
    static void setValue(RegKey& key, std::string_view name, uint32_t type, const Bytes& data);
    static bool deleteValue(RegKey& key, std::string_view name);

  private:
    size_t ensureIndex(std::string_view path);
    uint32_t root_;
    std::vector<RegKey> keys_; // parents before children
};

struct RegFileError {
    int line = 0;
    std::string message;
};

// Reads a hive's text into an empty hive; the error names the line where the text went wrong.
// The text is UTF-8, or UTF-16LE after a byte-order mark as regFileForEditor writes it.
std::optional<RegFileError> parseRegFile(std::string_view text, RegHive& hive);
std::string formatRegFile(const RegHive& hive);
// Several hives in one text, in the order given, with one header and one closing line.
std::string formatRegFile(const std::vector<const RegHive*>& hives);
// The text as the registry editor imports it whatever it holds: UTF-16LE with a byte-order
// mark.
std::string regFileForEditor(std::string_view text);

// Text in quotes as the editor reads it: "\" and '"' escaped with "\", a NUL (which only a
// store file's names hold; the editor has no spelling for it) as "\0".
void appendQuotedText(std::string& out, std::string_view text);
// A value's data in the editor's forms other than quoted text: "dword:" and eight digits for a
// four-byte REG_DWORD, else "hex:" (REG_BINARY) or "hex(N):" and the bytes, wrapped after "\" as
// the editor wraps them. The string types' bytes are their UTF-16LE units, which the caller
// gives. lineStart: where the value's line began in `out`.
void appendEditorData(std::string& out, size_t lineStart, uint32_t type, const Bytes& bytes);

// "HKEY_CURRENT_USER", "HKEY_LOCAL_MACHINE" or "HKEY_USERS"; nothing for another root.
std::optional<std::string_view> rootName(uint32_t root);

// A key path without trailing backslashes; nothing when a key name in it is empty, holds a
// control character or is not UTF-8. "" is the root.
std::optional<std::string> normaliseKeyPath(std::string_view path);

bool isValidUtf8(std::string_view text);

} // namespace keelhold
