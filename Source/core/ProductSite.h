#pragma once

#include <juce_core/juce_core.h>
#include "core/Namespace.h"

namespace tavesk
{
/** The product's lower-case internet domain, fixed when the program is built. */
String getProductDomain();

/** The address of the product's web site, with no slash at the end: "https://www." + the product
    domain, or the value of the environment variable TAVESK_SITE when it is set (tests and local
    demos point the program at their own site with it). Read at every call. */
String getProductSite();

/** The address of a vendor's record on the site: "/api?command=vendorrecord&vendor=" and the
    escaped vendor name; an empty name or exactly "www" asks for the default vendor "tavesk". */
String vendorRecordAddress(const String& site, const String& vendorName);

/** Every byte of the UTF-8 text but ASCII letters, digits and , $ _ - . * ! ' ( ) as "%" and two
    lower-case hexadecimal digits. */
String escapeVendorName(const String& vendorName);
} // namespace tavesk
