/*
 * Drives a separate browser helper process with JSON commands over a DevToolsPipe and routes what
 * comes back. The pipe's reading thread hands answers to callers blocked in ask and posts other
 * messages to the message thread, where receive runs a stored callback or finds the view an event
 * belongs to. m_lock guards what both threads use: waiting questions, readiness and failure. Views
 * and callbacks stay on the message thread. A closed pipe leaves the helper failed for good: its
 * views are told, pending callbacks get a void reply, and the next getShared starts another
 * helper.
 */
#include "devtools/WebKitHelper.h"

#include "core/OutsideText.h"

#include "core/DiagnosticLog.h"
#include "devtools/ChromiumProcess.h"
#include "core/ThreadCheck.h"

#include <stdexcept>

namespace tavesk::devtools
{
namespace
{
std::weak_ptr<WebKitHelper>& sharedHelper()
{
    // A weak pointer, so the helper ends with its last user instead of living until the program
    // exits.
    static std::weak_ptr<WebKitHelper> shared;
    return shared;
}

File& helperOverride()
{
    static File file;
    return file;
}

// The object is returned by reference-counted pointer, so that callers can still add "id" or
// "view" before it is sent.
DynamicObject::Ptr makeCommand(const String& name, std::initializer_list<std::pair<const char*, var>> members = {})
{
    DynamicObject::Ptr o = new DynamicObject;
    o->setProperty("cmd", name);
    for (const auto& [key, value] : members)
        o->setProperty(key, value);
    return o;
}

bool isWholeNumber(const var& v)
{
    // A var keeps integers in a 32-bit or a 64-bit form, and either will do. A number written as
    // text or with a fraction is refused as an id.
    return v.isInt() || v.isInt64();
}

bool isText(const var& v)
{
    return v.isString();
}
} // namespace

//==============================================================================
int WebKitKey::getKeyCode() const noexcept
{
    // The same translation the framework makes of an X key event, so a key from a page and the
    // same key in one of our own components compare equal.
    const int extended = KeyPress::F1Key & ~0xff;
    int sym = keySymbol;
    // Symbols outside 0xff00 to 0xffff stand for characters. A printable character is the key code
    // itself; a control code below 0x20 gives way to lowerKeySymbol.
    if ((sym & 0xff00) != 0xff00 && sym != 0xfe20 /* ISO_Left_Tab */)
        return character >= 0x20 ? (int) character : lowerKeySymbol;

    // Keypad keys are first turned into their main-keyboard twins, so both give one code: keypad
    // Left, 0xff96, becomes 0xff51 and is then handled as Left. The operators become plain
    // characters and pass through to the last return.
    static const std::map<int, int> keypad = {
        { 0xffab, '+' },    { 0xffad, '-' },    { 0xffaf, '/' },    { 0xffaa, '*' },    { 0xff8d, 0xff0d },
        { 0xff9e, 0xff63 }, { 0xff9f, 0xffff }, { 0xff96, 0xff51 }, { 0xff98, 0xff53 }, { 0xff97, 0xff52 },
        { 0xff99, 0xff54 }, { 0xff95, 0xff50 }, { 0xff9c, 0xff57 }, { 0xff9b, 0xff56 }, { 0xff9a, 0xff55 },
    };
    if (auto found = keypad.find(sym); found != keypad.end())
        sym = found->second;
    // Keypad digits follow one another from 0xffb0, so 0xffb5 gives '5'.
    if (sym >= 0xffb0 && sym <= 0xffb9)
        return '0' + (sym - 0xffb0);
    switch (sym)
    {
        case 0xff51: // Left, Up, Right, Down, Page_Up, Page_Down, End, Home, Delete, Insert
        case 0xff52:
        case 0xff53:
        case 0xff54:
        case 0xff55:
        case 0xff56:
        case 0xff57:
        case 0xff50:
        case 0xffff:
        case 0xff63:
            // The extended bits keep these keys apart from characters with the same low byte: Left
            // ends in 0x51, which is also 'Q'.
            return (sym & 0xff) | extended;
        case 0xff09: // Tab, Return, Escape, BackSpace
        case 0xff0d:
        case 0xff1b:
        case 0xff08:
            return sym & 0xff;
        case 0xfe20:
            // Shift+Tab arrives under a symbol of its own. It is reported as Tab, and the shift
            // flag from getModifiers tells the two apart.
            return 0x09;
        default:
            break;
    }
    if (sym >= 0xffbe && sym <= 0xffe0) // F1 to F35
        return (sym & 0xff) | extended;
    // What is left keeps its printable character if it has one, else its raw symbol, as a modifier
    // key pressed alone does.
    return character >= 0x20 ? (int) character : sym;
}

ModifierKeys WebKitKey::getModifiers() const noexcept
{
    // These are the X state bits: 1 is Shift, 4 is Control and 8 is Alt, so a state of 5 means
    // Shift and Control together. Other bits, such as Caps Lock, are ignored.
    int flags = 0;
    if ((state & 1) != 0)
        flags |= ModifierKeys::shiftModifier;
    if ((state & 4) != 0)
        flags |= ModifierKeys::ctrlModifier;
    if ((state & 8) != 0)
        flags |= ModifierKeys::altModifier;
    return ModifierKeys(flags);
}

//==============================================================================
File WebKitHelper::getHelperExecutable()
{
    if (helperOverride() != File())
        return helperOverride();
    return File::getSpecialLocation(File::currentExecutableFile).getSiblingFile("tavesk-webkit");
}

void WebKitHelper::setHelperExecutable(const File& executable)
{
    helperOverride() = executable;
}

File WebKitHelper::getDataFolder()
{
    // A sibling of the other browser's profile, so the two never share files: .../Tavesk/browser
    // gives .../Tavesk/webkit.
    return getBrowserProfileFolder().getParentDirectory().getChildFile("webkit");
}

std::shared_ptr<WebKitHelper> WebKitHelper::getShared()
{
    auto& shared = sharedHelper();
    // A failed helper can still be held by its views, so being alive is not enough for it to be
    // reused.
    if (auto existing = shared.lock(); existing != nullptr && !existing->hasFailed())
        return existing;
    auto fresh = start(getHelperExecutable(), getDataFolder());
    // Only a weak reference is kept here. The caller must hold the returned pointer, or the helper
    // ends at once. When start throws, the old reference stays and the next call tries again.
    shared = fresh;
    return fresh;
}

std::shared_ptr<WebKitHelper> WebKitHelper::start(const File& executable, const File& dataFolder)
{
    if (!executable.existsAsFile())
        throw std::runtime_error("the browser helper is not installed: " + executable.getFullPathName().toStdString());
    if (!dataFolder.createDirectory())
        throw std::runtime_error("the browser data folder cannot be made: "
                                 + dataFolder.getFullPathName().toStdString());
    StringArray switches { "--data-dir=" + dataFolder.getFullPathName() };
    const String extraCa = SystemStats::getEnvironmentVariable("TAVESK_EXTRA_CA", {});
    // The extra certificates are optional: a variable that names no existing file is passed over
    // without an error.
    if (extraCa.isNotEmpty() && File(extraCa).existsAsFile())
        switches.add("--extra-ca=" + File(extraCa).getFullPathName());
    auto process = std::make_unique<ChromiumProcess>(executable, switches, File());
    // Each descriptor can be taken once, and from here on the pipe owns and closes them.
    const int readFd = process->takeReadFd();
    const int writeFd = process->takeWriteFd();
    std::shared_ptr<WebKitHelper> helper(new WebKitHelper(std::make_unique<DevToolsPipe>(readFd, writeFd)));
    helper->m_pid = process->getPid();
    // The process must be in place before begin, which captures its raw pointer for the closed
    // handler. begin in turn needs the shared_ptr to exist, as the handlers call weak_from_this.
    helper->m_process = std::move(process);
    helper->begin();
    return helper;
}

std::shared_ptr<WebKitHelper> WebKitHelper::onPipe(std::unique_ptr<DevToolsPipe> pipe)
{
    // There is no process behind this helper, so readerClosed gets a null pointer and skips the
    // reaping.
    std::shared_ptr<WebKitHelper> helper(new WebKitHelper(std::move(pipe)));
    helper->begin();
    return helper;
}

WebKitHelper::WebKitHelper(std::unique_ptr<DevToolsPipe> pipe) : m_pipe(std::move(pipe)) {}

WebKitHelper::~WebKitHelper()
{
    // The pipe goes first: close joins the reading thread, which may still be using the process in
    // readerClosed.
    m_pipe->close();
    if (m_process != nullptr)
        m_process->terminate();
}

void WebKitHelper::begin()
{
    // The reading thread holds no share of the helper: were it the last owner when a handler
    // returned, the helper would end on that thread, which cannot wait for itself. The helper
    // closes the pipe, which waits for the thread, before any of its members go.
    m_pipe->start([this](var message) { readerReceived(std::move(message)); },
                  [this, process = m_process.get()](const String& reason) { readerClosed(reason, process); });
}

bool WebKitHelper::hasFailed() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_failed;
}

String WebKitHelper::getFailure() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_failure;
}

String WebKitHelper::getHelperReason() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_helperReason;
}

bool WebKitHelper::takeFailureReport()
{
    TAVESK_ASSERT_MESSAGE_THREAD();
    // The flag is touched only after a failure, so asking early does not use up the report. The
    // first call after the failure returns true and later ones false.
    return hasFailed() && !std::exchange(m_failureReported, true);
}

void WebKitHelper::send(DynamicObject::Ptr command)
{
    TAVESK_ASSERT_MESSAGE_THREAD();
    if (!hasFailed())
        m_pipe->send(JSON::toString(var(command.get()), true));
}

//==============================================================================
// The reading thread: answers to waiting questions are handed over here; everything else goes to
// the message thread.

void WebKitHelper::readerReceived(var message)
{
    {
        std::lock_guard<std::mutex> lock(m_lock);
        if (const var id = message["reply"]; isWholeNumber(id))
        {
            // Only ids entered by ask are settled here. A reply to clearSiteData is not in
            // m_waiting and goes on to receive.
            if (auto found = m_waiting.find((int) id); found != m_waiting.end())
            {
                found->second = message;
                m_answered.notify_all();
                return;
            }
        }
        else if (message["event"].toString() == "ready")
        {
            m_ready = true;
            m_defaultUserAgent = message["userAgent"].toString();
            m_answered.notify_all();
            return;
        }
    }
    // The posted call holds only a weak reference, so a message still queued when the helper goes
    // is dropped and does not keep it alive.
    std::weak_ptr<WebKitHelper> weak = weak_from_this();
    MessageManager::callAsync(
        [weak, message]
        {
            if (auto self = weak.lock())
                self->receive(message);
        });
}

void WebKitHelper::readerClosed(const String& reason, ChromiumProcess* process)
{
    {
        std::lock_guard<std::mutex> lock(m_lock);
        // The failure is published before the slow wait for the process, so a blocked ask returns
        // at once.
        m_failed = true;
        m_failure = "the browser helper ended (" + reason + ")";
        m_answered.notify_all();
    }
    // Still on the reading thread, which the helper joins before its process goes: the ended
    // helper is reaped here, and its own account of the failure read, once the questions waiting
    // on it have been let go.
    if (process != nullptr)
    {
        // A helper may close its pipe and yet linger; after the wait it is ended by force, so
        // describeExit has an ending to tell.
        if (!process->waitForExit(reapWaitMs))
            process->terminate();
        const auto ending = process->describeExit();
        const auto helperReason = process->errorReason(reapWaitMs);
        // Locked again only after the waits, so hasFailed on the message thread is not held up by
        // them. The fuller text reads, for example, "the browser helper ended (end of pipe; it
        // ended with exit status 1)".
        std::lock_guard<std::mutex> lock(m_lock);
        if (ending.isNotEmpty())
            m_failure = "the browser helper ended (" + reason + "; it " + ending + ")";
        m_helperReason = helperReason;
    }
    std::weak_ptr<WebKitHelper> weak = weak_from_this();
    MessageManager::callAsync(
        [weak]
        {
            if (auto self = weak.lock())
                self->pipeClosed();
        });
}

// Blocks the message thread until the reader stores the answer, the helper fails or answerWaitMs
// runs out. Events that arrive meanwhile queue up behind the caller.
std::optional<var> WebKitHelper::ask(DynamicObject::Ptr command)
{
    TAVESK_ASSERT_MESSAGE_THREAD();
    // clearSiteData draws from the same counter, so an id belongs to one question whichever way it
    // was asked.
    const int id = m_nextId++;
    command->setProperty("id", id);
    {
        std::lock_guard<std::mutex> lock(m_lock);
        if (m_failed)
            return std::nullopt;
        // The empty entry must exist before the command is sent. A quick answer would otherwise
        // find no one waiting and be passed to receive, which skips it.
        m_waiting[id] = std::nullopt;
    }
    // Written without m_lock, so the reader can go on storing messages while a full pipe holds up
    // this write.
    m_pipe->send(JSON::toString(var(command.get()), true));
    std::unique_lock<std::mutex> lock(m_lock);
    m_answered.wait_for(lock, std::chrono::milliseconds(answerWaitMs),
                        [&] { return m_failed || m_waiting[id].has_value(); });
    auto answer = std::move(m_waiting[id]);
    // Erased on a timeout too, so an answer that comes late is logged by receive as belonging to
    // no question.
    m_waiting.erase(id);
    if (!answer.has_value() && !m_failed)
        writeLogLine("WebKitHelper: no answer to \"" + command->getProperty("cmd").toString() + "\" in "
                     + String(answerWaitMs) + " ms");
    return answer;
}

//==============================================================================
// The message thread.

void WebKitHelper::receive(const var& message)
{
    if (const var id = message["reply"]; isWholeNumber(id))
    {
        auto found = m_replies.find((int) id);
        if (found == m_replies.end())
        {
            writeLogLine("WebKitHelper: a reply to no waiting question was skipped (id " + id.toString() + ")");
            return;
        }
        // Taken out of the map before it runs, so the callback may ask for another clearing
        // without upsetting the iterator.
        auto done = std::move(found->second);
        m_replies.erase(found);
        if (done)
            done(message);
        return;
    }
    const String name = message["event"].toString();
    const var view = message["view"];
    // An event needs a name, and its view, when given, must be an integer; text there would
    // otherwise be converted to some view number.
    if (name.isEmpty() || (message.hasProperty("view") && !isWholeNumber(view)))
    {
        writeLogLine("WebKitHelper: skipped a message that is neither a reply nor an event");
        return;
    }
    // Events without a view concern the helper as a whole and are only logged.
    if (!message.hasProperty("view"))
    {
        writeLogLine("WebKitHelper: " + name + " " + message["error"].toString());
        return;
    }
    // Events of a view that is gone are dropped.
    if (auto found = m_views.find((int) view); found != m_views.end())
        found->second->handleEvent(name, message);
}

void WebKitHelper::pipeClosed()
{
    const String failure = getFailure();
    writeLogLine("WebKitHelper: " + failure);
    // Iterates over a copy, as a failure handler may destroy views and so change m_views. The
    // count test skips a view that an earlier handler destroyed, whose pointer in the copy is
    // dangling.
    const auto views = m_views;
    for (const auto& [id, view] : views)
        if (m_views.count(id) != 0)
            view->failed(failure);
    // The map is emptied before any callback runs, so one that adds a reply does not disturb this
    // loop. The void var tells each callback that no answer will come.
    for (auto& [id, done] : std::exchange(m_replies, {}))
        if (done)
            done(var());
}

std::unique_ptr<WebKitView> WebKitHelper::createView(unsigned long socketWindow)
{
    TAVESK_ASSERT_MESSAGE_THREAD();
    // The constructor enters the view in m_views before "create" is sent, so its first events find
    // it. The view shares ownership of the helper and keeps it running.
    std::unique_ptr<WebKitView> view(new WebKitView(shared_from_this(), m_nextView++));
    send(makeCommand("create", { { "view", view->getId() }, { "socket", (int64) socketWindow } }));
    return view;
}

std::optional<std::vector<WebKitCookie>> WebKitHelper::getCookies(const String& url)
{
    const auto answer = ask(makeCommand("cookies", { { "url", url } }));
    // nullopt means that no answer came, while an empty list means that the helper answered
    // without a usable cookie.
    if (!answer.has_value())
        return std::nullopt;
    std::vector<WebKitCookie> cookies;
    // getArray gives null when the member is missing or no array. A cookie needs text for its name
    // and value; a missing domain or path becomes empty text.
    if (const auto* list = (*answer)["cookies"].getArray())
        for (const auto& c : *list)
            if (isText(c["name"]) && isText(c["value"]))
                cookies.push_back(
                    { c["name"].toString(), c["value"].toString(), c["domain"].toString(), c["path"].toString() });
    return cookies;
}

void WebKitHelper::clearSiteData(const String& kind, const String& filter, std::function<void(const String&)> done)
{
    TAVESK_ASSERT_MESSAGE_THREAD();
    const int id = m_nextId++;
    // Unlike ask, this does not block: the callback is stored under the id before sending, and
    // receive runs it later. done gets empty text when the reply names no error.
    m_replies[id] = [done](const var& reply)
    {
        const String error = reply.isObject() ? reply["error"].toString() : String("the browser helper ended");
        if (done)
            done(error);
    };
    send(makeCommand("clear", { { "id", id }, { "kind", kind }, { "filter", filter } }));
}

String WebKitHelper::getDefaultUserAgent()
{
    std::unique_lock<std::mutex> lock(m_lock);
    // Shares the condition variable with ask, hence notify_all at each change. The result is empty
    // when the helper failed or stayed silent before its ready event.
    m_answered.wait_for(lock, std::chrono::milliseconds(answerWaitMs), [this] { return m_ready || m_failed; });
    return m_defaultUserAgent;
}

//==============================================================================
WebKitView::WebKitView(std::shared_ptr<WebKitHelper> helper, int id) : m_helper(std::move(helper)), m_id(id)
{
    // The map holds a plain pointer, which the destructor removes again. A view made on a failed
    // helper starts out failed, so it ignores events and sends no "destroy".
    m_helper->m_views[m_id] = this;
    m_failed = m_helper->hasFailed();
}

WebKitView::~WebKitView()
{
    m_alive.reset();
    m_helper->m_views.erase(m_id);
    if (!m_failed)
        command("destroy");
}

void WebKitView::command(const String& name, std::initializer_list<std::pair<const char*, var>> members)
{
    auto c = makeCommand(name, members);
    c->setProperty("view", m_id);
    m_helper->send(c);
}

void WebKitView::navigate(const String& url, const StringArray& headerLines)
{
    Array<var> lines;
    // A line holding a carriage return or line feed is left out, as it could be read as more than
    // one header.
    for (const auto& line : headerLines)
        if (!line.containsAnyOf("\r\n"))
            lines.add(line);
    command("navigate", { { "url", url }, { "headers", lines } });
}

void WebKitView::stop()
{
    command("stop");
}

void WebKitView::goBack()
{
    command("back");
}

void WebKitView::goForward()
{
    command("forward");
}

void WebKitView::setUserAgent(const String& text)
{
    command("userAgent", { { "text", text } });
}

void WebKitView::setZoom(double level)
{
    command("zoom", { { "level", level } });
}

std::optional<std::pair<String, String>> WebKitView::getDocumentCookie()
{
    // Both values travel as one JSON text, so no character in a cookie can be mistaken for a
    // separator.
    auto c =
        makeCommand("script", { { "view", m_id }, { "source", "JSON.stringify([document.domain, document.cookie])" } });
    const auto answer = m_helper->ask(c);
    if (!answer.has_value() || !isText((*answer)["result"]))
        return std::nullopt;
    const var pair = JSON::parse((*answer)["result"].toString());
    if (!pair.isArray() || pair.size() != 2)
        return std::nullopt;
    // The script gives the domain first, but the returned pair has the cookie first.
    return std::make_pair(pair[1].toString(), pair[0].toString());
}

void WebKitView::failed(const String& reason)
{
    if (m_failed)
        return;
    // Set before the handler runs: a repeated report is then ignored, and the handler may destroy
    // the view, as nothing of it is used afterwards.
    m_failed = true;
    if (onFailed)
        onFailed(reason);
}

void WebKitView::handleEvent(const String& name, const var& m)
{
    if (m_failed)
        return;
    auto text = [&m](const char* key) { return m[key].toString(); };
    if (name == "beforeNavigate")
    {
        // The id goes back in "decide" to tie the answer to this navigation, so an event without a
        // whole number there cannot be answered.
        if (!isWholeNumber(m["id"]) || !isText(m["url"]))
            return writeLogLine("WebKitHelper: skipped a malformed beforeNavigate");
        // The answer may take a modal question, in which this view may go: the helper is kept.
        const auto helper = m_helper;
        // With no handler set, the navigation is allowed.
        const bool allow =
            onBeforeNavigate ? onBeforeNavigate(text("url"), text("headers"), (bool) m["newWindow"]) : true;
        helper->send(makeCommand("decide", { { "id", m["id"] }, { "allow", allow } }));
    }
    else if (name == "started" && onStarted)
        onStarted(text("url"));
    else if (name == "finished" && onFinished)
        onFinished(text("url"), text("title"));
    else if (name == "failed" && onLoadFailed)
        onLoadFailed(text("url"), text("error"));
    else if (name == "title" && onTitleChanged)
        onTitleChanged(cutForDisplay(text("title")));
    else if (name == "history" && onHistoryChanged)
        onHistoryChanged((bool) m["back"], (bool) m["forward"]);
    else if (name == "key" && onKey)
    {
        WebKitKey key;
        key.keySymbol = (int) m["keyval"];
        key.lowerKeySymbol = (int) m["lower"];
        // Clamped to the Unicode range, so a negative or oversized value cannot become an
        // impossible character.
        key.character = (juce_wchar) jlimit(0, 0x10ffff, (int) m["unicode"]);
        key.state = (int) m["state"];
        key.isDown = (bool) m["down"];
        onKey(key);
    }
    else if (name == "mouse" && onMouse)
    {
        WebKitMouse mouse { text("type"), (int) m["x"], (int) m["y"], (int) m["button"], (int) m["state"] };
        // Any other mouse type is dropped, so handlers see just these three.
        if (mouse.type == "move" || mouse.type == "down" || mouse.type == "up")
            onMouse(mouse);
    }
}
} // namespace tavesk::devtools
