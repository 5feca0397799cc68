// Expanding %NAME% references against an environment.
#include "services/Environment.h"

namespace keelhold {

// Each % pairs with the next %: "a%X%b" with X set to "/h" gives "a/hb". An unset name, or an
// empty one from "%%", is copied with both signs, and scanning resumes after its closing sign,
// which is never reused as an opener: "%U%Y%" with U unset stays "%U%Y%".
std::string expandVariables(const Environment& env, std::string_view text) {
    std::string out;
    out.reserve(text.size());
    size_t pos = 0;
    while (pos < text.size()) {
        const size_t open = text.find('%', pos);
        if (open == std::string_view::npos) {
            out.append(text.substr(pos));
            break;
        }
        out.append(text.substr(pos, open - pos));
        const size_t close = text.find('%', open + 1);
        // A % with no partner copies it and the rest of the text unchanged.
        if (close == std::string_view::npos) {
            out.append(text.substr(open));
            break;
        }
        const std::string name(text.substr(open + 1, close - open - 1));
        const auto value = name.empty() ? std::nullopt : env.get(name);
        if (value)
            out += *value;
        else
            out.append(text.substr(open, close - open + 1));
        pos = close + 1;
    }
    return out;
}

} // namespace keelhold
