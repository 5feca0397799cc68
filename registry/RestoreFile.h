// A file for the registry editor that puts entries back where they came from: one commented
// block per entry, so that a user can restore them one by one, written only in forms the
// editor reads back exactly.
//
//   Windows Registry Editor Version 5.00
//
//   ; Disabled: "Updater" (Current user – Run)
//   [HKEY_CURRENT_USER\Software\Microsoft\Windows\CurrentVersion\Run]
//   "Updater"="C:\\Tools\\updater.exe /quiet"
//
// Quoted text is only used for REG_SZ data that is text with one terminating NUL and no
// control character but the tab; every other string goes as hex(1), hex(2) or hex(7) of its
// UTF-16LE units, so a line break or a lone surrogate comes back as it was. A name the editor
// cannot spell (a control character, a lone surrogate; "[" or "]" in a key name), or string
// data without its terminating NUL (the editor adds one), makes the block unwritable: the caller
// keeps such an entry elsewhere. A block held back is written as comments ("; " before each of its
// lines), which the editor skips.
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "services/RegistryBackend.h"

namespace keelhold {

struct RestoreBlock {
    std::string comment; // one line; control characters are shown in their visible form
    KeyRef key;          // where the values go; the 32-bit view is spelt with WOW6432Node
    std::vector<RawValue> values;
    // Why importing the whole file must not put this one back; the block is then written as
    // comments, each line after "; ", for the user to take out by hand.
    std::string heldBack;
};

// Why the editor could not read the block back exactly, in words; nothing when it can.
std::optional<std::string> restoreProblem(const RestoreBlock& block);

// The whole file as the editor imports it (UTF-16LE after a byte-order mark): the blocks to
// put back first, then those held back. Blocks with a problem must not be passed.
std::string formatRestoreFile(const std::vector<RestoreBlock>& blocks);

// The same text in UTF-8, for reading and tests.
std::string restoreFileText(const std::vector<RestoreBlock>& blocks);

} // namespace keelhold
