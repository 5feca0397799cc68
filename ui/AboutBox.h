// The About box: Keelhold's version and build, its licence, and where its help and data are.
#pragma once
#include <string>

#include "ui/WindowContext.h"

namespace keelhold {

// What the box shows and opens; a folder is empty where its variable is missing.
struct AboutFacts {
    std::string text;
    std::string helpPage;    // Keelhold.htm beside the executable
    std::string licenceFile; // LICENSE.txt beside the executable
    std::string userData;    // %LOCALAPPDATA%\Keelhold: this user's history, Startup items
    std::string machineData; // %ProgramData%\Keelhold: the history of all users' entries
};

AboutFacts aboutFacts(const Engine& engine);

// Shows the box; its buttons open the help page, the licence or this user's data folder,
// and a place that cannot be opened is told in plain words.
void showAbout(WindowContext& ctx);

} // namespace keelhold
