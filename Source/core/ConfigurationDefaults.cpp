/*
 * Holds the built-in configuration values as one constant table and turns a row of it into the
 * value that gets stored. A row's kind decides which of its two value fields counts: the text,
 * page, site and domain kinds read textValue, the others read number, and the unread field is only
 * filler. A caller walks the table in order and passes each row to makeDefaultValue together with
 * the "FQDN" text it has by then. That order matters, because "FQDN" stands ahead of every page
 * row, and page rows are built on it.
 */
#include "core/ConfigurationDefaults.h"

#include "core/ProductSite.h"

namespace tavesk
{
namespace
{
using Kind = ConfigurationDefault::Kind;
// These short names let the table rows below state their kind in one bare word, and the unnamed
// namespace keeps such common words out of other translation units. A new kind needs an enumerator
// in the header, a name here and a case in makeDefaultValue.
constexpr auto text = Kind::text;
constexpr auto integer = Kind::integer;
constexpr auto real = Kind::real;
constexpr auto boolean = Kind::boolean;
constexpr auto colour = Kind::colour;
constexpr auto page = Kind::page;
constexpr auto site = Kind::site;
constexpr auto domain = Kind::domain;

// The hosts of the document viewers and of the report endpoint belong to the deployment; ours sit
// under the product domain.
const ConfigurationDefault defaults[] = {
    { "COMPANY", text, "tavesk", 0 },
    { "BRAND", text, "Tavesk", 0 },
    { "FQDN", site, "", 0 },
    { "URI", domain, "", 0 },
    { "SETCOMPANY", domain, "/api?command=vendorrecord&vendor=", 0 },
    { "HOMEPAGE", text, "/welcome", 0 },
    { "MAINTENANCE", text, "", 0 },
    { "DESCRIPTION", text, "", 0 },
    { "OFFICEVIEWER", text, "https://view." TAVESK_PRODUCT_DOMAIN "/op/view.aspx?src=", 0 },
    { "GOOGLEVIEWER", text, "https://docs." TAVESK_PRODUCT_DOMAIN "/viewerng/viewer?embedded=true&url=", 0 },
    { "SESSIONCOOKIE", text, "tavesk.sid", 0 },
    { "SESSIONCOOKIESIG", text, "tavesk.sid.sig", 0 },
    { "REPORTURL", text, "https://report." TAVESK_PRODUCT_DOMAIN "/upload/upload.php", 0 },
    { "STORAGETYPE", text, "local", 0 },
    { "CREATOR", text, "\"The Tavesk developers\"", 0 },
    { "DEFAULTMAINPAGE", page, "/main", 0 },
    { "DEFAULTTUTORIALPAGE", page, "/tutorial", 0 },
    { "DEFAULTLAYERSPAGE", page, "/layers", 0 },
    { "PARTNERPAGE", page, "/partners", 0 },
    { "SIGNIN", page, "/signin", 0 },
    { "SIGNOUT", page, "/signout", 0 },
    { "SIGNUP", page, "/signup", 0 },
    { "RELOAD", page, "/?reload=true", 0 },
    { "SESSIONEDIT", page, "/edit?file=", 0 },
    { "SESSIONFILES", page, "/files", 0 },
    { "SESSIONAPI", page, "/api", 0 },
    { "SESSIONINVITE", page, "/invite", 0 },
    { "SESSIONINTRO", page, "/welcome", 0 },
    { "SESSIONIMAGE", page, "/image?id=", 0 },
    { "FILECREATE", page, "/api?create=", 0 },
    { "DOWNLOADS", page, "/downloads", 0 },
    { "VIDEO", page, "/media", 0 },
    { "TRANSLATE", page, "/translate", 0 },
    { "CHATPAGE", page, "/chat", 0 },
    { "HELP", page, "/help", 0 },
    { "DEFAULTFONT", text, "Verdana", 0 },
    { "BUTTONFONT", text, "Verdana", 0 },
    { "MENUFONT", text, "Verdana", 0 },
    { "COMBOFONT", text, "Verdana", 0 },
    { "LABELFONT", text, "Verdana", 0 },
    { "ALERTFONT", text, "Verdana", 0 },
    { "DIALOGBACKGROUND", colour, "", 0xFFD3D3D3 },
    { "WINDOWBACKGROUND", colour, "", 0xFFD3D3D3 },
    { "BUTTONDROPSHADOWX", real, "", 0.0 },
    { "BUTTONDROPSHADOWY", real, "", 0.0 },
    { "BUTTONDROPSHADOWRADIUS", real, "", 0.0 },
    { "BUTTONCORNER", real, "", 0.0 },
    { "BUTTONNORMAL", colour, "", 0xFF808080 },
    { "BUTTONHOVER", colour, "", 0xFFF8F8F8 },
    { "BUTTONACTIVE", colour, "", 0xFFE8E8E8 },
    { "BUTTONDISABLED", colour, "", 0xFFD3D3D3 },
    { "BUTTONSTANDBY", colour, "", 0xFF808080 },
    { "TITLEBARBUTTONNORMAL", colour, "", 0xFF808080 },
    { "TITLEBARBUTTONHOVER", colour, "", 0xFFD3D3D3 },
    { "TITLEBARBUTTONACTIVE", colour, "", 0xFFC0C0C0 },
    { "TITLEBARBUTTONTEXTNORMAL", colour, "", 0xFFF0F0F0 },
    { "TITLEBARBUTTONTEXTHOVER", colour, "", 0xFFFFFFFF },
    { "TITLEBARBUTTONTEXTACTIVE", colour, "", 0xFFE8E8E8 },
    { "BUTTONTEXTNORMAL", colour, "", 0xFFFFFFFF },
    { "BUTTONTEXTHOVER", colour, "", 0xFF101010 },
    { "BUTTONTEXTACTIVE", colour, "", 0xFF101010 },
    { "BUTTONTEXTDISABLED", colour, "", 0xFF808080 },
    { "BUTTONTEXTSTANDBY", colour, "", 0xFFFFFFFF },
    { "NAVBUTTONNORMAL", colour, "", 0xFFD3D3D3 },
    { "NAVBUTTONHOVER", colour, "", 0xFF808080 },
    { "NAVBUTTONACTIVE", colour, "", 0xFFC0C0C0 },
    { "NAVBUTTONTEXTNORMAL", colour, "", 0xFF000000 },
    { "NAVBUTTONTEXTHOVER", colour, "", 0xFF000000 },
    { "NAVBUTTONTEXTACTIVE", colour, "", 0xFF000000 },
    { "SCROLLBARBACKGROUND", colour, "", 0xFFD3D3D3 },
    { "SCROLLBARTHUMB", colour, "", 0xFF808080 },
    { "POPUPBACKGROUND", colour, "", 0xFFE8E8E8 },
    { "POPUPHILIGHTTEXT", colour, "", 0xFF000000 },
    { "POPUPHILIGHTBACKGROUND", colour, "", 0xFFFFFFFF },
    { "SELECTEDITEM", colour, "", 0xFF808080 },
    { "ALERTBACKGROUND", colour, "", 0xFFD3D3D3 },
    { "TITLEBARTEXT", colour, "", 0xFFFFFFFF },
    { "TITLEBARBACKGROUND", colour, "", 0xFF808080 },
    { "LABELTEXT", colour, "", 0xFF000000 },
    { "DRAWTITLEBARBACKGROUND", colour, "", 0xFF808080 },
    { "DRAWTITLEBARTEXT", colour, "", 0xFFFFFFFF },
    { "MEDIATITLEBARBACKGROUND", colour, "", 0xFF808080 },
    { "MEDIATITLEBARTEXT", colour, "", 0xFFFFFFFF },
    { "PRIVATESTICKY", colour, "", 0xFFE4F9F9 }, // pale turquoise 0xFFAFEEEE brightened by 2
    { "PUBLICSTICKY", colour, "", 0xFFF9F7E2 },  // pale goldenrod 0xFFEEE8AA brightened by 2
    { "MEDIATITLEBARSTRING", text, "Media", 0 },
    { "MYCAMERATITLEBARBACKGROUND", colour, "", 0xFF808080 },
    { "MYCAMERATITLEBARTEXT", colour, "", 0xFFFFFFFF },
    { "CAMERATITLEBARBACKGROUND", colour, "", 0xFF808080 },
    { "CAMERATITLEBARTEXT", colour, "", 0xFFFFFFFF },
    { "TUTORIALWIDTH", real, "", 1024.0 },
    { "TUTORIALHEIGHT", real, "", 768.0 },
    { "STARTUPMESSAGE", text, "", 0 },
    { "HIGHRESTHRESHOLD", integer, "", 5 },
    { "PIXELDIAMETER", integer, "", 5 },
    { "COLORSIGMA", integer, "", 25 },
    { "SPACESIGMA", integer, "", 50 },
    { "CODEC", text, "vp9", 0 },
    { "VIDEOBITRATE", integer, "", 300 },
    { "QUANTIZER", integer, "", 44 },
    { "FPS", real, "", 15.0 },
    { "CAMERARATIO", real, "", 0.75 },
    { "MAXCAMERAWIDTH", integer, "", 320 },
    { "EXPOSURE", integer, "", -4 },
    { "CHATTOPMOST", boolean, "", 0 },
    { "RESIZABLE", integer, "", 0 },
    { "SQUARESCALING", text, "1.0", 0 },
};
} // namespace

std::span<const ConfigurationDefault> getConfigurationDefaults()
{
    // The span looks straight at the static table, so nothing is copied and it stays valid for the
    // whole run. The table is built from constants alone, so it is filled before any dynamic
    // initialisation and can be read from other static initialisers.
    return { defaults, std::size(defaults) };
}

// The result depends on the arguments and the product address functions only; nothing is cached. A
// page value therefore keeps the fqdn it was made with, and has to be made again if "FQDN" changes
// later.
var makeDefaultValue(const ConfigurationDefault& entry, const String& fqdn)
{
    switch (entry.kind)
    {
        case Kind::text:
            return String::fromUTF8(entry.textValue);
        case Kind::integer:
            // The cast makes the var hold an int; without it the var would hold a double.
            // "EXPOSURE" goes from -4.0 to the integer -4.
            return (int) entry.number;
        case Kind::real:
            return entry.number;
        case Kind::boolean:
            // The comparison yields a bool, so the var holds a true boolean: "CHATTOPMOST" becomes
            // false, while "RESIZABLE", an integer row with the same number, stays the integer 0.
            return entry.number != 0;
        case Kind::colour:
            // An opaque colour is too large for a signed int, and converting such a double
            // straight to int is undefined, so it passes through uint32 first. 0xFFD3D3D3 is held
            // exactly in the double as 4292072403 and comes out as -2894893, which has the same 32
            // bits.
            return (int) (uint32) entry.number;
        case Kind::page:
            // The two parts are joined with nothing between them, so the row's text has to bring
            // its own leading slash: "/signin" after the fqdn "host" gives "host/signin".
            return fqdn + entry.textValue;
        case Kind::site:
            return getProductSite() + entry.textValue;
        case Kind::domain:
            return getProductDomain() + entry.textValue;
    }
    // Reached only when kind holds a number that is none of the enumerators; the result is then a
    // void var. Leaving out a default label lets a compiler warn about an enumerator without a
    // case.
    return {};
}
} // namespace tavesk
