// The elevated run's one job, asked for by a log-on instance without administrator rights:
// record and block exactly one machine-wide entry (a Run-key value, a scheduled task or a
// service), then end.
#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "guard/Engine.h"

namespace keelhold {

// The arguments of the elevated run that blocks exactly one machine-wide entry:
// /block "<location alias>" "<value name>".
inline constexpr const char* kBlockArgument = "/block";
std::string blockArguments(const std::string& location, const std::string& valueName);

struct BlockRequest {
    std::string location;  // a watched Run key's alias, HLM\TASKS or HLM\SERVICES
    std::string valueName; // the value's name there, the task's path or the service's name
};

// Reads /block "<alias>" "<name>" (quotes doubled inside); nothing for other arguments.
std::optional<BlockRequest> parseBlockArguments(const std::string& args);

enum class BlockResult {
    Blocked,    // recorded in Appeared, gone from its Run key
    NotThere,   // the key holds no such value (any more), or it is Keelhold's own
    NotWatched, // the alias names no watched Run key: nothing is touched
    Refused,    // the record or the delete was refused: the value stays where it was
};

struct BlockOutcome {
    BlockResult result = BlockResult::NotThere;
    int32_t code = 0;
    std::string name; // the entry's shown name
};

// Records the value in the Appeared store of its scope and deletes it from its key, by the
// move rule; the value is read here, so that the request names it and nothing more.
BlockOutcome blockOneEntry(Engine& ctx, const BlockRequest& request);

} // namespace keelhold
