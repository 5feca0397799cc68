// keelholdc's "rules": list, add and remove the rules that let new entries through.
#pragma once
#include "cli/Arguments.h"
#include "cli/Commands.h"

namespace keelhold::cli {

int rulesCommand(CliHost& host, const Request& req);

} // namespace keelhold::cli
