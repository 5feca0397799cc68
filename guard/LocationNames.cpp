// The table of readable location names. New locations get a row here; the en dash (U+2013)
// separates whose key it is from which key it is.
#include "guard/LocationNames.h"

namespace keelhold {

namespace {

#define KH_DASH " \xE2\x80\x93 "

struct NameRow {
    std::string_view alias;
    std::string_view text;
};

constexpr NameRow kNames[] = {
    {"HCU\\RUN", "Current user" KH_DASH "Run"},
    {"HCU\\RUNONCE", "Current user" KH_DASH "RunOnce"},
    {"HCU\\RUNONCEEX", "Current user" KH_DASH "RunOnceEx"},
    {"HLM\\RUN", "All users" KH_DASH "Run"},
    {"HLM\\RUNONCE", "All users" KH_DASH "RunOnce"},
    {"HLM\\RUNONCEEX", "All users" KH_DASH "RunOnceEx"},
    {"HLM\\RUN32", "All users" KH_DASH "Run (32-bit)"},
    {"HLM\\RUNONCE32", "All users" KH_DASH "RunOnce (32-bit)"},
    // Run keys that group policy fills.
    {"HCU\\POLRUN", "Current user" KH_DASH "Run (policy)"},
    {"HLM\\POLRUN", "All users" KH_DASH "Run (policy)"},
    {"HLM\\POLRUN32", "All users" KH_DASH "Run (policy, 32-bit)"},
    // Keelhold's own stores, machine-wide and per user.
    {"HLM\\SAFE", "Keelhold" KH_DASH "Allowed"},
    {"HLM\\DISABLED", "Keelhold" KH_DASH "Disabled"},
    {"HLM\\APPEARED", "Keelhold" KH_DASH "Appeared"},
    {"HCU\\SAFE", "Keelhold, current user" KH_DASH "Allowed"},
    {"HCU\\DISABLED", "Keelhold, current user" KH_DASH "Disabled"},
    {"HCU\\APPEARED", "Keelhold, current user" KH_DASH "Appeared"},
    {"STARTUP\\USER", "Startup folder"},
    {"STARTUP\\COMMON", "Startup folder (all users)"},
    {"Task Scheduler", "Task Scheduler"},
    // Scheduled tasks that start at log-on or boot: this user's own, and everyone else's.
    {"HCU\\TASKS", "Task Scheduler"},
    {"HLM\\TASKS", "Task Scheduler (all users)"},
    {"HLM\\SERVICES", "Services"},
    {"Services", "Services"},
};

#undef KH_DASH

const NameRow* find(std::string_view aliasText) {
    for (const auto& row : kNames)
        if (row.alias == aliasText)
            return &row;
    return nullptr;
}

} // namespace

std::string readableLocation(std::string_view aliasText) {
    const NameRow* row = find(aliasText);
    return std::string(row ? row->text : aliasText);
}

bool hasReadableLocation(std::string_view aliasText) {
    return find(aliasText) != nullptr;
}

} // namespace keelhold
