#pragma once

#include <juce_graphics/juce_graphics.h>
#include "core/Namespace.h"

namespace tavesk
{
/** The program's read-only table of vendor settings: the vendor record's members with a built-in
    default for every built-in key the record leaves out. Never changed once built, so any thread
    may read it; the application replaces it whole.

    getString, getInt and getColour lower-case the key; getArrayItem and getStringPairs take it as
    given. A vendor record must therefore spell its member names in lower case. A member of a
    built-in key whose value is not of its default's kind (null, an array or object, a number
    where a text is meant, a number beyond what its readers take) counts as absent, so the built-in
    value stands; so do array elements and pair values that are not texts. No getter fails: a
    missing key or a value of another kind gives the getter's result for a missing key. */
class Configuration
{
public:
    /** Builds the configuration from the vendor record's JSON text (empty text reads as "{}"). */
    explicit Configuration(const String& jsonText);

    String getString(const String& key) const;
    int getInt(const String& key) const;
    Colour getColour(const String& key) const;
    String getArrayItem(const String& key, int index) const;
    StringPairArray getStringPairs(const String& key) const;

    /** Whether the text given to the constructor was a JSON object that parsed without error. */
    bool isParsedOk() const noexcept { return parsedOk; }

    /** The object holding every member and default. */
    const var& getRoot() const noexcept { return root; }

    /** How texts are read as numbers (the way the C library's atol reads them, held to 32 bits). */
    static int textToInt(const String& text);

    /** The text of a stored value: doubles with up to nine significant digits, booleans as 1 or 0,
        no value, arrays and objects as the empty text. */
    static String textOf(const var& value);

private:
    const var* find(const String& name) const;
    // Members holding addresses whose scheme is neither http nor https are left out.
    void dropAddressesOfOtherSchemes();
    void addDefaults();

    var root;
    bool parsedOk = false;
};
} // namespace tavesk
