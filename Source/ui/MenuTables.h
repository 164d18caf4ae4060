#pragma once

#include "core/Configuration.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include "core/Namespace.h"

namespace tavesk
{
/** The toolbar's buttons by index: the id each button carries as its component id, and its
    built-in label and tooltip, which the vendor configuration's "tbbuttons" and "tbbtips" replace
    element by element. Indices 0 to 10 are buttons; 11 ends the list and 12 is button 0's label
    while it is toggled on (signed in). */
struct ToolbarButtonRow
{
    const char* id;
    const char* label;
    const char* tooltip;
};

constexpr int toolbarRowCount = 13;
constexpr int signOutRow = 12;
extern const ToolbarButtonRow toolbarRows[toolbarRowCount];

/** The built-in label of toolbar index 0 to 12; empty for any other index. */
String toolbarDefaultLabel(int index);

/** One row of the menu item table: the key of the items that show it, the built-in text and
    tooltip. The row number is also the command id of most items. */
struct MenuItemRow
{
    const char* key;
    const char* text;
    const char* tooltip;
};

namespace menu
{
/** The sync-source menu's note on a Wayland desktop, below the desktop item: there the desktop's
    own dialog asks what to share. */
constexpr const char* portalChoiceText = "The screen or window is chosen in the desktop's dialog";

constexpr int firstRow = -5;
constexpr int lastRow = 65;
constexpr int rowCount = lastRow - firstRow + 1;

// Command ids, which are also the rows of their texts unless a menu says otherwise.
enum Command : int
{
    TOOLBARMENU = 1,
    CHAT = 2,
    VIDEO = 3,
    PHONECAMERA = 4,
    VOICE = 5,
    DRAWROW = 6,
    DRAW = 7,
    DRAWNORMALROW = 8,
    DRAWSYNCED = 9,
    UNDODRAW = 10,
    WHITEBOARD = 11,
    SNAPSHOT = 12,
    CHANGECOLOR = 13,
    CHANGETYPE = 14,
    FREEHAND = 15,
    DRAWWIDTH = 19,
    EXITMARKUP = 20,
    FILES = 21,
    UPLOADFILE = 22,
    SCREENSHOTVQ = 23,
    SCREENSHOT = 24,
    LAYERROW = 25,
    HIDECURSOR = 32,
    PRESENTER = 33,
    TRANSLATE = 34,
    OFFICESTANDBY = 35,
    CREATEDOCUMENT = 36,
    OPENDOCUMENT = 37,
    VISITVQ = 38,
    TUTORIAL = 39,
    LAYERS = 40,
    SHOWMENU = 41,
    PROMPTS = 42,
    POSITIONS = 43,
    GOOGLEDOCS = 44,
    CAMERASELECT = 45,
    AUDIOSELECT = 46,
    DEBUGMENU = 47,
    DEBUGREPORT = 48,
    NORMALCAPTURE = 49,
    COMPATCAPTURE = 50,
    SWITCHPROVIDER = 51,
    GPUACCELERATION = 52,
    CLEARCOOKIES = 53,
    RESETSIZE = 54,
    EXPERIMENTAL = 55,
    STICKYNOTEADD = 58,
    STICKYNOTEADDPUBLIC = 59,
    STICKYNOTEADDPRIVATE = 60,
    STICKYNOTESHOWALL = 61,
    HELP = 62,
    ABOUT = 63,
    QUITAPP = 64,
    STICKYNOTEREMOVE = 65,
    // Ids from here up are the toolbar-as-a-menu's items: the toolbar index is the id minus this.
    TOOLBARBUTTON = 4096
};

/** The menu item table, rows -5 to 65 in order. */
extern const MenuItemRow menuItemTable[rowCount];

/** The row's built-in entry; rows outside the table give empty texts. */
const MenuItemRow& rowOf(int row);
String defaultText(int row);

/** What an item of the row shows, looked up afresh for each menu so that a configuration loaded
    later applies to the next one: the configuration's "menuitems" or "menutips" element row + 5
    when it is a non-empty text, else the built-in text or tooltip. Text and tooltip are looked up
    independently. The screenshot and quit rows are followed by the configured "BRAND". */
String text(const Configuration& configuration, int row);
String tooltip(const Configuration& configuration, int row);

/** Adds an item sending commandId with the texts of the row, its tooltip shown while the pointer
    rests on it. */
void addRowItem(PopupMenu& menu, const Configuration& configuration, int commandId, int row, bool enabled = true,
                bool ticked = false);
/** The same for an item whose row is its command id. */
inline void addItem(PopupMenu& menu, const Configuration& configuration, int command, bool enabled = true,
                    bool ticked = false)
{
    addRowItem(menu, configuration, command, command, enabled, ticked);
}
/** Adds a submenu named with the texts of the row; its entry is enabled only when asked and when
    the submenu holds an item. */
void addSubMenu(PopupMenu& menu, const Configuration& configuration, int row, PopupMenu subMenu, bool enabled = true);
} // namespace menu
} // namespace tavesk
