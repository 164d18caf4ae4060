#pragma once

#include <juce_core/juce_core.h>
#include "core/Namespace.h"

#include <span>

namespace tavesk
{
/** One built-in configuration value. */
struct ConfigurationDefault
{
    enum Kind
    {
        text,    // the text as written
        integer, // a 32-bit integer
        real,    // a double
        boolean, // number 0 or 1
        colour,  // ARGB bits, stored as the 32-bit signed integer holding them
        page,    // the configuration's current "FQDN" followed by the text
        site,    // the product site's address followed by the text
        domain,  // the product domain followed by the text
    };

    const char* key; // upper case, as readers spell it
    Kind kind;
    const char* textValue;
    double number;
};

/** Every built-in key in the order it is applied. */
std::span<const ConfigurationDefault> getConfigurationDefaults();

/** The stored value of a default; fqdn is the configuration's "FQDN" text at that moment. */
var makeDefaultValue(const ConfigurationDefault& entry, const String& fqdn);
} // namespace tavesk
