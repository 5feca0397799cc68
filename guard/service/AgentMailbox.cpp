// The service's notices for each user's agent, and their form on the pipe.
#include "guard/service/AgentMailbox.h"

#include <algorithm>
#include <charconv>
#include <utility>

#include "registry/UserHive.h"
#include "services/Sha256.h"

namespace keelhold {

namespace {

struct KindName {
    AgentNotice::Kind kind;
    const char* name;
};

constexpr KindName kKindNames[] = {
    {AgentNotice::Kind::Blocked, "blocked"},
    {AgentNotice::Kind::Changed, "changed"},
    {AgentNotice::Kind::CameBack, "came-back"},
    {AgentNotice::Kind::SwitchedOff, "switched-off"},
    {AgentNotice::Kind::AllowedByOther, "allowed-by-other"},
    {AgentNotice::Kind::HiddenByOther, "hidden-by-other"},
    {AgentNotice::Kind::Fighter, "fighter"},
};

template <typename Number> std::optional<Number> numberOf(const std::string& text) {
    Number value{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

// What a notice shows is bounded, so that any number of them fit the pipe's frames one by one,
// and is valid UTF-8 (a lone surrogate from the registry becomes U+FFFD), as the pipe demands.
constexpr size_t kShownBytes = 4096;

std::string shown(std::string_view text) {
    return pipeText(text, kShownBytes);
}

AgentNotice fromRow(AgentNotice::Kind kind, const EntryRow& row) {
    AgentNotice notice;
    notice.kind = kind;
    notice.name = shown(row.name);
    notice.command = shown(row.command);
    notice.rawData = shown(row.rawData);
    notice.location = shown(row.location.alias());
    notice.machine = row.location.scope() == Scope::Machine;
    return notice;
}

size_t fieldsSize(const ServiceFields& fields) {
    size_t size = 0;
    for (const auto& [name, value] : fields)
        size += name.size() + value.size() + 16;
    return size;
}

} // namespace

std::string recordToken(const EntryRow& record) {
    // Where it is held too: the same entry moved to another store since it was listed is not
    // the one the answer named.
    return sha256Hex(EntryId::of(record).text() + "\n" + record.held.where.alias() + "\n" +
                     record.held.name);
}

ServiceFields noticeFields(const AgentNotice& n) {
    ServiceFields fields;
    for (const KindName& k : kKindNames)
        if (k.kind == n.kind)
            fields.emplace_back("kind", k.name);
    fields.emplace_back("seq", std::to_string(n.seq));
    fields.emplace_back("at", std::to_string(n.at));
    if (n.machine)
        fields.emplace_back("machine", "1");
    if (n.mayHaveStarted)
        fields.emplace_back("may-have-started", "1");
    const std::pair<const char*, const std::string*> texts[] = {
        {"name", &n.name},         {"command", &n.command}, {"data", &n.rawData},
        {"location", &n.location}, {"record", &n.record},   {"previous", &n.previous},
        {"hidden", &n.hidden}};
    for (const auto& [name, value] : texts)
        if (!value->empty())
            fields.emplace_back(name, *value);
    return fields;
}

std::optional<AgentNotice> noticeFrom(const ServiceFields& fields) {
    AgentNotice n;
    bool known = false;
    for (const auto& [name, value] : fields) {
        if (name == "kind") {
            for (const KindName& k : kKindNames)
                if (value == k.name) {
                    n.kind = k.kind;
                    known = true;
                }
        } else if (name == "seq") {
            const auto seq = numberOf<uint64_t>(value);
            if (!seq)
                return std::nullopt;
            n.seq = *seq;
        } else if (name == "at") {
            n.at = numberOf<int64_t>(value).value_or(0);
        } else if (name == "machine") {
            n.machine = value == "1";
        } else if (name == "may-have-started") {
            n.mayHaveStarted = value == "1";
        } else if (name == "name") {
            n.name = value;
        } else if (name == "command") {
            n.command = value;
        } else if (name == "data") {
            n.rawData = value;
        } else if (name == "location") {
            n.location = value;
        } else if (name == "record") {
            n.record = value;
        } else if (name == "previous") {
            n.previous = value;
        } else if (name == "hidden") {
            n.hidden = value;
        }
        // A field of a later service is passed over.
    }
    if (!known || n.seq == 0)
        return std::nullopt;
    return n;
}

AgentMailbox::AgentMailbox(Clock& clock, std::function<std::vector<std::string>()> users,
                           size_t bound)
    : clock_(clock), users_(std::move(users)), bound_(std::max<size_t>(bound, 1)),
      // Seconds and milliseconds together: two starts of the service within one second still
      // differ.
      epoch_(static_cast<uint64_t>(clock.utcSeconds()) * 1000 + clock.nowMs() % 1000) {}

void AgentMailbox::keepIn(DurableFileSystem& files, std::string folder) {
    files_ = &files;
    folder_ = std::move(folder);
}

std::string AgentMailbox::fileOf(const std::string& sid) const {
    const char sep = files_->separator();
    return folder_ + sep + "Users" + sep + sid + sep + "Waiting.dat";
}

AgentMailbox::Box& AgentMailbox::box(const std::string& sid) {
    const std::string key = canonicalSid(sid);
    const auto found = boxes_.find(key);
    if (found != boxes_.end())
        return found->second;
    Box& b = boxes_[key];
    std::string bytes;
    // Only a SID names a file: anything else stays in memory.
    if (!files_ || folder_.empty() || !isUserSid(key) || !files_->readAll(fileOf(key), bytes))
        return b;
    // A damaged file is passed over: what it held is in Appeared and in the history.
    const std::optional<ServiceFields> fields = unpackFields(bytes);
    if (!fields)
        return b;
    for (const auto& [name, value] : *fields) {
        if (name == "dropped") {
            b.dropped = numberOf<size_t>(value).value_or(0);
            continue;
        }
        if (name != "notice")
            continue;
        const std::optional<ServiceFields> packed = unpackFields(value);
        std::optional<AgentNotice> notice = packed ? noticeFrom(*packed) : std::nullopt;
        if (!notice)
            continue;
        // Numbered anew in this run, whose agents count from its own epoch.
        notice->seq = next_++;
        b.notices.push_back(std::move(*notice));
    }
    while (b.notices.size() > bound_) {
        b.notices.pop_front();
        ++b.dropped;
    }
    return b;
}

void AgentMailbox::save(const std::string& sid, const Box& b) {
    const std::string key = canonicalSid(sid);
    if (!files_ || folder_.empty() || !isUserSid(key))
        return;
    ServiceFields fields;
    if (b.dropped)
        fields.emplace_back("dropped", std::to_string(b.dropped));
    for (const AgentNotice& notice : b.notices)
        fields.emplace_back("notice", packFields(noticeFields(notice)));
    // A file that cannot be written leaves the notices in memory: the running service still
    // shows them; only a restart before an agent comes would lose them (they stay in Appeared
    // and in the history).
    files_->replace(fileOf(key), packFields(fields));
}

void AgentMailbox::flush() {
    for (const std::string& sid : std::exchange(touched_, {}))
        save(sid, box(sid));
}

void AgentMailbox::post(const std::string& sid, AgentNotice notice) {
    notice.at = clock_.utcSeconds();
    std::vector<std::string> to;
    if (sid.empty())
        to = users_ ? users_() : std::vector<std::string>{};
    else
        to.push_back(sid);
    // One number for all the copies: each user's agent counts by its own box.
    notice.seq = next_++;
    for (const std::string& user : to) {
        Box& b = box(user);
        b.notices.push_back(notice);
        while (b.notices.size() > bound_) {
            b.notices.pop_front();
            ++b.dropped;
        }
        touched_.insert(canonicalSid(user));
    }
}

void AgentMailbox::announce(const std::string& sid, std::vector<Newcomer> newcomers) {
    for (const Newcomer& newcomer : newcomers) {
        AgentNotice notice;
        switch (newcomer.kind) {
        case Newcomer::Kind::Held:
            notice =
                fromRow(newcomer.change ? AgentNotice::Kind::Changed : AgentNotice::Kind::Blocked,
                        newcomer.entry);
            notice.record = recordToken(newcomer.record);
            if (newcomer.change)
                notice.previous = shown(newcomer.change->allowed.command);
            break;
        case Newcomer::Kind::CameBack:
            notice = fromRow(AgentNotice::Kind::CameBack, newcomer.entry);
            break;
        case Newcomer::Kind::NeedsAdministrator:
            // The service runs with the rights to take out any entry; an entry it could not
            // act on is in its log, and there is nothing the agent could offer for it.
            continue;
        }
        notice.mayHaveStarted = newcomer.mayHaveStarted;
        post(sid, std::move(notice));
    }
    flush();
}

void AgentMailbox::tellTampering(const std::string& sid, std::vector<Tampering> changes) {
    for (const Tampering& change : changes) {
        AgentNotice notice;
        switch (change.kind) {
        case Tampering::Kind::GuardSwitchedOff:
            notice.kind = AgentNotice::Kind::SwitchedOff;
            break;
        case Tampering::Kind::AllowedEntry:
            notice = fromRow(AgentNotice::Kind::AllowedByOther, change.entry);
            notice.record = recordToken(change.entry);
            break;
        case Tampering::Kind::HiddenAlert:
            notice.kind = AgentNotice::Kind::HiddenByOther;
            notice.hidden = shown(change.hidden);
            break;
        }
        post(sid, std::move(notice));
    }
    flush();
}

void AgentMailbox::tellFighter(const std::string& sid, Fighter fighter) {
    post(sid, fromRow(AgentNotice::Kind::Fighter, fighter.entry));
    flush();
}

AgentMailbox::Greeting AgentMailbox::hello(const std::string& sid) {
    Box& b = box(sid);
    Greeting greeting;
    if (b.present)
        greeting.endedAt = b.lastContact;
    greeting.waiting = b.notices.size() + b.dropped;
    greeting.epoch = epoch_;
    b.present = true;
    b.lastContact = clock_.utcSeconds();
    return greeting;
}

AgentMailbox::Batch AgentMailbox::fetch(const std::string& sid, uint64_t after, size_t maxBytes,
                                        size_t maxCount) {
    Box& b = box(sid);
    b.lastContact = clock_.utcSeconds();
    bool shown = false;
    while (!b.notices.empty() && b.notices.front().seq <= after) {
        b.notices.pop_front();
        shown = true;
    }
    Batch batch;
    batch.dropped = std::exchange(b.dropped, 0);
    if (shown || batch.dropped)
        save(sid, b);
    size_t bytes = 0;
    for (const AgentNotice& notice : b.notices) {
        const size_t size = fieldsSize(noticeFields(notice));
        if (bytes + size > maxBytes || batch.notices.size() >= maxCount) {
            batch.more = true;
            break;
        }
        bytes += size;
        batch.notices.push_back(notice);
    }
    return batch;
}

void AgentMailbox::bye(const std::string& sid) {
    Box& b = box(sid);
    b.present = false;
    b.lastContact = clock_.utcSeconds();
}

void AgentMailbox::loggedOff(const std::string& sid) {
    const auto it = boxes_.find(canonicalSid(sid));
    if (it != boxes_.end())
        it->second.present = false;
}

} // namespace keelhold
