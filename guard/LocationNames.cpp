// Readable location names from the table of places; two older names of places without a key
// of their own keep their words.
#include "guard/LocationNames.h"

#include "services/Place.h"

namespace keelhold {

namespace {

std::optional<std::string_view> shownName(const Location& location) {
    if (const auto place = location.place())
        return place->shownName();
    const std::string_view aliasText = location.alias();
    if (aliasText == "Task Scheduler" || aliasText == "Services")
        return aliasText;
    return std::nullopt;
}

} // namespace

std::string readableLocation(const Location& location) {
    return std::string(shownName(location).value_or(location.alias()));
}

std::string shownLocation(const EntryRow& row) {
    if (row.takenFrom.empty())
        return readableLocation(row.location);
    const Place folder = row.location.place() && row.location.scope() == Scope::Machine
                             ? places::StartupCommon
                             : places::StartupUser;
    return std::string(folder.shownName());
}

bool hasReadableLocation(const Location& location) {
    return shownName(location).has_value();
}

} // namespace keelhold
