// One user's registry as the guard service sees it: the user's own keys in the loaded hive
// HKEY_USERS\<SID>, and Keelhold's state for that user under the machine's key, where only
// the system and administrators write.
#pragma once
#include <string>
#include <string_view>

#include "services/RegistryBackend.h"

namespace keelhold {

// The registry root of the loaded user hives, with the Windows registry's number.
inline constexpr uint32_t kHkeyUsers = 0x80000003u;

// Keelhold's own key in a user's hive, and the machine's key that keeps every user's part
// of a service install (one subkey per SID).
inline constexpr std::string_view kUserStatePath = "Software\\Keelhold";
inline constexpr std::string_view kServiceUsersPath = "SOFTWARE\\Keelhold\\Users";
inline constexpr std::string_view kMachineStatePath = "SOFTWARE\\Keelhold";

// Where Keelhold's state lives for the engine the backend serves.
enum class UserState {
    InHive,    // in the user's own hive (a per-user install: the user can write it)
    Protected, // below HKLM\SOFTWARE\Keelhold\Users\<SID> (a service install)
    Machine,   // the service's engine for the machine's places: HKLM\SOFTWARE\Keelhold itself
};

// A SID as Windows writes it for a user ("S-1-5-21-...", "S-1-12-1-..." for a cloud
// account); the hives of services (S-1-5-18/19/20), ".DEFAULT" and the "_Classes" hives
// are not users' log-on places.
bool isUserSid(std::string_view name);
// The SID as Windows writes it ("S-" in capitals), whatever case a store gave it in.
std::string canonicalSid(std::string_view sid);

// Where a key of the current user's view lands for the user with this SID; other roots stay.
KeyRef userKey(const KeyRef& key, std::string_view sid, UserState state);

// A backend that hands every HKEY_CURRENT_USER key to the user's own hive, so that the guard's
// engine, written for "the current user", runs unchanged for each loaded user. Keelhold's own
// key of the user goes where UserState says.
class UserHiveBackend final : public RegistryBackend {
  public:
    UserHiveBackend(RegistryBackend& inner, std::string sid, UserState state)
        : inner_(inner), sid_(std::move(sid)), state_(state) {}

    const std::string& sid() const { return sid_; }

    ListResult listValues(const KeyRef& key) override { return inner_.listValues(map(key)); }
    int32_t setValue(const KeyRef& key, const std::string& name, uint32_t type,
                     const Bytes& data) override {
        return inner_.setValue(map(key), name, type, data);
    }
    DeleteResult deleteValue(const KeyRef& key, const std::string& name) override {
        return inner_.deleteValue(map(key), name);
    }
    int32_t deleteTree(const KeyRef& key) override;
    ReadResult readValue(const KeyRef& key, const std::string& name) override {
        return inner_.readValue(map(key), name);
    }
    int32_t probeWrite(const KeyRef& key) override { return inner_.probeWrite(map(key)); }
    int32_t deleteLeafKey(const KeyRef& key) override { return inner_.deleteLeafKey(map(key)); }
    SubkeyResult listSubkeys(const KeyRef& key) override { return inner_.listSubkeys(map(key)); }

  private:
    KeyRef map(const KeyRef& key) const { return userKey(key, sid_, state_); }

    RegistryBackend& inner_;
    std::string sid_;
    UserState state_;
};

} // namespace keelhold
