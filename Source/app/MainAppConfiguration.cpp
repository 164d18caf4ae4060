/*
 * Turns a vendor record into the program's current configuration and carries its font and colours
 * into the look and feel. Loading and setting both pass through one replacement step, which must
 * run on the message thread. Readers get a shared pointer, so a configuration they hold outlives
 * its replacement.
 */
#include "app/MainApp.h"
#include "framework/ColourIds.h"
#include "core/ThreadCheck.h"

namespace tavesk
{
// May return null before a first configuration is stored, so callers that can run that early test
// the result.
std::shared_ptr<const Configuration> MainApp::configuration() const
{
    return currentConfiguration.load();
}

void MainApp::replaceConfiguration(std::shared_ptr<const Configuration> newConfiguration)
{
    TAVESK_ASSERT_MESSAGE_THREAD();
    // Comes before the store, which moves from newConfiguration and leaves it empty.
    installConfiguration(newConfiguration);
    currentConfiguration.store(std::move(newConfiguration));
}

void MainApp::loadConfiguration()
{
    // The empty record takes the full path, so the font and every listed colour are set here too.
    setConfiguration({});
}

void MainApp::setConfiguration(const String& vendorRecord)
{
    auto built = std::make_shared<const Configuration>(vendorRecord);
    // Passes a copy of the pointer: built stays valid for the font and colour reads below.
    replaceConfiguration(built);

    lookAndFeel.setDefaultTypefaceName(built->getString("DEFAULTFONT"));

    using namespace framework;
    // Every load sets all of them, so no colour of an earlier record survives.
    const std::pair<const char*, int> themeColours[] = {
        { "POPUPBACKGROUND", PopupMenu::backgroundColourId },
        { "POPUPHILIGHTBACKGROUND", PopupMenu::highlightedBackgroundColourId },
        { "POPUPHILIGHTTEXT", PopupMenu::highlightedTextColourId },
        { "BUTTONNORMAL", TextButton::buttonColourId },
        { "BUTTONHOVER", TextButtonColours::buttonOverColourId },
        { "BUTTONACTIVE", TextButton::buttonOnColourId },
        { "BUTTONDISABLED", TextButtonColours::buttonDisabledColourId },
        { "BUTTONSTANDBY", TextButtonColours::buttonStandbyColourId },
        { "TITLEBARBUTTONNORMAL", DrawableButton::backgroundColourId },
        { "TITLEBARBUTTONHOVER", DrawableButtonColours::backgroundOverColourId },
        { "TITLEBARBUTTONACTIVE", DrawableButton::backgroundOnColourId },
        { "TITLEBARBUTTONTEXTNORMAL", DrawableButton::textColourId },
        { "TITLEBARBUTTONTEXTHOVER", DrawableButtonColours::textColourOverId },
        { "TITLEBARBUTTONTEXTACTIVE", DrawableButton::textColourOnId },
        { "BUTTONTEXTNORMAL", TextButton::textColourOffId },
        { "BUTTONTEXTHOVER", TextButtonColours::textColourOverId },
        { "BUTTONTEXTACTIVE", TextButton::textColourOnId },
        { "BUTTONTEXTDISABLED", TextButtonColours::textColourDisabledId },
        { "BUTTONTEXTSTANDBY", TextButtonColours::textColourStandbyId },
        { "ALERTBACKGROUND", AlertWindow::backgroundColourId },
        { "SCROLLBARBACKGROUND", ScrollBar::backgroundColourId },
        { "SCROLLBARTHUMB", ScrollBar::thumbColourId },
        { "SELECTEDITEM", ComboBox::buttonColourId },
    };
    // Setting colours here repaints nothing by itself; MainWindow::vendorRecordArrived calls
    // lookAndFeelChanged once this has returned.
    for (const auto& [key, id] : themeColours)
        lookAndFeel.setColour(id, built->getColour(key));
}
} // namespace tavesk
