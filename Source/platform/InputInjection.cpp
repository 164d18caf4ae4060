/*
 * Injects mouse and keyboard input into the X server through the XTest extension, over a display
 * connection of its own. A caller turns a framework key code into a keysym with keysymForKeyCode,
 * and keyChord finds the key that produces it on the current keyboard. Requests that inject or
 * move end with XSync, so the server has processed them when the method returns.
 */
#include "platform/InputInjection.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <vector>

namespace tavesk::platform
{
namespace
{
// The framework's mark on the key codes of its special keys (cursor, function and keypad keys),
// whose low byte is that of the X keysym 0xffXX.
constexpr int extendedKeyModifier = 0x10000000;

class X11Injector final : public InputInjector
{
public:
    // A server without XTest is treated like no server: the connection is closed and the null
    // display makes the other methods return early.
    X11Injector()
    {
        m_display = XOpenDisplay(nullptr);
        int event = 0, error = 0, major = 0, minor = 0;
        if (m_display != nullptr && !XTestQueryExtension(m_display, &event, &error, &major, &minor))
        {
            XCloseDisplay(m_display);
            m_display = nullptr;
        }
    }

    ~X11Injector() override
    {
        if (m_display != nullptr)
            XCloseDisplay(m_display);
    }

    bool moveTo(Point<int> position) override
    {
        if (m_display == nullptr)
            return false;
        // Screen -1 means the screen the pointer is on.
        XTestFakeMotionEvent(m_display, -1, position.x, position.y, CurrentTime);
        XSync(m_display, False);
        return true;
    }

    bool button(int xButton, bool down) override
    {
        if (m_display == nullptr || xButton < 1 || xButton > 9)
            return false;
        XTestFakeButtonEvent(m_display, (unsigned int) xButton, down ? True : False, CurrentTime);
        XSync(m_display, False);
        return true;
    }

    // Returns the number of key events sent: 2 for a plain key, 4 with one modifier, 0 when no key
    // carries the keysym.
    int keyChord(uint32 keysym, int modifiers) override
    {
        if (m_display == nullptr || keysym == 0)
            return 0;
        const KeyCode key = XKeysymToKeycode(m_display, keysym);
        if (key == 0)
            return 0;
        // "+" is shift and "=" on many keyboards: the keysym tells which level of its key it is.
        if ((modifiers & shift) == 0 && XkbKeycodeToKeysym(m_display, key, 0, 0) != keysym
            && XkbKeycodeToKeysym(m_display, key, 0, 1) == keysym)
            modifiers |= shift;

        // A modifier the keyboard has no key for is left out, and the chord is sent without it.
        std::vector<KeyCode> held;
        for (const auto& [flag, modifierKeysym] :
             { std::pair { (int) shift, (KeySym) XK_Shift_L }, std::pair { (int) control, (KeySym) XK_Control_L },
               std::pair { (int) alt, (KeySym) XK_Alt_L } })
            if ((modifiers & flag) != 0)
                if (const KeyCode code = XKeysymToKeycode(m_display, modifierKeysym); code != 0)
                    held.push_back(code);

        int events = 0;
        for (const auto code : held)
            events += XTestFakeKeyEvent(m_display, code, True, CurrentTime) ? 1 : 0;
        events += XTestFakeKeyEvent(m_display, key, True, CurrentTime) ? 1 : 0;
        events += XTestFakeKeyEvent(m_display, key, False, CurrentTime) ? 1 : 0;
        for (const auto code : held)
            events += XTestFakeKeyEvent(m_display, code, False, CurrentTime) ? 1 : 0;
        XSync(m_display, False);
        return events;
    }

    // Without a display the answer is (0, 0), the same as the top left corner.
    Point<int> pointerPosition() override
    {
        if (m_display == nullptr)
            return {};
        ::Window root = None, child = None;
        int rootX = 0, rootY = 0, x = 0, y = 0;
        unsigned int mask = 0;
        XQueryPointer(m_display, DefaultRootWindow(m_display), &root, &child, &rootX, &rootY, &x, &y, &mask);
        return { rootX, rootY };
    }

    void setPointerPosition(Point<int> position) override
    {
        if (m_display == nullptr)
            return;
        // With no source window the warp is unconditional, and the root as destination makes the
        // position absolute.
        XWarpPointer(m_display, None, DefaultRootWindow(m_display), 0, 0, 0, 0, position.x, position.y);
        XSync(m_display, False);
    }

private:
    ::Display* m_display = nullptr;
};
} // namespace

InputInjector& InputInjector::x11()
{
    static X11Injector injector;
    return injector;
}

uint32 keysymForKeyCode(int keyCode)
{
    // 0x1000ff51 has bits between the mark and the low byte and gives 0; 0x10000051 gives 0xff51,
    // the left arrow.
    if ((keyCode & extendedKeyModifier) != 0)
        return (keyCode & ~(extendedKeyModifier | 0xff)) == 0 ? 0xff00u | (uint32) (keyCode & 0xff) : 0;
    // Return, escape, backspace and tab carry their keysym's low byte as well.
    if (keyCode == 0x08 || keyCode == 0x09 || keyCode == 0x0d || keyCode == 0x1b)
        return 0xff00u | (uint32) keyCode;
    // Letters become the unshifted keysym, so a capital needs shift in the chord's modifiers.
    if (keyCode >= 'A' && keyCode <= 'Z')
        return (uint32) (keyCode - 'A' + 'a');
    if (keyCode >= 0x20 && keyCode <= 0xff)
        return (uint32) keyCode;
    // Beyond Latin-1, X keysyms are the code point plus 0x01000000: the euro sign 0x20ac becomes
    // 0x010020ac.
    if (keyCode > 0xff && keyCode <= 0x10ffff)
        return 0x01000000u | (uint32) keyCode;
    return 0;
}
} // namespace tavesk::platform
