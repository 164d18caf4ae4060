# The trusted certificate authorities are compiled into the program, so that what it trusts does not
# depend on files another user could replace at run time. The bundle is read when CMake configures;
# a change to it reconfigures the build.
set(TAVESK_CA_BUNDLE "/etc/ssl/certs/ca-certificates.crt" CACHE FILEPATH
    "PEM bundle of the certificate authorities built into the program (package ca-certificates)")
if(NOT EXISTS "${TAVESK_CA_BUNDLE}")
    message(FATAL_ERROR "Certificate bundle ${TAVESK_CA_BUNDLE} not found (package ca-certificates)")
endif()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${TAVESK_CA_BUNDLE}")

file(READ "${TAVESK_CA_BUNDLE}" _ca_hex HEX)
string(LENGTH "${_ca_hex}" _ca_hex_length)
math(EXPR _ca_size "${_ca_hex_length} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," _ca_bytes "${_ca_hex}")
string(REGEX REPLACE "((0x..,){32})" "\\1\n" _ca_bytes "${_ca_bytes}")

set(TAVESK_CA_SOURCE "${CMAKE_BINARY_DIR}/generated/BuiltInCertificates.cpp")
file(CONFIGURE OUTPUT "${TAVESK_CA_SOURCE}" @ONLY CONTENT
"// Generated from @TAVESK_CA_BUNDLE@ when the build was configured.
#include <cstddef>

namespace tavesk::BuiltInCertificates
{
extern const unsigned char pem[] = {
@_ca_bytes@
};
extern const std::size_t pemSize = @_ca_size@;
}
")
unset(_ca_hex)
unset(_ca_bytes)
