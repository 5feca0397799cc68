// The history file's line format, its appends under a lock, its bound and its damage handling.
#include "guard/history/History.h"

#include <algorithm>
#include <array>
#include <charconv>

#include "guard/history/HistoryFolding.h"
#include "registry/SubstituteStore.h"
#include "services/UtcTime.h"

namespace keelhold {

namespace {

const std::vector<HistoryActionInfo> kActions = {
#define I false
#define W true
#define KEELHOLD_HISTORY_ACTION(id, word, eventId, type, message)                                  \
    {HistoryAction::id, word, eventId, type, message},
#include "guard/history/HistoryActions.def"
#undef KEELHOLD_HISTORY_ACTION
#undef I
#undef W
};

// A table-driven CRC-32: the 256-entry table is built once on the first call, and the start value
// and final value are both all ones. encodeHistoryLine puts the result at the end of every line,
// and decodeHistoryLine recomputes it to tell a damaged line.
uint32_t crc32(std::string_view bytes) {
    static const std::array<uint32_t, 256> table = [] {
        std::array<uint32_t, 256> t{};
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    uint32_t c = 0xFFFFFFFFu;
    for (unsigned char b : bytes)
        c = table[(c ^ b) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

// Always exactly eight lowercase digits with leading zeros, for example 0x1A2B becomes "00001a2b".
// decodeHistoryLine compares the text exactly, so a checksum written in uppercase would not match.
std::string hex32(uint32_t v) {
    static const char digits[] = "0123456789abcdef";
    std::string out(8, '0');
    for (int i = 7; i >= 0; --i, v >>= 4)
        out[static_cast<size_t>(i)] = digits[v & 0xF];
    return out;
}

// Escapes the tab, CR, LF and backslash characters, so an escaped field never holds the tab that
// separates fields or the newline that ends a line. That is what lets splitTabs and the line
// splitting in read() cut a line safely.
void putField(std::string& out, std::string_view field) {
    for (char c : field) {
        switch (c) {
        case '\t':
            out += "\\t";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\\':
            out += "\\\\";
            break;
        default:
            out += c;
        }
    }
}

std::optional<std::string> takeField(std::string_view field) {
    std::string out;
    out.reserve(field.size());
    for (size_t i = 0; i < field.size(); ++i) {
        if (field[i] != '\\') {
            out += field[i];
            continue;
        }
        // A field ending in a lone backslash cannot have come from putField.
        if (++i == field.size())
            return std::nullopt;
        switch (field[i]) {
        case 't':
            out += '\t';
            break;
        case 'n':
            out += '\n';
            break;
        case 'r':
            out += '\r';
            break;
        case '\\':
            out += '\\';
            break;
        default:
            return std::nullopt;
        }
    }
    return out;
}

std::string hexBytes(const Bytes& data) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(data.size() * 2);
    for (uint8_t b : data) {
        out += digits[b >> 4];
        out += digits[b & 0xF];
    }
    return out;
}

// Only the lowercase digits that hexBytes writes are accepted. An odd length or any other
// character gives nothing, and an empty text gives an empty Bytes.
std::optional<Bytes> bytesOfHex(std::string_view text) {
    if (text.size() % 2)
        return std::nullopt;
    Bytes out;
    out.reserve(text.size() / 2);
    auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        return -1;
    };
    for (size_t i = 0; i < text.size(); i += 2) {
        const int hi = digit(text[i]), lo = digit(text[i + 1]);
        if (hi < 0 || lo < 0)
            return std::nullopt;
        out.push_back(static_cast<uint8_t>(hi * 16 + lo));
    }
    return out;
}

// The whole text must be the number: "12x" fails on the end check, and an empty text is refused on
// its own.
template <typename T> std::optional<T> number(std::string_view text) {
    T value{};
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || text.empty())
        return std::nullopt;
    return value;
}

// n tabs give n+1 fields, so "a\t\tb" gives "a", "", "b", and an empty line gives one empty field.
std::vector<std::string_view> splitTabs(std::string_view line) {
    std::vector<std::string_view> out;
    size_t start = 0;
    for (;;) {
        const size_t tab = line.find('\t', start);
        out.push_back(line.substr(start, tab == std::string_view::npos ? tab : tab - start));
        if (tab == std::string_view::npos)
            return out;
        start = tab + 1;
    }
}

std::string header() {
    return std::string(kHistoryHeader) + "\n";
}

// With now = 1000 and a keep time of 100 seconds, an event at 899 is dropped and one at 900 is
// kept.
bool olderThanKept(const HistoryEvent& e, int64_t now) {
    return e.time < now - kHistoryKeepSeconds;
}

// The events a file keeps: the newest within the bound.
std::vector<HistoryEvent> bounded(std::vector<HistoryEvent> events, int64_t now) {
    std::erase_if(events, [&](const HistoryEvent& e) { return olderThanKept(e, now); });
    // After the age cut, only the last kHistoryKeep events remain. Since events are in sequence
    // order, these are the newest.
    if (events.size() > kHistoryKeep)
        events.erase(events.begin(), events.end() - static_cast<std::ptrdiff_t>(kHistoryKeep));
    return events;
}

// How long a writer waits for another one's lock: far longer than any append takes.
constexpr uint32_t kLockWaitMs = 500;

// Thinned in batches so that the file is rewritten once per this many appends at most.
constexpr uint64_t kThinEvery = 500;

} // namespace

const std::vector<HistoryActionInfo>& historyActions() {
    return kActions;
}

// The enum's numeric value is used as a position in kActions, so the order of the .def entries is
// what maps an action to its info. at() throws for a value past the end.
const HistoryActionInfo& historyActionInfo(HistoryAction action) {
    return kActions.at(static_cast<size_t>(action));
}

std::optional<HistoryAction> historyActionOfWord(std::string_view word) {
    for (const auto& info : kActions)
        if (word == info.word)
            return info.action;
    return std::nullopt;
}

// A word read from a line that this code does not know is kept in unknownAction and written back
// unchanged.
std::string historyActionWord(const HistoryEvent& event) {
    return event.unknownAction.empty() ? historyActionInfo(event.action).word : event.unknownAction;
}

const char* historyActorWord(HistoryActor actor) {
    switch (actor) {
    case HistoryActor::User:
        return "user";
    case HistoryActor::Guard:
        return "guard";
    case HistoryActor::Console:
        return "console";
    case HistoryActor::Setup:
        return "setup";
    case HistoryActor::AnotherProgram:
        return "another program";
    }
    // A value outside the enum reads as "user".
    return "user";
}

std::optional<HistoryActor> historyActorOfWord(std::string_view word) {
    for (HistoryActor a : {HistoryActor::User, HistoryActor::Guard, HistoryActor::Console,
                           HistoryActor::Setup, HistoryActor::AnotherProgram})
        if (word == historyActorWord(a))
            return a;
    return std::nullopt;
}

const char* scopeWord(Scope scope) {
    return scope == Scope::Machine ? "machine" : "user";
}

// Ten inserts in a fixed order. valueName, the type, the data and the held place are left out,
// although the line itself carries them.
std::vector<std::string> historyInserts(const HistoryEvent& e) {
    return {isoUtc(e.time), historyActionWord(e), scopeWord(e.scope),     e.location,  e.name,
            e.command,      e.oldCommand,         historyActorWord(e.by), e.publisher, e.rule};
}

// Layout: the sequence number (unescaped), then 18 escaped fields each after a tab, then a tab and
// the checksum. The checksum covers everything before that last tab, including the field tabs.
std::string encodeHistoryLine(const HistoryEvent& e) {
    std::string line = std::to_string(e.sequence);
    const std::string fields[] = {isoUtc(e.time),
                                  historyActionWord(e),
                                  scopeWord(e.scope),
                                  e.location,
                                  e.name,
                                  e.command,
                                  e.oldCommand,
                                  historyActorWord(e.by),
                                  e.publisher,
                                  e.valueName,
                                  std::to_string(e.type),
                                  hexBytes(e.data),
                                  e.subkey ? "1" : "0",
                                  e.held.where.alias(),
                                  e.held.name,
                                  e.rule,
                                  std::to_string(e.count),
                                  e.burst ? "1" : "0"};
    for (const auto& f : fields) {
        line += '\t';
        putField(line, f);
    }
    const uint32_t check = crc32(line);
    line += '\t';
    line += hex32(check);
    return line;
}

std::optional<HistoryEvent> decodeHistoryLine(std::string_view line) {
    const size_t lastTab = line.rfind('\t');
    // The checksum field must be exactly eight characters after the last tab.
    if (lastTab == std::string_view::npos || line.size() - lastTab - 1 != 8)
        return std::nullopt;
    if (hex32(crc32(line.substr(0, lastTab))) != line.substr(lastTab + 1))
        return std::nullopt;
    const auto raw = splitTabs(line.substr(0, lastTab));
    // Sixteen fields are the least a line holds (the sequence number through held.name). Lines
    // with the rule field, and with the count and burst fields, are longer.
    if (raw.size() < 16)
        return std::nullopt;
    std::vector<std::string> f;
    for (auto r : raw) {
        auto field = takeField(r);
        if (!field)
            return std::nullopt;
        f.push_back(std::move(*field));
    }
    HistoryEvent e;
    const auto sequence = number<uint64_t>(f[0]);
    const auto time = parseIsoUtc(f[1]);
    const auto type = number<uint32_t>(f[11]);
    auto data = bytesOfHex(f[12]);
    // A failed number, time or hex data, or a scope other than exactly "user" or "machine",
    // rejects the line. read() then calls the file damaged.
    if (!sequence || !time || !type || !data || f[3].empty() ||
        (f[3] != "user" && f[3] != "machine"))
        return std::nullopt;
    e.sequence = *sequence;
    e.time = *time;
    if (auto action = historyActionOfWord(f[2]))
        e.action = *action;
    else
        e.unknownAction = f[2];
    e.scope = f[3] == "machine" ? Scope::Machine : Scope::User;
    e.location = std::move(f[4]);
    e.name = std::move(f[5]);
    e.command = std::move(f[6]);
    e.oldCommand = std::move(f[7]);
    // A by-whom word of a later version reads as another program's doing: never as the user's.
    e.by = historyActorOfWord(f[8]).value_or(HistoryActor::AnotherProgram);
    e.publisher = std::move(f[9]);
    e.valueName = std::move(f[10]);
    e.type = *type;
    e.data = std::move(*data);
    e.subkey = f[13] == "1";
    // The held place is rebuilt from its alias and name, with the subkey flag read just before it.
    e.held = {std::move(f[14]), std::move(f[15]), e.subkey};
    // Written since rules came; an older line has no such field.
    if (f.size() > 16)
        e.rule = std::move(f[16]);
    // Written since repeats and bursts are counted.
    if (f.size() > 18) {
        const auto count = number<uint32_t>(f[17]);
        // A count of zero is refused as damage, because every counted line stands for at least one
        // event.
        if (!count || *count == 0)
            return std::nullopt;
        e.count = *count;
        e.burst = f[18] == "1";
    }
    return e;
}

FileResult HistoryFile::append(HistoryEvent& event, int64_t now) {
    std::vector<HistoryEvent> one{std::move(event)};
    FileResult result = append(one, now);
    event = std::move(one.front());
    return result;
}

FileResult HistoryFile::append(std::vector<HistoryEvent>& events, int64_t now) {
    if (events.empty())
        return {};
    // folderMade_ is set only after the folder was made. A failure is returned and the folder is
    // tried again at the next append. The cut > 0 test skips a path whose only separator is its
    // first character.
    if (!folderMade_) {
        const size_t cut = path_.find_last_of("/\\");
        if (cut != std::string::npos && cut > 0) {
            const std::string folder = path_.substr(0, cut);
            if (FileResult r =
                    shared_ ? files_.makeSharedFolder(folder) : files_.makeFolders(folder);
                !r)
                return r;
        }
        folderMade_ = true;
    }
    // Bounded: another program running as the user may hold the lock for ever, and the guard
    // must not wait on it. The event is then told as not written.
    // Once a lock was held too long, the next appends do not wait at all until one gets it.
    std::unique_ptr<FileLock> lock;
    // The first attempt waits up to kLockWaitMs. Whenever the previous attempt ended with code 33,
    // the wait is 0, and any other outcome clears that state.
    const FileResult locked =
        files_.lockWithin(path_ + ".lock", true, lockHeldElsewhere_ ? 0 : kLockWaitMs, lock);
    lockHeldElsewhere_ = locked.code == 33;
    if (!locked)
        return locked;
    std::string tail;
    uint64_t size = 0;
    // Enough of the end to hold the last whole line (a 64 K command line makes a long one).
    FileResult r;
    // The amount read from the end grows fourfold: 4096, 16384, 65536 and so on. It stops when a
    // read fails, when the whole file is in hand, or when the tail holds two line ends, so the
    // last whole line lies entirely inside it.
    for (size_t want = 4096;; want *= 4) {
        r = files_.readTail(path_, want, tail, size);
        if (!r || tail.size() >= size)
            break;
        const size_t end = tail.rfind('\n');
        if (end != std::string::npos && end > 0 && tail.rfind('\n', end - 1) != std::string::npos)
            break;
    }
    // A failure with code 2 goes on like an empty file: a header is written first. Any other
    // failure is returned before anything is written.
    if (!r && r.code != 2)
        return r;
    uint64_t keep = 0;
    std::string start;
    std::optional<uint64_t> last;
    if (!r || size == 0) {
        start = header();
    } else {
        // What follows the last line end is a line a stopped writer did not finish.
        const size_t lineEnd = tail.rfind('\n');
        if (lineEnd == std::string::npos) {
            start = header(); // not even a whole header: begin again
        } else {
            // keep is the offset just after the last line end. appendAt writes from there, so a
            // cut-off last line is overwritten. For example, size 1000, a tail of 100 bytes and
            // lineEnd 89 leave 10 unfinished bytes, so keep is 990.
            keep = size - (tail.size() - lineEnd - 1);
            const size_t previousEnd =
                lineEnd == 0 ? std::string::npos : tail.rfind('\n', lineEnd - 1);
            const size_t from = previousEnd == std::string::npos ? 0 : previousEnd + 1;
            const std::string_view lastLine = std::string_view(tail).substr(from, lineEnd - from);
            if (lastLine == kHistoryHeader)
                last = 0;
            else if (auto e = decodeHistoryLine(lastLine))
                last = e->sequence;
        }
    }
    // keep > 0 with no number means the last whole line did not decode. The highest sequence among
    // the lines that read() returns is used instead.
    if (!last && keep > 0) {
        // The last line did not read: number on from the highest one that does.
        const HistoryReading all = read();
        last = 0;
        for (const auto& e : all.events)
            last = std::max(*last, e.sequence);
    }
    std::string lines = start;
    bool thin = false;
    uint64_t sequence = last.value_or(0);
    for (HistoryEvent& event : events) {
        event.sequence = ++sequence;
        // Thinning is due when any new sequence number is a multiple of kThinEvery. For example,
        // last 498 with three events gives 499, 500 and 501, so thinning follows this append.
        thin = thin || event.sequence % kThinEvery == 0;
        lines += encodeHistoryLine(event) + "\n";
    }
    if (FileResult w = files_.appendAt(path_, keep, lines); !w)
        return w;
    if (thin) {
        HistoryReading all = read();
        // A file that reads as damaged, in a newer layout, or not at all is not rewritten here.
        // Thinning it would drop the lines after the damage.
        if (!all.damaged && !all.newerLayout && all.code == 0) {
            const size_t before = all.events.size();
            auto kept = bounded(std::move(all.events), now);
            // The rewrite happens only when bounded() actually removed events.
            if (kept.size() != before)
                return rewrite(kept);
        }
    }
    return {};
}

HistoryReading HistoryFile::read() const {
    HistoryReading out;
    std::string bytes;
    if (FileResult r = files_.readAll(path_, bytes); !r) {
        // Codes 2 and 3 give an empty reading without an error code. Every other failure is handed
        // on in code and message.
        if (r.code != 2 && r.code != 3) {
            out.code = r.code;
            out.message = r.message;
        }
        return out;
    }
    std::string_view rest(bytes);
    size_t lineNumber = 0;
    while (!rest.empty()) {
        const size_t end = rest.find('\n');
        if (end == std::string_view::npos)
            break; // the line being written, or one a stopped writer left: not an event yet
        std::string_view line = rest.substr(0, end);
        rest.remove_prefix(end + 1);
        ++lineNumber;
        // Only the first line may be the header. A header of another layout sets newerLayout
        // instead of damaged, so readOne leaves that file alone.
        if (lineNumber == 1) {
            if (line == kHistoryHeader)
                continue;
            if (line.starts_with("Keelhold history ")) {
                out.newerLayout = true;
                out.damage = "it was written in a newer layout (\"" + std::string(line) + "\")";
            } else {
                out.damaged = true;
                out.damage = "its first line is not a history's";
            }
            return out;
        }
        auto event = decodeHistoryLine(line);
        if (!event) {
            out.damaged = true;
            out.damage = "line " + std::to_string(lineNumber) + " is damaged";
            // Reading stops at the first bad line, and the events before it are kept.
            return out;
        }
        out.events.push_back(std::move(*event));
    }
    return out;
}

FileResult HistoryFile::rewrite(const std::vector<HistoryEvent>& events) {
    std::string text = header();
    for (const auto& e : events)
        text += encodeHistoryLine(e) + "\n";
    // The header and the lines replace the whole file through the file system's replace.
    return files_.replace(path_, text);
}

FileResult HistoryFile::keepDamagedAside(int64_t now, std::string& asidePath) {
    // Bounded: another program running as the user may hold the lock for ever, and the guard
    // must not wait on it. The event is then told as not written.
    std::unique_ptr<FileLock> lock;
    // Unlike append, this always waits the full kLockWaitMs.
    if (FileResult r = files_.lockWithin(path_ + ".lock", true, kLockWaitMs, lock); !r)
        return r;
    // Read again under the lock: another instance may have dealt with it meanwhile.
    const HistoryReading reading = read();
    if (!reading.damaged && !reading.newerLayout)
        return {};
    std::string whole;
    if (FileResult r = files_.readAll(path_, whole); !r)
        return r;
    // The colons of the time are replaced because the time becomes part of a file name.
    std::string stamp = isoUtc(now);
    std::replace(stamp.begin(), stamp.end(), ':', '-');
    asidePath = path_ + ".damaged-" + stamp;
    if (FileResult r = files_.replace(asidePath, whole); !r)
        return r;
    // Only once the copy stands is the file itself written again.
    return rewrite(reading.events);
}

// An empty path leaves that file out. The machine file is made with the shared flag, which makes
// append create its folder with makeSharedFolder.
History::History(DurableFileSystem& files, std::string userPath, std::string machinePath)
    : files_(files), folding_(std::make_unique<HistoryFolding>()) {
    if (!userPath.empty())
        user_ = std::make_unique<HistoryFile>(files, std::move(userPath));
    if (!machinePath.empty())
        machine_ = std::make_unique<HistoryFile>(files, std::move(machinePath), true);
}

History::~History() {
    try {
        // Counts still held by the folding are written at the end, stamped with the time of the
        // last drained line, or 0 when there is none.
        if (folding_->holdsCounts()) {
            std::vector<HistoryEvent> open = folding_->drain();
            const int64_t last = open.empty() ? 0 : open.back().time;
            write(std::move(open), last);
        }
    } catch (...) {
        // A count that cannot be written at the end is lost with the process, as a kill
        // would lose it.
    }
}

bool History::record(HistoryEvent event, int64_t now) {
    std::vector<HistoryEvent> one;
    one.push_back(std::move(event));
    return record(std::move(one), now);
}

bool History::record(std::vector<HistoryEvent> events, int64_t now) {
    if (events.empty())
        return true;
    for (HistoryEvent& event : events)
        event.time = now;
    // The event log gets every event as it happened; the files get the counted lines.
    std::vector<HistoryEvent> told;
    // The sinks' copy is taken before folding, so a sink sees each event singly even when the file
    // gets one counted line. The sinks are told only after the write succeeded.
    if (!sinks_.empty())
        told = events;
    if (!write(folding_->take(std::move(events), now), now))
        return false;
    for (const HistoryEvent& event : told)
        for (auto* sink : sinks_)
            sink->recorded(event);
    return true;
}

bool History::write(std::vector<HistoryEvent> lines, int64_t now) {
    std::vector<HistoryEvent> machine;
    std::vector<HistoryEvent> user;
    for (HistoryEvent& line : lines)
        (line.scope == Scope::Machine ? machine : user).push_back(std::move(line));
    bool ok = true;
    if (!user.empty())
        ok = writeOne(std::move(user), Scope::User, now) && ok;
    if (!machine.empty())
        ok = writeOne(std::move(machine), Scope::Machine, now) && ok;
    return ok;
}

bool History::writeOne(std::vector<HistoryEvent> events, Scope scope, int64_t now) {
    // Machine events go to the user's file when there is no machine file. Without either file, the
    // error of code 3 stands.
    HistoryFile* first = scope == Scope::Machine && machine_ ? machine_.get() : user_.get();
    FileResult result{3, "no place for the history"};
    if (first)
        result = first->append(events, now);
    // The fallback applies only to events that were meant for the machine file, and only if the
    // user's file exists. A success there clears the error.
    if (!result && first == machine_.get() && user_) {
        // Not allowed to write the machine's history (a standard user): kept with the user's.
        if (user_->append(events, now))
            result = {};
    }
    if (!result) {
        if (problems_)
            problems_->report("history:" + (first ? first->path() : std::string()),
                              "A change could not be written to Keelhold's history: " +
                                  result.message);
        return false;
    }
    return true;
}

std::vector<HistoryEvent> History::readOne(HistoryFile& file, int64_t now) {
    HistoryReading reading = file.read();
    // lastReadFailed_ is only set here. read() clears it before reading both files.
    if (reading.code != 0)
        lastReadFailed_ = true;
    if (reading.code != 0 && problems_)
        problems_->report("history-read:" + file.path(),
                          "Keelhold's history could not be read: " + reading.message);
    if (reading.newerLayout && problems_)
        problems_->report(
            "history-newer:" + file.path(),
            "Keelhold's history " + file.path() +
                " was written by a newer "
                "version of Keelhold in a layout this one cannot read; it is left as it "
                "is.");
    if (reading.damaged) {
        std::string aside;
        const FileResult kept = file.keepDamagedAside(now, aside);
        if (problems_)
            problems_->report(
                "history-damaged:" + file.path(),
                "Keelhold's history " + file.path() + " is damaged (" + reading.damage + "): the " +
                    std::to_string(reading.events.size()) + " events before the damage are shown" +
                    (kept ? (aside.empty() ? std::string(".")
                                           : "; the damaged file is kept as " + aside + ".")
                          : "; the damaged file could not be kept aside (" + kept.message +
                                ") and is left as it is."));
    }
    // The same bound the writers keep applies to what is shown, even when a file has not been
    // thinned yet.
    return bounded(std::move(reading.events), now);
}

std::vector<HistoryEvent> History::read(int64_t now) {
    lastReadFailed_ = false;
    // What was counted so far is part of what happened: written before it is read.
    if (folding_->holdsCounts())
        write(folding_->drain(), now);
    std::vector<HistoryEvent> all;
    if (user_)
        all = readOne(*user_, now);
    size_t userCount = all.size();
    if (machine_) {
        auto machine = readOne(*machine_, now);
        all.insert(all.end(), std::make_move_iterator(machine.begin()),
                   std::make_move_iterator(machine.end()));
    }
    // Each file is in sequence order; merge the two by time, keeping each file's own order.
    std::vector<HistoryEvent> merged;
    merged.reserve(all.size());
    size_t u = 0, m = userCount;
    // A two-way merge by time. On equal times the user's event comes first, so each file's own
    // order stays. For example, user times 1 and 3 and machine time 2 give 1, 2, 3.
    while (u < userCount || m < all.size()) {
        const bool takeUser = m == all.size() || (u < userCount && all[u].time <= all[m].time);
        merged.push_back(std::move(all[takeUser ? u++ : m++]));
    }
    // The merged list runs oldest to newest, so after reversing, the newest event is first.
    std::reverse(merged.begin(), merged.end());
    return merged;
}

DataFolders dataFolders(const Environment& env) {
    auto folderOf = [&](const char* variable) -> std::string {
        auto value = env.get(variable);
        // A missing or empty variable gives an empty folder, which historyPaths turns into no
        // history file for that scope.
        if (!value || value->empty())
            return {};
        std::string folder = *value;
        // Trailing separators are removed so that the join yields one backslash. For example, a
        // value of "D:\Data\" gives "D:\Data\Keelhold".
        while (!folder.empty() && (folder.back() == '\\' || folder.back() == '/'))
            folder.pop_back();
        return folder + "\\Keelhold";
    };
    return {folderOf("LOCALAPPDATA"), folderOf("ProgramData")};
}

HistoryPaths historyPaths(const Environment& env, bool windows) {
    HistoryPaths paths;
    if (windows) {
        const DataFolders folders = dataFolders(env);
        if (!folders.user.empty())
            paths.user = folders.user + "\\History.log";
        if (!folders.machine.empty())
            paths.machine = folders.machine + "\\History.log";
        return paths;
    }
    // Outside Windows, each scope's history lies beside that scope's registry store file, named
    // with ".history.log" and joined with '/'.
    const StorePlace place = storePlaceFromEnvironment(env, StoreRules::Posix);
    paths.user = storeFilePath(place, kHkeyCurrentUser, ".history.log", '/');
    paths.machine = storeFilePath(place, kHkeyLocalMachine, ".history.log", '/');
    return paths;
}

} // namespace keelhold
