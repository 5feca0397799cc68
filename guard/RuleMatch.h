// Which rule lets a new entry through: its place, scope, name and program path are compared
// first; its program's signer is read only for a rule that names one and matched so far.
#pragma once
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "guard/Newcomers.h"
#include "guard/stores/Rules.h"
#include "services/Environment.h"

namespace keelhold {

// A pattern of '*' (any run of characters) and '?' (one character), ASCII letter case ignored.
bool wildcardMatch(std::string_view pattern, std::string_view text);

// The first rule in force that matches. A rule of a user's key never lets an entry of all users
// through; a rule that names a signer never matches a program that is not signed or whose
// signature does not verify; no rule matches a host that runs other code (cmd, rundll32, ...)
// unless it names the exact command line.
std::optional<Rule> ruleFor(const std::vector<Rule>& rules, const EntryRow& entry,
                            const std::string& programPath, const Environment& env,
                            const std::function<ProgramSigner()>& signer);

// The rule in words for a list: "signed by Contoso Ltd, at %ProgramFiles%\Contoso\*",
// "any program at this path: C:\Tools\*".
std::string ruleSummary(const Rule& rule);

} // namespace keelhold
