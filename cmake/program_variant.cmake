# Other builds of the program for the tests of the update path, in the same build tree: the program as
# it would be built with another version or with ZKM_UPDATES=OFF, at the cost of a few files and a link
# rather than a build of its own. The build's settings reach the code only through the configured
# headers (platform/build_info.hpp, app/settings.hpp, resources/version.h): a variant configures its own
# copies of them, compiles again every source that includes one (directly or through the project's own
# headers) and links those objects before the program's libraries, whose copies of them are then never
# taken. The operator's program and release are not touched.
#   zkm_program_variant(TARGET VERSION X.Y.Z UPDATES ON|OFF)
# writes ${CMAKE_BINARY_DIR}/variants/TARGET/ZORVEK_KALMIRO_MUSIC.exe.

set(zkm_configured_headers platform/build_info.hpp app/settings.hpp resources/version.h)

# Whether FILE (a path under the source folder) includes a configured header, directly or through the
# project's own headers. Answers are kept for the configure run.
function(zkm_includes_settings file result)
    get_property(known GLOBAL PROPERTY "zkm_includes_settings:${file}" SET)
    if(known)
        get_property(answer GLOBAL PROPERTY "zkm_includes_settings:${file}")
        set(${result} ${answer} PARENT_SCOPE)
        return()
    endif()
    # Taken as "no" while it is read: a cycle of includes ends here.
    set_property(GLOBAL PROPERTY "zkm_includes_settings:${file}" FALSE)
    set(answer FALSE)
    file(STRINGS ${CMAKE_SOURCE_DIR}/${file} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
    foreach(line ${lines})
        string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\".*" "\\1" included "${line}")
        if(included IN_LIST zkm_configured_headers)
            set(answer TRUE)
        elseif(EXISTS ${CMAKE_SOURCE_DIR}/${included} AND NOT IS_DIRECTORY ${CMAKE_SOURCE_DIR}/${included})
            zkm_includes_settings(${included} nested)
            if(nested)
                set(answer TRUE)
            endif()
        endif()
        if(answer)
            break()
        endif()
    endforeach()
    set_property(GLOBAL PROPERTY "zkm_includes_settings:${file}" ${answer})
    set(${result} ${answer} PARENT_SCOPE)
endfunction()

function(zkm_program_variant target)
    cmake_parse_arguments(PARSE_ARGV 1 arg "" "VERSION;UPDATES" "")
    if(NOT arg_VERSION MATCHES "^([0-9]+)\\.([0-9]+)\\.([0-9]+)$")
        message(FATAL_ERROR "zkm_program_variant(${target}): VERSION \"${arg_VERSION}\" is not X.Y.Z")
    endif()
    set(ZKM_VERSION ${arg_VERSION})
    set(ZKM_VERSION_COMMAS "${CMAKE_MATCH_1},${CMAKE_MATCH_2},${CMAKE_MATCH_3},0")
    set(ZKM_USER_AGENT_PRODUCT "ZORVEK-KALMIRO-MUSIC/${arg_VERSION}")
    if(arg_UPDATES STREQUAL "ON")
        set(ZKM_UPDATES ON)
    elseif(arg_UPDATES STREQUAL "OFF")
        set(ZKM_UPDATES OFF)
    else()
        message(FATAL_ERROR "zkm_program_variant(${target}): UPDATES \"${arg_UPDATES}\" must be ON or OFF")
    endif()
    set(folder ${CMAKE_BINARY_DIR}/variants/${target})
    foreach(header ${zkm_configured_headers})
        configure_file(${CMAKE_SOURCE_DIR}/${header}.in ${folder}/generated/${header} @ONLY)
    endforeach()

    # The program's own sources that see the settings (main.cpp and the .rc are the executable's).
    set(sources)
    foreach(source ${zkm_sources} ${zkm_windows_sources})
        file(RELATIVE_PATH relative ${CMAKE_SOURCE_DIR} ${source})
        zkm_includes_settings(${relative} sees)
        if(sees)
            list(APPEND sources ${source})
        endif()
    endforeach()
    add_executable(${target} WIN32 ${CMAKE_SOURCE_DIR}/app/main.cpp ${CMAKE_SOURCE_DIR}/resources/app.rc ${sources})
    # Its configured headers before the build's own (which the other generated headers stay beside).
    target_include_directories(${target} BEFORE PRIVATE ${folder}/generated)
    target_link_libraries(${target} PRIVATE zkm_windows)
    target_link_options(${target} PRIVATE -municode -mwindows -s)
    set_target_properties(${target} PROPERTIES OUTPUT_NAME ZORVEK_KALMIRO_MUSIC RUNTIME_OUTPUT_DIRECTORY ${folder})
    # The page scripts' generated headers are made for the program's libraries.
    add_dependencies(${target} zkm_windows)
endfunction()
