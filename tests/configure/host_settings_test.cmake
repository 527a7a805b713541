# The configure step's check of the host settings: every row of engine_hosts.inc through the check
# itself, each in a cmake of its own (a refusal ends it), then one real configure of the program with a
# host the engine rewrites. Run as
#   cmake -DSOURCE_DIR=<source> -DWORK_DIR=<scratch folder> -P host_settings_test.cmake
# With -DHOST=<value> it only checks that value, as a child of the run above.
cmake_minimum_required(VERSION 3.25)

if(DEFINED HOST)
    include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/host_names.cmake)
    set(ZKM_PLAYER_HOST "${HOST}")
    zkm_validate_host(ZKM_PLAYER_HOST)
    return()
endif()

set(failures 0)
set(passes 0)
# expect(NAME ACCEPTED STATUS OUTPUT PATTERN...): ACCEPTED (1 or 0) is whether the step must succeed;
# every PATTERN must be in the output, as literal text.
function(expect name accepted status output)
    set(good TRUE)
    if(status EQUAL 0)
        set(succeeded 1)
    else()
        set(succeeded 0)
    endif()
    if(NOT succeeded EQUAL accepted)
        set(good FALSE)
    endif()
    foreach(pattern IN LISTS ARGN)
        string(FIND "${output}" "${pattern}" at)
        if(at EQUAL -1)
            set(good FALSE)
        endif()
    endforeach()
    if(good)
        message("ok ${name}")
        math(EXPR passes "${passes} + 1")
        set(passes ${passes} PARENT_SCOPE)
    else()
        message("not ok ${name}: status ${status}, expected ${ARGN}\n${output}")
        math(EXPR failures "${failures} + 1")
        set(failures ${failures} PARENT_SCOPE)
    endif()
endfunction()

file(STRINGS ${CMAKE_CURRENT_LIST_DIR}/engine_hosts.inc rows REGEX "^ENGINE_HOST\\(")
foreach(row IN LISTS rows)
    if(NOT row MATCHES "^ENGINE_HOST\\(\"([^\"]*)\", \"([^\"]*)\"\\)$")
        message(FATAL_ERROR "unreadable row: ${row}")
    endif()
    set(host "${CMAKE_MATCH_1}")
    set(written "${CMAKE_MATCH_2}")
    execute_process(COMMAND ${CMAKE_COMMAND} -DHOST=${host} -P ${CMAKE_CURRENT_LIST_FILE}
                    RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
    string(REGEX REPLACE "[ \t\r\n]+" " " output "${output}")
    if(written STREQUAL host)
        expect("${host} accepted" 1 "${status}" "${output}")
    elseif(written STREQUAL "")
        expect("${host} refused: no address" 0 "${status}" "${output}" "ZKM_PLAYER_HOST=\"${host}\" ends in a number"
               "and it is none")
    else()
        expect("${host} refused: ${written}" 0 "${status}" "${output}"
               "ZKM_PLAYER_HOST=\"${host}\" is the IPv4 address ${written} "
               "write ZKM_PLAYER_HOST=${written}")
    endif()
endforeach()

# The refusals that were there before, still there.
foreach(case "Music.example.org|upper-case letters" "music.example.org:443|holds a \":\""
             "music_player.example|is not a host name" "-music.example|is not a host name" "|is empty")
    string(REPLACE "|" ";" case "${case}")
    list(GET case 0 host)
    list(GET case 1 says)
    execute_process(COMMAND ${CMAKE_COMMAND} -DHOST=${host} -P ${CMAKE_CURRENT_LIST_FILE}
                    RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
    expect("\"${host}\" refused: ${says}" 0 "${status}" "${output}" "${says}")
endforeach()

# The real configure step stops at the setting, before anything is generated.
set(build ${WORK_DIR}/host_settings_configure)
file(REMOVE_RECURSE ${build})
execute_process(COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${build} -DZKM_PLAYER_HOST=0x7f.1
                        -DZKM_BUILD_TESTS=OFF
                RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
string(REGEX REPLACE "[ \t\r\n]+" " " output "${output}")
expect("configure with ZKM_PLAYER_HOST=0x7f.1 refused" 0 "${status}" "${output}"
       "ZKM_PLAYER_HOST=\"0x7f.1\" is the IPv4 address 127.0.0.1 " "write ZKM_PLAYER_HOST=127.0.0.1"
       "Configuring incomplete")
file(REMOVE_RECURSE ${build})

# The updates setting: ON or OFF only, and OFF reaches the program's build facts.
foreach(case "yes|0|must be ON or OFF" "off|0|must be ON or OFF" "|0|must be ON or OFF" "OFF|1|OFF" "ON|1|ON")
    string(REPLACE "|" ";" case "${case}")
    list(GET case 0 value)
    list(GET case 1 accepted)
    list(GET case 2 says)
    file(REMOVE_RECURSE ${build})
    execute_process(COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${build} "-DZKM_UPDATES=${value}"
                            -DZKM_BUILD_TESTS=OFF
                    RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
    if(accepted)
        file(READ ${build}/generated/platform/build_info.hpp output)
    endif()
    string(REGEX REPLACE "[ \t\r\n]+" " " output "${output}")
    if(accepted)
        expect("ZKM_UPDATES=${value} accepted" 1 "${status}" "${output}" "kUpdatesSetting = \"${says}\";")
    else()
        expect("ZKM_UPDATES=\"${value}\" refused" 0 "${status}" "${output}" "ZKM_UPDATES=\"${value}\" ${says}")
    endif()
endforeach()
file(REMOVE_RECURSE ${build})

message("${passes} passed, ${failures} failed")
if(failures GREATER 0)
    message(FATAL_ERROR "${failures} failed")
endif()
