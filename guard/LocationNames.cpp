// Readable location names from the table of places; two older names of places without a key
// of their own keep their words.
#include "guard/LocationNames.h"

#include "services/Place.h"

namespace keelhold {

namespace {

std::optional<std::string_view> shownName(std::string_view aliasText) {
    if (const auto place = Place::of(aliasText))
        return place->shownName();
    if (aliasText == "Task Scheduler" || aliasText == "Services")
        return aliasText;
    return std::nullopt;
}

} // namespace

std::string readableLocation(std::string_view aliasText) {
    return std::string(shownName(aliasText).value_or(aliasText));
}

std::string shownLocation(const EntryRow& row) {
    if (row.takenFrom.empty())
        return readableLocation(row.location);
    const Place folder =
        Place::of(row.location) && Place::of(row.location)->scope() == Scope::Machine
            ? places::StartupCommon
            : places::StartupUser;
    return std::string(folder.shownName());
}

bool hasReadableLocation(std::string_view aliasText) {
    return shownName(aliasText).has_value();
}

} // namespace keelhold
