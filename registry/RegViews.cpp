// The one-tree layout of the two registry views.
#include "registry/RegViews.h"

#include <string_view>

#include "registry/RegFile.h"
#include "services/Text.h"

namespace keelhold {

namespace {

constexpr std::string_view kSoftware = "Software";
constexpr std::string_view kWow64Node = "WOW6432Node";

// The first key name of the path and the rest after its backslash.
std::pair<std::string_view, std::string_view> firstName(std::string_view path) {
    const size_t slash = path.find('\\');
    if (slash == std::string_view::npos)
        return {path, {}};
    return {path.substr(0, slash), path.substr(slash + 1)};
}

} // namespace

std::string oneTreePath(const KeyRef& key) {
    if (key.view != RegView::Wow32)
        return key.path;
    const auto [first, rest] = firstName(key.path);
    if (!equalsIgnoringCase(first, kSoftware) ||
        equalsIgnoringCase(firstName(rest).first, kWow64Node))
        return key.path;
    std::string path(first);
    path.append("\\").append(kWow64Node);
    if (!rest.empty())
        path.append("\\").append(rest);
    return path;
}

} // namespace keelhold
