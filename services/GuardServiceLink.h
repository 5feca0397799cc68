// The way to the guard service from a user's session: one request, one answer. The service
// takes the caller's identity from the connection itself, never from the request.
#pragma once
#include <string>
#include <utility>
#include <vector>

#include "services/Status.h"

namespace keelhold {

using ServiceFields = std::vector<std::pair<std::string, std::string>>;

struct ServiceAnswer {
    Status status; // the service's own refusal, or why it could not be asked
    ServiceFields fields;
    const std::string* field(const std::string& name) const {
        for (const auto& [key, value] : fields)
            if (key == name)
                return &value;
        return nullptr;
    }
};

// Requests the service understands ("op" names them).
inline constexpr char kServiceOpStatus[] = "status";

class GuardServiceLink {
  public:
    virtual ~GuardServiceLink() = default;
    // Asks and waits a bounded time; a service that is not there, not the real one, or does
    // not answer in time gives a failed status.
    virtual ServiceAnswer ask(const std::string& op, const ServiceFields& fields) = 0;
};

} // namespace keelhold
