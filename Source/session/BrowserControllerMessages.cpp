// The controller's internal messages: every id outside the server events arrives here.
#include "session/BrowserController.h"

#include "core/DiagnosticLog.h"
#include "core/ThreadCheck.h"

namespace tavesk
{
namespace
{
// Takes over the text and frees it on return. A missing attachment becomes an empty text, so a
// LOADURL without one calls loadUrl with "".
String textOf(std::unique_ptr<String> text)
{
    return text != nullptr ? *text : String();
}

// Takes one attachment with the type the message table gives for it and destroys it at once. The
// type must match what the sender attached, as the message itself does not carry it.
void discard(const VQMessage& message, Attachment kind, bool first)
{
    switch (kind)
    {
        case Attachment::text:
            first ? (void) message.take1<String>() : (void) message.take2<String>();
            break;
        case Attachment::bytes:
            first ? (void) message.take1<MemoryBlock>() : (void) message.take2<MemoryBlock>();
            break;
        // A component is not taken here, so discarding a message never deletes one.
        case Attachment::component:
        case Attachment::none:
            break;
    }
}
} // namespace

void BrowserController::discardAttachments(const VQMessage& message)
{
    // An id missing from the table says nothing about its attachments, so they are left untouched.
    if (const auto* info = findAppMessage(message.id))
    {
        discard(message, info->data1, true);
        discard(message, info->data2, false);
        debugLog("BrowserController::" + String(info->name) + ": not handled yet");
    }
}

// Sends a window's name and bounds to the server; onUser's message on leaving a session arrives
// here with flags 0.
void BrowserController::sendWindow(const String& name, const String& bounds, int flags)
{
    JsonObject payload;
    payload["name"] = name.toStdString();
    payload["bounds"] = bounds.toStdString();
    payload["flags"] = flags;
    sendMessage("Window", payload, channel);
}

// Offers the message to each group of handlers in turn and stops at the first that returns true.
// Sync comes first; the switch sees only what all of them declined.
void BrowserController::handleAppMessage(const VQMessage& message)
{
    TAVESK_ASSERT_MESSAGE_THREAD();
    if (handleSyncMessage(message))
        return;
    // The menus come before the files: the hardware-acceleration switch's DOWNLOADFINISHED is theirs.
    if (handleMediaMessage(message) || handleWindowMessage(message) || handleMenuMessage(message)
        || m_files->handleFileMessage(message) || m_markup->handleMarkupMessage(message)
        || m_notes->handleNoteMessage(message))
        return;
    switch (message.id)
    {
        case LOADURL:
            loadUrl(textOf(message.take1<String>()));
            break;
        case CONNECTTOSOCKET:
            // The flag for connecting travels in param2, while the one for disconnecting is in
            // param1.
            connectToSocket(message.param2 != 0);
            break;
        case SOCKETCONNECTED:
            socketConnected();
            break;
        case DISCONNECTFROMSOCKET:
            disconnectFromSocket(message.param1 != 0);
            break;
        case JOINEDSESSION:
            joinedSession();
            break;
        case EXITEDSESSION:
        {
            // The address is optional: onUser posts this message without one, which gives an empty
            // text and false.
            auto url = message.take1<String>();
            exitedSession(url != nullptr ? *url : String(), message.param1 != 0);
            break;
        }
        case SENDURL:
            sendUrl();
            break;
        case SETSUBDOMAIN:
            setSubdomain(textOf(message.take1<String>()));
            break;
        case CLOSEAPPLICATION:
            closeApplication();
            break;
        case RESTOREWINDOW:
            restoreWindow();
            break;
        case FIRSTRUN:
            firstRun(message.param1);
            break;
        case SENDWINDOW:
        {
            // Both texts are owned here and freed when the case ends. On leaving, onUser posts
            // this ahead of EXITEDSESSION, so the bounds are sent before exitedSession runs.
            auto name = message.take1<String>();
            auto bounds = message.take2<String>();
            sendWindow(name != nullptr ? *name : String(), bounds != nullptr ? *bounds : String(), message.param1);
            break;
        }
        case USINGINTERNETEXPLORER:
            usingInternetExplorer();
            break;
        default:
            // Known ids whose work comes with the features that own it give back what they carry;
            // unknown ids are ignored.
            discardAttachments(message);
            break;
    }
}
} // namespace tavesk
