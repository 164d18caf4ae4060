#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <set>

namespace juce
{
class AppServices;

/** The program's look-and-feel: the framework's, with the colours and typeface the configuration
    sets on it.

    Typefaces are named by the configuration, which is written for other systems: a family that is
    not installed here would be drawn as nothing at all by the framework, so every font that names
    one is drawn in an installed family instead (fallbackTypefaceName), and the first use of each
    missing name writes one log line. Fonts are looked up on whatever thread draws them; the record
    of names already reported is locked. */
class CustomLookAndFeel : public LookAndFeel_V4
{
public:
    /** The family drawn in place of a missing one (fonts-dejavu-core). */
    static constexpr const char* fallbackTypefaceName = "DejaVu Sans";

    explicit CustomLookAndFeel(AppServices* application) : app(application) {}

    AppServices* getApplication() const noexcept { return app; }

    /** The default sans-serif typeface by name, as configured; it is drawn in the installed family
        of installedTypefaceName. A new name empties the framework's typeface cache first, so that
        text drawn afterwards uses it; the same name again changes nothing. */
    void setDefaultTypefaceName(const String& name);

    /** The name as it was configured, whether installed or not. */
    const String& getDefaultTypefaceName() const noexcept { return typefaceName; }

    /** The installed family that text in the named typeface is drawn in: the family of that name
        (its case as installed), else the fallback, else an empty name when that is missing too
        (the framework's own choice of sans-serif). Empty names and the framework's generic names
        stand as they are. */
    String installedTypefaceName(const String& name);

    Typeface::Ptr getTypefaceForFont(const Font& font) override;

    /** The framework's message boxes, with their title kept for window lists. */
    AlertWindow* createAlertWindow(const String& title, const String& message, const String& button1,
                                   const String& button2, const String& button3, MessageBoxIconType iconType,
                                   int numButtons, Component* associatedComponent) override;

private:
    AppServices* const app;
    String typefaceName;

    CriticalSection reportedLock;
    std::set<String> reportedMissing;

    JUCE_DECLARE_NON_COPYABLE(CustomLookAndFeel)
};
} // namespace juce
