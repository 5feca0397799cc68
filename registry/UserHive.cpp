// Mapping the current user's keys onto one loaded user's hive and protected state.
#include "registry/UserHive.h"

#include <cctype>

#include "services/Text.h"

namespace keelhold {

namespace {

// The path is the prefix itself or lies below it (letter case ignored).
bool under(std::string_view path, std::string_view prefix) {
    if (path.size() < prefix.size() || !equalsIgnoringCase(path.substr(0, prefix.size()), prefix))
        return false;
    return path.size() == prefix.size() || path[prefix.size()] == '\\';
}

} // namespace

bool isUserSid(std::string_view name) {
    const bool domainUser = equalsIgnoringCase(name.substr(0, 9), "S-1-5-21-");
    const bool cloudUser = equalsIgnoringCase(name.substr(0, 9), "S-1-12-1-");
    if (!domainUser && !cloudUser)
        return false;
    // The class registrations of a user are a hive of their own ("<SID>_Classes").
    for (char c : name.substr(4))
        if (c != '-' && !std::isdigit(static_cast<unsigned char>(c)))
            return false;
    return name.back() != '-';
}

std::string canonicalSid(std::string_view sid) {
    std::string out(sid);
    if (!out.empty() && out[0] == 's')
        out[0] = 'S';
    return out;
}

KeyRef userKey(const KeyRef& key, std::string_view sid, UserState state) {
    if (key.root != kHkeyCurrentUser)
        return key;
    KeyRef mapped = key;
    if (state != UserState::InHive && under(key.path, kUserStatePath)) {
        // The machine's key has one view: the state is the same in both.
        mapped.root = kHkeyLocalMachine;
        mapped.view = RegView::Native;
        mapped.path = state == UserState::Machine
                          ? std::string(kMachineStatePath)
                          : std::string(kServiceUsersPath) + "\\" + std::string(sid);
        mapped.path += key.path.substr(kUserStatePath.size());
        return mapped;
    }
    // The machine's engine has no user: it neither reads nor writes anyone's own keys.
    if (state == UserState::Machine)
        return KeyRef{0, key.path, key.view};
    mapped.root = kHkeyUsers;
    mapped.path = key.path.empty() ? std::string(sid) : std::string(sid) + "\\" + key.path;
    return mapped;
}

int32_t UserHiveBackend::deleteTree(const KeyRef& key) {
    // The whole current user would be the user's hive itself: never deleted from here.
    if (key.root == kHkeyCurrentUser && key.path.empty())
        return kErrorAccessDenied;
    return inner_.deleteTree(map(key));
}

} // namespace keelhold
