/*
 * Builds Configuration objects from JSON record texts and checks what their getters give, for good
 * records, broken ones and none at all. The getter and record tests are driven by tables, where a
 * row holds the record and the expected result, and the other tests compare the built-in values
 * with a list of names, with each other or with the product site. Faults are logged while a
 * Configuration is being built, so a LogCapture has to exist before it. The site comes from an
 * environment variable when that is set, so tests that change it do so through a scoped object
 * before building the configuration.
 */
#include "core/Configuration.h"
#include "core/ConfigurationDefaults.h"
#include "core/ProductSite.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

using namespace juce;
using namespace tavesk;
using tavesk::test::LogCapture;
using tavesk::test::ScopedEnvironment;

namespace
{
// Always eight digits, alpha included, so that colours compare as text: 255 gives "ff", is padded
// to "000000ff" and comes out as "0x000000FF". The prefix is added after the upper-casing, which
// keeps its x small.
String hex(Colour c)
{
    return "0x" + String::toHexString((int) c.getARGB()).paddedLeft('0', 8).toUpperCase();
}

// One getter call on the configuration built from a record, with the expected result as text.
struct GetterCase
{
    const char* record;
    // Selects the Configuration method that call() uses for the row.
    enum
    {
        string,
        integer,
        colour,
        arrayItem
    } getter;
    const char* key;
    const char* expected;
    // Read only for arrayItem rows; the others leave it out.
    int index = 0;

    // The test library finds this through the argument's type and uses it to show a failing row.
    // Without it the struct would be printed as raw bytes.
    friend void PrintTo(const GetterCase& c, std::ostream* out) { *out << c.record << " " << c.key; }
};

// Turns each getter's result into text, so that one column of expected values serves strings,
// numbers and colours alike. A new kind of getter needs an enumerator and a case here; otherwise
// its rows compare against an empty string.
String call(const Configuration& config, const GetterCase& c)
{
    switch (c.getter)
    {
        case GetterCase::string:
            return config.getString(c.key);
        case GetterCase::integer:
            return String(config.getInt(c.key));
        case GetterCase::colour:
            return hex(config.getColour(c.key));
        case GetterCase::arrayItem:
            return config.getArrayItem(c.key, c.index);
    }
    return {};
}

class GetterTest : public testing::TestWithParam<GetterCase>
{
};

TEST_P(GetterTest, GivesTheValueOrTheMissingResult)
{
    const auto& c = GetParam();
    // Built anew for each row, so no row can depend on another one's record.
    const Configuration config(c.record);
    EXPECT_EQ(call(config, c), c.expected) << c.record << " key " << c.key;
}

constexpr auto S = GetterCase::string;
constexpr auto I = GetterCase::integer;
constexpr auto C = GetterCase::colour;
constexpr auto A = GetterCase::arrayItem;

// A row gives record, getter, key, expected text and, for arrays, the index. Numbers are held to
// the signed 32-bit range even for colours: 4278190335 is 0xFF0000FF but reads as 0x7FFFFFFF, so a
// full colour has to be "0x" text or a negative number. Hex text skips characters that are no
// digits and keeps the low 32 bits, so "0x1234567890" gives 0x34567890. A number too large for a
// built-in integer key leaves the built-in value (VIDEOBITRATE stays 300), while 1e300 under an
// unknown key is held to 2147483647.
INSTANTIATE_TEST_SUITE_P(
    Configuration, GetterTest,
    testing::Values(
        // Key case: lower-cased by the three scalar getters, members must be lower case.
        GetterCase { R"({"brand":"Acme"})", S, "BRAND", "Acme" },
        GetterCase { R"({"brand":"Acme"})", S, "brand", "Acme" },
        GetterCase { R"({"BRAND":"Acme"})", S, "BRAND", "Tavesk" },
        GetterCase { R"({"BRAND":"Acme"})", S, "brand", "Tavesk" }, GetterCase { "{}", S, "NOSUCHKEY", "" },
        GetterCase { "{}", I, "NOSUCHKEY", "0" }, GetterCase { "{}", C, "NOSUCHKEY", "0xFF000000" },
        // A member of a built-in key with a value of another kind counts as absent: the built-in
        // value stands.
        GetterCase { R"({"brand":null})", S, "BRAND", "Tavesk" },
        GetterCase { R"({"brand":[1]})", S, "BRAND", "Tavesk" },
        GetterCase { R"({"brand":{"a":"b"}})", S, "BRAND", "Tavesk" },
        GetterCase { R"({"brand":true})", S, "BRAND", "Tavesk" }, GetterCase { R"({"brand":7})", S, "BRAND", "Tavesk" },
        GetterCase { R"({"brand":""})", S, "BRAND", "" },
        GetterCase { R"({"windowbackground":3.5e300})", C, "WINDOWBACKGROUND", "0xFFD3D3D3" },
        GetterCase { R"({"windowbackground":"#ff0000"})", C, "WINDOWBACKGROUND", "0xFFD3D3D3" },
        GetterCase { R"({"windowbackground":null})", C, "WINDOWBACKGROUND", "0xFFD3D3D3" },
        GetterCase { R"({"windowbackground":"0xFF102030"})", C, "WINDOWBACKGROUND", "0xFF102030" },
        GetterCase { R"({"windowbackground":4278190335})", C, "WINDOWBACKGROUND", "0x7FFFFFFF" },
        GetterCase { R"({"windowbackground":"-16777216"})", C, "WINDOWBACKGROUND", "0xFF000000" },
        GetterCase { R"({"videobitrate":[300]})", I, "VIDEOBITRATE", "300" },
        GetterCase { R"({"videobitrate":3.5e300})", I, "VIDEOBITRATE", "300" },
        GetterCase { R"({"videobitrate":"500"})", I, "VIDEOBITRATE", "500" },
        GetterCase { R"({"videobitrate":"fast"})", I, "VIDEOBITRATE", "300" },
        GetterCase { R"({"resizable":true})", I, "RESIZABLE", "1" }, GetterCase { R"({"fps":"NaN"})", I, "FPS", "15" },
        GetterCase { R"({"fps":29.97})", I, "FPS", "29" },
        GetterCase { R"({"squarescaling":1.5})", S, "SQUARESCALING", "1.5" },
        GetterCase { R"({"squarescaling":3.5e300})", S, "SQUARESCALING", "3.5e+300" },
        GetterCase { R"({"squarescaling":[2]})", S, "SQUARESCALING", "1.0" },
        GetterCase { R"({"squarescaling":true})", S, "SQUARESCALING", "1.0" },
        // Keys without a built-in value keep what the record gives.
        GetterCase { R"({"v":null})", S, "v", "" }, GetterCase { R"({"v":null})", C, "v", "0x00000000" },
        // Text forms.
        GetterCase { R"({"v":true})", S, "v", "1" }, GetterCase { R"({"v":4294967296})", S, "v", "4294967296" },
        GetterCase { R"({"v":-12})", S, "v", "-12" }, GetterCase { R"({"v":0.1})", S, "v", "0.1" },
        GetterCase { R"({"v":[1,2]})", S, "v", "" }, GetterCase { R"({"v":{"a":1}})", S, "v", "" },
        // Integers: atol-like text, truncated doubles, everything held to 32 bits.
        GetterCase { R"({"v":0.75})", I, "v", "0" }, GetterCase { R"({"v":-7.9})", I, "v", "-7" },
        GetterCase { R"({"v":"12abc"})", I, "v", "12" }, GetterCase { R"({"v":" \t-5"})", I, "v", "-5" },
        GetterCase { R"({"v":"+7"})", I, "v", "7" }, GetterCase { R"({"v":"0x10"})", I, "v", "0" },
        GetterCase { R"({"v":"abc"})", I, "v", "0" }, GetterCase { R"({"v":"- 5"})", I, "v", "0" },
        GetterCase { R"({"v":true})", I, "v", "1" }, GetterCase { R"({"v":false})", I, "v", "0" },
        GetterCase { R"({"v":4294967296})", I, "v", "2147483647" },
        GetterCase { R"({"v":-9999999999})", I, "v", "-2147483648" },
        GetterCase { R"({"v":"99999999999999999999999"})", I, "v", "2147483647" },
        GetterCase { R"({"v":"-2147483648"})", I, "v", "-2147483648" },
        GetterCase { R"({"v":"-2147483649"})", I, "v", "-2147483648" },
        GetterCase { R"({"v":1e300})", I, "v", "2147483647" }, GetterCase { R"({"v":-1e300})", I, "v", "-2147483648" },
        GetterCase { R"({"v":[5]})", I, "v", "0" },
        // Colours: "0x" text as hex over the whole text, anything else read like an integer.
        GetterCase { R"({"c":"0xFFD3D3D3"})", C, "c", "0xFFD3D3D3" },
        GetterCase { R"({"c":"0Xffd3d3d3"})", C, "c", "0xFFD3D3D3" },
        GetterCase { R"({"c":"0xD3D3D3"})", C, "c", "0x00D3D3D3" },
        GetterCase { R"({"c":"#D3D3D3"})", C, "c", "0x00000000" },
        GetterCase { R"({"c":"0xFF-00 00#FF"})", C, "c", "0xFF0000FF" },
        GetterCase { R"({"c":"0x1234567890"})", C, "c", "0x34567890" },
        GetterCase { R"({"c":"-2894893"})", C, "c", "0xFFD3D3D3" },
        GetterCase { R"({"c":-2894893})", C, "c", "0xFFD3D3D3" },
        GetterCase { R"({"c":4294967295})", C, "c", "0x7FFFFFFF" },
        GetterCase { R"({"c":"4294967295"})", C, "c", "0x7FFFFFFF" },
        GetterCase { R"({"c":255})", C, "c", "0x000000FF" },
        // Array items: key unchanged, index checked, elements in their text form.
        GetterCase { R"({"menuitems":["a","b"]})", A, "menuitems", "b", 1 },
        GetterCase { R"({"menuitems":["a",7]})", A, "menuitems", "", 1 },
        GetterCase { R"({"menuitems":["a",{"b":"c"}]})", A, "menuitems", "", 1 },
        GetterCase { R"({"menuitems":["a","b"]})", A, "menuitems", "", 2 },
        GetterCase { R"({"menuitems":["a","b"]})", A, "menuitems", "", -1 },
        GetterCase { R"({"menuitems":["a","b"]})", A, "MENUITEMS", "", 0 },
        GetterCase { R"({"menuitems":"a"})", A, "menuitems", "", 0 }, GetterCase { "{}", A, "menuitems", "", 0 }));

TEST(ConfigurationPairs, TakesTheFirstMemberOfEachObjectAndMergesNamesWithoutCase)
{
    // Worked through: the first object gives a=1 and its "b" is ignored, the second has the same
    // name in another case and changes the value to 3, "text" and {} give nothing, n=x is added,
    // and 5 is no text. Two pairs are left.
    const Configuration config(
        R"({"useragentwindows":[{"a":"1","b":"2"},{"A":"3"},"text",{},{"n":"x"},{"m":5}], "notarray":{"a":"1"}})");

    const auto pairs = config.getStringPairs("useragentwindows");
    ASSERT_EQ(pairs.size(), 2);
    // The first spelling of the name stays, with the last value.
    EXPECT_EQ(pairs.getAllKeys()[0], "a");
    EXPECT_EQ(pairs.getAllValues()[0], "3");
    EXPECT_EQ(pairs["n"], "x");
    EXPECT_EQ(pairs["N"], "x"); // the result compares keys without case
    EXPECT_FALSE(pairs.containsKey("m")) << "a value that is no text counts as absent";

    EXPECT_EQ(config.getStringPairs("notarray").size(), 0);
    EXPECT_EQ(config.getStringPairs("missing").size(), 0);
    // Unlike the scalar getters, this one takes the key as it is given, so upper case finds
    // nothing.
    EXPECT_EQ(config.getStringPairs("USERAGENTWINDOWS").size(), 0);
}

// Every built-in key under its lower-case name, in the order of the table.
const char* const builtInKeys =
    "company brand fqdn uri setcompany homepage maintenance description officeviewer googleviewer "
    "sessioncookie sessioncookiesig reporturl storagetype creator defaultmainpage defaulttutorialpage "
    "defaultlayerspage partnerpage signin signout signup reload sessionedit sessionfiles sessionapi "
    "sessioninvite sessionintro sessionimage filecreate downloads video translate chatpage help "
    "defaultfont buttonfont menufont combofont labelfont alertfont dialogbackground windowbackground "
    "buttondropshadowx buttondropshadowy buttondropshadowradius buttoncorner buttonnormal buttonhover "
    "buttonactive buttondisabled buttonstandby titlebarbuttonnormal titlebarbuttonhover "
    "titlebarbuttonactive titlebarbuttontextnormal titlebarbuttontexthover titlebarbuttontextactive "
    "buttontextnormal buttontexthover buttontextactive buttontextdisabled buttontextstandby "
    "navbuttonnormal navbuttonhover navbuttonactive navbuttontextnormal navbuttontexthover "
    "navbuttontextactive scrollbarbackground scrollbarthumb popupbackground popuphilighttext "
    "popuphilightbackground selecteditem alertbackground titlebartext titlebarbackground labeltext "
    "drawtitlebarbackground drawtitlebartext mediatitlebarbackground mediatitlebartext privatesticky "
    "publicsticky mediatitlebarstring mycameratitlebarbackground mycameratitlebartext "
    "cameratitlebarbackground cameratitlebartext tutorialwidth tutorialheight startupmessage "
    "highresthreshold pixeldiameter colorsigma spacesigma codec videobitrate quantizer fps cameraratio "
    "maxcamerawidth exposure chattopmost resizable squarescaling";

// The argument must hold an object, since the pointer is used without a test. The properties keep
// the order in which they were added, and this is what makes a comparison of order possible.
StringArray namesOf(const var& object)
{
    StringArray names;
    for (const auto& property : object.getDynamicObject()->getProperties())
        names.add(property.name.toString());
    return names;
}

TEST(ConfigurationDefaults, EmptyRecordHoldsExactlyTheBuiltInKeysInOrder)
{
    const Configuration config("");
    EXPECT_TRUE(config.isParsedOk());
    // The names are split at spaces, so every line of the literal but the last has to end with
    // one; otherwise two names would run together.
    const auto expected = StringArray::fromTokens(builtInKeys, " ", "");
    // Checks the list itself before it is used. Adding or removing a built-in key means changing
    // the table, the list and this number together.
    ASSERT_EQ(expected.size(), 107);
    EXPECT_EQ(namesOf(config.getRoot()), expected);
}

TEST(ConfigurationDefaults, KeepTheirKinds)
{
    const Configuration config("");
    for (const auto& entry : getConfigurationDefaults())
    {
        // The table's keys are lower-cased for the lookup because the root holds its members under
        // lower-case names.
        const auto& value = config.getRoot()[Identifier(String(entry.key).toLowerCase())];
        switch (entry.kind)
        {
            // Both kinds are held as a plain int, so the value alone does not tell a colour from a
            // number; only the table's kind does.
            case ConfigurationDefault::integer:
            case ConfigurationDefault::colour:
                EXPECT_TRUE(value.isInt()) << entry.key;
                break;
            case ConfigurationDefault::real:
                EXPECT_TRUE(value.isDouble()) << entry.key;
                break;
            case ConfigurationDefault::boolean:
                EXPECT_TRUE(value.isBool()) << entry.key;
                break;
            // Every remaining kind is held as text, so a new kind that is stored differently needs
            // a case of its own.
            default:
                EXPECT_TRUE(value.isString()) << entry.key;
                break;
        }
    }
    // Colours are carried as the signed integer holding their bits.
    EXPECT_EQ((int) config.getRoot()["dialogbackground"], -2894893);
}

TEST(ConfigurationDefaults, ReadBackThroughTheGetters)
{
    const Configuration config("");
    const auto site = "https://www." + getProductDomain();
    // Each row is read both as text and as an integer. Addresses do not begin with a digit and so
    // read as 0, "0.75" is cut to 0, and the scaling factor keeps its text "1.0" while it counts
    // as 1.
    const struct
    {
        const char* key;
        String text;
        int number;
    } cases[] = {
        { "COMPANY", "tavesk", 0 },
        { "FQDN", site, 0 },
        { "URI", getProductDomain(), 0 },
        { "SETCOMPANY", getProductDomain() + "/api?command=vendorrecord&vendor=", 0 },
        { "SESSIONAPI", site + "/api", 0 },
        { "RELOAD", site + "/?reload=true", 0 },
        { "HELP", site + "/help", 0 },
        { "MAINTENANCE", "", 0 },
        { "BUTTONCORNER", "0", 0 },
        { "FPS", "15", 15 },
        { "CAMERARATIO", "0.75", 0 },
        { "TUTORIALWIDTH", "1024", 1024 },
        { "CHATTOPMOST", "0", 0 },
        { "EXPOSURE", "-4", -4 },
        { "SQUARESCALING", "1.0", 1 },
        { "MAXCAMERAWIDTH", "320", 320 },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(config.getString(c.key), c.text) << c.key;
        EXPECT_EQ(config.getInt(c.key), c.number) << c.key;
    }
    // Sticky colours are stored already brightened. A factor of 2 leaves a third of each channel's
    // distance to white: 0xAF is 80 below 255, a third is 26.7, and 228.3 is cut to 0xE4. Likewise
    // 0xEE is 17 below and becomes 0xF9.
    EXPECT_EQ(config.getColour("PRIVATESTICKY"), Colour(0xFFAFEEEE).brighter(2.0f));
    EXPECT_EQ(hex(config.getColour("PRIVATESTICKY")), "0xFFE4F9F9");
    EXPECT_EQ(hex(config.getColour("PUBLICSTICKY")), "0xFFF9F7E2");
    EXPECT_EQ(hex(config.getColour("NAVBUTTONTEXTNORMAL")), "0xFF000000");
    EXPECT_EQ(hex(config.getColour("TITLEBARBUTTONTEXTNORMAL")), "0xFFF0F0F0");
    // Only the endings are compared for these two, so the test does not fix which host they name.
    EXPECT_TRUE(config.getString("REPORTURL").endsWith("/upload/upload.php"));
    EXPECT_TRUE(config.getString("OFFICEVIEWER").endsWith("/op/view.aspx?src="));
}

// Rows 16 to 35: the pages that follow the configuration's "FQDN".
const char* const pageKeys[] = { "DEFAULTMAINPAGE",
                                 "DEFAULTTUTORIALPAGE",
                                 "DEFAULTLAYERSPAGE",
                                 "PARTNERPAGE",
                                 "SIGNIN",
                                 "SIGNOUT",
                                 "SIGNUP",
                                 "RELOAD",
                                 "SESSIONEDIT",
                                 "SESSIONFILES",
                                 "SESSIONAPI",
                                 "SESSIONINVITE",
                                 "SESSIONINTRO",
                                 "SESSIONIMAGE",
                                 "FILECREATE",
                                 "DOWNLOADS",
                                 "VIDEO",
                                 "TRANSLATE",
                                 "CHATPAGE",
                                 "HELP" };

TEST(ConfigurationDefaults, PagesMoveWithTheRecordsFqdn)
{
    const Configuration standard("");
    // The record sets the site and one page. That page must keep its own address, while the others
    // have to follow the new site.
    const Configuration moved(R"({"fqdn":"https://other.test","defaultmainpage":"https://own/main"})");
    const auto site = standard.getString("FQDN");

    for (const char* key : pageKeys)
    {
        // Cuts the site off the built-in address, which leaves for example "/signin". If the site
        // were not part of the address the result would be empty, and the next check would fail
        // rather than compare nonsense.
        const auto path = standard.getString(key).fromFirstOccurrenceOf(site, false, false);
        ASSERT_TRUE(path.startsWithChar('/')) << key;
        // The record gives this page itself, so it is checked apart after the loop.
        if (String(key) != "DEFAULTMAINPAGE")
        {
            EXPECT_EQ(moved.getString(key), "https://other.test" + path) << key;
        }
    }
    EXPECT_EQ(moved.getString("DEFAULTMAINPAGE"), "https://own/main");
    // These two are built on the product domain and not on "FQDN", so a record that moves the site
    // leaves them where they were.
    EXPECT_EQ(moved.getString("URI"), getProductDomain());
    EXPECT_EQ(moved.getString("SETCOMPANY"), standard.getString("SETCOMPANY"));
}

TEST(ConfigurationDefaults, RecordAddressesOtherThanHttpFallBackToTheBuiltInValue)
{
    const Configuration standard("");
    // Covers the ways a scheme can be written. A leading space and mixed case do not hide one,
    // "HTTPS" in capitals is accepted and kept as written, and the colon in "/files?x=a:b" comes
    // too late to end a scheme. The startup message is no address, so its colon means nothing.
    const Configuration record(R"({"fqdn":"javascript:alert(1)//","maintenance":"file:///etc/passwd",
        "signin":" JavaScript:x","homepage":"HTTPS://ok.test/home","sessionfiles":"/files?x=a:b",
        "reporturl":"data:text/html,x","startupmessage":"Note:tonight"})");
    // The built-in value of "MAINTENANCE" is empty, so falling back gives an empty text there,
    // whereas the other refused entries get a real address back.
    const std::pair<const char*, String> cases[] = {
        { "FQDN", standard.getString("FQDN") },     { "MAINTENANCE", "" },
        { "SIGNIN", standard.getString("SIGNIN") }, { "HOMEPAGE", "HTTPS://ok.test/home" },
        { "SESSIONFILES", "/files?x=a:b" },         { "REPORTURL", standard.getString("REPORTURL") },
        { "STARTUPMESSAGE", "Note:tonight" },
    };
    for (const auto& [key, expected] : cases)
        EXPECT_EQ(record.getString(key), expected) << key;
}

TEST(ConfigurationDefaults, SiteVariableReplacesTheProductSite)
{
    const ScopedEnvironment site("TAVESK_SITE", "https://127.0.0.1:8443/");
    EXPECT_EQ(getProductSite(), "https://127.0.0.1:8443");

    const Configuration config("");
    EXPECT_EQ(config.getString("FQDN"), "https://127.0.0.1:8443");
    EXPECT_EQ(config.getString("SIGNIN"), "https://127.0.0.1:8443/signin");
    // The variable replaces the site only; the domain used for "URI" stays.
    EXPECT_EQ(config.getString("URI"), getProductDomain());

    // Hides the value set above within the same process. The standard site comes back at once, so
    // the variable is read again on a later call and not remembered from the first.
    const ScopedEnvironment unset("TAVESK_SITE", nullptr);
    EXPECT_EQ(getProductSite(), "https://www." + getProductDomain());
}

// Records that are not a whole JSON object still give a complete configuration.
struct RecordCase
{
    const char* name;
    // Owns its text, because some rows are generated and have no literal behind them; the longest
    // are about four megabytes.
    std::string text;
    // Whether the record counts as good. It also decides which log lines the test expects: none
    // for a good record, at least one for a bad one.
    bool parsedOk;
    const char* brand; // what "BRAND" reads as

    // Prints the name alone, since the text of the generated rows would flood the output of a
    // failing test.
    friend void PrintTo(const RecordCase& c, std::ostream* out) { *out << c.name; }
};

class RecordTest : public testing::TestWithParam<RecordCase>
{
};

TEST_P(RecordTest, EndsWithEveryDefaultAndLogsAFailure)
{
    const auto& c = GetParam();
    // Has to come before the configuration, whose constructor writes the lines that are checked
    // below.
    const LogCapture log;
    // The length is passed along, so the text is taken by its size and not by a search for its
    // end.
    const Configuration config(String::fromUTF8(c.text.data(), (int) c.text.size()));

    EXPECT_EQ(config.isParsedOk(), c.parsedOk);
    EXPECT_EQ(config.getString("BRAND"), c.brand);
    // Holds for bad records too: whatever was read before the fault, no built-in key may be
    // absent.
    for (const auto& entry : getConfigurationDefaults())
        EXPECT_TRUE(config.getRoot().hasProperty(String(entry.key).toLowerCase())) << entry.key;

    const auto lines = log.messages();
    if (c.parsedOk)
        EXPECT_TRUE(lines.isEmpty()) << lines.joinIntoString("\n");
    else
    {
        // One line for the fault; a member the fault left without a value is told of apart.
        ASSERT_FALSE(lines.isEmpty());
        EXPECT_TRUE(lines[0].contains(" Bad JSON response from server: ")) << lines[0];
        // Further lines are allowed only for members that lost their value, such as an "fqdn" cut
        // off right after its colon.
        for (int i = 1; i < lines.size(); ++i)
            EXPECT_TRUE(lines[i].contains("is not of its kind: the built-in value stands")) << lines[i];
    }
}

// The outer object counts as the first level, so one bracket pair less than the depth is written:
// nested(64) is an object around 63 arrays. The depth must be at least 1, as 0 would wrap to a
// huge count. The brand stands before the deep member so that it has been read when the limit is
// met.
std::string nested(int depth)
{
    return R"({"brand":"Acme","deep":)" + std::string((size_t) depth - 1, '[') + std::string((size_t) depth - 1, ']')
           + "}";
}

// Pads the record to exactly the given size. The fixed parts take 25 bytes, so 4194304 leaves
// 4194279 for the filler. A size below 25 would wrap, as the subtraction is unsigned.
std::string recordOfBytes(size_t size)
{
    const std::string prefix = R"({"brand":"Acme","pad":")", suffix = "\"}";
    return prefix + std::string(size - prefix.size() - suffix.size(), 'x') + suffix;
}

// Gives each row's name to the test library, which accepts only letters, digits and underscores
// here and needs every name to be different.
std::string printable(const testing::TestParamInfo<RecordCase>& info)
{
    return info.param.name;
}

// An empty record is good, but one of white space alone is not. Members read before a fault are
// kept, hence "Acme" for the truncated and too deep records, while a text one byte over four
// megabytes is refused whole and even its leading brand is lost. In the same way a brand inside a
// top-level array is not taken. The limits are tested on both sides, 64 against 65 levels, and a
// million levels show that depth alone cannot exhaust the stack.
INSTANTIATE_TEST_SUITE_P(
    Configuration, RecordTest,
    testing::Values(RecordCase { "Empty", "", true, "Tavesk" },
                    RecordCase { "WhiteSpace", " \r\n\t ", false, "Tavesk" },
                    RecordCase { "Html", "<html><body>502 Bad Gateway</body></html>", false, "Tavesk" },
                    RecordCase { "TopLevelArray", R"([{"brand":"Acme"}])", false, "Tavesk" },
                    RecordCase { "TopLevelText", R"("brand")", false, "Tavesk" },
                    RecordCase { "TruncatedInValue", R"({"brand":"Acme","fqdn":)", false, "Acme" },
                    RecordCase { "TruncatedInString", R"({"brand":"Acme","fqdn":"https://ex)", false, "Acme" },
                    RecordCase { "MissingComma", R"({"brand":"Acme" "fqdn":"x"})", false, "Acme" },
                    RecordCase { "NestedToTheLimit", nested(64), true, "Acme" },
                    RecordCase { "NestedTooDeep", nested(65), false, "Acme" },
                    RecordCase { "NestedFarTooDeep", nested(1000000), false, "Acme" },
                    RecordCase { "AtTheSizeLimit", recordOfBytes((size_t) 4 * 1024 * 1024), true, "Acme" },
                    RecordCase { "OverTheSizeLimit", recordOfBytes((size_t) 4 * 1024 * 1024 + 1), false, "Tavesk" }),
    printable);

// An address left without a value, or given as something else than a text, leaves the built-in one.
TEST(ConfigurationRecords, AnAddressOfAnotherKindLeavesTheBuiltInOne)
{
    // The text ends where the address should begin. The pages are checked as well as "FQDN",
    // because they are built from it and would otherwise start with an empty site.
    const Configuration truncated(R"({"brand":"Acme","fqdn":)");
    EXPECT_FALSE(truncated.isParsedOk());
    EXPECT_EQ(truncated.getString("BRAND"), "Acme");
    EXPECT_EQ(truncated.getString("FQDN"), getProductSite());
    EXPECT_EQ(truncated.getString("DEFAULTMAINPAGE"), getProductSite() + "/main");

    // Whole JSON with values of the wrong kind. Neither the array nor the number may be turned
    // into text, so the page comes out as the built-in path on the built-in site.
    const Configuration numbers(R"({"fqdn":["https://a.test"],"signin":5})");
    EXPECT_EQ(numbers.getString("SIGNIN"), getProductSite() + "/signin");
}

TEST(ConfigurationRecords, NoLogLineWhileLoggingIsOff)
{
    // The argument turns logging off. The fault must still show in isParsedOk(), which does not
    // depend on the log.
    const LogCapture log(false);
    const Configuration config("<html>");
    EXPECT_FALSE(config.isParsedOk());
    EXPECT_TRUE(log.messages().isEmpty());
}
} // namespace
