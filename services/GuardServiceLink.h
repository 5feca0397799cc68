// The way to the guard service from a user's session: one request, one answer. The service
// takes the caller's identity from the connection itself, never from the request.
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "services/Status.h"

namespace keelhold {

using ServiceFields = std::vector<std::pair<std::string, std::string>>;

// The value of the first field of that name, or nullptr.
inline const std::string* findField(const ServiceFields& fields, std::string_view name) {
    for (const auto& [key, value] : fields)
        if (key == name)
            return &value;
    return nullptr;
}

struct ServiceAnswer {
    Status status; // the service's own refusal, or why it could not be asked
    ServiceFields fields;
    const std::string* field(std::string_view name) const { return findField(fields, name); }
};

// Requests the service understands ("op" names them).
inline constexpr char kServiceOpStatus[] = "status";
// The session's agent came, asks what waits for it, and goes.
inline constexpr char kServiceOpHello[] = "hello";
inline constexpr char kServiceOpNotices[] = "notices";
inline constexpr char kServiceOpBye[] = "bye";
// An answer to one notice's alert: the record it names ("record"), or the text to hide.
inline constexpr char kServiceOpAllow[] = "allow";
inline constexpr char kServiceOpAllowChange[] = "allow-change";
inline constexpr char kServiceOpHide[] = "hide";
// An action of the window on one entry ("action": its name, "entry": the entry's token as
// listed, "command": Edit's new command line).
inline constexpr char kServiceOpAct[] = "act";
// The caller's own part of the guard switched on (safer: no rights needed).
inline constexpr char kServiceOpSwitchOn[] = "switch-on";

// Several named fields packed into one text (each name and value length-prefixed), so that a
// list of them travels as one field's value. Unpacking accepts exactly what packing makes and
// nothing longer than the text holds.
std::string packFields(const ServiceFields& fields);
// The text as valid UTF-8, which the pipe demands: each invalid byte (a lone surrogate the
// registry may hold among them) becomes U+FFFD. At most maxBytes, then an ellipsis.
std::string pipeText(std::string_view text, size_t maxBytes = std::string_view::npos);
std::optional<ServiceFields> unpackFields(std::string_view text);

class GuardServiceLink {
  public:
    virtual ~GuardServiceLink() = default;
    // Asks and waits a bounded time; a service that is not there, not the real one, or does
    // not answer in time gives a failed status.
    virtual ServiceAnswer ask(const std::string& op, const ServiceFields& fields) = 0;
};

} // namespace keelhold
