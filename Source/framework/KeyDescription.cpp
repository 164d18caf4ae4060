/*
 * Turns a key press into text in two steps: the key code is named first, from a table, then
 * numbered ranges, then plain characters, and the modifier words go in front only if a name was
 * found. The table is filled on first use and only read afterwards, so calls share it without a
 * lock.
 */
#include "framework/KeyDescription.h"

namespace tavesk::framework
{
namespace
{
struct NamedKey
{
    int code;
    const char* name;
};

// The key codes are the framework's, which differ between platforms: the table is built at run
// time from its constants.
const std::vector<NamedKey>& namedKeys()
{
    static const std::vector<NamedKey> keys {
        { KeyPress::spaceKey, "spacebar" },
        { KeyPress::returnKey, "return" },
        { KeyPress::escapeKey, "escape" },
        { KeyPress::backspaceKey, "backspace" },
        { KeyPress::leftKey, "left" },
        { KeyPress::rightKey, "right" },
        { KeyPress::upKey, "up" },
        { KeyPress::downKey, "down" },
        { KeyPress::pageUpKey, "pageup" },
        { KeyPress::pageDownKey, "pagedown" },
        { KeyPress::homeKey, "home" },
        { KeyPress::endKey, "end" },
        { KeyPress::deleteKey, "delete" },
        { KeyPress::insertKey, "insert" },
        { KeyPress::tabKey, "tab" },
        { KeyPress::playKey, "play" },
        { KeyPress::stopKey, "stop" },
        { KeyPress::fastForwardKey, "fastforward" },
        { KeyPress::rewindKey, "rewind" },
        { KeyPress::numberPadAdd, "numpad +" },
        { KeyPress::numberPadSubtract, "numpad -" },
        { KeyPress::numberPadMultiply, "numpad *" },
        { KeyPress::numberPadDivide, "numpad /" },
        { KeyPress::numberPadSeparator, "numpad separator" },
        { KeyPress::numberPadDecimalPoint, "numpad ." },
        { KeyPress::numberPadEquals, "numpad =" },
        { KeyPress::numberPadDelete, "numpad delete" },
    };
    return keys;
}

// The first match wins, and an empty string means the code has no name here. The space code, 32,
// lies below the character range, so the table has to name it.
String keyName(int code)
{
    for (const auto& key : namedKeys())
        if (key.code == code)
            return key.name;
    // Function keys are counted in three blocks, each from its own first constant, so F17 need not
    // follow F16: a code 3 past F17Key gives 17 + 3, "f20".
    if (code >= KeyPress::F1Key && code <= KeyPress::F16Key)
        return "f" + String(1 + code - KeyPress::F1Key);
    if (code >= KeyPress::F17Key && code <= KeyPress::F24Key)
        return "f" + String(17 + code - KeyPress::F17Key);
    if (code >= KeyPress::F25Key && code <= KeyPress::F35Key)
        return "f" + String(25 + code - KeyPress::F25Key);
    if (code >= KeyPress::numberPad0 && code <= KeyPress::numberPad9)
        return "numpad " + String(code - KeyPress::numberPad0);
    // Codes 33 to 175 are taken as characters: 'A' is 65 and gives "a".
    if (code >= 33 && code < 176)
        return String::charToString(CharacterFunctions::toLowerCase((juce_wchar) code));
    return {};
}
} // namespace

String keyDescription(const KeyPress& key)
{
    const auto name = keyName(key.getKeyCode());
    // Without this return an unnamed key pressed with ctrl held would give "ctrl " alone.
    if (name.isEmpty())
        return {};
    const auto mods = key.getModifiers();
    String description;
    if (mods.isCtrlDown())
        description << "ctrl ";
    if (mods.isShiftDown())
        description << "shift ";
    if (mods.isAltDown())
        description << "alt ";
    return description + name;
}
} // namespace tavesk::framework
