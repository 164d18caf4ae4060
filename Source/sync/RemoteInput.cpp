#include "sync/RemoteInput.h"

#include "core/DiagnosticLog.h"
#include "core/ThreadCheck.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include "core/Namespace.h"

namespace tavesk
{
namespace
{
constexpr int moveFlags = 0xC001;
constexpr int wheelFlags = 0x0800;
// The hook library's flag that holds the local mouse back.
constexpr int blockLocalMouse = 0x10;

uint32 now() noexcept
{
    return Time::getMillisecondCounter();
}

uint32 doubleClickTime() noexcept
{
    return (uint32) MouseEvent::getDoubleClickTimeout();
}

// The key a description names, in the framework's form ("ctrl + shift + cursor left") or the
// key-chord table's ("ctrl shift left", "alt enter"). A name that is no key gives key code 0:
// the framework's own parser would type the name's last letter instead.
KeyPress keyFromDescription(const String& description)
{
    auto words = StringArray::fromTokens(description.toLowerCase().trim(), " ", "");
    // A "+" between words joins them; a last "+" is the key itself.
    for (int i = words.size() - 2; i >= 0; --i)
        if (words[i] == "+")
            words.remove(i);

    static const std::pair<const char*, int> modifierWords[] = {
        { "ctrl", ModifierKeys::ctrlModifier },   { "control", ModifierKeys::ctrlModifier },
        { "shift", ModifierKeys::shiftModifier }, { "alt", ModifierKeys::altModifier },
        { "option", ModifierKeys::altModifier },
    };
    int modifiers = 0;
    StringArray keyWords;
    for (const auto& word : words)
    {
        bool isModifier = false;
        for (const auto& [name, flag] : modifierWords)
            if (word == name)
            {
                modifiers |= flag;
                isModifier = true;
            }
        if (!isModifier)
            keyWords.add(word);
    }
    const auto name = keyWords.joinIntoString(" ");

    static const std::pair<const char*, int> tableWords[] = {
        { "left", KeyPress::leftKey },   { "right", KeyPress::rightKey },   { "up", KeyPress::upKey },
        { "down", KeyPress::downKey },   { "enter", KeyPress::returnKey },  { "esc", KeyPress::escapeKey },
        { "del", KeyPress::deleteKey },  { "pageup", KeyPress::pageUpKey }, { "pagedown", KeyPress::pageDownKey },
        { "space", KeyPress::spaceKey },
    };
    int keyCode = 0;
    for (const auto& [word, code] : tableWords)
        if (name == word)
            keyCode = code;
    if (keyCode == 0 && name.length() == 1)
        keyCode = (int) CharacterFunctions::toUpperCase(name[0]);
    if (keyCode == 0 && name.length() > 1)
    {
        // The framework's names ("cursor left", "f11", "#1b"), taken only when they read back.
        const auto parsed = KeyPress::createFromDescription(name);
        if (KeyPress(parsed.getKeyCode()).getTextDescription().equalsIgnoreCase(name))
            keyCode = parsed.getKeyCode();
    }
    return KeyPress(keyCode, ModifierKeys(modifiers), 0);
}
} // namespace

// One row of the mouse messages: the press and release messages of a button, their flags in the
// log and the X button they press.
struct RemoteInput::ButtonMessage
{
    int down = 0, up = 0;
    int downFlags = 0, upFlags = 0;
    int xButton = 0;

    static std::optional<ButtonMessage> of(int message, int wParam)
    {
        static constexpr ButtonMessage rows[] = {
            { 0x201, 0x202, 0xC002, 0xC004, 1 },
            { 0x204, 0x205, 0xC008, 0xC010, 3 },
            { 0x207, 0x208, 0xC020, 0xC040, 2 },
            { 0x20B, 0x20C, 0xC080, 0xC100, 8 },
        };
        for (auto row : rows)
            if (message == row.down || message == row.up)
            {
                // X buttons 1 and 2 (back and forward) are X's buttons 8 and 9.
                if (row.down == 0x20B)
                {
                    const int which = (int) ((uint32) wParam >> 16);
                    if (which != 1 && which != 2)
                        return std::nullopt;
                    row.xButton = 7 + which;
                }
                return row;
            }
        return std::nullopt;
    }
};

// Ends a click once the double-click time after its release has passed.
class RemoteInput::ClickDetect : public Timer
{
public:
    explicit ClickDetect(RemoteInput& owner) : m_owner(owner) {}

    void start(int message, int milliseconds)
    {
        m_message = message;
        startTimer(jmax(1, milliseconds));
    }
    void cancel()
    {
        m_message = 0;
        stopTimer();
    }
    int pending() const noexcept { return m_message; }

    void timerCallback() override
    {
        stopTimer();
        if (m_message == 0)
            return;
        debugLog("ClickDetect::timerCallback() " + String(m_message));
        m_owner.endClick();
    }

private:
    RemoteInput& m_owner;
    int m_message = 0;
};

// Releases what the owner left pressed, long after the press.
class RemoteInput::ClickRelease : public Timer
{
public:
    explicit ClickRelease(RemoteInput& owner) : m_owner(owner) {}

    void start(int message, int milliseconds)
    {
        m_message = message;
        debugLog("m_clickRelease->startTimer(CLICKRELEASE);");
        startTimer(milliseconds);
    }
    void cancel()
    {
        m_message = 0;
        stopTimer();
    }

    void timerCallback() override
    {
        stopTimer();
        if (m_message == 0)
            return;
        debugLog("ClickRelease::timerCallback() " + String(m_message));
        m_message = 0;
        m_owner.releaseHeldButtons();
        m_owner.endClick();
    }

private:
    RemoteInput& m_owner;
    int m_message = 0;
};

RemoteInput::RemoteInput(Host& host, platform::InputInjector& injector, int releaseTimeoutMs)
    : m_host(host),
      m_injector(injector),
      m_releaseTimeoutMs(releaseTimeoutMs),
      m_clickDetect(std::make_unique<ClickDetect>(*this)),
      m_clickRelease(std::make_unique<ClickRelease>(*this))
{
}

RemoteInput::~RemoteInput()
{
    stop();
}

std::optional<Point<int>> RemoteInput::screenPosition(Point<int> picture, bool clampToArea) const
{
    const auto area = m_host.getCaptureRect();
    if (area.isEmpty())
        return std::nullopt;
    const float scale = m_host.getCaptureScale();
    int px = (int) (scale * (float) picture.x), py = (int) (scale * (float) picture.y);
    if (clampToArea)
    {
        px = jlimit(0, area.getWidth() - 1, px);
        py = jlimit(0, area.getHeight() - 1, py);
    }
    // Anything outside the share would reach other windows of this desktop.
    if (px < 0 || py < 0 || px >= area.getWidth() || py >= area.getHeight())
        return std::nullopt;
    return area.getPosition() + Point<int>(px, py);
}

bool RemoteInput::sendMouseInput(const ButtonMessage& button, bool down, Point<int> position, int mouseData,
                                 int extraInfo, bool evenIfRefused)
{
    if (!evenIfRefused && !m_host.isInjectionAllowed())
        return false;
    // Another window over the shared one, another program's too, is no part of the share.
    const bool onShare = m_host.isSharedWindowAt(position);
    noteDropped(!onShare, "a window over the share");
    if (!onShare && !evenIfRefused)
        return false;
    const int flags = button.xButton == 0 ? moveFlags : (down ? button.downFlags : button.upFlags);
    debugLog("inp.mi.dwFlags " + String(flags) + " inp.mi.mouseData " + String(mouseData) + " inp.mi.dwExtraInfo "
             + String(extraInfo) + " inp.mi.dx " + String(position.x) + " inp.mi.dy " + String(position.y));
    // An X button goes down wherever the pointer is: it is brought there first. A held button that
    // must go up over another window goes up where the pointer is: the window that had its press
    // takes the release.
    if (onShare && !m_injector.moveTo(position))
        return false;
    return button.xButton == 0 || m_injector.button(button.xButton, down);
}

void RemoteInput::noteDropped(bool dropped, const char* what)
{
    if (dropped && !m_loggedElsewhere)
        debugLog(String("RemoteInput: input dropped, ") + what);
    m_loggedElsewhere = dropped;
}

bool RemoteInput::injectMouse(int message, int wParam, int lParam, int pointerIndex)
{
    TAVESK_ASSERT_MESSAGE_THREAD();
    const auto button = ButtonMessage::of(message, wParam);
    const bool isRelease = button.has_value() && message == button->up;
    const Point<int> picture((int) (int16) (lParam & 0xffff), (int) (int16) ((uint32) lParam >> 16));

    if (!m_host.isRemoteInputAccepted())
    {
        // The owner's release still lets go of a button pressed here before input was refused.
        if (isRelease && pointerIndex == m_mouseOwner && (m_heldButtons & (1u << button->xButton)) != 0)
            if (const auto position = screenPosition(picture, true))
                release(*button, *position, pointerIndex, message);
        return false;
    }
    if (message == 0x20A)
        return wheel(wParam, pointerIndex);

    const auto position = screenPosition(picture, isRelease && pointerIndex == m_mouseOwner);
    if (!position)
        return false;
    m_lastRemotePos = *position;
    m_lastRemoteIndex = pointerIndex;
    // A caption's click keeps the pointer where it went down: its buttons go up there.
    if (pointerIndex == m_mouseOwner && !m_captionClick)
        m_ownerPos = *position;

    if (message == 0x200)
    {
        if (pointerIndex != m_mouseOwner)
            return false;
        m_clickTime = 0;
        // A drag from the caption would move the shared window.
        if (!m_remoteClickActive || m_captionClick)
            return false;
        sendMouseInput({}, false, *position, 0, pointerIndex);
        return true;
    }
    if (!button)
        return true;
    return isRelease ? release(*button, *position, pointerIndex, message)
                     : press(*button, *position, pointerIndex, message);
}

bool RemoteInput::press(const ButtonMessage& button, Point<int> position, int pointerIndex, int message)
{
    const uint32 bit = 1u << button.xButton;
    if (m_mouseOwner < 0)
    {
        // A press that lands on another window takes nothing: neither the mouse nor the local
        // user's pointer.
        if (!m_host.isSharedWindowAt(position))
        {
            noteDropped(true, "a window over the share");
            return false;
        }
        m_mouseOwner = pointerIndex;
        m_ownerPos = position;
        m_host.hideRemotePointer(pointerIndex);
        m_remoteClickActive = true;
        m_clickTime = now();
        m_savedCursorPos = m_injector.pointerPosition();
        m_host.setHookFlags(blockLocalMouse);
        sendMouseInput({}, false, position, 0, pointerIndex);
        // Any share but another application's window takes its first press wherever it lands.
        const bool application = m_host.isApplicationShare();
        if ((!application || passesBorderTest(position)) && sendMouseInput(button, true, position, 0, pointerIndex))
            m_heldButtons |= bit;
        if (application && position.y - m_host.getCaptureRect().getY() < m_host.getSharedFrame().captionHeight)
            m_captionClick = true;
    }
    else if (pointerIndex == m_mouseOwner)
    {
        // A press of a button held already is a flood: it neither presses again nor keeps the
        // local mouse held any longer.
        if ((m_heldButtons & bit) != 0)
            return true;
        if (m_clickTime != 0 && now() - m_clickTime < doubleClickTime())
            m_clickTime = 0;
        // The click goes on: its pending end would otherwise come in the middle of this press.
        m_clickDetect->cancel();
        m_ownerPos = position;
        if (passesBorderTest(position) && sendMouseInput(button, true, position, 0, pointerIndex))
            m_heldButtons |= bit;
    }
    else
    {
        // Another member's press while the owner's click lasts: neither injected nor allowed to
        // keep the owner's buttons down any longer.
        return true;
    }
    m_clickRelease->start(message + 1, m_releaseTimeoutMs);
    return true;
}

bool RemoteInput::release(const ButtonMessage& button, Point<int> position, int pointerIndex, int message)
{
    if (pointerIndex != m_mouseOwner)
        return true;
    const uint32 bit = 1u << button.xButton;
    if (!m_captionClick)
        m_ownerPos = position;
    if ((m_heldButtons & bit) != 0)
    {
        sendMouseInput(button, false, m_ownerPos, 0, pointerIndex, true);
        m_heldButtons &= ~bit;
    }
    if (m_heldButtons != 0)
        return true;
    const uint32 elapsed = now() - m_clickTime;
    const auto wait = doubleClickTime();
    m_clickDetect->start(message, m_clickTime == 0 || elapsed >= wait ? 1 : (int) (wait - elapsed));
    return true;
}

bool RemoteInput::passesBorderTest(Point<int> position)
{
    const auto area = m_host.getCaptureRect();
    const auto frame = m_host.getSharedFrame();
    // A window the window manager frames shows none of its borders in the shared area: its
    // outermost pixels are its own content, which the margin of one pixel below would leave out.
    if (frame.leftBorder == 0 && frame.rightBorder == 0 && frame.captionHeight == 0)
        return true;
    const auto offset = position - area.getPosition();
    int leftLimit = frame.leftBorder + 1, rightMargin = frame.rightBorder + 1;
    if (offset.y < frame.captionHeight)
    {
        const int button = frame.buttonWidth + 1;
        leftLimit += frame.windowMenu ? button : 0;
        rightMargin +=
            (frame.closeBox ? button : 0) + (frame.maximiseBox ? button : 0) + (frame.minimiseBox ? button : 0);
    }
    return leftLimit < offset.x && offset.x < area.getWidth() - rightMargin;
}

bool RemoteInput::wheel(int wParam, int pointerIndex)
{
    // While a member's click drives the mouse, another member's wheel would move it away.
    if (m_mouseOwner >= 0 && pointerIndex != m_mouseOwner)
        return true;
    // The wheel turns under the member's last position; a member without one has nothing under it.
    if (pointerIndex != m_lastRemoteIndex)
        return true;
    m_wheelRemainder += (int) (int16) ((uint32) wParam >> 16);
    const int clicks = m_wheelRemainder / 120;
    m_wheelRemainder -= clicks * 120;
    if (clicks == 0 || !m_host.isInjectionAllowed())
        return true;

    const auto saved = m_injector.pointerPosition();
    const int flagsBefore = m_mouseOwner >= 0 ? blockLocalMouse : 0;
    m_host.setHookFlags(blockLocalMouse);
    // The wheel turns what lies under the pointer: only when that is the shared window.
    if (sendMouseInput({}, false, m_lastRemotePos, 0, m_mouseOwner))
    {
        ButtonMessage turn;
        turn.xButton = clicks > 0 ? 4 : 5;
        turn.downFlags = turn.upFlags = wheelFlags;
        for (int i = 0; i < std::abs(clicks); ++i)
        {
            sendMouseInput(turn, true, m_lastRemotePos, clicks * 120, m_mouseOwner);
            sendMouseInput(turn, false, m_lastRemotePos, clicks * 120, m_mouseOwner);
        }
    }
    m_injector.setPointerPosition(saved);
    m_host.setHookFlags(flagsBefore);
    return true;
}

bool RemoteInput::injectKey(const String& keyDescription)
{
    TAVESK_ASSERT_MESSAGE_THREAD();
    if (!m_host.isInjectionAllowed())
        return false;
    // Keys go to the focus: wherever it is but in the share, they would type into another window.
    const bool focused = m_host.hasSharedFocus();
    noteDropped(!focused, "the focus is not in the share");
    if (!focused)
        return false;
    const auto key = keyFromDescription(keyDescription);
    const auto keysym = platform::keysymForKeyCode(key.getKeyCode());
    if (keysym == 0)
    {
        debugLog("RemoteInput: no key for " + keyDescription.substring(0, 100).quoted());
        return false;
    }
    const auto mods = key.getModifiers();
    const int modifiers = (mods.isShiftDown() ? platform::InputInjector::shift : 0)
                          | (mods.isCtrlDown() ? platform::InputInjector::control : 0)
                          | (mods.isAltDown() ? platform::InputInjector::alt : 0);
    return m_injector.keyChord(keysym, modifiers) > 0;
}

void RemoteInput::releaseHeldButtons()
{
    for (int xButton = 1; xButton <= 9; ++xButton)
        if ((m_heldButtons & (1u << xButton)) != 0)
        {
            ButtonMessage button;
            button.xButton = xButton;
            sendMouseInput(button, false, m_ownerPos, 0, m_mouseOwner, true);
        }
    m_heldButtons = 0;
}

void RemoteInput::endClick()
{
    m_clickDetect->cancel();
    m_clickRelease->cancel();
    if (m_mouseOwner < 0)
        return;
    releaseHeldButtons();
    m_injector.setPointerPosition(m_savedCursorPos);
    m_host.setHookFlags(0);
    m_host.showRemotePointer(m_mouseOwner);
    m_mouseOwner = -1;
    m_remoteClickActive = false;
    m_captionClick = false;
    m_clickTime = 0;
}

void RemoteInput::stop()
{
    endClick();
    m_wheelRemainder = 0;
    m_lastRemoteIndex = -1;
}
} // namespace tavesk
