/*
 * Holds the built-in texts of the toolbar and the menus, and builds menu entries from them. An add
 * function is given a row number, asks for that row's text and tooltip, and passes the finished
 * strings to the framework. Each lookup tries the vendor configuration first and falls back to the
 * table in this file. Both sources are addressed by position, so the order of the table, the
 * Command values and the configuration's arrays have to agree. Nothing is cached between calls.
 */
#include "ui/MenuTables.h"

#include "framework/MenuItemTooltips.h"

namespace tavesk
{
// Rows are found by position alone. A button inserted in the middle shifts the rows after it, and
// with them signOutRow, the elements of the vendor's arrays and the menu ids counted from
// TOOLBARBUTTON: id 4099 is index 3, CHAT. The number of rows has to match toolbarRowCount, which
// the bounds check below relies on. The extern declaration in the header is what gives this const
// array external linkage, so the include must stay.
const ToolbarButtonRow toolbarRows[] = {
    { "SIGNON", "Sign In", "Sign-in with your username/email and password" },
    { "SESSIONS", "Sessions", "Go to your sessions page" },
    { "INVITE", "Invite", "Invite another user to this session" },
    { "CHAT", "Chat", "Chat with other users in this session" },
    { "DRAW", "Markup", "Screenshot this page and draw on it" },
    { "FILES", "Files", "See your files for this session" },
    { "SITES", "Bookmark", "Add this page to bookmarks" },
    { "SYNC", "Sync", "Enable/disable an active sync session" },
    { "MANAGE", "Manage", "Utilities for session management" },
    { "OFFICE", "Office", "Manage your office documents" },
    { "HELP", "Help", "Show help file" },
    { "ENDTOOLBAR", "End Toolbar", "" },
    { "SIGNOUT", "Sign out", "" },
};

String toolbarDefaultLabel(int index)
{
    // The check covers both ends: 12 gives "Sign out", while -1 and 13 give an empty string
    // without touching the array.
    return isPositiveAndBelow(index, toolbarRowCount) ? String(toolbarRows[index].label) : String();
}

namespace menu
{
// Texts keep their leading and trailing blanks: some are joined with a name or the brand.
const MenuItemRow menuItemTable[] = {
    { "SITES", "Syncing", "" },
    { "", "LAYERNAME", "" },
    { "SYNC_ENDOFTYPES", "Syncing", "Sync this application" },
    { "SITES", "Add bookmark", "Bookmark this page and add it to the session" },
    { "SITES", "Remove bookmark", "Remove this bookmark from the session" },
    { "", "NULLITEM", "" },
    { "TOOLBARMENU", "Toolbar menu", "Show/hide the toolbar" },
    { "CHAT", "Enable chat window", "Show/hide the chat window" },
    { "VIDEO", "Enable camera", "Enable/disable video chat" },
    { "PHONECAMERA", "Enable phone camera", "Use your phone for video chat" },
    { "VOICE", "Enable voice", "Enable/disable your microphone for audio chat" },
    { "DRAW", "Enable Markup", "Enable/disable markup on the current page" },
    { "DRAW", "Exit Markup", "Enable/disable markup in a new window" },
    { "DRAWNORMAL", "Normal", "Enable markup on the current page" },
    { "DRAWSYNCED", "Copy page and share with session",
      "Enable markup on the current page and share it with the session" },
    { "UNDODRAW", "Undo", "Undo your most recent markup action" },
    { "WHITEBOARD", "Whiteboard", "Make a whiteboard" },
    { "SNAPSHOT", "Save markup", "Save your markup to the cloud" },
    { "CHANGECOLOR", "Change color", "Change the color of your markup cursor" },
    { "CHANGETYPE", "Change tool", "Change markup tool" },
    { "FREEHAND", "Freehand", "Draw freehand" },
    { "LINE", "Line", "Draw lines" },
    { "RECTANGLE", "Rectangle", "Draw rectangles" },
    { "ELLIPSE", "Ellipse", "Draw ovals" },
    { "DRAWWIDTH", "Line width", "Set the line width" },
    { "EXITMARKUP", "Exit Markup", "Exit markup" },
    { "FILES", "Cloud storage manager", "Cloud file storage" },
    { "UPLOADFILE", "Upload to the cloud", "Upload a file to the cloud" },
    { "SCREENSHOTVQ", "Screenshot ", "Take an application screenshot and upload it to cloud" },
    { "SCREENSHOT", "Screenshot desktop", "Take a desktop screenshot and upload it to the cloud" },
    { "SITES", " layer", "Join this user's breakout layer" },
    { "SYNCING", "Standby", "Enable/disable sync standby" },
    { "SYNCING", "Join in-progess sync", "Enable sync receive if someone is syncing" },
    { "SYNCING", "End sync", "Stop syncing and return to co-browsing" },
    { "SYNC_DOCUMENT", "Netsync", "Sync the page" },
    { "SYNC_BROWSER", " sync", "Sync this application" },
    { "SYNC_DESKTOP", "Desktop sync", "Sync the desktop" },
    { "HIDECURSOR", "Hide cursor", "Show/hide your cursor in the session" },
    { "PRESENTER", "Enable Presenter mode", "Take over the session and prevent others from interacting" },
    { "TRANSLATE", "Show Translation tool", "Enable/disable the translation window" },
    { "OFFICESTANDBY", "Resume", "Resume editing your most recent office document" },
    { "CREATEDOCUMENT", "Create new office document",
      "Create a blank office document and upload it to the cloud, then start editing" },
    { "OPENDOCUMENT", "Open office document from disk",
      "Select an office document on your computer and upload it to the cloud, then start editing" },
    { "VISITVQ", "Visit the main site", "Co-browse to the main page" },
    { "TUTORIAL", "View a tutorial", "Enable/disable the tutorial window" },
    { "LAYERS", "Show layers", "Co-browse to the layers page and show the available breakout layers" },
    { "SHOWMENU", "Show menu buttons", "Enable/disable the menu buttons" },
    { "PROMPTS", "Show hints", "Enable/disable hints, tooltips, and popups" },
    { "POSITIONS", "Remember window positions", "Enable/disable automatic saving of all window positions" },
    { "GOOGLEDOCS", "Use online file viewer", "Enable/disable online file viewing" },
    { "CAMERASELECT", "Camera settings", "Select the camera to use for video chat" },
    { "AUDIOSELECT", "Audio settings", "Select the microphone to use for audio chat" },
    { "DEBUGMENU", "Debug menu", "Debug menu" },
    { "DEBUGREPORT", "Submit a debug report", "Manually submit a debug report" },
    { "NORMALCAPTURE", "Use normal mode for sync", "Change the method of screen capture for sync" },
    { "COMPATCAPTURE", "Use compatibility-mode for sync", "Change the method of screen capture for sync" },
    { "SWITCHPROVIDER", "Switch to another provider", "Change this application's sponser" },
    { "GPUACCELERATION", "Disable hardware acceleration", "Enable/disable video hardware acceleration" },
    { "CLEARCOOKIES", "Clear cookies and cache", "Erase all cookies and cache, and reset sign-in" },
    { "RESETSIZE", "Reset window to default size", "Restore the default size and position of all windows" },
    { "EXPERIMENTAL", "Enable experimental features", "Enable/disable experimental features (advanced users only!)" },
    { "RECORDSCREEN", "RECORDSCREEN", "Record your screen and save it to the cloud" },
    { "LIVESTREAM", "LIVESTREAM", "Stream from your camera to a livestream" },
    { "STICKYNOTEADD", "Add Note", "Create a new sticky note for the session" },
    { "STICKYNOTEADDPUBLIC", "Public", "Create a new sticky note viewable by everyone on the session" },
    { "STICKYNOTEADDPRIVATE", "Private", "Create a new sticky note viewable by only by you" },
    { "STICKYNOTESHOWALL", "Show all notes", "Display all the sticky notes for this session" },
    { "HELP", "Help ", "Enable/disable the help window" },
    { "ABOUT", "About ", "Display this application's version number" },
    { "QUITAPP", "Quit ", "Immediately exit the session and quit the application" },
    { "STICKYNOTEREMOVE", "Remove Note", "Delete the note from the session" },
};

// Turns a row number, which may be negative, into an array index by subtracting firstRow. Row -5
// is element 0, row 1 (TOOLBARMENU) is element 6 and row 65 is element 70. A row added to or
// removed from the middle of the table therefore gives later commands the wrong texts unless the
// enum, lastRow and the configuration's arrays move with it.
const MenuItemRow& rowOf(int row)
{
    // Static because a reference to it is returned and must stay valid after the call. Its members
    // are empty strings, not null pointers, so callers can make a String from them without a test.
    static const MenuItemRow none { "", "", "" };
    return row >= firstRow && row <= lastRow ? menuItemTable[row - firstRow] : none;
}

// Ignores the configuration and adds no brand: row 64 gives "Quit " with its trailing blank, where
// text() would go on to append the brand. The conversion from a plain char pointer expects ASCII,
// so the table's texts should stay within it.
String defaultText(int row)
{
    return rowOf(row).text;
}

namespace
{
// The configured element of the row, or the built-in text when it is missing or empty.
String configuredOr(const Configuration& configuration, const char* key, int row, const char* fallback)
{
    // The configuration's arrays start at the same row as the table, so SCREENSHOTVQ, row 23,
    // reads element 28.
    const auto configured = configuration.getArrayItem(key, row - firstRow);
    // An empty element cannot blank out a built-in text; it only selects the fallback. A single
    // space is not empty and would be shown as configured.
    return configured.isNotEmpty() ? configured : String(fallback);
}
} // namespace

// Chooses the wording first and adds the brand afterwards, so the brand also follows a text that
// came from the configuration.
String text(const Configuration& configuration, int row)
{
    auto shown = configuredOr(configuration, "menuitems", row, rowOf(row).text);
    // The built-in texts of these two rows end in a blank that separates them from the brand:
    // "Quit " and a brand of "Demo" give "Quit Demo". A replacement text in the configuration
    // needs its own trailing blank. HELP and ABOUT end in a blank too, but get nothing appended
    // here.
    if (row == SCREENSHOTVQ || row == QUITAPP)
        shown << configuration.getString("BRAND");
    return shown;
}

// Unlike text(), this adds no brand on any row, so a tooltip is shown exactly as configured or as
// written in the table.
String tooltip(const Configuration& configuration, int row)
{
    return configuredOr(configuration, "menutips", row, rowOf(row).tooltip);
}

// Takes the command id and the row separately, so an item can send one id while showing the texts
// of another row. The row only selects wording; the id is what the menu reports when the item is
// chosen.
void addRowItem(PopupMenu& menu, const Configuration& configuration, int commandId, int row, bool enabled, bool ticked)
{
    framework::addItem(menu, commandId, text(configuration, row), enabled, ticked, {}, tooltip(configuration, row));
}

// Takes no command id, since the row serves only to name the entry. The submenu is passed by value
// and moved on, so it must be filled before this call: items the caller adds to its own PopupMenu
// afterwards do not appear in the parent menu.
void addSubMenu(PopupMenu& menu, const Configuration& configuration, int row, PopupMenu subMenu, bool enabled)
{
    framework::addSubMenu(menu, text(configuration, row), std::move(subMenu), enabled, tooltip(configuration, row));
}
} // namespace menu
} // namespace tavesk
