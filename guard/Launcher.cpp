// The entry launcher and its helpers.
#include "guard/Launcher.h"

#include <exception>
#include <vector>

#include "guard/Lister.h"
#include "guard/EntryActions.h"
#include "services/Text.h"

namespace keelhold {

namespace {

// Rows of two listings are matched by value name, origin and location; the row key is not
// compared, since each listing numbers its rows afresh.
bool sameEntry(const EntryRow& a, const EntryRow& b) {
    return a.valueName == b.valueName && a.origin == b.origin && a.location == b.location;
}

// True when the entry's program file can be found.
bool programFileExists(GuardContext& ctx, const EntryRow& row) {
    // Same path to a file name as the lister's: quotes dropped, variables expanded, then reduced
    // to the program file.
    const std::string programFile =
        fnGetProgramFile(ctx.env, ctx.fs, fnExpandEnvVar(ctx.env, fnCleanCommand(row.rawData)));
    try {
        // A lookup that throws counts as a missing file.
        return ctx.fs.findFirst(programFile).has_value();
    } catch (const std::exception&) {
        return false;
    }
}

} // namespace

size_t fnRunAllowedEntries(GuardContext& ctx, EntryList& list, TextHolder& title) {
    size_t disabled = 0;
    try {
        // Refills list and title; an empty listing returns 0 with nothing started.
        fnCheckWholeStartup(ctx, kModeCurrentGuardOn, list, title);
        if (list.count() == 0)
            return 0;
        // The entries to hand over, noted apart from the list: every hand-over refills it.
        std::vector<EntryRow> marked;
        // A snapshot: unchecking and later refills change list while this loop runs.
        const std::vector<EntryRow> rows = list.rows();
        for (size_t i = 0; i < rows.size(); ++i) {
            const EntryRow& row = rows[i];
            bool missing = false;
            try {
                // Only an entry that failed to start has its file checked, so one whose file
                // exists but would not start stays allowed and is tried again next time.
                if (fnRunProgram(ctx, fnExpandEnvVar(ctx.env, row.rawData),
                                 WindowStyle::NormalFocus))
                    continue;
                missing = !programFileExists(ctx, row);
            } catch (const std::exception&) {
                missing = true;
            }
            if (missing) {
                // The snapshot index is trusted only while list still shows that same entry there.
                if (i < list.count() && sameEntry(list.row(i), row))
                    list.setChecked(i, false);
                marked.push_back(row);
            }
        }

        // fnEntryClicked works on the main list; the launcher's list normally is that list.
        EntryList& main = ctx.lstEntry;
        // A separate launcher list leaves main unrefilled, so main is listed once before marked
        // entries are looked up in it.
        if (&main != &list && !marked.empty())
            fnCheckWholeStartup(ctx, kModeCurrentGuardOn, main, ctx.Label1);
        for (const EntryRow& entry : marked) {
            for (size_t i = 0; i < main.count(); ++i) {
                if (!sameEntry(main.row(i), entry))
                    continue;
                main.setChecked(i, false);
                // Unchecked first, as fnEntryClicked applies the row's new checked state; the
                // break hands each marked entry over at most once.
                fnEntryClicked(ctx, i);
                ++disabled;
                break;
            }
        }
    } catch (const std::exception&) {
        // Nothing here is ever reported; an entry not handed over is tried next time.
    }
    // Counts only marked entries found in main; one absent there is not counted.
    return disabled;
}

bool fnRunProgram(GuardContext& ctx, const std::string& command, WindowStyle style) {
    try {
        // A throwing starter reads as not started.
        return ctx.processes.start(command, style);
    } catch (const std::exception&) {
        return false;
    }
}

std::string fnExpandEnvVar(const Environment& env, const std::string& command) {
    try {
        if (command.find('%') == std::string::npos)
            return command;
        std::string out;
        out.reserve(command.size());
        size_t pos = 0;
        while (pos < command.size()) {
            const size_t open = command.find('%', pos);
            if (open == std::string::npos) {
                out.append(command, pos, std::string::npos);
                break;
            }
            out.append(command, pos, open - pos);
            const size_t close = command.find('%', open + 1);
            if (close == std::string::npos) {
                // A "%" with no partner is copied through with the rest of the text.
                out.append(command, open, std::string::npos);
                break;
            }
            const std::string name = command.substr(open + 1, close - open - 1);
            // "%%" names nothing and stays as written; with A unset, "%A%B%" stays whole, and with
            // A set to "x" it becomes "xB%".
            const auto value = name.empty() ? std::nullopt : env.get(name);
            if (value)
                out += *value;
            else
                out.append(command, open, close - open + 1);
            pos = close + 1;
        }
        return out;
    } catch (const std::exception&) {
        // Any failure gives back the command unexpanded.
        return command;
    }
}

std::string fnGetEnvVar(const Environment& env, const std::string& name) {
    // An unset variable and one set to empty both give "".
    return env.get(name).value_or(std::string());
}

std::string fnGetProgramFile(const Environment& env, const FileSystem& fs,
                             const std::string& command) {
    // Folded first, so a result cut from the command comes back lower-cased.
    const std::string t = foldCase(command);
    try {
        // The extensions are tried in this order, not by position: "a.bat b.exe" gives "a.bat
        // b.exe", since ".exe" is searched before ".bat".
        for (const char* ext : {".exe", ".bat", ".pif", ".cmd", ".scr"}) {
            const size_t at = t.find(ext);
            if (at != std::string::npos)
                return t.substr(0, at) + ext;
        }
        const size_t blank = t.find(' ');
        if (blank == std::string::npos)
            return t;
        const size_t next = t.find(' ', blank + 1);
        // The second word, e.g. "rundll32 shell32.dll,control_rundll" gives
        // "shell32.dll,control_rundll", then "shell32.dll" at the comma.
        std::string word =
            t.substr(blank + 1, next == std::string::npos ? std::string::npos : next - blank - 1);
        const bool comma = t.find(',') != std::string::npos;
        if (comma)
            word = word.substr(0, word.find(','));
        // An empty word would make the wildcard match any file.
        if (word.empty())
            return t;
        const std::string windir = fnGetEnvVar(env, "windir");
        // System32 before the Windows folder, each with a wildcard extension first; the first hit
        // wins.
        const std::string tries[] = {
            windir + "\\system32\\" + word + ".*",
            windir + "\\system32\\" + word,
            windir + "\\" + word + ".*",
            windir + "\\" + word,
        };
        for (const std::string& path : tries) {
            if (auto found = fs.findFirst(path))
                return comma ? path : *found;
        }
        return t;
    } catch (const std::exception&) {
        return t;
    }
}

} // namespace keelhold
