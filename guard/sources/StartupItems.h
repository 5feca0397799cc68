// The items still lying in the Startup folders, as entries: what the intake would register each
// as, without taking any in.
#pragma once
#include <string_view>

#include "guard/Engine.h"
#include "services/EntryList.h"

namespace keelhold {

// The location of an item that still lies in a Startup folder (taken in, it becomes a value of
// the Run key of its scope).
inline constexpr std::string_view kStartupUser = "STARTUP\\USER";
inline constexpr std::string_view kStartupCommon = "STARTUP\\COMMON";

// Every item of the four Startup folders (a folder that two numbers name is read once), named
// and with the command line the intake would give it: a shortcut's description or target
// title, a file's name. Each row's `source` is its folder's place and its `storedName` the
// item's own path.
EntryRows startupItemRows(Engine& ctx);

} // namespace keelhold
