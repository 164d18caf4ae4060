# Turns the system's trusted CA bundle into a generated source file, so the program carries the
# certificates it trusts instead of reading them from a file another process could change.
# Usage: cmake -DINPUT=<pem> -DOUTPUT=<cpp> -P CaBundle.cmake
file(READ "${INPUT}" _hex HEX)
string(LENGTH "${_hex}" _hexLength)
math(EXPR _size "${_hexLength} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," _bytes "${_hex}")
file(WRITE "${OUTPUT}.tmp"
"// Generated from ${INPUT} at build time. Do not edit.
#include \"net/CaBundle.h\"

namespace
{
const unsigned char bundleBytes[${_size} + 1] = {
${_bytes}0x00 };
}

namespace juce
{
std::string_view builtInCaBundle()
{
    return { reinterpret_cast<const char*>(bundleBytes), ${_size} };
}
} // namespace juce
")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
