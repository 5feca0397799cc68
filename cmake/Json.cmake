# nlohmann-json (Debian's nlohmann-json3-dev, header-only) as the target keelhold_json.
# The native build takes the package's own target. The MinGW build must not search the host's
# /usr/include, whose C library headers would stand in for MinGW's: it gets a folder in the
# build that holds a copy of the nlohmann headers and nothing else.
add_library(keelhold_json INTERFACE)
if(WIN32)
    find_path(KEELHOLD_JSON_HOST_INCLUDE nlohmann/json.hpp PATHS /usr/include NO_DEFAULT_PATH
              NO_CMAKE_FIND_ROOT_PATH)
    if(NOT KEELHOLD_JSON_HOST_INCLUDE)
        message(FATAL_ERROR "nlohmann/json.hpp not found: scripts/setup.sh installs "
                            "nlohmann-json3-dev")
    endif()
    set(json_include ${CMAKE_BINARY_DIR}/json-include)
    file(COPY ${KEELHOLD_JSON_HOST_INCLUDE}/nlohmann DESTINATION ${json_include})
    target_include_directories(keelhold_json SYSTEM INTERFACE ${json_include})
else()
    find_package(nlohmann_json 3.11 REQUIRED CONFIG)
    target_link_libraries(keelhold_json INTERFACE nlohmann_json::nlohmann_json)
endif()
