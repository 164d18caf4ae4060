/*
 * Forwards each service call to whatever MainApp::getApp() returns at that moment. The object has
 * no state and caches nothing, so a reference to it stays usable while applications are closed and
 * opened around it. Results, and any effect of a call, are those of the application that was
 * current when it was made. An application must therefore be open whenever a service is called,
 * though not when the instance is first obtained.
 */
#pragma once

#include "app/MainApp.h"

namespace tavesk::test
{
/** Services that pass every call on to the application open at the moment of the call. Tests that
    replace their application while a main component, a window or a controller lives give them
    this instead of the application itself, which would be gone by then. Message thread only, as
    the application's own services. */
class RunningAppServices : public tavesk::AppServices
{
public:
    // The one object is built on the first call and lives until the program exits, so components
    // may keep the reference for as long as they like.
    static RunningAppServices& instance()
    {
        static RunningAppServices services;
        return services;
    }

    // The caller shares ownership of the configuration it gets. That pointer does not follow a
    // change of application; calling again asks the new one.
    std::shared_ptr<const tavesk::Configuration> configuration() const override { return app().configuration(); }
    bool isConfigurationValid() const override { return app().isConfigurationValid(); }
    // The const on the returned value has to stay, since an override must repeat the return type
    // of the function it overrides exactly.
    const juce::String getApplicationVersion() override { return app().getApplicationVersion(); }
    juce::String getSetting(const juce::String& key) override { return app().getSetting(key); }
    int getIntSetting(const juce::String& key, int defaultValue) override
    {
        return app().getIntSetting(key, defaultValue);
    }
    void setSetting(const juce::String& key, const juce::var& value) override { app().setSetting(key, value); }
    juce::Rectangle<int> getStoredWindowBounds(const juce::String& name) override
    {
        return app().getStoredWindowBounds(name);
    }
    void storeWindowBounds(const juce::String& name, juce::Rectangle<int> bounds) override
    {
        app().storeWindowBounds(name, bounds);
    }
    void setConnectionLevel(int level) override { app().setConnectionLevel(level); }
    // An exception leaving this call would end the program, because the override is noexcept; the
    // same holds for the other noexcept forwarders here.
    int getConnectionLevel() const noexcept override { return app().getConnectionLevel(); }
    void setStatusFlags(int flags) override { app().setStatusFlags(flags); }
    int getStatusFlags() const noexcept override { return app().getStatusFlags(); }
    void repaintTitleBar() override { app().repaintTitleBar(); }
    void setClosing(bool closing) noexcept override { app().setClosing(closing); }
    bool isClosing() const noexcept override { return app().isClosing(); }
    juce::File getCertificateBundleFile() const override { return app().getCertificateBundleFile(); }
    void setCurrentDialog(juce::Component* dialog) override { app().setCurrentDialog(dialog); }
    juce::Component* getCurrentDialog() const noexcept override { return app().getCurrentDialog(); }
    // The pointer comes from the application open now and is not updated later, so code that
    // outlives a replacement should ask again rather than keep it.
    juce::DocumentWindow* getMainWindow() const noexcept override { return app().getMainWindow(); }
    void shutdownController(bool force) override { app().shutdownController(force); }
    juce::MessageListener* getSessionListener() const noexcept override { return app().getSessionListener(); }
    void showHelp() override { app().showHelp(); }
    void refetchConfiguration() override { app().refetchConfiguration(); }
    void restoreHints() override { app().restoreHints(); }
    void clearStoredWindowBounds(bool includingMainWindowEdges) override
    {
        app().clearStoredWindowBounds(includingMainWindowEdges);
    }
    void setTooltipsShown(bool shown) override { app().setTooltipsShown(shown); }
    void reportProblem(const juce::String& text) override { app().reportProblem(text); }
    void showMessageBox(juce::MessageBoxIconType icon, const juce::String& title, const juce::String& message,
                        const juce::String& buttonText, juce::Component* parent) override
    {
        app().showMessageBox(icon, title, message, buttonText, parent);
    }
    void showMessageBoxAsync(juce::MessageBoxIconType icon, const juce::String& title, const juce::String& message,
                             const juce::String& buttonText, juce::Component* parent,
                             juce::ModalComponentManager::Callback* callback) override
    {
        // The callback is handed on untouched; this class neither keeps nor deletes it.
        app().showMessageBoxAsync(icon, title, message, buttonText, parent, callback);
    }
    int showOkCancelBox(juce::MessageBoxIconType icon, const juce::String& title, const juce::String& message,
                        const juce::String& button1Text, const juce::String& button2Text, juce::Component* parent,
                        juce::ModalComponentManager::Callback* callback) override
    {
        return app().showOkCancelBox(icon, title, message, button1Text, button2Text, parent, callback);
    }

private:
    // Private, so that instance() is the way to get an object.
    RunningAppServices() = default;
    // Looks the application up afresh on every call. Storing the reference in a member would tie
    // the services to one application and defeat their purpose.
    static tavesk::AppServices& app() noexcept { return tavesk::MainApp::getApp(); }
};
} // namespace tavesk::test
