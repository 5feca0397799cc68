// The location aliases, composite value names and the own Run value.
#include <gtest/gtest.h>

#include "guard/Locations.h"

namespace keelhold {
namespace {

// The outputs are written only on an exact match. Each listed alias sets both the root and the
// path, and any other text leaves the caller's variables exactly as they were passed in.
TEST(ResolveAlias, ExactAliasesResolveAndOthersLeaveOutputsAlone) {
    struct Case {
        const char* alias;
        uint32_t root;
        const char* path;
    };
    // The Run-family aliases resolve under CurrentVersion. The store aliases resolve under the
    // engine's own key, and the case of each last path segment is kept exactly (SAFE against
    // Disabled).
    const Case cases[] = {
        {"HCU\\RUN", kHkeyCurrentUser, "Software\\Microsoft\\Windows\\CurrentVersion\\Run"},
        {"HCU\\RUNONCEEX", kHkeyCurrentUser,
         "Software\\Microsoft\\Windows\\CurrentVersion\\RunOnceEx"},
        {"HLM\\RUNONCE", kHkeyLocalMachine,
         "Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce"},
        {"HLM\\SAFE", kHkeyLocalMachine, "SOFTWARE\\Keelhold\\SAFE"},
        {"HLM\\DISABLED", kHkeyLocalMachine, "SOFTWARE\\Keelhold\\Disabled"},
        {"HLM\\APPEARED", kHkeyLocalMachine, "SOFTWARE\\Keelhold\\Appeared"},
    };
    for (const auto& c : cases) {
        // The root starts at zero and the path empty, so a resolve that wrote nothing would fail
        // both comparisons against the nonzero expected roots.
        uint32_t root = 0;
        std::string path;
        fnResolveAlias(c.alias, root, path, true);
        EXPECT_EQ(root, c.root) << c.alias;
        EXPECT_EQ(path, c.path) << c.alias;
    }
    // Matching is case-sensitive ("hlm\\run"), does no trimming ("HLM\\RUN "), and rejects a
    // longer text that only starts with a known alias ("HLM\\RUN32X").
    for (const char* other : {"hlm\\run", "HLM\\RUN ", "", "HLM\\RUN32X"}) {
        // These seeds detect any write: a partial write to either output changes 7 or "kept".
        uint32_t root = 7;
        std::string path = "kept";
        fnResolveAlias(other, root, path, true);
        EXPECT_EQ(root, 7u) << other;
        EXPECT_EQ(path, "kept") << other;
    }
}

// The composite text is name, origin and location joined by "}{". Names that themselves contain
// "}{" still round-trip, so the parser has to take origin and location from the end of the text.
TEST(CompositeName, RoundTripsEvenWhenTheNameHoldsSeparators) {
    for (const char* name : {"Updater", "", "a}{b", "x}{y}{z", "}{"}) {
        const auto text = buildCompositeName(name, "HLM\\RUNONCE", "HCU\\RUN");
        const auto parts = parseCompositeName(text);
        ASSERT_TRUE(parts) << text;
        EXPECT_EQ(parts->name, name);
        EXPECT_EQ(parts->origin, "HLM\\RUNONCE");
        EXPECT_EQ(parts->location, "HCU\\RUN");
        // Rebuilding from the parsed parts gives back the identical text, so every accepted text
        // has exactly one spelling.
        EXPECT_EQ(buildCompositeName(parts->name, parts->origin, parts->location), text);
    }
    // Origin and location may be equal; both are still written out.
    EXPECT_EQ(buildCompositeName("Updater", "HCU\\RUN", "HCU\\RUN"), "Updater}{HCU\\RUN}{HCU\\RUN");
    // A text with fewer than two separators is rejected. "Old" has none and "Old}{HCU\\RUN" has
    // one.
    EXPECT_FALSE(parseCompositeName("Old"));
    EXPECT_FALSE(parseCompositeName("Old}{HCU\\RUN"));
}

// The directory and the name are joined with a backslash and given ".exe". The path is wrapped in
// quotes so spaces survive, and " /load" is appended.
TEST(OwnRunValue, QuotesTheExecutablePath) {
    ExecutableInfo exe{"C:\\Program Files\\Keelhold", "Keelhold", {}};
    EXPECT_EQ(ownRunValueData(exe), "\"C:\\Program Files\\Keelhold\\Keelhold.exe\" /load");
}

// Recognition ignores letter case, quotes, the directory and trailing spaces. It accepts
// REG_EXPAND_SZ with a trailing NUL, and rejects another executable name, extra arguments and
// non-string types.
TEST(OwnRunValue, AnyCopysStartIsKnownAndOtherProgramsValuesAreNot) {
    // The bytes are copied as given, with no terminator added, so each case controls its own
    // trailing NUL.
    auto value = [](uint32_t type, std::string text) {
        RawValue v;
        v.type = type;
        v.data.assign(text.begin(), text.end());
        return v;
    };
    struct Case {
        RawValue value;
        bool keelholds;
    };
    const Case cases[] = {
        {value(kRegSz, "\"C:\\Program Files\\Keelhold\\Keelhold.exe\" /load"), true},
        {value(kRegSz, "C:\\Old\\KEELHOLD.EXE /LOAD "), true},
        {value(kRegExpandSz, std::string("%LOCALAPPDATA%\\Keelhold\\Keelhold.exe /load") + '\0'),
         true},
        {value(kRegSz, "C:\\evil\\updater.exe /load"), false},         // not Keelhold
        {value(kRegSz, "C:\\Keelhold\\Keelhold.exe /load /x"), false}, // not the log-on start
        {value(kRegBinary, "Keelhold.exe /load"), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(isKeelholdStartValue(c.value), c.keelholds)
            << std::string(c.value.data.begin(), c.value.data.end());
}

} // namespace
} // namespace keelhold

namespace keelhold {
namespace {

// The one table of places: every alias the engine names is a place of its own, read back by
// its text form, with the kind, scope and key its uses rely on.
TEST(PlaceTable, EveryAliasIsOnePlaceWithItsKindScopeAndKey) {
    // Every place must come back from its alias text as the same place, with a display name, the
    // scope its alias implies, and a key unless it is a folder, task or service place.
    for (const Place& place : Place::all()) {
        const auto again = Place::of(place.alias());
        ASSERT_TRUE(again) << place.alias();
        EXPECT_EQ(*again, place);
        EXPECT_FALSE(place.shownName().empty()) << place.alias();
        // User scope means an "HCU\\" prefix or STARTUP\\USER; every other alias is machine scope.
        EXPECT_EQ(place.scope(),
                  place.alias().starts_with("HCU\\") || place.alias() == "STARTUP\\USER"
                      ? Scope::User
                      : Scope::Machine)
            << place.alias();
        EXPECT_EQ(place.key().has_value(), place.kind() != PlaceKind::StartupFolder &&
                                               place.kind() != PlaceKind::Tasks &&
                                               place.kind() != PlaceKind::Services)
            << place.alias();
    }
    // Place::of is dereferenced without a check, so every watched Run key must be a known place as
    // well as a Run key.
    for (std::string_view runKey : watchedRunKeys(true))
        EXPECT_TRUE(Place::of(runKey)->isRunKey()) << runKey;
    // A store place exists for every store kind in both scopes, and it reports back the kind and
    // scope it was built from.
    for (StoreKind kind :
         {StoreKind::Safe, StoreKind::Disabled, StoreKind::Appeared, StoreKind::Known})
        for (Scope scope : {Scope::User, Scope::Machine}) {
            const Place store = storePlace(kind, scope);
            EXPECT_EQ(store.kind(), PlaceKind::Store);
            EXPECT_EQ(store.storeKind(), kind);
            EXPECT_EQ(store.scope(), scope);
        }
    EXPECT_TRUE(Place::of("HLM\\RUN32")->wow32());
    EXPECT_TRUE(Place::of("HCU\\POLRUN")->policy());
    // Lookup is case-sensitive, just as alias resolution is.
    EXPECT_FALSE(Place::of("hcu\\run")) << "letter case counts";
    EXPECT_FALSE(Place::of("HLM\\NOWHERE"));
    // scopeOfText works on any text, known or not: an "HCU\\" prefix gives User, and anything else
    // falls back to Machine.
    EXPECT_EQ(scopeOfText("HCU\\NOWHERE"), Scope::User);
    EXPECT_EQ(scopeOfText("XYZ"), Scope::Machine) << "never a user's store by mistake";
}

// Only Run, Run32 and the two startup folders have an approval key, each under StartupApproved in
// the root of its own scope.
TEST(PlaceTable, TaskManagerSwitchesLiveWhereWindowsKeepsThem) {
    const std::string approved =
        "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\";
    struct Case {
        Place place;
        uint32_t root;
        const char* subkey; // nullptr: Task Manager switches none of its entries
    } cases[] = {
        {places::HcuRun, kHkeyCurrentUser, "Run"},
        {places::HlmRun, kHkeyLocalMachine, "Run"},
        {places::HlmRun32, kHkeyLocalMachine, "Run32"},
        {places::StartupUser, kHkeyCurrentUser, "StartupFolder"},
        {places::StartupCommon, kHkeyLocalMachine, "StartupFolder"},
        {places::HcuRunOnce, 0, nullptr},
        {places::HcuPolRun, 0, nullptr},
        {places::HlmServices, 0, nullptr},
    };
    // The presence of a key is asserted first, so a missing key stops the case before it is
    // dereferenced.
    for (const Case& c : cases) {
        const auto key = c.place.approvalKey();
        ASSERT_EQ(key.has_value(), c.subkey != nullptr) << c.place.alias();
        if (!key)
            continue;
        EXPECT_EQ(key->root, c.root) << c.place.alias();
        EXPECT_EQ(key->path, approved + c.subkey) << c.place.alias();
        // Run32 is a 32-bit place, yet its approval key is still expected in the native registry
        // view.
        EXPECT_EQ(key->view, RegView::Native) << "Windows keeps even Run32's in the native view";
    }
}

// A Location keeps the exact text it was built from. It resolves to a place only for a known alias
// and still derives a scope by the same prefix rule.
TEST(EntryLocation, ParsedOnceAndAnUnknownTextIsKeptAsItWasRead) {
    struct Case {
        const char* text;
        std::optional<Place> place;
        Scope scope;
    } cases[] = {
        {"HCU\\RUN", places::HcuRun, Scope::User},
        {"HLM\\SERVICES", places::HlmServices, Scope::Machine},
        {"STARTUP\\USER", places::StartupUser, Scope::User},
        // A damaged record's text: shown and compared as read, never a user's by mistake.
        {"HCU\\NOWHERE", std::nullopt, Scope::User},
        {"AUTO_START", std::nullopt, Scope::Machine},
        {"hlm\\run", std::nullopt, Scope::Machine},
        {"", std::nullopt, Scope::Machine},
    };
    for (const Case& c : cases) {
        const Location location(c.text);
        EXPECT_EQ(location.place(), c.place) << c.text;
        EXPECT_EQ(location.scope(), c.scope) << c.text;
        EXPECT_EQ(location.alias(), c.text);
        // A Location compares equal to its raw text, including texts that name no place.
        EXPECT_EQ(location, c.text);
        EXPECT_EQ(location.empty(), *c.text == 0);
    }
    // A Location built from a place equals one built from that place's alias text.
    EXPECT_EQ(Location(places::HlmRun32), Location("HLM\\RUN32"));
    EXPECT_NE(Location("HCU\\RUN"), Location("HLM\\RUN"));
}

} // namespace
} // namespace keelhold
