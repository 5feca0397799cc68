// The items still lying in the Startup folders, as entries: what the intake would register each
// as, without taking any in.
#pragma once
#include <string_view>

#include "guard/Engine.h"
#include "services/EntryList.h"

namespace keelhold {

// Every item of the four Startup folders (a folder that two numbers name is read once), named
// and with the command line the intake would give it: a shortcut's description or target
// title, a file's name. Each row's `source` is its folder's place and its `storedName` the
// item's own path.
EntryRows startupItemRows(Engine& ctx);

} // namespace keelhold
