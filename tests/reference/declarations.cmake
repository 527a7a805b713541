# Lists what platform/webview2/interfaces.hpp declares, for the declarations check: every interface
# with its methods, the interfaces only named, every enumeration with its constants and every plain
# struct with its fields, as macro calls in the file OUTPUT. Run as cmake -DINPUT=... -DOUTPUT=... -P.
# An interface is checked against an SDK whose header has it (an older SDK may lack a newer version);
# ZKM_INTERFACES_DECLARED counts them all, so that the newest SDK can be held to every one.
cmake_minimum_required(VERSION 3.25)
file(READ ${INPUT} text)
# Semicolons would split the matches as CMake lists.
string(REPLACE ";" "@" text "${text}")
set(out "// Generated from ${INPUT}: do not edit.\n")

set(name "[A-Za-z_][A-Za-z0-9_]*")
string(REGEX MATCHALL "\nstruct ${name} : public ${name}\n{[^}]*}" interfaces "${text}")
foreach(block ${interfaces})
    string(REGEX REPLACE "^\nstruct (${name}) : public (${name}).*" "\\1;\\2" head "${block}")
    list(GET head 0 interface)
    list(GET head 1 base)
    list(APPEND defined ${interface})
    string(APPEND out "#ifdef __${interface}_INTERFACE_DEFINED__\n")
    string(APPEND out "ZKM_INTERFACE(${interface}, ${base})\n")
    string(REGEX MATCHALL "STDMETHODCALLTYPE[ \n]+${name}\\(" methods "${block}")
    foreach(method ${methods})
        string(REGEX REPLACE "STDMETHODCALLTYPE[ \n]+(${name})\\(" "\\1" method "${method}")
        string(APPEND out "ZKM_METHOD(${interface}, ${method})\n")
    endforeach()
    string(APPEND out "#endif\n")
endforeach()
list(LENGTH defined defined_count)
string(APPEND out "#ifndef ZKM_INTERFACES_DECLARED\n#define ZKM_INTERFACES_DECLARED ${defined_count}\n#endif\n")

# Interfaces only named, never defined: their names must still match the official ones.
string(REGEX MATCHALL "\nstruct ${name}@" declared "${text}")
foreach(line ${declared})
    string(REGEX REPLACE "\nstruct (${name})@" "\\1" declared_name "${line}")
    if(NOT declared_name IN_LIST defined)
        string(APPEND out "#ifdef __${declared_name}_FWD_DEFINED__\nZKM_DECLARED(${declared_name})\n#endif\n")
    endif()
endforeach()

string(REGEX MATCHALL "\nenum ${name} : ${name}\n{[^}]*}" enums "${text}")
foreach(block ${enums})
    string(REGEX REPLACE "^\nenum (${name}) .*" "\\1" enum "${block}")
    string(APPEND out "ZKM_ENUM(${enum})\n")
    string(REGEX MATCHALL "\n +${name} =" constants "${block}")
    foreach(constant ${constants})
        string(REGEX REPLACE "\n +(${name}) =" "\\1" constant "${constant}")
        string(APPEND out "ZKM_ENUM_CONSTANT(${enum}, ${constant})\n")
    endforeach()
endforeach()

string(REGEX MATCHALL "\nstruct ${name}\n{[^}]*}" structs "${text}")
foreach(block ${structs})
    string(REGEX REPLACE "^\nstruct (${name})\n.*" "\\1" struct "${block}")
    string(APPEND out "ZKM_STRUCT(${struct})\n")
    string(REGEX MATCHALL "\n +${name} ${name}@" fields "${block}")
    foreach(field ${fields})
        string(REGEX REPLACE "\n +${name} (${name})@" "\\1" field "${field}")
        string(APPEND out "ZKM_FIELD(${struct}, ${field})\n")
    endforeach()
endforeach()

file(WRITE ${OUTPUT}.new "${out}")
file(COPY_FILE ${OUTPUT}.new ${OUTPUT} ONLY_IF_DIFFERENT)
