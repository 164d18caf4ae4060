#pragma once

#include "framework/Monitors.h"
#include "core/AppServices.h"
#include "ui/CustomLookAndFeel.h"

#include <gtest/gtest.h>

namespace tavesk::test
{
/** The application's services as the theme reads them: a configuration from a vendor record's
    text, settings in memory, the connection level and status bits, and a main window the test
    may give (not owned). Its configuration is the installed one while it exists. */
class ThemeServices : public tavesk::AppServices
{
public:
    ThemeServices() { tavesk::installConfiguration(config); }
    ~ThemeServices() override { tavesk::installConfiguration(nullptr); }

    void setRecord(const juce::String& record)
    {
        setConfiguration(std::make_shared<const tavesk::Configuration>(record));
    }
    void setConfiguration(std::shared_ptr<const tavesk::Configuration> configuration)
    {
        config = std::move(configuration);
        tavesk::installConfiguration(config);
    }

    std::shared_ptr<const tavesk::Configuration> configuration() const override { return config; }
    bool isConfigurationValid() const override { return true; }
    const juce::String getApplicationVersion() override { return "3.124"; }
    juce::String getSetting(const juce::String& key) override { return settings[key].toString(); }
    int getIntSetting(const juce::String& key, int defaultValue) override
    {
        return settings.contains(key) ? (int) settings[key] : defaultValue;
    }
    void setSetting(const juce::String& key, const juce::var& value) override { settings.set(key, value); }
    juce::Rectangle<int> getStoredWindowBounds(const juce::String& name) override
    {
        return getIntSetting("positions", 0) != 0 ? juce::Rectangle<int>::fromString(getSetting(name))
                                                  : juce::Rectangle<int>();
    }
    void storeWindowBounds(const juce::String& name, juce::Rectangle<int> bounds) override
    {
        setSetting(name, bounds.toString());
    }
    void setConnectionLevel(int newLevel) override { level = newLevel; }
    int getConnectionLevel() const noexcept override { return level; }
    void setStatusFlags(int newFlags) override { flags = newFlags; }
    int getStatusFlags() const noexcept override { return flags; }
    void repaintTitleBar() override {}
    void setClosing(bool) noexcept override {}
    bool isClosing() const noexcept override { return false; }
    juce::File getCertificateBundleFile() const override { return {}; }
    void setCurrentDialog(juce::Component* dialog) override { currentDialog = dialog; }
    juce::Component* getCurrentDialog() const noexcept override { return currentDialog.getComponent(); }
    juce::DocumentWindow* getMainWindow() const noexcept override { return mainWindow; }
    juce::MessageListener* getSessionListener() const noexcept override { return nullptr; }
    void showHelp() override {}
    void refetchConfiguration() override {}
    void shutdownController(bool) override {}
    void showMessageBox(juce::MessageBoxIconType, const juce::String&, const juce::String&, const juce::String&,
                        juce::Component*) override
    {
    }
    void showMessageBoxAsync(juce::MessageBoxIconType, const juce::String&, const juce::String&, const juce::String&,
                             juce::Component*, juce::ModalComponentManager::Callback* callback) override
    {
        delete callback;
    }
    int showOkCancelBox(juce::MessageBoxIconType, const juce::String&, const juce::String&, const juce::String&,
                        const juce::String&, juce::Component*, juce::ModalComponentManager::Callback* callback) override
    {
        delete callback;
        return 0;
    }

    std::shared_ptr<const tavesk::Configuration> config = std::make_shared<const tavesk::Configuration>(juce::String());
    juce::NamedValueSet settings;
    int level = 0, flags = 0;
    juce::DocumentWindow* mainWindow = nullptr;
    juce::Component::SafePointer<juce::Component> currentDialog;
};

/** The desktop's display list replaced for a while: one display of the given scale over the whole
    virtual screen, so every point the theme asks about lies on it. The framework's own list comes
    back when it goes. */
class ScopedDisplayScale
{
public:
    explicit ScopedDisplayScale(double scale) : displays(monitorsReadFirst()), saved(displays.displays)
    {
        juce::Displays::Display display {};
        display.totalArea = display.userArea = { -100000, -100000, 200000, 200000 };
        display.scale = scale;
        display.dpi = 96.0 * scale;
        display.isMain = true;
        displays.displays = { display };
    }
    ~ScopedDisplayScale() { displays.displays = saved; }

private:
    // The program reads the desktop's monitors once, on first use, and gives the framework's list
    // its own records then: done before the list is replaced, it leaves the made-up one alone.
    static juce::Displays& monitorsReadFirst()
    {
        tavesk::framework::getMonitors();
        return const_cast<juce::Displays&>(juce::Desktop::getInstance().getDisplays());
    }

    juce::Displays& displays;
    juce::Array<juce::Displays::Display> saved;
};

/** The theme as the framework's default look-and-feel, with its services. */
class ThemeFixture : public ::testing::Test
{
protected:
    ThemeFixture() { juce::LookAndFeel::setDefaultLookAndFeel(&theme); }
    ~ThemeFixture() override
    {
        juce::LookAndFeel::setDefaultLookAndFeel(nullptr);
        juce::Typeface::clearTypefaceCache();
    }

    ThemeServices services;
    tavesk::CustomLookAndFeel theme { &services };
};
} // namespace tavesk::test
