# Build settings of the program: the operator's player host and the host of the WebView2 download page.
# Both end up in HTML, JSON and JavaScript texts, so only a plain lower-case ASCII host name is accepted
# (an international name must be given in its ASCII "xn--" form), without port, user or path, and
# written as the browser engine writes it (an IPv4 address only as a.b.c.d).

set(ZKM_PLAYER_HOST "music.zorvek-kalmiro.example" CACHE STRING
    "Host name of the operator's player server (lower case, ASCII, no port)")
set(ZKM_DOWNLOAD_HOST "developer.microsoft.com" CACHE STRING
    "Host name of Microsoft's WebView2 download page")

include(${CMAKE_CURRENT_LIST_DIR}/host_names.cmake)
zkm_validate_host(ZKM_PLAYER_HOST)
zkm_validate_host(ZKM_DOWNLOAD_HOST)

# Whether the program updates itself from the operator's signed releases (docs/shipping.md). OFF for an
# operator who hands out new versions another way. Only ON or OFF: a typing mistake must not decide it.
set(ZKM_UPDATES "ON" CACHE STRING "Whether the program installs the operator's signed updates (ON or OFF)")
set_property(CACHE ZKM_UPDATES PROPERTY STRINGS ON OFF)
if(ZKM_UPDATES STREQUAL "ON")
    set(ZKM_UPDATES_ENABLED true)
elseif(ZKM_UPDATES STREQUAL "OFF")
    set(ZKM_UPDATES_ENABLED false)
else()
    message(FATAL_ERROR "ZKM_UPDATES=\"${ZKM_UPDATES}\" must be ON or OFF")
endif()

# Facts of the product that several files need, each written once: the version (the project's, in the
# top CMakeLists.txt), the user agent's product token and the player's path on the server.
set(ZKM_VERSION "${PROJECT_VERSION}")
set(ZKM_VERSION_COMMAS "${PROJECT_VERSION_MAJOR},${PROJECT_VERSION_MINOR},${PROJECT_VERSION_PATCH},0")
set(ZKM_USER_AGENT_PRODUCT "ZORVEK-KALMIRO-MUSIC/${PROJECT_VERSION}")
set(ZKM_PLAYER_PATH "/ZORVEK/KALMIRO/WEB/MUSIC/")
# Where the operator publishes the update manifest and the installers, under the player's folder.
set(ZKM_UPDATE_PATH "${ZKM_PLAYER_PATH}windows/")
configure_file(${CMAKE_SOURCE_DIR}/platform/build_info.hpp.in ${CMAKE_BINARY_DIR}/generated/platform/build_info.hpp
               @ONLY)
configure_file(${CMAKE_SOURCE_DIR}/resources/version.h.in ${CMAKE_BINARY_DIR}/generated/resources/version.h @ONLY)
configure_file(${CMAKE_SOURCE_DIR}/app/settings.hpp.in ${CMAKE_BINARY_DIR}/generated/app/settings.hpp @ONLY)
# The same values for the end-to-end driver, which serves and checks the player pages.
configure_file(${CMAKE_SOURCE_DIR}/app/settings.json.in ${CMAKE_BINARY_DIR}/settings.json @ONLY)
