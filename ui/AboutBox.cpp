// The About box: a question box whose buttons open what it names.
#include "ui/AboutBox.h"

#include <vector>

#include "guard/history/History.h"
#include "services/Settings.h"

namespace keelhold {

namespace {

// Joins the three parts with dots and no padding: major 2, minor 1 and revision 7 give "2.1.7".
std::string versionText(const Version& v) {
    return std::to_string(v.major) + "." + std::to_string(v.minor) + "." +
           std::to_string(v.revision);
}

// These values are indexes into the buttons list built in showAbout, so their order must match it:
// Help is 0 and Close is 3.
enum AboutButton : size_t { Help, Licence, DataFolder, Close };

} // namespace

AboutFacts aboutFacts(const Engine& engine) {
    AboutFacts facts;
    facts.helpPage = engine.exe.folder + "\\Keelhold.htm";
    // Beside the program (the setup's copy), or a folder up (the portable zip's layout).
    facts.licenceFile = engine.exe.folder + "\\LICENSE.txt";
    // The licence is looked for beside the program first. The parent folder is tried only when
    // that file is missing and the folder has a backslash: "C:\K\bin" gives "C:\K\LICENSE.txt". If
    // neither file exists, the path beside the program stays and is shown.
    if (const size_t up = engine.exe.folder.rfind('\\');
        !engine.fs.exists(facts.licenceFile) && up != std::string::npos &&
        engine.fs.exists(engine.exe.folder.substr(0, up) + "\\LICENSE.txt"))
        facts.licenceFile = engine.exe.folder.substr(0, up) + "\\LICENSE.txt";
    const DataFolders folders = dataFolders(engine.env);
    facts.userData = folders.user;
    facts.machineData = folders.machine;
    // Pointer width tells the build: 8-byte pointers mean a 64-bit process.
    const char* build = sizeof(void*) == 8 ? "64-bit" : "32-bit";
    facts.text = std::string(kAppName) + " " + versionText(engine.exe.version) + " (" + build +
                 ")\r\nGuards what starts when you log on to Windows.\r\n\r\n"
                 "Copyright (c) the Keelhold authors. Licence: " +
                 facts.licenceFile + "\r\n\r\nProgram: " + engine.exe.folder +
                 "\r\nHelp: " + facts.helpPage;
    // What the install can and cannot protect against, plainly: a user-space copy shares the
    // user's rights with every program the user runs.
    facts.text += engine.actionsBy
                      ? "\r\n\r\nProtection: the Keelhold Guard service guards your entries. "
                        "Their records and history are kept where only the system and "
                        "administrators write, and no program of yours can end the guard."
                      : "\r\n\r\nProtection: this copy keeps its records in your own part of "
                        "Windows. Any program you run can change or delete them, or end Keelhold; "
                        "Keelhold tells what it notices, but cannot prevent it. Installed for all "
                        "users, the Keelhold Guard service protects against that.";
    // A folder line is added only when its path is known, so a missing variable drops the line
    // instead of showing an empty path.
    if (!facts.userData.empty())
        facts.text += "\r\nYour data (history, Startup items): " + facts.userData;
    if (!facts.machineData.empty())
        facts.text += "\r\nAll users' history: " + facts.machineData;
    return facts;
}

void showAbout(WindowContext& ctx) {
    const AboutFacts facts = aboutFacts(ctx.engine);
    const std::string title = "About " + std::string(kAppName);
    std::vector<Choice> buttons = {{"Help"}, {"Licence"}, {"Data Folder"}, {"Close"}};
    const auto chosen = ctx.ui.choose(facts.text, title, buttons);
    // An empty choice means the box was dismissed without a button, and it is treated like Close.
    if (!chosen || *chosen == Close)
        return;
    // Close has already returned, so any other choice opens the user data folder.
    const std::string& place = *chosen == Help      ? facts.helpPage
                               : *chosen == Licence ? facts.licenceFile
                                                    : facts.userData;
    // The help and licence paths always end in a file name, so only the data folder can be empty
    // here.
    if (place.empty()) {
        ctx.ui.messageBox("Keelhold cannot tell where your data folder is: the LOCALAPPDATA "
                          "variable is not set.",
                          title);
        return;
    }
    // A place Windows cannot open is reported. For the data folder, the message adds that the
    // folder may not exist yet.
    if (!ctx.ui.shellOpen(place))
        ctx.ui.messageBox("Windows could not open " + place +
                              (*chosen == DataFolder
                                   ? ". Keelhold makes this folder when it first keeps something "
                                     "for you, so it may not exist yet."
                                   : "."),
                          title);
}

} // namespace keelhold
