// The actions on one entry as the main window runs them: a check-box change, Edit and Remove,
// with the questions they ask, the view they list again and how they tell what happened; and
// the lister's call into the window's list. The engine's actions (guard/Actions.h) do the work.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "guard/Actions.h"
#include "guard/Lister.h"
#include "ui/WindowContext.h"

namespace keelhold {

inline constexpr const char* kRestartAsAdministrator = "Restart as administrator";

// Lists the view into `lstEntry`, sets `Label1` to its title and notes it as the view on show.
void showView(WindowContext& ctx, EntryView view);
// Lists the view on show again (nothing when none is on show).
void refreshView(WindowContext& ctx);
// The same, but the rows disabled while the view was on show stay where they were, unticked
// and marked, as the disabled entries list them (an action's refill and a watched change; F5
// and the view buttons list anew).
void relistKeepingDisabled(WindowContext& ctx);
// True for the same entry, wherever it is kept now: its value's name, origin and location.
bool sameIdentity(const EntryRow& a, const EntryRow& b);

// The lister's call as the window makes it: clears the list, sets the title and lists the
// sources of the mode. An error ends the listing and is told in a box named after it.
void fnCheckWholeStartup(WindowContext& ctx, ListMode mode, EntryList& list, TextHolder& title);

// Applies the new checked state of a row of `lstEntry` (its check box already shows it).
// Every move writes its target first and deletes its source only when the write succeeded.
void fnEntryClicked(WindowContext& ctx, size_t row);

// "Edit": a new command line for the selected entry, written where the view keeps it.
void editSelectedEntry(WindowContext& ctx);

// "Remove": deletes the selected entry where the view keeps it, after OK.
void removeSelectedEntry(WindowContext& ctx);

// Offers to restart Keelhold as administrator with the text; true when it restarted (the
// caller then ends this instance at once). "Not now" and a closed box give false. Where
// nobody may be watching (noDialogs) the text goes to the problem reporter instead.
bool offerRestartAsAdministrator(Engine& engine, UserInterface& ui, bool noDialogs,
                                 const std::string& text, const std::string& title,
                                 const std::string& arguments = "");

// Tells the user what the refusals say, if anything. Where access to the machine's locations
// was refused and this instance has no administrator rights, the message offers to restart
// Keelhold as administrator (with the arguments); this instance then ends. Forgets the rights
// it knew, since a refusal says they may have changed.
void reportRefusals(Engine& engine, UserInterface& ui, bool noDialogs, const Refusals& refusals,
                    const std::string& title, const std::string& restartArguments = "");

// Tells what an action's outcome says, if anything: the refusals, the kind's own sentence, or
// (it needs administrator rights) the offer to restart as administrator.
void tellOutcome(Engine& engine, UserInterface& ui, bool noDialogs, const EntryRow& entry,
                 const ActionOutcome& outcome, const std::string& title);

// The same, for the window.
bool offerRestartAsAdministrator(WindowContext& ctx, const std::string& text,
                                 const std::string& title, const std::string& arguments = "");
void reportRefusals(WindowContext& ctx, const Refusals& refusals, const std::string& title,
                    const std::string& restartArguments = "");

} // namespace keelhold
