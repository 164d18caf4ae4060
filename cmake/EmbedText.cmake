# Text files the program carries (the page scripts) are compiled in as NUL-ended UTF-8 strings, so
# they live in files of their own and are read when CMake configures; a change reconfigures.
#
# tavesk_embed_text(<output.cpp> <namespace> <name>=<file> ...) defines
#   extern const char* const <namespace>::<name>
function(tavesk_embed_text output namespace)
    set(_body "")
    foreach(_pair IN LISTS ARGN)
        string(REPLACE "=" ";" _parts "${_pair}")
        list(GET _parts 0 _name)
        list(GET _parts 1 _file)
        set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${_file}")
        file(READ "${_file}" _hex HEX)
        string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," _bytes "${_hex}")
        string(REGEX REPLACE "((0x..,){32})" "\\1\n" _bytes "${_bytes}")
        string(APPEND _body "namespace\n{\nconst unsigned char ${_name}Text[] = {\n${_bytes}0x00\n};\n}\n"
                            "extern const char* const ${_name} = reinterpret_cast<const char*>(${_name}Text);\n\n")
    endforeach()
    file(CONFIGURE OUTPUT "${output}" @ONLY CONTENT
"// Generated when the build was configured.
namespace @namespace@
{
@_body@}
")
endfunction()
