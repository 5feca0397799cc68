// The agent's asks of the guard service and the alerts it shows for what the service met.
#include "ui/ServiceAgent.h"

#include <algorithm>
#include <cstdlib>

#include "guard/Consent.h"
#include "guard/launcher/ProgramFile.h"
#include "ui/GuardAlerts.h"

namespace keelhold {

namespace {

// Asks for what waits at most this many times in a row per tick, so that a long backlog is
// shown at once and a service that always says "more" cannot hold the agent.
constexpr int kAsksPerTick = 10;

// Only a missing field yields the fallback; a field that is present but empty gives an empty
// string.
std::string fieldOr(const ServiceAnswer& answer, const std::string& name,
                    const std::string& otherwise = {}) {
    const std::string* value = answer.field(name);
    return value ? *value : otherwise;
}

// Copies the notice's name, command, raw data and location into a row; the row's other fields keep
// their defaults.
EntryRow rowOf(const AgentNotice& notice) {
    EntryRow row;
    row.name = notice.name;
    row.command = notice.command;
    row.rawData = notice.rawData;
    row.location = Location(notice.location);
    return row;
}

// The base of the agent's notes: pale green for 8 seconds. The warning callers change the colour
// to pale yellow and set a longer time.
AlertRequest note(const char* title, const std::string& first, const std::string& second) {
    AlertRequest alert;
    alert.windowName = title;
    alert.firstLine = first;
    alert.secondLine = second;
    alert.color = kAlertPaleGreen;
    alert.secs = 8;
    return alert;
}

} // namespace

// Returns an empty string on success. The three known codes get fixed sentences; any other code
// gets the service's reason with a full stop, or the code's text when there is no reason.
std::string allowThroughService(GuardServiceLink& link, const std::string& token, bool change) {
    const ServiceAnswer answer =
        link.ask(change ? kServiceOpAllowChange : kServiceOpAllow, {{"record", token}});
    switch (answer.status.code) {
    case 0:
        return {};
    case kErrorFileNotFound:
        return "It is no longer in Appeared; nothing was changed.";
    case kErrorElevationRequired:
        return "The guard service did not see administrator rights; nothing was changed.";
    case kStatusAccessDenied:
        return "The guard service refused: it is not an entry of yours.";
    default:
        break;
    }
    const std::string reason = fieldOr(answer, "reason");
    return reason.empty()
               ? "The guard service could not do it (" + codeText(answer.status.code) + ")."
               : reason + ".";
}

ServiceAgent::ServiceAgent(WindowContext& ctx, GuardServiceLink& link, IntervalTimer& timer,
                           DateText dates, uint32_t pollMs)
    : ctx_(ctx), link_(link), timer_(timer), dates_(std::move(dates)), pollMs_(pollMs) {}

// A failed hello counts as one unanswered ask toward the silence warning, and epoch_ stays empty
// until the first answer sets it.
void ServiceAgent::start() {
    const ServiceAnswer hello = link_.ask(kServiceOpHello, {});
    if (hello.status.ok()) {
        epoch_ = fieldOr(hello, "epoch");
        // strtoll and strtoul give 0 for text that is not a number, so a malformed "ended-at"
        // shows no alert and a malformed "waiting" reads as nothing waited.
        const int64_t ended = std::strtoll(fieldOr(hello, "ended-at", "0").c_str(), nullptr, 10);
        const unsigned long waiting =
            std::strtoul(fieldOr(hello, "waiting", "0").c_str(), nullptr, 10);
        if (ended > 0) {
            AlertRequest alert = note(
                kAgentEndedTitle, "Keelhold's window part was ended at " + dateText(dates_, ended),
                waiting == 0 ? std::string("The guard went on; nothing "
                                           "was taken out meanwhile.")
                             : "The guard went on; what it took out "
                               "meanwhile is shown now.");
            alert.color = kAlertPaleYellow;
            alert.secs = 30;
            ctx_.alerts.post(std::move(alert));
        }
    } else {
        ++silent_;
    }
    // Polls once at once, so what waited is shown at start rather than one interval later.
    poll();
    // The callback holds this; polling goes on until stop() stops the timer.
    timer_.start(pollMs_, [this] { poll(); });
}

void ServiceAgent::poll() {
    for (int ask = 0; ask < kAsksPerTick; ++ask) {
        const ServiceAnswer answer =
            link_.ask(kServiceOpNotices, {{"after", std::to_string(cursor_)}, {"epoch", epoch_}});
        if (!answer.status.ok()) {
            // silent_ counts failed ticks in a row, one per tick because the tick ends at its
            // first failure. At kAgentSilentAsks (30) failures the problem is reported once. A
            // later answer clears toldSilent_, so a second silence is reported again.
            if (++silent_ >= kAgentSilentAsks && !toldSilent_) {
                toldSilent_ = true;
                ctx_.engine.problems.report(
                    "service-silent",
                    "Keelhold's guard service does not answer (" + codeText(answer.status.code) +
                        "). What it blocks is kept and shown once it answers again.");
            }
            return;
        }
        silent_ = 0;
        toldSilent_ = false;
        const std::string epoch = fieldOr(answer, "epoch");
        // An empty epoch_, left by a failed hello, differs from any nonempty epoch, so the first
        // answer resets the cursor. The renewed greeting uses one of the tick's asks.
        if (epoch != epoch_) {
            // The service began again: its numbers begin anew, and it is greeted again, so
            // that it misses this agent if it is ended.
            epoch_ = epoch;
            cursor_ = 0;
            link_.ask(kServiceOpHello, {});
            continue;
        }
        const unsigned long dropped =
            std::strtoul(fieldOr(answer, "dropped", "0").c_str(), nullptr, 10);
        // One summary alert stands for all dropped notices; for example, 3 gives "3 more entries
        // were taken out meanwhile".
        if (dropped > 0)
            ctx_.alerts.post(note(kBlockedAlertTitle,
                                  std::to_string(dropped) +
                                      (dropped == 1 ? " more entry was" : " more entries were") +
                                      " taken out meanwhile",
                                  "They are in Appeared in Keelhold's window."));
        for (size_t i = 0;; ++i) {
            // Notices come in fields n0, n1, …, read in order up to the first missing number, so
            // any field after a gap is not read.
            const std::string* packed = answer.field("n" + std::to_string(i));
            if (!packed)
                break;
            const std::optional<ServiceFields> fields = unpackFields(*packed);
            const std::optional<AgentNotice> notice = fields ? noticeFrom(*fields) : std::nullopt;
            // One the agent cannot read is passed over: it is in the History and in Appeared.
            if (!notice || notice->seq <= cursor_)
                continue;
            cursor_ = notice->seq;
            show(*notice);
        }
        // Without "more" the tick ends; with it the agent asks again, at most kAsksPerTick times
        // in all.
        if (!answer.field("more"))
            return;
    }
}

void ServiceAgent::stop() {
    // The timer stops before the goodbye, so no poll runs after the service has been told the
    // agent ended.
    timer_.stop();
    link_.ask(kServiceOpBye, {});
}

void ServiceAgent::allow(const AgentNotice& notice, bool change) {
    const std::string token = notice.record;
    const std::string name = notice.name;
    // Success needs no word: the alert simply closes.
    const ServiceAnswer answer =
        link_.ask(change ? kServiceOpAllowChange : kServiceOpAllow, {{"record", token}});
    if (answer.status.ok())
        return;
    std::string why;
    if (answer.status.code == kErrorElevationRequired) {
        // As Windows does for its own security settings: the shield, then the same request
        // from an elevated Keelhold.
        const std::string arguments =
            std::string(kServiceAllowArgument) + " " + token + (change ? " change" : "");
        // The elevated instance repeats the request through allowThroughService. When it starts,
        // this instance says nothing more.
        if (ctx_.ui.startElevated(arguments))
            return;
        why = "Keelhold could not be started as administrator (the request was declined or "
              "failed).";
    } else if (answer.status.code == kErrorFileNotFound) {
        why = "it is no longer in Appeared; nothing was changed.";
    } else {
        const std::string reason = fieldOr(answer, "reason");
        why = reason.empty() ? "the guard service refused (" + codeText(answer.status.code) + ")."
                             : reason + ".";
    }
    // The cause carries the token, so failures for different records are reported under different
    // causes.
    ctx_.engine.problems.report("service-allow:" + token,
                                "\"" + name + "\" was not allowed: " + why +
                                    " It stays in Appeared, from where it can be allowed in "
                                    "Keelhold's window.");
}

AlertRequest ServiceAgent::blockedAlert(const AgentNotice& notice) {
    // Both callbacks hold this and their own copy of the notice.
    AlertRequest alert = blockedEntryAlert(notice.name, notice.command);
    alert.entry = rowOf(notice);
    alert.onAllow = [this, notice] { allow(notice, false); };
    // Hidden in the service's store, where the guard reads it: the entry stays blocked.
    alert.onHide = [this, notice] {
        // Hiding goes through the service by command text and name; on failure the entry stays
        // blocked and a problem is reported.
        const ServiceAnswer answer =
            link_.ask(kServiceOpHide, {{"text", notice.command}, {"name", notice.name}});
        if (!answer.status.ok())
            ctx_.engine.problems.report("service-hide:" + notice.record,
                                        "The alerts of \"" + notice.name +
                                            "\" could not be hidden: the guard service refused (" +
                                            codeText(answer.status.code) + "). It stays blocked.");
    };
    return alert;
}

void ServiceAgent::offerToEnd(const AgentNotice& notice, AlertRequest alert) {
    // The alert is posted unchanged when the raw data yields no program path, when no
    // running-program list is available, or when nothing runs from that path.
    const std::string path = programPathOf(ctx_.engine.env, ctx_.engine.fs, notice.rawData);
    std::vector<RunningProgram> programs;
    if (!path.empty() && ctx_.engine.running)
        programs = ctx_.engine.running->withFile(path);
    if (programs.empty()) {
        ctx_.alerts.post(std::move(alert));
        return;
    }
    alert.secondLine =
        path +
        (programs.size() == 1 ? " runs" : " runs " + std::to_string(programs.size()) + " times") +
        "; " + alert.secondLine;
    alert.allowBtn = true;
    alert.allowCaption = "End that program";
    WindowContext& ctx = ctx_;
    const std::string name = notice.name;
    // The callback holds the context by reference and copies of the programs, path and name; it
    // does not use this.
    alert.onAllow = [&ctx, programs, path, name] {
        std::string refused;
        // Every listed program is tried even after one fails. The failures are gathered, one
        // bullet per program, into a single report keyed by the path.
        for (const RunningProgram& program : programs) {
            const int32_t code = ctx.engine.running->end(program);
            if (code != 0)
                refused += "\n\xE2\x80\xA2 " + program.path + " (process " +
                           std::to_string(program.id) + "): " + codeText(code);
        }
        if (!refused.empty())
            ctx.engine.problems.report("agent-end\n" + path,
                                       "Keelhold could not end the program of \"" + name +
                                           "\":" + refused +
                                           "\n\nEnd it in Task Manager; the entry stays blocked.");
    };
    alert.hideBtn = true;
    alert.hideCaption = "Leave it running";
    alert.onHide = [] {};
    ctx_.alerts.post(std::move(alert));
}

void ServiceAgent::show(const AgentNotice& notice) {
    switch (notice.kind) {
    case AgentNotice::Kind::Blocked:
        ctx_.alerts.post(blockedAlert(notice));
        // A blocked entry that may already be running gets a second, pale-yellow alert for 60
        // seconds that offers to end its program.
        if (notice.mayHaveStarted) {
            AlertRequest alert =
                note(kMayHaveStartedTitle, notice.name, "it may have started at this log-on");
            alert.color = kAlertPaleYellow;
            alert.secs = 60;
            alert.entry = rowOf(notice);
            offerToEnd(notice, std::move(alert));
        }
        return;
    case AgentNotice::Kind::Changed: {
        AlertRequest alert = blockedEntryAlert(notice.name, notice.command);
        // Told on its own, never folded into a flood's count: it is about an entry the user
        // knows.
        alert.blockedEntry = false;
        alert.windowName = kChangedTitle;
        alert.entry = rowOf(notice);
        alert.details = {"Before: " + notice.previous};
        alert.secs = 30;
        alert.allowCaption = "Allow the change";
        // Allow asks the service to take the new command; "Keep the old one" does nothing, so the
        // change stays refused.
        alert.onAllow = [this, notice] { allow(notice, true); };
        alert.hideCaption = "Keep the old one";
        alert.onHide = [] {};
        ctx_.alerts.post(std::move(alert));
        return;
    }
    case AgentNotice::Kind::CameBack:
        ctx_.alerts.post(note(kCameBackTitle, notice.name + " put itself back; it stays disabled",
                              notice.command));
        return;
    case AgentNotice::Kind::SwitchedOff: {
        AlertRequest alert = note(kSwitchedOffTitle, "Keelhold Was Switched Off",
                                  "by a program with administrator rights");
        alert.color = kAlertPaleYellow;
        alert.secs = 60;
        alert.allowBtn = true;
        alert.allowCaption = "Switch it back on";
        alert.onAllow = [this] {
            // Only a refusal is reported; once the guard is back on, the alert asks nothing more.
            const ServiceAnswer answer = link_.ask(kServiceOpSwitchOn, {});
            if (!answer.status.ok())
                ctx_.engine.problems.report("service-switch-on",
                                            "Keelhold could not be switched back on: the guard "
                                            "service refused (" +
                                                codeText(answer.status.code) + ").");
        };
        ctx_.alerts.post(std::move(alert));
        return;
    }
    case AgentNotice::Kind::AllowedByOther: {
        AlertRequest alert =
            note(kAllowedByOtherTitle, notice.name,
                 "by a program with administrator rights; not started: " + notice.command);
        alert.color = kAlertPaleYellow;
        alert.secs = 30;
        ctx_.alerts.post(std::move(alert));
        return;
    }
    case AgentNotice::Kind::HiddenByOther:
        ctx_.alerts.post(note(kHiddenByOtherTitle, "Its Alerts Were Hidden",
                              "by a program with administrator rights: " + notice.hidden));
        return;
    case AgentNotice::Kind::Fighter: {
        // An entry written back at once gets a pale-yellow 60-second alert with the offer to end
        // its program.
        AlertRequest alert =
            note(kFighterTitle, notice.name, "written back at once; Keelhold keeps taking it out");
        alert.color = kAlertPaleYellow;
        alert.secs = 60;
        alert.entry = rowOf(notice);
        offerToEnd(notice, std::move(alert));
        return;
    }
    }
}

} // namespace keelhold
