// Which hives are users' log-on places, and where a current-user key lands for a user of the
// guard service.
#include <gtest/gtest.h>

#include "registry/UserHive.h"

namespace keelhold {
namespace {

// The cases expect a hive to count as a user's log-on place only when it is a SID in the S-1-5-21
// or S-1-12-1 form that ends in a final number. The prefix check ignores case, so
// "s-1-5-21-1-2-3-500" passes. The _Classes hive, S-1-5-18, S-1-5-19, .DEFAULT, a bare prefix, a
// subkey path and the empty name are all refused.
TEST(UserHives, OnlyUsersHivesAreLogOnPlaces) {
    const std::pair<const char*, bool> cases[] = {
        {"S-1-5-21-1004336348-1177238915-682003330-1001", true},
        {"s-1-5-21-1-2-3-500", true},
        {"S-1-12-1-3553163553-1171103234-2011324047-1633290349", true},
        {"S-1-5-21-1-2-3-1001_Classes", false},
        {"S-1-5-18", false},
        {"S-1-5-19", false},
        {".DEFAULT", false},
        {"S-1-5-21-", false},
        {"S-1-5-21-1-2-3-1001\\Software", false},
        {"", false},
    };
    // Streaming the name after the check makes a failing case report which hive it was.
    for (const auto& [name, user] : cases)
        EXPECT_EQ(isUserSid(name), user) << name;
}

TEST(UserHives, CurrentUserKeysLandInTheUsersHiveAndStateWhereTheStateBelongs) {
    const std::string sid = "S-1-5-21-1-2-3-1001";
    struct Case {
        KeyRef key;
        UserState state;
        KeyRef landed;
    };
    // Under Protected, Software\Keelhold moves into the machine hive under
    // SOFTWARE\Keelhold\Users\<sid>, and its tail follows, so SAFE lands at ...\<sid>\SAFE. Under
    // InHive it stays in the user's hive. Under Machine it maps onto SOFTWARE\Keelhold. Matching
    // ignores case but needs a whole path component, so KeelholdX stays the user's own. Other
    // current-user keys land under HKEY_USERS\<sid> except in Machine state. A key already under
    // another root keeps its root, path and view.
    const Case cases[] = {
        {{kHkeyCurrentUser, "Software\\Microsoft\\Windows\\CurrentVersion\\Run"},
         UserState::Protected,
         {kHkeyUsers, sid + "\\Software\\Microsoft\\Windows\\CurrentVersion\\Run"}},
        {{kHkeyCurrentUser, "Software\\Keelhold\\SAFE"},
         UserState::Protected,
         {kHkeyLocalMachine, "SOFTWARE\\Keelhold\\Users\\" + sid + "\\SAFE"}},
        {{kHkeyCurrentUser, "software\\keelhold"},
         UserState::Protected,
         {kHkeyLocalMachine, "SOFTWARE\\Keelhold\\Users\\" + sid}},
        // A key that only begins like Keelhold's is the user's own.
        {{kHkeyCurrentUser, "Software\\KeelholdX"},
         UserState::Protected,
         {kHkeyUsers, sid + "\\Software\\KeelholdX"}},
        {{kHkeyCurrentUser, "Software\\Keelhold\\SAFE"},
         UserState::InHive,
         {kHkeyUsers, sid + "\\Software\\Keelhold\\SAFE"}},
        {{kHkeyCurrentUser, "Software\\Keelhold\\Settings"},
         UserState::Machine,
         {kHkeyLocalMachine, "SOFTWARE\\Keelhold\\Settings"}},
        // The machine's engine has no user of its own.
        {{kHkeyCurrentUser, "Software\\Microsoft\\Windows\\CurrentVersion\\Run"},
         UserState::Machine,
         {0, "Software\\Microsoft\\Windows\\CurrentVersion\\Run"}},
        {{kHkeyLocalMachine, "SOFTWARE\\Keelhold\\SAFE", RegView::Wow32},
         UserState::Protected,
         {kHkeyLocalMachine, "SOFTWARE\\Keelhold\\SAFE", RegView::Wow32}},
    };
    for (const Case& c : cases) {
        // Root, path and view are compared separately, so a failure shows which part landed wrong
        // for that key.
        const KeyRef landed = userKey(c.key, sid, c.state);
        EXPECT_EQ(landed.root, c.landed.root) << c.key.path;
        EXPECT_EQ(landed.path, c.landed.path) << c.key.path;
        EXPECT_EQ(landed.view, c.landed.view) << c.key.path;
    }
}

} // namespace
} // namespace keelhold
