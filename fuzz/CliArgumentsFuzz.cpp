// libFuzzer target for keelholdc's arguments (the input split at NUL bytes into arguments):
// any arguments make one request or one reason, and a request keeps to its command's rules.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "cli/Arguments.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace keelhold::cli;
    std::vector<std::string> args;
    if (size > 0) {
        const std::string text(reinterpret_cast<const char*>(data), size);
        // Splitting at every NUL keeps empty pieces: "a\0\0b" gives "a", "", "b", and a trailing
        // NUL gives an empty last argument, while empty input gives no arguments at all.
        for (size_t start = 0;;) {
            const size_t end = text.find('\0', start);
            args.push_back(text.substr(start, end - start));
            if (end == std::string::npos)
                break;
            start = end + 1;
        }
    }
    const ParseResult parsed = parseArguments(args);
    // Exactly one of the two must be set: a request with no error, or an error with no request.
    if (parsed.request.has_value() == !parsed.error.empty())
        std::abort();
    if (!parsed.request)
        return 0;
    const Request& req = *parsed.request;
    // The operands plus the command word can never outnumber the arguments given.
    if (req.operands.size() + 1 > args.size())
        std::abort();
    if (req.raw && req.format != OutputFormat::Csv)
        std::abort();
    // A help request or the help and version commands skip the operand counts below.
    if (req.help || req.command == CommandName::Help || req.command == CommandName::Version)
        return 0;
    switch (req.command) {
    case CommandName::List:
    case CommandName::Status:
        if (!req.operands.empty())
            std::abort();
        break;
    case CommandName::Export:
    case CommandName::Import:
        if (req.operands.size() != 1)
            std::abort();
        break;
    // Every other command takes one or two operands.
    default:
        if (req.operands.empty() || req.operands.size() > 2)
            std::abort();
        break;
    }
    if (commandHelpText(req.command).empty())
        std::abort();
    return 0;
}
