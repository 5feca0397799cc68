// The backend's defaults that every store can meet through its other operations.
#include "services/RegistryBackend.h"

#include "services/Text.h"

namespace keelhold {

ReadResult RegistryBackend::readValue(const KeyRef& key, const std::string& name) {
    ListResult listed = listValues(key);
    ReadResult result;
    if (listed.code == kErrorFileNotFound || listed.code == 3)
        return result; // no key: no value either
    result.code = listed.code;
    for (RawValue& value : listed.values)
        if (equalsIgnoringCase(value.name, name)) {
            result.value = std::move(value);
            break;
        }
    return result;
}

} // namespace keelhold
