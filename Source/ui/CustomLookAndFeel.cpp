#include "ui/CustomLookAndFeel.h"

#include "core/DiagnosticLog.h"
#include "framework/WindowTitle.h"

namespace juce
{
namespace
{
bool isGenericName(const String& name)
{
    return name.isEmpty() || name == Font::getDefaultSansSerifFontName() || name == Font::getDefaultSerifFontName()
           || name == Font::getDefaultMonospacedFontName();
}

// The installed spelling of the family, or empty when none is installed under that name.
String installedFamily(const String& name)
{
    const auto families = Font::findAllTypefaceNames();
    const auto index = families.indexOf(name, true);
    return index >= 0 ? families[index] : String();
}
} // namespace

void CustomLookAndFeel::setDefaultTypefaceName(const String& name)
{
    if (name == typefaceName)
        return;
    Typeface::clearTypefaceCache();
    typefaceName = name;
    setDefaultSansSerifTypefaceName(installedTypefaceName(name));
}

String CustomLookAndFeel::installedTypefaceName(const String& name)
{
    if (isGenericName(name))
        return name;

    if (const auto installed = installedFamily(name); installed.isNotEmpty())
        return installed;

    const auto fallback = installedFamily(fallbackTypefaceName);
    {
        const ScopedLock lock(reportedLock);
        if (reportedMissing.insert(name).second)
            writeLogLine("CustomLookAndFeel: the typeface \"" + name + "\" is not installed; its text is drawn in "
                         + (fallback.isNotEmpty() ? "\"" + fallback + "\"" : String("the system's sans-serif")));
    }
    return fallback;
}

Typeface::Ptr CustomLookAndFeel::getTypefaceForFont(const Font& font)
{
    const auto named = font.getTypefaceName();
    if (isGenericName(named))
        return LookAndFeel_V4::getTypefaceForFont(font);

    const auto installed = installedTypefaceName(named);
    if (installed == named)
        return LookAndFeel_V4::getTypefaceForFont(font);

    Font drawn(font);
    drawn.setTypefaceName(installed.isNotEmpty() ? installed : Font::getDefaultSansSerifFontName());
    return LookAndFeel_V4::getTypefaceForFont(drawn);
}

AlertWindow* CustomLookAndFeel::createAlertWindow(const String& title, const String& message, const String& button1,
                                                  const String& button2, const String& button3,
                                                  MessageBoxIconType iconType, int numButtons,
                                                  Component* associatedComponent)
{
    auto* alert = LookAndFeel_V4::createAlertWindow(title, message, button1, button2, button3, iconType, numButtons,
                                                    associatedComponent);
    if (alert != nullptr)
        framework::keepWindowTitleForWindowManager(*alert);
    return alert;
}
} // namespace juce
