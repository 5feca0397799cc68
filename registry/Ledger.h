// The ledger of what Keelhold itself wrote into the user's places that decide what it does: the
// allowed entries of the user's store (and the full names kept beside them), the guard switch
// ("Settings\Enabled") and the hidden alerts ("Hide"). Another program running as the user can
// write there too; what it wrote has no matching line in the ledger, so the guard can tell it
// from what the user asked for.
//
// The ledger is the key Software\Keelhold\Ledger of the user: one value per written value, named
// by the SHA-256 of the value's key and name (letter case folded), holding the SHA-256 of its
// type and data (see valueDigest). A write first adds the new digest beside the old one, then
// writes the value, then keeps the digest of what stands: a check that runs between the steps
// finds one of the two and never takes Keelhold's own write for another program's. The value
// "Started" marks a ledger that covers everything: before it is written (a first start after an
// earlier version) every value counts as Keelhold's.
//
// This tells apart programs that do not know Keelhold. A program that targets Keelhold and runs
// as the same user can write the ledger as well: the machine's store is protected by its access
// rights instead.
#pragma once
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "services/RegistryBackend.h"

namespace keelhold {

inline constexpr std::string_view kLedgerPath = "Software\\Keelhold\\Ledger";
inline constexpr std::string_view kLedgerStartedMarker = "Started";
// Beside the ledger, in Software\Keelhold itself: the ledger has started once. A ledger that
// is missing or unreadable while this stands was deleted or closed by another program: it
// counts as started with no lines, so nothing that stands is taken for Keelhold's own.
inline constexpr std::string_view kLedgerWitness = "LedgerStarted";
// startLedger's answer to such a ledger: told, never rebuilt from what stands.
inline constexpr int32_t kLedgerMissing = 1015; // ERROR_REGISTRY_CORRUPT

// The user's values the ledger covers.
bool isLedgered(const KeyRef& key, std::string_view name);
// Every key that holds such values (their names decide which of the values count).
std::vector<KeyRef> ledgeredKeys();

// The ledger's name for a value, and the digest of its data: its type and bytes, string data
// without its terminating NULs (a string reads back with or without one).
std::string ledgerName(const KeyRef& key, std::string_view name);
std::string valueDigest(uint32_t type, const Bytes& data);

// The ledger as it stands now.
class LedgerView {
  public:
    // Reads the ledger once; a ledger that cannot be read is one that has not started.
    static LedgerView read(RegistryBackend& backend);

    // The ledger covers everything (its marker stands).
    bool started() const { return started_; }
    // Keelhold wrote the value as it stands: true for any value before the ledger started and
    // for values the ledger does not cover.
    bool confirms(const KeyRef& key, std::string_view name, uint32_t type, const Bytes& data) const;

    // The same for one value, reading only the marker and the value's own line.
    static bool confirmsOne(RegistryBackend& backend, const KeyRef& key, std::string_view name,
                            uint32_t type, const Bytes& data);

    // The ledger has started and has a line for the value: Keelhold wrote it and has not
    // deleted it since.
    static bool hasLine(RegistryBackend& backend, const KeyRef& key, std::string_view name);

  private:
    bool started_ = false;
    std::map<std::string, std::vector<std::string>> digests_;
};

// The first start of a version that keeps the ledger: every covered value that stands now is
// taken as written by Keelhold, then the marker and the witness are written. 0 when the ledger
// has started (now or before); kLedgerMissing when the witness stands and the ledger does not
// (its marker is written again, and nothing that stands is taken in: the next start answers
// 0); the code of the write that failed otherwise.
int32_t startLedger(RegistryBackend& backend);

// A backend that keeps the ledger of every covered value written through it. Everything else
// passes through unchanged.
class LedgerBackend final : public RegistryBackend {
  public:
    explicit LedgerBackend(RegistryBackend& inner) : inner_(inner) {}

    ListResult listValues(const KeyRef& key) override { return inner_.listValues(key); }
    // A covered value: its digest is added to the ledger first; a ledger that refuses the
    // write refuses the value too, so that nothing Keelhold writes goes unrecorded.
    int32_t setValue(const KeyRef& key, const std::string& name, uint32_t type,
                     const Bytes& data) override;
    DeleteResult deleteValue(const KeyRef& key, const std::string& name) override;
    int32_t deleteTree(const KeyRef& key) override;
    ReadResult readValue(const KeyRef& key, const std::string& name) override {
        return inner_.readValue(key, name);
    }
    int32_t probeWrite(const KeyRef& key) override { return inner_.probeWrite(key); }
    int32_t deleteLeafKey(const KeyRef& key) override;
    SubkeyResult listSubkeys(const KeyRef& key) override { return inner_.listSubkeys(key); }

    RegistryBackend& inner() { return inner_; }

  private:
    // The key is one of those with covered values, or holds one below it.
    static bool holdsLedgeredValues(const KeyRef& key);
    // Lines of values that are gone (their key was deleted) leave the ledger.
    void prune();

    RegistryBackend& inner_;
};

} // namespace keelhold
