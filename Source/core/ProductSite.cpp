/*
 * Builds the web addresses the program uses, with the vendor name escaped so that it stays one
 * query value.
 */
#include "core/ProductSite.h"

#include <cstdlib>

namespace tavesk
{
String getProductDomain()
{
    return TAVESK_PRODUCT_DOMAIN;
}

String getProductSite()
{
    const auto override = String::fromUTF8(std::getenv("TAVESK_SITE")).trim();
    // A blank value counts as unset. Slashes at the end go because vendorRecordAddress() appends
    // "/api".
    if (override.isNotEmpty())
        return override.trimCharactersAtEnd("/");
    return "https://www." + getProductDomain();
}

String escapeVendorName(const String& vendorName)
{
    static const char* const hexDigits = "0123456789abcdef";
    String escaped;
    for (auto* p = vendorName.toRawUTF8(); *p != 0; ++p)
    {
        // The unsigned cast keeps bytes from 0x80 up positive, so both table indexes stay within 0
        // to 15: byte 0xC3 becomes "%c3".
        const auto byte = (unsigned char) *p;
        if ((CharacterFunctions::isLetterOrDigit((char) byte) && byte < 0x80)
            || String(",$_-.*!'()").containsChar((juce_wchar) byte))
            escaped << (char) byte;
        else
            escaped << '%' << hexDigits[byte >> 4] << hexDigits[byte & 15];
    }
    return escaped;
}

String vendorRecordAddress(const String& site, const String& vendorName)
{
    const auto name = vendorName.isEmpty() || vendorName == "www" ? String("tavesk") : vendorName;
    return site + "/api?command=vendorrecord&vendor=" + escapeVendorName(name);
}
} // namespace tavesk
