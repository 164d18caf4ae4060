#pragma once

#include <string_view>

namespace juce
{
/** The certificate authorities the program trusts, in PEM form: the distribution's CA bundle as it
    was when the program was built. TAVESK_EXTRA_CA may name a PEM file trusted in addition. */
std::string_view builtInCaBundle();
} // namespace juce
