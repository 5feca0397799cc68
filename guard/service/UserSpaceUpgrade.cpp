// Moving a user-space install's state into the service's protected store.
#include "guard/service/UserSpaceUpgrade.h"

#include "registry/UserHive.h"

namespace keelhold {

namespace {

// Store names are subkeys under kUserStatePath. The first group is always moved; the second only
// when mayAllow is true.
constexpr const char* kSaferStores[] = {"Disabled", "Appeared", "Hide"};
constexpr const char* kAllowingStores[] = {"SAFE", "Rules", "RulesRemoved", "Known"};

// Depth beyond which a store's tree is not followed: Keelhold's stores are two levels deep; a
// hive made deeper by another program does not make the service recurse without end.
constexpr int kMaxDepth = 8;

// Counts the key's values and those of every subkey, recursing through levels 0 to kMaxDepth below
// the store.
size_t countValues(RegistryBackend& whole, const KeyRef& key, int depth) {
    if (depth > kMaxDepth)
        return 0;
    size_t n = whole.listValues(key).values.size();
    for (const std::string& sub : whole.listSubkeys(key).names)
        n += countValues(whole, KeyRef{key.root, key.path + "\\" + sub, key.view}, depth + 1);
    return n;
}

// A value already in the protected store with the same type and data is not rewritten, but is
// still deleted from the hive and counted as moved. One with different data counts as a conflict
// and stays in the hive.
void moveTree(RegistryBackend& whole, const KeyRef& from, RegistryBackend& store, const KeyRef& to,
              UpgradeCount& count, int depth) {
    if (depth > kMaxDepth)
        return;
    const ListResult values = whole.listValues(from);
    for (const RawValue& value : values.values) {
        const ReadResult there = store.readValue(to, value.name);
        if (there.code == kErrorSuccess && there.value) {
            if (there.value->type != value.type || there.value->data != value.data) {
                ++count.conflicts;
                continue;
            }
        } else if (store.setValue(to, value.name, value.type, value.data) != kErrorSuccess) {
            ++count.failed;
            continue;
        }
        if (whole.deleteValue(from, value.name).code != kErrorSuccess) {
            ++count.failed;
            continue;
        }
        ++count.moved;
    }
    // Subkeys are handled before the emptiness test, so emptied children are deleted first and
    // their parent can then go too.
    for (const std::string& sub : whole.listSubkeys(from).names)
        moveTree(whole, KeyRef{from.root, from.path + "\\" + sub, from.view}, store,
                 KeyRef{to.root, to.path + "\\" + sub, to.view}, count, depth + 1);
    // An emptied key goes; one that still holds anything stays as it is.
    if (whole.listValues(from).values.empty() && whole.listSubkeys(from).names.empty())
        whole.deleteLeafKey(from);
}

} // namespace

UpgradeOutcome takeUserSpaceState(RegistryBackend& whole, const std::string& sid,
                                  RegistryBackend& protectedStore, bool mayAllow) {
    UpgradeOutcome outcome;
    // The source is read through HKEY_USERS\<sid>. The target is named under HKEY_CURRENT_USER, as
    // the part's own store addresses its user.
    const std::string hive = canonicalSid(sid) + "\\" + std::string(kUserStatePath) + "\\";
    const std::string own = std::string(kUserStatePath) + "\\";
    const auto move = [&](const char* store, UpgradeCount& count) {
        moveTree(whole, KeyRef{kHkeyUsers, hive + store, RegView::Native}, protectedStore,
                 KeyRef{kHkeyCurrentUser, own + store, RegView::Native}, count, 0);
    };
    for (const char* store : kSaferStores)
        move(store, outcome.safer);
    for (const char* store : kAllowingStores) {
        // Without consent nothing is moved; the values found are only counted into left.
        if (mayAllow)
            move(store, outcome.allowing);
        else
            outcome.allowing.left +=
                countValues(whole, KeyRef{kHkeyUsers, hive + store, RegView::Native}, 0);
    }
    return outcome;
}

} // namespace keelhold
