#include "app/MainApp.h"
#include "core/OutsideXml.h"
#include "platform/SettingsFolders.h"
#include "session/BrowserController.h"
#include "session/SessionMenus.h"

namespace tavesk
{
namespace
{
// The program's windows, each saving its bounds under its own name; "Tavesk" is the main window.
const char* const windowNames[] = { "Tavesk", "Chat", "Tutorial", "Translate", "Help", "Draw", "Sync", "My Camera" };

String hintKey(int hintId)
{
    return "hint" + String(hintId);
}

PropertiesFile::Options settingsOptions()
{
    PropertiesFile::Options options;
    options.applicationName = "Tavesk";
    options.filenameSuffix = "prefs";
    options.folderName = "Tavesk";
    return options;
}

String settingsFileName()
{
    const auto options = settingsOptions();
    return options.applicationName + "." + options.filenameSuffix;
}

// False when there was something to save and it could not be written.
bool saveIfChanged(PropertiesFile& file)
{
    const ScopedLock lock(file.getLock());

    return !file.needsToBeSaved() || file.save();
}
} // namespace

void MainApp::saveSettings()
{
    if (saveIfChanged(*userSettings) || settingsNotKeptTold)
        return;

    // Told once: the settings stay in memory for this run, and every later change fails the same way.
    settingsNotKeptTold = true;
    // The file is none when its folder could not be made: the folder it would have had is named.
    const auto file = userSettings->getFile() != File()
                          ? userSettings->getFile()
                          : platform::getUserSettingsFile(settingsOptions().folderName, settingsFileName());
    const auto folder = file.getParentDirectory().getFullPathName();
    Logger::writeToLog("MainApp: the settings cannot be written in " + folder);
    const auto current = configuration();
    showMessageBoxAsync(MessageBoxIconType::WarningIcon,
                        current != nullptr ? current->getString("BRAND") : String("Tavesk"),
                        "Your settings cannot be saved in " + folder
                            + ". Changes you make will not be kept after you close the program.",
                        {}, nullptr, nullptr);
}

void MainApp::openSettings()
{
    const auto options = settingsOptions();
    const auto fileName = settingsFileName();

    userSettings = nullptr;
    appProperties.reset();
    appProperties =
        std::make_unique<UserSettingsFiles>(platform::getUserSettingsFile(options.folderName, fileName),
                                            platform::getAllUsersSettingsFile(options.folderName, fileName), options);
    userSettings = &appProperties->getUserSettings();
}

String MainApp::getSetting(const String& key)
{
    return userSettings != nullptr ? userSettings->getValue(key) : String();
}

int MainApp::getIntSetting(const String& key, int defaultValue)
{
    return userSettings != nullptr ? userSettings->getIntValue(key, defaultValue) : defaultValue;
}

std::unique_ptr<XmlElement> MainApp::getXmlSetting(const String& key)
{
    return userSettings != nullptr ? parseOutsideXml(userSettings->getValue(key)) : nullptr;
}

void MainApp::setSetting(const String& key, const var& value)
{
    if (userSettings == nullptr)
        return;
    // The framework's save reads every value that looks like XML with its recursive reader, which
    // loops for ever on some instructions.
    if (!isXmlWithinBounds(value.toString()))
    {
        Logger::writeToLog("MainApp: the setting " + key
                           + " was not kept: it holds XML that the framework's reader cannot take");
        return;
    }

    userSettings->setValue(key, value);
    saveSettings();
}

void MainApp::setXmlSetting(const String& key, const XmlElement* value)
{
    if (userSettings == nullptr)
        return;

    userSettings->setValue(key, value);
    saveSettings();
}

void MainApp::resetPreferences()
{
    if (userSettings != nullptr)
    {
        // All the defaults go to the file in one write: a failed write is told once either way.
        const std::pair<const char*, var> defaults[] = {
            { "subdomain", "tavesk" }, { "showmenu", 1 },   { "prompts", 1 },
            { "positions", 1 },        { "docsviewer", 1 }, { "version", getApplicationVersion() },
            { "x", String() },         { "y", String() },
        };
        for (const auto& [key, value] : defaults)
            userSettings->setValue(key, value);
        saveSettings();
    }
    // The window made before a first run's reset read "prompts" as absent.
    setTooltipsShown(true);

    // A reset also signs the browser out.
    if (browserController != nullptr)
        browserController->menus().menuCommand(BrowserController::CLEARCOOKIES);
}

bool MainApp::shouldShowHint(int hintId, int promptsDefault)
{
    return getIntSetting("prompts", promptsDefault) != 0 && getIntSetting(hintKey(hintId), 1) != 0;
}

void MainApp::suppressHint(int hintId)
{
    setSetting(hintKey(hintId), 0);
}

void MainApp::restoreHints()
{
    for (int id = markupStartedHint; id <= lowScreenResolutionHint; ++id)
        setSetting(hintKey(id), 1);
}

Rectangle<int> MainApp::getStoredWindowBounds(const String& windowName)
{
    if (getIntSetting("positions", 0) == 0)
        return {};

    return Rectangle<int>::fromString(getSetting(windowName));
}

void MainApp::storeWindowBounds(const String& windowName, Rectangle<int> bounds)
{
    setSetting(windowName, bounds.toString());
}

void MainApp::clearStoredWindowBounds(bool includingMainWindowEdges)
{
    if (includingMainWindowEdges)
    {
        setSetting("x", String());
        setSetting("y", String());
    }

    for (auto* name : windowNames)
        setSetting(name, String());
}
} // namespace tavesk
