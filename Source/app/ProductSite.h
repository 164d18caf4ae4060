#pragma once

#include <juce_core/juce_core.h>

namespace juce
{
/** The product's lower-case internet domain, fixed when the program is built. */
String getProductDomain();

/** The address of the product's web site, with no slash at the end: "https://www." + the product
    domain, or the value of the environment variable TAVESK_SITE when it is set (tests and local
    demos point the program at their own site with it). Read at every call. */
String getProductSite();
} // namespace juce
