# Checks that every folder includes only its own headers and those of the floors below it:
#
#   services                                  the interfaces and shared model types
#   registry, net, platform/win32|posix       each on services only
#   guard                                     on registry
#   ui, support                               ui on guard; support on net
#   cli                                       on ui (the command line's logic)
#   app                                       on everything above
#   tools                                     measuring programs, on every floor below app
#   fuzz                                      the parsers' floors: all but platform and app
#
# Run by every configure of the project; by hand: cmake -P cmake/CheckFloors.cmake
# (from the source folder). A wrong include fails with the file, the line and the rule.
if(NOT DEFINED KEELHOLD_SOURCE_DIR)
    if(CMAKE_SOURCE_DIR AND EXISTS "${CMAKE_SOURCE_DIR}/services")
        set(KEELHOLD_SOURCE_DIR "${CMAKE_SOURCE_DIR}")
    else()
        get_filename_component(KEELHOLD_SOURCE_DIR "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)
    endif()
endif()

# folder | the folders its files may include
set(keelhold_floors
    "services|services"
    "registry|services registry"
    "net|services net"
    "platform/win32|services platform/win32"
    "platform/posix|services platform/posix"
    "guard|services registry guard"
    "ui|services registry guard ui"
    "support|services net support"
    "cli|services registry guard ui cli"
    "app|services registry net guard ui support cli platform app"
    "tools|services registry net platform guard ui support tools"
    "fuzz|services registry net guard ui support cli fuzz")

set(keelhold_floor_errors "")
foreach(rule ${keelhold_floors})
    string(REPLACE "|" ";" parts "${rule}")
    list(GET parts 0 folder)
    list(GET parts 1 allowed)
    string(REPLACE " " ";" allowed "${allowed}")
    file(GLOB_RECURSE files "${KEELHOLD_SOURCE_DIR}/${folder}/*.h" "${KEELHOLD_SOURCE_DIR}/${folder}/*.cpp")
    foreach(file ${files})
        file(STRINGS "${file}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
        foreach(line ${lines})
            string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\".*" "\\1" header "${line}")
            set(ok FALSE)
            foreach(floor ${allowed})
                string(LENGTH "${floor}/" n)
                string(SUBSTRING "${header}" 0 ${n} head)
                if(head STREQUAL "${floor}/")
                    set(ok TRUE)
                endif()
            endforeach()
            # Generated headers of the build (no folder) belong to the target that makes them.
            if(NOT header MATCHES "/")
                set(ok TRUE)
            endif()
            if(NOT ok)
                file(RELATIVE_PATH rel "${KEELHOLD_SOURCE_DIR}" "${file}")
                string(APPEND keelhold_floor_errors
                       "  ${rel} includes \"${header}\"; ${folder}/ may include only: ${allowed}\n")
            endif()
        endforeach()
    endforeach()
endforeach()

# Rooms inside the guard's floor: a room never includes those above it, so that a start
# point's source cannot reach into the newcomer's road that calls it.
#
#   road                    the check cycle, the guards of each kind and the newcomer's road
#   uninstall, launcher     what gives entries back, and what starts them at log-on
#   sources, stores, history  the start points, Keelhold's stores, the history
#
# folder | the rooms its files may not include
set(keelhold_rooms
    "guard/sources|guard/road guard/uninstall guard/launcher"
    "guard/stores|guard/road guard/uninstall guard/launcher"
    "guard/history|guard/road guard/uninstall guard/launcher"
    "guard/launcher|guard/road guard/uninstall"
    "guard/uninstall|guard/road guard/launcher")
foreach(rule ${keelhold_rooms})
    string(REPLACE "|" ";" parts "${rule}")
    list(GET parts 0 folder)
    list(GET parts 1 above)
    string(REPLACE " " ";" above "${above}")
    file(GLOB_RECURSE files "${KEELHOLD_SOURCE_DIR}/${folder}/*.h" "${KEELHOLD_SOURCE_DIR}/${folder}/*.cpp")
    foreach(file ${files})
        file(STRINGS "${file}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
        foreach(line ${lines})
            string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\".*" "\\1" header "${line}")
            foreach(room ${above})
                string(LENGTH "${room}/" n)
                string(SUBSTRING "${header}" 0 ${n} head)
                if(head STREQUAL "${room}/")
                    file(RELATIVE_PATH rel "${KEELHOLD_SOURCE_DIR}" "${file}")
                    string(APPEND keelhold_floor_errors
                           "  ${rel} includes \"${header}\"; ${folder}/ may not include ${room}/\n")
                endif()
            endforeach()
        endforeach()
    endforeach()
endforeach()

if(keelhold_floor_errors)
    message(FATAL_ERROR "Includes that climb above their floor:\n${keelhold_floor_errors}")
else()
    message(STATUS "Floors hold: every include points to its own floor or one below")
endif()
