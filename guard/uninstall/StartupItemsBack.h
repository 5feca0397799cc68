// Puts the Startup-folder items the intake took in back into their folders, for an uninstall:
// a program Keelhold no longer guards then starts from where the user put it.
#pragma once
#include <string>
#include <vector>

#include "guard/Engine.h"

namespace keelhold {

struct ItemsBack {
    int putBack = 0;                 // items back in their Startup folders, values gone
    std::vector<std::string> notes;  // each item that stays a Run value or stays kept, and why
    std::vector<std::string> keptAt; // kept items whose entries are gone (removed, saved)
};

// For each item noted by the intake whose value still stands in the Run key of its scope as
// the intake wrote it: moves the kept file back into its Startup folder (a free name when its
// own is taken), carries Task Manager's "off" over to the folder's switch, then deletes the
// value and the note. The file moves first and the value goes only after that; a step that
// fails undoes the ones before it, and the entry stays a Run value (it still starts). Notes
// that are not the intake's own (a kept file outside the holding folder, a command that is
// not the kept item's) are never acted on.
ItemsBack putTakenInItemsBack(Engine& ctx);

// Deletes every note of the scope and their key; 0, or the code of the step that failed.
int32_t forgetAllTakenIn(Engine& ctx, Scope scope);

} // namespace keelhold
