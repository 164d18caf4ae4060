// A settings file as the program opens it at its start: checked, set aside when it must not reach
// the framework's reader, else read; then every value, and each as the XML some values hold; then
// one change saved, which has the framework read every value that looks like XML once more.
#include "FuzzInput.h"

#include "app/UserSettingsFiles.h"
#include "core/OutsideXml.h"

#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const auto folder = juce::File::getSpecialLocation(juce::File::tempDirectory)
                                   .getChildFile("tavesk-fuzz-settings-" + juce::String(::getpid()));
    folder.deleteRecursively();
    folder.createDirectory();
    const auto file = folder.getChildFile("Tavesk.prefs");
    file.replaceWithData(data, size);

    juce::PropertiesFile::Options options;
    options.applicationName = "Tavesk";
    options.filenameSuffix = "prefs";
    options.folderName = "Tavesk";
    {
        tavesk::UserSettingsFiles settings(file, folder.getChildFile("all/Tavesk.prefs"), options);
        auto& user = settings.getUserSettings();
        const auto& values = user.getAllProperties();
        for (int i = 0; i < values.size(); ++i)
        {
            user.getIntValue(values.getAllKeys()[i]);
            tavesk::parseOutsideXml(values.getAllValues()[i]);
        }
        user.setValue("camera", 1);
        user.save();
    }
    folder.deleteRecursively();
    return 0;
}
