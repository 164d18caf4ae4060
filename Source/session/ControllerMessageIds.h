/*
 * Defines the numbers that the session controller's handlers switch on, in two separate ranges:
 * small ids for messages it posts to itself and codes from 0x10000 up for events from the server.
 * For the internal ids, a table records a printable name and what the two data pointers carry, and
 * findAppMessage looks a row up. For the server events, the code's distance from the first event
 * is the index into the name table, so the enum and the names must keep the same order. A second
 * list holds the same codes in the order of registration. All of it is constant data without
 * shared mutable state.
 */
#pragma once

#include <array>

namespace tavesk
{
/** The session controller's vocabulary: the ids of its internal messages and the codes of the
    server events it registers. Every poster names an id from here. */
enum ControllerMessageId
{
    LOADURL = 102,
    DRAWCOLOR = 103,
    UPLOADFILENAME = 104,
    DOCUMENTFILENAME = 105,
    NEWFILENAME = 106,
    OPENCHAT = 108,
    CHATWINDOWCLOSED = 109,
    // param1 is the source chosen in the sync menu. param2 equal to SessionShare::startRetry marks
    // the next try of a waiting start, which is ignored once that start is no longer wanted.
    STARTSYNCSEND = 110,
    // param2 names the source to start once the running share has stopped; 0 means just stop.
    STOPSYNCSEND = 111,
    // Posts itself again after a delay while received blocks are still being decoded, and gives up
    // when the view has ended or the pause is no longer wanted.
    WAITPAUSE = 112,
    CONNECTTOSOCKET = 113,
    DISCONNECTFROMSOCKET = 114,
    JOINEDSESSION = 115,
    EXITEDSESSION = 116,
    SENDURL = 117,
    FILEUPLOADED = 119,
    CAPTUREWINDOW = 122,
    CAPTURESCREEN = 123,
    ASKSCREENSHOTNAME = 124,
    RESETSYNCLIST = 125,
    UPDATESYNC = 126,
    UPDATEBLOCKS = 127,
    RESIZESYNC = 128,
    SETSUBDOMAIN = 130,
    RESTOREWINDOW = 132,
    SHOWTOOLBARMENU = 133,
    CLOSEAPPLICATION = 134,
    FIRSTRUN = 135,
    DOCUMENTCOBROWSED = 137,
    // param1 is the result of the modal box that documentCobrowsedCallback answered.
    SHOWFILESPAGE = 138,
    TRANSLATECLOSED = 143,
    TUTORIALCLOSED = 144,
    HELPCLOSED = 145,
    WINDOWOFFSCREEN = 146,
    NOTECHANGED = 147,
    OPENTUTORIAL = 150,
    // param1 is the prompt's id and param2 its kind, which selects title and icon. data1 is the
    // text and data2 the component to centre on, or null for the main component.
    SHOWPROMPT = 153,
    DOWNLOADFINISHED = 154,
    CAMERASELECTED = 156,
    AUDIOSETTINGSCLOSED = 157,
    SENDSTREAM = 158,
    SENDAUDIO = 159,
    SENDWINDOW = 160,
    CAMERASTOPPED = 161,
    S3CREDENTIALS = 163,
    OPENHREF = 164,
    BLOBCREDENTIALS = 165,
    STARTUPLOAD = 166,
    // A connect's worker is done: param1 1 when the connection opened.
    SOCKETCONNECTED = 167,
    // Negative, unlike the other ids here, and so usable as a prompt id too: showPrompt gives the
    // Okay button of a negative prompt that same number, and promptDismissed posts it back as a
    // message.
    USINGINTERNETEXPLORER = -8192
};

/** What a message of an id carries in data1 or data2, and so how its handler frees it. */
enum class Attachment
{
    // The first value, so a zero-filled row reads as carrying nothing.
    none,
    text,     // a heap String
    bytes,    // a heap MemoryBlock
    component // a Component that stays with its owner
};

// One row per id. The two kinds have to match what the posters really attach: SHOWPROMPT, for
// example, is posted with a heap String in data1 and a component in data2, and its handler casts
// them to just those types.
struct AppMessageInfo
{
    int id;
    const char* name;
    Attachment data1;
    Attachment data2;
};

// The size is written out and has to follow the rows. One row too many does not compile, but one
// too few leaves a zero-filled row at the end, with id 0 and a null name, which findAppMessage(0)
// would return.
inline constexpr std::array<AppMessageInfo, 49> appMessageTable { {
    { LOADURL, "LOADURL", Attachment::text, Attachment::none },
    { DRAWCOLOR, "DRAWCOLOR", Attachment::none, Attachment::none },
    { UPLOADFILENAME, "UPLOADFILENAME", Attachment::text, Attachment::text },
    { DOCUMENTFILENAME, "DOCUMENTFILENAME", Attachment::text, Attachment::text },
    { NEWFILENAME, "NEWFILENAME", Attachment::text, Attachment::text },
    { OPENCHAT, "OPENCHAT", Attachment::none, Attachment::none },
    { CHATWINDOWCLOSED, "CHATWINDOWCLOSED", Attachment::none, Attachment::none },
    { STARTSYNCSEND, "STARTSYNCSEND", Attachment::none, Attachment::none },
    { STOPSYNCSEND, "STOPSYNCSEND", Attachment::none, Attachment::none },
    { WAITPAUSE, "WAITPAUSE", Attachment::none, Attachment::none },
    { CONNECTTOSOCKET, "CONNECTTOSOCKET", Attachment::none, Attachment::none },
    { DISCONNECTFROMSOCKET, "DISCONNECTFROMSOCKET", Attachment::none, Attachment::none },
    { JOINEDSESSION, "JOINEDSESSION", Attachment::none, Attachment::none },
    { EXITEDSESSION, "EXITEDSESSION", Attachment::text, Attachment::none },
    { SENDURL, "SENDURL", Attachment::none, Attachment::none },
    { FILEUPLOADED, "FILEUPLOADED", Attachment::text, Attachment::text },
    { CAPTUREWINDOW, "CAPTUREWINDOW", Attachment::none, Attachment::none },
    { CAPTURESCREEN, "CAPTURESCREEN", Attachment::none, Attachment::none },
    { ASKSCREENSHOTNAME, "ASKSCREENSHOTNAME", Attachment::none, Attachment::none },
    { RESETSYNCLIST, "RESETSYNCLIST", Attachment::none, Attachment::none },
    { UPDATESYNC, "UPDATESYNC", Attachment::none, Attachment::none },
    { UPDATEBLOCKS, "UPDATEBLOCKS", Attachment::none, Attachment::none },
    { RESIZESYNC, "RESIZESYNC", Attachment::none, Attachment::none },
    { SETSUBDOMAIN, "SETSUBDOMAIN", Attachment::text, Attachment::none },
    { RESTOREWINDOW, "RESTOREWINDOW", Attachment::none, Attachment::none },
    { SHOWTOOLBARMENU, "SHOWTOOLBARMENU", Attachment::none, Attachment::none },
    { CLOSEAPPLICATION, "CLOSEAPPLICATION", Attachment::none, Attachment::none },
    { FIRSTRUN, "FIRSTRUN", Attachment::none, Attachment::none },
    { DOCUMENTCOBROWSED, "DOCUMENTCOBROWSED", Attachment::none, Attachment::none },
    { SHOWFILESPAGE, "SHOWFILESPAGE", Attachment::none, Attachment::none },
    { TRANSLATECLOSED, "TRANSLATECLOSED", Attachment::none, Attachment::none },
    { TUTORIALCLOSED, "TUTORIALCLOSED", Attachment::none, Attachment::none },
    { HELPCLOSED, "HELPCLOSED", Attachment::none, Attachment::none },
    { WINDOWOFFSCREEN, "WINDOWOFFSCREEN", Attachment::none, Attachment::none },
    { NOTECHANGED, "NOTECHANGED", Attachment::text, Attachment::none },
    { OPENTUTORIAL, "OPENTUTORIAL", Attachment::none, Attachment::none },
    { SHOWPROMPT, "SHOWPROMPT", Attachment::text, Attachment::component },
    { DOWNLOADFINISHED, "DOWNLOADFINISHED", Attachment::text, Attachment::text },
    { CAMERASELECTED, "CAMERASELECTED", Attachment::none, Attachment::none },
    { AUDIOSETTINGSCLOSED, "AUDIOSETTINGSCLOSED", Attachment::none, Attachment::none },
    { SENDSTREAM, "SENDSTREAM", Attachment::bytes, Attachment::none },
    { SENDAUDIO, "SENDAUDIO", Attachment::bytes, Attachment::none },
    { SENDWINDOW, "SENDWINDOW", Attachment::text, Attachment::text },
    { CAMERASTOPPED, "CAMERASTOPPED", Attachment::none, Attachment::none },
    { S3CREDENTIALS, "S3CREDENTIALS", Attachment::text, Attachment::text },
    { OPENHREF, "OPENHREF", Attachment::text, Attachment::text },
    { BLOBCREDENTIALS, "BLOBCREDENTIALS", Attachment::text, Attachment::text },
    { STARTUPLOAD, "STARTUPLOAD", Attachment::text, Attachment::none },
    { USINGINTERNETEXPLORER, "USINGINTERNETEXPLORER", Attachment::none, Attachment::none },
} };

// The row of an id, or null for an id the controller does not know.
constexpr const AppMessageInfo* findAppMessage(int id)
{
    // A plain search from the top, so the rows need no order; if an id stood in two rows, the
    // first would win. The returned pointer stays valid for the whole run, as the table is static.
    for (const auto& row : appMessageTable)
        if (row.id == id)
            return &row;
    return nullptr;
}

/** The server events, by code: the code of event i of this table is firstServerEvent + i. */
enum ServerEventCode
{
    // 0x10000 lies far above the largest internal id, so one switch can hold both kinds. The codes
    // after it count up by one; an event inserted in the middle shifts all later codes and needs
    // its name at the same place in serverEventNames.
    ONERROR = 0x10000,
    ONCONNECTED,
    ONDISCONNECT,
    ONUSER,
    ONALERT,
    ONCOLOR,
    ONMOUSE,
    ONURL,
    ONCHAT,
    ONDRAW,
    ONBOOKMARKS,
    ONPRESENTER,
    ONNOTE,
    ONWINDOW,
    ONSTARTSYNC,
    ONSTOPSYNC,
    ONRESIZE,
    ONBLOCKREADY,
    ONPAUSE,
    ONNEXTFRAME,
    ONKEYBOARD,
    ONCLIPBOARD,
    ONCAMERA,
    ONSTREAM,
    ONAUDIO,
    ONPONG,
    // Its name in the table is "Error", while ONERROR at the other end is "Exception"; the two are
    // easy to confuse.
    ONSERVERERROR,

    // These two are aliases of real events, not further codes. An event added at the end has to
    // become lastServerEvent, or the count and the range test leave it out.
    firstServerEvent = ONERROR,
    lastServerEvent = ONSERVERERROR
};

// 0x1001A - 0x10000 + 1 = 27. Both arrays below take this size, so a missing name would leave a
// null pointer in the last place instead of failing to compile.
inline constexpr int serverEventCount = lastServerEvent - firstServerEvent + 1;

// The event names in code order.
inline constexpr std::array<const char*, serverEventCount> serverEventNames {
    { "Exception", "Connected", "Disconnect", "User",      "Alert",  "Color",     "Mouse",    "Url",    "Chat",
      "Draw",      "Bookmarks", "Presenter",  "Note",      "Window", "StartSync", "StopSync", "Resize", "BlockReady",
      "Pause",     "NextFrame", "Keyboard",   "Clipboard", "Camera", "Stream",    "Audio",    "Pong",   "Error" }
};

// The order in which the events are registered on a new connection.
inline constexpr std::array<int, serverEventCount> serverEventRegistrationOrder {
    { ONSERVERERROR, ONERROR, ONCONNECTED, ONDISCONNECT, ONUSER,      ONALERT,     ONCOLOR,     ONMOUSE,    ONURL,
      ONCHAT,        ONNOTE,  ONWINDOW,    ONDRAW,       ONBOOKMARKS, ONPRESENTER, ONSTARTSYNC, ONSTOPSYNC, ONRESIZE,
      ONBLOCKREADY,  ONPAUSE, ONNEXTFRAME, ONKEYBOARD,   ONCLIPBOARD, ONCAMERA,    ONSTREAM,    ONAUDIO,    ONPONG }
};

// Both ends are included: 0x10000 and 0x1001A are events, 0x1001B is not.
constexpr bool isServerEvent(int id)
{
    return id >= firstServerEvent && id <= lastServerEvent;
}

constexpr const char* serverEventName(int code)
{
    // The range test comes first because the array access is unchecked. ONMOUSE, 0x10006, gives
    // index 6 and "Mouse"; an internal id such as 110 gives an empty string, not null.
    return isServerEvent(code) ? serverEventNames[(size_t) (code - firstServerEvent)] : "";
}
} // namespace tavesk
