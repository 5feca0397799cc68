// The registry keys the backend keeps open between calls, so that one value costs one call.
#pragma once
#include <windows.h>

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/win32/Handles.h"
#include "services/RegistryBackend.h"

namespace keelhold {

// Opening a key is a round trip of its own, and closing it another: under a flood of new
// values every value would cost three calls where one does. A key is held with the access it
// was opened for; a key deleted behind its handle answers ERROR_KEY_DELETED, and the call is
// made once more on a fresh open. The access was checked when the key was opened, as for any
// handle a program holds: a question about rights asks the registry afresh (openKey).
class OpenKeys {
  public:
    // Runs op on the key, opened for access (created with its parents first when create is
    // set) or held from before; the open's code when it fails, else op's.
    LONG with(const KeyRef& key, REGSAM access, bool create, const std::function<LONG(HKEY)>& op);
    // Closes the held handles of the key and of every key below it, before it is deleted.
    void forgetTree(const KeyRef& key);

  private:
    struct Held {
        uint32_t root = 0;
        RegView view = RegView::Native;
        std::string path; // letter case folded, as the registry compares names
        REGSAM access = 0;
        UniqueHkey key;
    };
    Held* find(uint32_t root, RegView view, const std::string& path, REGSAM access);
    LONG open(const KeyRef& key, const std::string& folded, REGSAM access, bool create, HKEY& out);

    std::mutex mutex_;
    std::vector<Held> held_;
};

} // namespace keelhold
