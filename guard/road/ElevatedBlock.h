// The elevated run's one job, asked for by a log-on instance without administrator rights:
// record and block exactly one machine-wide entry (a Run-key value, a RunOnceEx section, a
// log-on value, a scheduled task or a service), then end.
#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "guard/Engine.h"
#include "services/EntryList.h"

namespace keelhold {

// The kind of entry a request names: a key may hold a value and a section (subkey) of one name,
// and the request must say which it means.
enum class BlockKind { Value, Section, Task, Service };

struct BlockRequest {
    std::string location;  // a machine-wide place's alias: a Run key, a log-on value's place,
                           // HLM\TASKS or HLM\SERVICES
    std::string valueName; // the value's or section's exact name, the task's path or the
                           // service's name
    BlockKind kind = BlockKind::Value;
};

// The arguments of the elevated run that blocks exactly one machine-wide entry:
//   /block <kind> "<location alias>" hex:<the name's UTF-8 bytes in hexadecimal>
// with kind one of value, section, task, service. The name goes in hexadecimal because a
// command line cannot carry every character a value name may hold (a NUL, a line break).
inline constexpr const char* kBlockArgument = "/block";
std::string blockArguments(const std::string& location, const std::string& valueName,
                           BlockKind kind = BlockKind::Value);

// The request that names the entry of the row: its kind, place and exact name.
std::string blockArgumentsFor(const EntryRow& row);

// Reads a block request written by blockArguments; nothing for any other arguments.
std::optional<BlockRequest> parseBlockArguments(const std::string& args);
// The command line asks for a block (its first argument is /block), in a well-formed request or
// not: one that parseBlockArguments does not read is refused, never guessed at.
bool isBlockArgument(const std::string& args);

enum class BlockResult {
    Blocked,    // recorded in Appeared, gone from its Run key
    NotThere,   // the key holds no such value (any more), or it is Keelhold's own
    NotWatched, // the request names no machine-wide place of its kind: nothing is touched
    Refused,    // the record or the delete was refused: the value stays where it was
};

struct BlockOutcome {
    BlockResult result = BlockResult::NotThere;
    int32_t code = 0;
    std::string name; // the entry's shown name
};

// Records the entry in the machine's Appeared store and takes it out where it starts, as the
// check cycle does; the entry is found here by its kind and exact name, so that the request
// names it and nothing more.
BlockOutcome blockOneEntry(Engine& ctx, const BlockRequest& request);

} // namespace keelhold
