#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace juce
{
class AppServices;

/** The program's look-and-feel: the framework's, with the colours and typeface the configuration
    sets on it. */
class CustomLookAndFeel : public LookAndFeel_V4
{
public:
    explicit CustomLookAndFeel(AppServices* application) : app(application) {}

    AppServices* getApplication() const noexcept { return app; }

    /** The default sans-serif typeface by name. A new name empties the framework's typeface cache
        first, so that text drawn afterwards uses it; the same name again changes nothing. */
    void setDefaultTypefaceName(const String& name)
    {
        if (name == typefaceName)
            return;
        Typeface::clearTypefaceCache();
        typefaceName = name;
        setDefaultSansSerifTypefaceName(name);
    }

    const String& getDefaultTypefaceName() const noexcept { return typefaceName; }

private:
    AppServices* const app;
    String typefaceName;

    JUCE_DECLARE_NON_COPYABLE(CustomLookAndFeel)
};
} // namespace juce
