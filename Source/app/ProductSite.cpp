/*
 * Prefers an address from the environment over the one built from the compiled-in domain.
 */
#include "app/ProductSite.h"

#include <cstdlib>

namespace juce
{
String getProductDomain()
{
    return TAVESK_PRODUCT_DOMAIN;
}

String getProductSite()
{
    // An unset variable gives a null pointer, which fromUTF8 turns into empty text.
    const auto override = String::fromUTF8(std::getenv("TAVESK_SITE")).trim();
    if (override.isNotEmpty())
        return override.trimCharactersAtEnd("/");
    return "https://www." + getProductDomain();
}
} // namespace juce
