// The scratch-subtree decorator: every key moved below the test's own key.
#include "tests/common/ScratchBackend.h"

#include <atomic>
#include <chrono>
#include <random>

namespace keelhold::test {

namespace {

// Unique across the test programs that share one registry, and across runs.
std::string uniqueId() {
    // The counter tells apart ids made within one process in the same microsecond. The seed is
    // drawn once per process and tells apart processes that read the same clock value.
    static std::atomic<unsigned> counter{0};
    static const unsigned seed = std::random_device{}();
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    return std::to_string(std::chrono::duration_cast<std::chrono::microseconds>(now).count()) +
           "-" + std::to_string(seed) + "-" + std::to_string(counter++);
}

} // namespace

// prefix_ stays fixed for the object's whole life, so every mapped key and the destructor's
// cleanup name the same subtree.
ScratchBackend::ScratchBackend(RegistryBackend& inner)
    : inner_(inner), prefix_("Software\\KeelholdTests\\" + uniqueId()) {}

ScratchBackend::~ScratchBackend() {
    // The 32-bit view of the subtree lies elsewhere on 64-bit Windows (under WOW6432Node).
    for (uint32_t root : {kHkeyCurrentUser, kHkeyLocalMachine}) {
        for (RegView view : {RegView::Native, RegView::Wow32}) {
            KeyRef key;
            key.root = root;
            key.path = prefix_;
            key.view = view;
            // The result is ignored, so a root or view where the subtree was never created does
            // not stop the rest of the cleanup. That is four deletions in all: two roots times two
            // views.
            inner_.deleteTree(key);
        }
    }
}

KeyRef ScratchBackend::inner(const KeyRef& key) const {
    KeyRef mapped = key;
    // An empty path maps to the scratch key itself; any other path is joined with one backslash,
    // e.g. "Run" becomes prefix_ + "\\Run". Root and view are copied unchanged.
    mapped.path = key.path.empty() ? prefix_ : prefix_ + "\\" + key.path;
    return mapped;
}

ListResult ScratchBackend::listValues(const KeyRef& key) {
    // Each override forwards to the inner backend with only the key remapped by inner(), and
    // returns the inner result as it is. Names, types and data pass through untouched.
    return inner_.listValues(inner(key));
}

int32_t ScratchBackend::setValue(const KeyRef& key, const std::string& name, uint32_t type,
                                 const Bytes& data) {
    return inner_.setValue(inner(key), name, type, data);
}

DeleteResult ScratchBackend::deleteValue(const KeyRef& key, const std::string& name) {
    return inner_.deleteValue(inner(key), name);
}

int32_t ScratchBackend::deleteTree(const KeyRef& key) {
    return inner_.deleteTree(inner(key));
}

ReadResult ScratchBackend::readValue(const KeyRef& key, const std::string& name) {
    return inner_.readValue(inner(key), name);
}

int32_t ScratchBackend::probeWrite(const KeyRef& key) {
    return inner_.probeWrite(inner(key));
}

int32_t ScratchBackend::deleteLeafKey(const KeyRef& key) {
    return inner_.deleteLeafKey(inner(key));
}

SubkeyResult ScratchBackend::listSubkeys(const KeyRef& key) {
    return inner_.listSubkeys(inner(key));
}

} // namespace keelhold::test
