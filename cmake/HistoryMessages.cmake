# Makes the message table Event Viewer reads Keelhold's events with, from the one table of
# history actions (guard/history/HistoryActions.def), so that an event ID and its sentence cannot drift
# apart.
#
# Included by a CMakeLists.txt, it defines keelhold_history_messages(<folder> <windmc>): build
# rules that write <folder>/HistoryMessages.mc and compile it with windmc into
# <folder>/HistoryMessages.rc and <folder>/MSG00409.bin; they run again whenever the table
# changes. It sets KEELHOLD_HISTORY_MESSAGES_RC and KEELHOLD_HISTORY_MESSAGES_BIN to those paths
# and KEELHOLD_HISTORY_MESSAGES_TARGET to a target that brings them up to date.
#
# Run as a script (cmake -DKEELHOLD_HISTORY_DEF=<def> -DKEELHOLD_HISTORY_MC=<mc> -P <this>), it
# writes the .mc file; a line of the table that does not have the exact form fails the build.

# Event ID 1 carries the journal's lines (platform/win32/Win32Journal.cpp): its whole text is
# the one insert.
set(keelhold_journal_event_id 1)

if(NOT CMAKE_SCRIPT_MODE_FILE)
    set(KEELHOLD_HISTORY_MESSAGES_SCRIPT ${CMAKE_CURRENT_LIST_FILE})

    function(keelhold_history_messages folder windmc)
        set(def ${CMAKE_SOURCE_DIR}/guard/history/HistoryActions.def)
        set(mc ${folder}/HistoryMessages.mc)
        set(rc ${folder}/HistoryMessages.rc)
        set(bin ${folder}/MSG00409.bin)
        file(MAKE_DIRECTORY ${folder})
        add_custom_command(
            OUTPUT ${mc}
            COMMAND ${CMAKE_COMMAND} -DKEELHOLD_HISTORY_DEF=${def} -DKEELHOLD_HISTORY_MC=${mc}
                    -P ${KEELHOLD_HISTORY_MESSAGES_SCRIPT}
            DEPENDS ${def} ${KEELHOLD_HISTORY_MESSAGES_SCRIPT}
            COMMENT "Writing the event log's messages from guard/history/HistoryActions.def"
            VERBATIM)
        # -U: the sentences are stored in UTF-16, as FormatMessageW and Event Viewer use them.
        add_custom_command(
            OUTPUT ${rc} ${bin} ${folder}/HistoryMessages.h
            COMMAND ${windmc} -U -h ${folder} -r ${folder} ${mc}
            DEPENDS ${mc}
            WORKING_DIRECTORY ${folder}
            COMMENT "Compiling the event log's message table"
            VERBATIM)
        # A name of its own per folder: the tests' build and the program's may both make one.
        file(RELATIVE_PATH where ${CMAKE_BINARY_DIR} ${folder})
        string(MAKE_C_IDENTIFIER "history_messages_${where}" target)
        add_custom_target(${target} DEPENDS ${rc} ${bin})
        set(KEELHOLD_HISTORY_MESSAGES_RC ${rc} PARENT_SCOPE)
        set(KEELHOLD_HISTORY_MESSAGES_BIN ${bin} PARENT_SCOPE)
        set(KEELHOLD_HISTORY_MESSAGES_TARGET ${target} PARENT_SCOPE)
    endfunction()
    return()
endif()

cmake_minimum_required(VERSION 3.20)
if(NOT KEELHOLD_HISTORY_DEF OR NOT KEELHOLD_HISTORY_MC)
    message(FATAL_ERROR "Usage: cmake -DKEELHOLD_HISTORY_DEF=<def> -DKEELHOLD_HISTORY_MC=<mc> -P "
                        "HistoryMessages.cmake")
endif()

# CMake lists split at ';' and hold '[' ']' in pairs: those characters of a sentence are kept
# aside under markers while the file is cut into lines.
file(READ ${KEELHOLD_HISTORY_DEF} text)
string(REPLACE ";" "@KEELHOLD_SEMICOLON@" text "${text}")
string(REPLACE "[" "@KEELHOLD_OPEN@" text "${text}")
string(REPLACE "]" "@KEELHOLD_CLOSE@" text "${text}")
string(REPLACE "\r" "" text "${text}")
string(REPLACE "\n" ";" lines "${text}")

set(mc [[
; Event Viewer's sentences for Keelhold's event IDs (source "Keelhold" in the Application log).
; Written by cmake/HistoryMessages.cmake from guard/history/HistoryActions.def: change that table, not
; this file. Every message has severity 0 and facility 0, so its ID is the event ID as reported.
MessageIdTypedef=DWORD
LanguageNames=(English=0x409:MSG00409)

]])
string(APPEND mc "MessageId=${keelhold_journal_event_id}\nSeverity=Success\n"
                 "SymbolicName=KEELHOLD_EVENT_JOURNAL_LINE\nLanguage=English\n%1\n.\n\n")

set(ids ${keelhold_journal_event_id})
set(line_number 0)
foreach(line IN LISTS lines)
    math(EXPR line_number "${line_number} + 1")
    if(NOT line MATCHES "^KEELHOLD_HISTORY_ACTION\\(")
        continue()
    endif()
    # KEELHOLD_HISTORY_ACTION(Enum, "word", id, I|W, "sentence"), the sentence a C string whose
    # only escapes are \" and \\.
    set(form "^KEELHOLD_HISTORY_ACTION\\(([A-Za-z][A-Za-z0-9]*), \"([a-z-]+)\", ([1-9][0-9]*), ")
    string(APPEND form "([IW]), \"((\\\\.|[^\"\\\\])*)\"\\)[ \t]*$")
    if(NOT line MATCHES "${form}")
        message(FATAL_ERROR "${KEELHOLD_HISTORY_DEF}:${line_number}: not of the form "
                            "KEELHOLD_HISTORY_ACTION(Enum, \"word\", id, I|W, \"sentence\")")
    endif()
    set(name ${CMAKE_MATCH_1})
    set(id ${CMAKE_MATCH_3})
    set(sentence "${CMAKE_MATCH_5}")
    if(id IN_LIST ids)
        message(FATAL_ERROR "${KEELHOLD_HISTORY_DEF}:${line_number}: event ID ${id} is taken")
    endif()
    list(APPEND ids ${id})
    string(REPLACE "\\\\" "@KEELHOLD_BACKSLASH@" sentence "${sentence}")
    string(REPLACE "\\\"" "\"" sentence "${sentence}")
    if(sentence MATCHES "\\\\")
        message(FATAL_ERROR "${KEELHOLD_HISTORY_DEF}:${line_number}: the sentence may escape "
                            "only \\\" and \\\\")
    endif()
    string(REPLACE "@KEELHOLD_BACKSLASH@" "\\" sentence "${sentence}")
    # The table's %1..%10 are the message compiler's inserts as they stand; any other '%' is
    # text, written "%%". An insert followed by '!' would start a format ("%1!s!"), so that
    # '!' is written "%!".
    string(REPLACE "%" "%%" sentence "${sentence}")
    string(REGEX REPLACE "%%(10|[1-9])" "%\\1" sentence "${sentence}")
    string(REGEX REPLACE "%(10|[1-9])!" "%\\1%!" sentence "${sentence}")
    string(TOUPPER "${name}" upper)
    string(APPEND mc "MessageId=${id}\nSeverity=Success\nSymbolicName=KEELHOLD_EVENT_${upper}\n"
                     "Language=English\n${sentence}\n.\n\n")
endforeach()

list(LENGTH ids count)
if(count LESS 2)
    message(FATAL_ERROR "${KEELHOLD_HISTORY_DEF}: no KEELHOLD_HISTORY_ACTION line found")
endif()

string(REPLACE "@KEELHOLD_SEMICOLON@" ";" mc "${mc}")
string(REPLACE "@KEELHOLD_OPEN@" "[" mc "${mc}")
string(REPLACE "@KEELHOLD_CLOSE@" "]" mc "${mc}")
file(WRITE ${KEELHOLD_HISTORY_MC} "${mc}")
