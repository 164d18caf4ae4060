#include "SiteHandler.h"

#include "VqConnection.h"
#include "Wire.h"

#include <Poco/DigestEngine.h>
#include <Poco/JSON/Parser.h>
#include <Poco/Net/HTMLForm.h>
#include <Poco/Net/HTTPRequestHandler.h>
#include <Poco/Net/HTTPServerRequest.h>
#include <Poco/Net/HTTPServerRequestImpl.h>
#include <Poco/Net/HTTPServerResponse.h>
#include <Poco/Net/MessageHeader.h>
#include <Poco/Net/PartHandler.h>
#include <Poco/SHA1Engine.h>
#include <Poco/StreamCopier.h>
#include <Poco/String.h>
#include <Poco/URI.h>

#include <fstream>
#include <functional>
#include <sstream>

namespace tavesk::peer
{

namespace
{

using Poco::JSON::Array;
using Poco::JSON::Object;

// One request and its answer. Every answer records the request in the journal first, so a test
// that has its response also finds the request there.
class Exchange
{
public:
    Exchange(PeerState& state, const Listener& listener, Poco::Net::HTTPServerRequest& request,
             Poco::Net::HTTPServerResponse& response)
        : state(state), listener(listener), request(request), response(response), entry(new Object)
    {
        try
        {
            uri = Poco::URI(request.getURI());
        }
        catch (const Poco::Exception&)
        {
            // A target that is no URI reaches no handler: its path stays empty and gets the 404 page.
        }
        entry->set("type", "request");
        entry->set("listener", listener.name);
        entry->set("method", request.getMethod());
        entry->set("path", request.getURI());
        entry->set("headers", headerPairs(request));
    }

    void record()
    {
        if (!m_recorded)
            state.record(entry);
        m_recorded = true;
    }

    std::string query(const std::string& name) const
    {
        for (const auto& [key, value] : uri.getQueryParameters())
            if (key == name)
                return value;
        return {};
    }

    void reply(int status, const std::string& type, const std::string& body, const HeaderList& headers = {})
    {
        record();
        response.setStatusAndReason(static_cast<Poco::Net::HTTPResponse::HTTPStatus>(status));
        for (const auto& [name, value] : headers)
            response.add(name, value);
        if (!type.empty())
            response.setContentType(type);
        response.sendBuffer(body.data(), body.size());
    }

    // The answer a scenario section may rewrite: "status", "body", "contenttype", "headers" (an
    // object), and "fault": "drop" (no answer, the connection is reset) or "slow" (the answer
    // waits "delayms" milliseconds, 35000 unless given).
    void replyScripted(const Object::Ptr& spec, int status, std::string type, std::string body, HeaderList headers = {})
    {
        if (spec)
        {
            status = spec->optValue<int>("status", status);
            body = spec->optValue<std::string>("body", body);
            type = spec->optValue<std::string>("contenttype", type);
            if (auto extra = spec->getObject("headers"))
                for (const auto& [name, value] : *extra)
                    headers.emplace_back(name, value.toString());
            if (scriptedFault(spec))
                return;
        }
        reply(status, type, body, headers);
    }

    // True when the fault took the place of the answer.
    bool scriptedFault(const Object::Ptr& spec)
    {
        auto fault = spec->optValue<std::string>("fault", "");
        if (fault == "drop")
        {
            drop();
            return true;
        }
        if (fault == "slow")
        {
            record();
            state.pause(spec->optValue<int>("delayms", 35000));
        }
        return false;
    }

    void drop()
    {
        record();
        response.setKeepAlive(false);
        resetConnection(socket());
    }

    // Bytes written straight to the connection, for answers the HTTP library would not send as
    // scripted; the connection closes afterwards.
    void writeRaw(const std::string& bytes)
    {
        record();
        response.setKeepAlive(false);
        sendAll(socket(), bytes);
    }

    Poco::Net::StreamSocket& socket() { return static_cast<Poco::Net::HTTPServerRequestImpl&>(request).socket(); }

    PeerState& state;
    const Listener& listener;
    Poco::Net::HTTPServerRequest& request;
    Poco::Net::HTTPServerResponse& response;
    Poco::URI uri;
    Object::Ptr entry;
    std::string body;

private:
    bool m_recorded = false;
};

// Reads the request body into the exchange, within the peer's bound.
bool readBody(Exchange& x)
{
    try
    {
        if (x.request.hasContentLength() && static_cast<uint64_t>(x.request.getContentLength64()) > maxClientBytes)
        {
            x.response.setKeepAlive(false);
            x.reply(413, "text/plain", "body too large");
            return false;
        }
    }
    catch (const Poco::Exception&)
    {
        x.response.setKeepAlive(false);
        x.reply(400, "text/plain", "bad Content-Length");
        return false;
    }
    auto& in = x.request.stream();
    char chunk[65536];
    while (in.read(chunk, sizeof chunk) || in.gcount() > 0)
    {
        x.body.append(chunk, static_cast<size_t>(in.gcount()));
        if (x.body.size() > maxClientBytes)
        {
            x.response.setKeepAlive(false);
            x.reply(413, "text/plain", "body too large");
            return false;
        }
    }
    if (!x.body.empty())
        putBytes(*x.entry, "body", x.body);
    return true;
}

std::string pageWith(const std::string& title, const std::string& extra)
{
    static const char* links = "<a href=\"/welcome\">Welcome</a> <a href=\"/main\">Main</a> "
                               "<a href=\"/signin\">Sign in</a> <a href=\"/signout\">Sign out</a> "
                               "<a href=\"/files\">Files</a> <a href=\"/invite\">Invite</a> <a href=\"/chat\">Chat</a> "
                               "<a href=\"/edit?file=notes.docx&amp;mode=edit\">Edit</a> "
                               "<a href=\"/popup\">Popups</a> <a href=\"/documents\">Documents</a> "
                               "<a href=\"/\">Lobby</a>";
    return "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>" + title + "</title></head><body><h1>" + title
           + "</h1><p>" + links + "</p><p>" + extra + "</p></body></html>\n";
}

std::string page(const std::string& title)
{
    return pageWith(title, "");
}

void sendPage(Exchange& x)
{
    static const std::map<std::string, std::string> titles = {
        { "/", "Lobby" },      { "/welcome", "Welcome" }, { "/main", "Main" }, { "/signout", "Signed out" },
        { "/files", "Files" }, { "/invite", "Invite" },   { "/chat", "Chat" }, { "/edit", "Edit" },
    };
    const std::string path = x.uri.getPath();
    // The same listener under another host name: another site to the client.
    const std::string elsewhere = "https://localhost:" + std::to_string(x.listener.port);
    if (path == "/popup")
    {
        x.reply(200, "text/html; charset=utf-8",
                pageWith("Popups", "<a id=\"custom\" href=\"tvsk://127.0.0.1:" + std::to_string(x.listener.port)
                                       + "/main\" target=\"_blank\">Custom</a> <a id=\"away\" href=\"" + elsewhere
                                       + "/main\" target=\"_blank\">Elsewhere</a>"));
        return;
    }
    if (path == "/documents")
    {
        x.reply(
            200, "text/html; charset=utf-8",
            pageWith("Documents", "<a id=\"office\" href=\"" + elsewhere
                                      + "/doc?disposition=inline&amp;name=report.docx\">Report</a> <a id=\"picture\" "
                                        "href=\""
                                      + elsewhere + "/doc/scan.tiff?disposition=inline\">Scan</a>"));
        return;
    }
    if (path.rfind("/doc", 0) == 0)
    {
        x.reply(200, "text/plain; charset=utf-8", "A document.\n");
        return;
    }
    if (path == "/op/view.aspx" || path == "/viewerng/viewer")
    {
        x.reply(200, "text/html; charset=utf-8", page(path == "/op/view.aspx" ? "Office viewer" : "Web viewer"));
        return;
    }
    if (path == "/api" && !x.query("create").empty())
    {
        x.reply(200, "text/html; charset=utf-8", page("Created"));
        return;
    }
    if (path == "/signin")
    {
        auto user = x.query("user");
        user = user.empty() ? "ann" : safeName(user).substr(0, 32);
        x.reply(302, "text/html; charset=utf-8", page("Signed in"),
                { { "Set-Cookie", "tavesk.sid=sid-" + user + "; Path=/; HttpOnly; Max-Age=604800" },
                  { "Set-Cookie", "tavesk.sid.sig=sig-" + user + "; Path=/; HttpOnly; Max-Age=604800" },
                  { "Location", "/" } });
        return;
    }
    // Tests add pages of their own (forms, colours, scripts) through the scenario.
    if (auto pages = x.state.section("pages"); pages && pages->has(path))
    {
        x.replyScripted(pages->getObject(path), 200, "text/html; charset=utf-8", "");
        return;
    }
    auto found = titles.find(path);
    if (found == titles.end())
    {
        x.reply(404, "text/html; charset=utf-8", page("Not found"));
        return;
    }
    if (path == "/files")
    {
        std::string list;
        const auto keys = x.state.storedKeys();
        for (unsigned i = 0; i < keys->size(); ++i)
        {
            const auto key = keys->getObject(i)->getValue<std::string>("key");
            if (key.rfind("files/", 0) == 0)
                list += "<li>" + key.substr(6) + "</li>";
        }
        x.reply(200, "text/html; charset=utf-8", pageWith("Files", "<ul id=\"files\">" + list + "</ul>"));
        return;
    }
    HeaderList headers;
    if (path == "/signout")
        for (const char* name : { "tavesk.sid", "tavesk.sid.sig" })
            headers.emplace_back("Set-Cookie",
                                 std::string(name)
                                     + "=; Path=/; HttpOnly; Max-Age=0; Expires=Thu, 01 Jan 1970 00:00:00 GMT");
    x.reply(200, "text/html; charset=utf-8", page(found->second), headers);
}

// The vendor record points every address at the listener the request came in on. The scenario's
// "vendorrecord" section adds or replaces "members", or scripts a "fault": "empty", "error500",
// "truncated" (cut after "fqdn":), "drop", "slow", "endless" (HTTP/1.0, no length, a body without
// end) or "trickle" (one byte each "delayms").
void sendVendorRecord(Exchange& x)
{
    const std::string base = x.listener.base();
    Object record;
    record.set("brand", "Tavesk Test Site");
    // The program's own version, so that a client of this build is up to date.
    record.set("version", TAVESK_PEER_RECORD_VERSION);
    record.set("fqdn", base);
    record.set("homepage", base + "/welcome");
    // A first start lands on the welcome page.
    record.set("signup", base + "/welcome");
    record.set("defaultmainpage", base + "/main");
    record.set("signin", base + "/signin");
    record.set("signout", base + "/signout");
    record.set("sessionfiles", base + "/files");
    record.set("sessioninvite", base + "/invite");
    record.set("chatpage", base + "/chat");
    record.set("sessionapi", base + "/api");
    record.set("reporturl", base + "/upload/upload.php");
    record.set("downloadwindows", base + "/dl/setup.run");
    record.set("storagetype", "s3");
    // The site's host, whose cookies "clear cookies" removes, and the pages the client's page
    // hooks know. The document viewers are stubs here, on another host than the documents
    // ("https://localhost:PORT"), which a client knows them by.
    record.set("uri", "127.0.0.1");
    record.set("sessionedit", base + "/edit?file=");
    record.set("filecreate", base + "/api?create=");
    record.set("setcompany", base + "/api?command=vendorrecord&vendor=");
    record.set("officeviewer", base + "/op/view.aspx?src=");
    record.set("googleviewer", base + "/viewerng/viewer?embedded=true&url=");
    auto spec = x.state.section("vendorrecord");
    if (spec)
        if (auto members = spec->getObject("members"))
            for (const auto& [name, value] : *members)
                record.set(name, value);

    std::string text = toJson(record);
    auto fault = spec ? spec->optValue<std::string>("fault", "") : "";
    if (fault == "empty")
        text.clear();
    else if (fault == "truncated")
        text = text.substr(0, text.find("\"fqdn\":") + 7);
    else if (fault == "error500")
    {
        x.reply(500, "text/html; charset=utf-8", page("Internal Server Error"));
        return;
    }
    else if (fault == "endless")
    {
        // An HTTP/1.0 answer with no length whose body never ends: the reader must stop by itself.
        x.writeRaw("HTTP/1.0 200 OK\r\nContent-Type: application/json\r\n\r\n");
        const std::string chunk(65536, ' ');
        for (const auto count = x.state.resetCount(); !x.state.pauseUnlessResetSince(count, 0);)
            sendAll(x.socket(), chunk);
        return;
    }
    else if (fault == "trickle")
    {
        // The whole record, one byte each "delayms" (1000 unless given).
        x.writeRaw(responseHead(
            200, { { "Content-Type", "application/json" }, { "Content-Length", std::to_string(text.size()) } }));
        const auto count = x.state.resetCount();
        for (char c : text)
        {
            sendAll(x.socket(), std::string(1, c));
            if (x.state.pauseUnlessResetSince(count, spec->optValue<int>("delayms", 1000)))
                return;
        }
        return;
    }
    x.replyScripted(spec, 200, "application/json", text);
}

// Replies of the session API by "action"; the scenario's "api" section may script any of them by
// action name.
void sendSessionApi(Exchange& x)
{
    Poco::Net::HTMLForm form;
    std::istringstream body(x.body);
    try
    {
        form.load(x.request, body);
    }
    catch (const Poco::Exception&)
    {
        x.reply(400, "text/plain", "bad form");
        return;
    }
    x.entry->set("fields", headerPairs(form));
    const std::string action = form.get("action", "");
    const std::string base = x.listener.base();
    const std::string name = safeName(form.get("filename", ""));
    auto api = x.state.section("api");
    auto spec = api ? api->getObject(action) : Object::Ptr();

    Poco::Dynamic::Var answer;
    if (action == "blobcredentials")
    {
        Array::Ptr blocks = new Array;
        try
        {
            Poco::JSON::Parser parser;
            auto list = parser.parse(form.get("blocklist", "[]")).extract<Array::Ptr>();
            for (size_t i = 0; i < list->size(); ++i)
            {
                auto id = list->getObject(static_cast<unsigned>(i))->getValue<std::string>("id");
                std::string escaped;
                Poco::URI::encode(id, "+/=&?#", escaped);
                Object::Ptr block = new Object;
                block->set("protocol", x.listener.secure ? "https:" : "http:");
                block->set("hostname", "127.0.0.1");
                block->set("port", std::to_string(x.listener.port));
                block->set("path", "/storage/" + name + "?comp=block&blockid=" + escaped);
                block->set("blockid", id);
                Object::Ptr headers = new Object;
                headers->set("x-ms-blob-type", "BlockBlob");
                block->set("headers", headers);
                blocks->add(block);
            }
        }
        catch (const std::exception&)
        {
            Object::Ptr error = new Object;
            error->set("error", "bad block list");
            answer = error;
        }
        if (answer.isEmpty())
            answer = blocks;
    }
    else if (action == "s3credentials")
    {
        Object::Ptr fields = new Object;
        fields->set("key", "uploads/" + name);
        Object::Ptr reply = new Object;
        reply->set("fields", fields);
        reply->set("filepath", form.get("filepath", ""));
        reply->set("url", base + "/storage/s3/" + name);
        answer = reply;
    }
    else if (action == "createofficefile" || action == "addfile")
    {
        // The files page lists what was added.
        if (action == "addfile")
            x.state.store("files/" + name, form.get("size", ""));
        Object::Ptr reply = new Object;
        reply->set("href", base + (action == "addfile" ? "/files?file=" : "/edit?file=") + name);
        answer = reply;
    }
    else
    {
        Object::Ptr error = new Object;
        error->set("error", "unknown action");
        x.replyScripted(spec, 400, "application/json", toJson(error));
        return;
    }
    x.replyScripted(spec, 200, "application/json", toJson(answer));
}

// Keeps every part of a multipart form with its headers.
class FormParts : public Poco::Net::PartHandler
{
public:
    struct Part
    {
        Poco::Net::MessageHeader headers;
        std::string name, filename, content;
    };
    std::vector<Part> parts;

    void handlePart(const Poco::Net::MessageHeader& headers, std::istream& stream) override
    {
        Part part;
        part.headers = headers;
        std::string disposition;
        Poco::Net::NameValueCollection params;
        Poco::Net::MessageHeader::splitParameters(headers.get("Content-Disposition", ""), disposition, params);
        part.name = params.get("name", "");
        part.filename = params.get("filename", "");
        // Read through the stream (not its buffer) so that it ends marked at its end: the form
        // reader drains a part that is not, and would otherwise eat into the next part.
        Poco::StreamCopier::copyToString(stream, part.content);
        parts.push_back(std::move(part));
    }
};

// The report upload: each file part is stored under "upload/" and its file name; the scenario's
// "upload" section scripts the answer.
void sendReportUpload(Exchange& x)
{
    FormParts handler;
    Poco::Net::HTMLForm form;
    std::istringstream body(x.body);
    try
    {
        form.load(x.request, body, handler);
    }
    catch (const Poco::Exception&)
    {
        handler.parts.clear();
    }
    Array::Ptr parts = new Array;
    Array::Ptr stored = new Array;
    bool full = false;
    for (const auto& part : handler.parts)
    {
        Object::Ptr item = new Object;
        item->set("name", part.name);
        item->set("filename", part.filename);
        item->set("headers", headerPairs(part.headers));
        item->set("size", static_cast<Poco::UInt64>(part.content.size()));
        parts->add(item);
        if (part.filename.empty())
            continue;
        std::string key = "upload/" + safeName(part.filename);
        full = full || !x.state.store(key, part.content);
        stored->add(key);
    }
    x.entry->set("parts", parts);
    x.entry->set("stored", stored);
    if (stored->size() == 0)
        x.reply(400, "text/plain", "no file part");
    else if (full)
        x.reply(507, "text/plain", "store full");
    else
        x.replyScripted(x.state.section("upload"), 200, "text/plain", "OK");
}

// Storage keeps each PUT or POST body under its path and query; the "storage" section scripts the
// answer (a body is kept only when the answer's status begins with 2).
void sendStorage(Exchange& x)
{
    auto spec = x.state.section("storage");
    int status = spec ? spec->optValue<int>("status", 201) : 201;
    std::ostringstream etag;
    etag << "\"0x" << std::hex << std::hash<std::string>()(x.body) << "\"";
    if (status / 100 == 2)
    {
        const std::string key = x.request.getURI();
        if (!x.state.store(key, x.body))
        {
            x.reply(507, "text/plain", "store full");
            return;
        }
        x.entry->set("stored", key);
    }
    x.replyScripted(spec, 201, "", "", { { "ETag", etag.str() } });
}

// With the "storage" section's "discard": true, a PUT or POST body of any size is read and
// counted, never kept: the journal gets its "bodysize", the answer is 201 with the count.
bool discardStorageBody(Exchange& x)
{
    auto spec = x.state.section("storage");
    if (!spec || !spec->optValue<bool>("discard", false))
        return false;
    auto& in = x.request.stream();
    char chunk[65536];
    uint64_t count = 0;
    while (in.read(chunk, sizeof chunk) || in.gcount() > 0)
        count += static_cast<uint64_t>(in.gcount());
    x.entry->set("bodysize", static_cast<Poco::UInt64>(count));
    x.reply(201, "text/plain", std::to_string(count));
    return true;
}

// The update installers the site offers where the scenario scripts nothing else: the build's
// installer signed with the development key (its signature beside it, at ".sig") and the same
// file without a signature. None when the path is neither.
Object::Ptr builtInInstaller(const std::string& path)
{
    const std::string folder = TAVESK_PEER_UPDATE_DIR;
    std::string file;
    if (path == "/dl/tavesk-signed.run" || path == "/dl/tavesk-unsigned.run")
        file = folder + "/installer.run";
    else if (path == "/dl/tavesk-signed.run.sig")
        file = folder + "/installer.run.sig";
    else
        return nullptr;
    std::ifstream in(file, std::ios::binary);
    if (!in.is_open())
        return nullptr;
    std::ostringstream body;
    body << in.rdbuf();
    Object::Ptr spec = new Object;
    spec->set("body", body.str());
    return spec;
}

// A download is scripted in the scenario's "downloads" section under its path (with or without
// the query): "status" (200), "disposition" and "location" (headers sent only when given),
// "headers" (more header lines), "body" (text) or "size" (a generated body of that many bytes,
// streamed), "length" ("auto": the real length; "none": no Content-Length; any other text is sent
// as it stands), "chunked" (true: chunked transfer coding), and "fault" ("drop", "slow").
void sendDownload(Exchange& x)
{
    auto downloads = x.state.section("downloads");
    Object::Ptr spec;
    if (downloads)
        spec = downloads->has(x.request.getURI()) ? downloads->getObject(x.request.getURI())
                                                  : downloads->getObject(x.uri.getPath());
    if (!spec)
        spec = builtInInstaller(x.uri.getPath());
    if (!spec)
    {
        x.reply(404, "text/html; charset=utf-8", page("Not found"));
        return;
    }
    if (x.scriptedFault(spec))
        return;
    const bool chunked = spec->optValue<bool>("chunked", false);
    const bool textBody = spec->has("body");
    const std::string text = spec->optValue<std::string>("body", "");
    const uint64_t size = textBody ? text.size() : spec->optValue<Poco::UInt64>("size", 0);
    const std::string length = spec->optValue<std::string>("length", chunked ? "none" : "auto");

    HeaderList headers;
    if (spec->has("disposition"))
        headers.emplace_back("Content-Disposition", spec->getValue<std::string>("disposition"));
    if (spec->has("location"))
        headers.emplace_back("Location", spec->getValue<std::string>("location"));
    if (length == "auto")
        headers.emplace_back("Content-Length", std::to_string(size));
    else if (length != "none")
        headers.emplace_back("Content-Length", length);
    if (chunked)
        headers.emplace_back("Transfer-Encoding", "chunked");
    if (auto extra = spec->getObject("headers"))
        for (const auto& [name, value] : *extra)
            headers.emplace_back(name, value.toString());
    headers.emplace_back("Connection", "close");
    x.writeRaw(responseHead(spec->optValue<int>("status", 200), headers));

    for (uint64_t at = 0; at < size;)
    {
        size_t n = static_cast<size_t>(std::min<uint64_t>(size - at, generatedRunMax));
        const char* bytes = textBody ? text.data() + at : generatedRun(at, n);
        if (chunked)
        {
            std::ostringstream sizeLine;
            sizeLine << std::hex << n << "\r\n";
            sendAll(x.socket(), sizeLine.str() + std::string(bytes, n) + "\r\n");
        }
        else
            sendAll(x.socket(), bytes, n);
        at += n;
    }
    if (chunked)
        sendAll(x.socket(), "0\r\n\r\n");
}

// Only "/vq" upgrades; the "vq" section's "refuse" answers 401 instead, its "status" any code,
// and its "upgrade" can leave the upgrade unanswered or answer it slowly.
void upgradeVq(Exchange& x)
{
    auto vq = x.state.section("vq");
    if (x.request.getURI() != "/vq")
    {
        x.reply(404, "text/plain", "no WebSocket here");
        return;
    }
    if (vq && vq->optValue<bool>("refuse", false))
    {
        x.reply(401, "text/plain", "unauthorized");
        return;
    }
    // "status": the upgrade answered with that code instead, which may be one of 512 or more.
    if (vq && vq->has("status"))
    {
        const std::string body = "no upgrade";
        x.writeRaw(responseHead(vq->getValue<int>("status"),
                                { { "Content-Type", "text/plain" }, { "Content-Length", std::to_string(body.size()) } })
                   + body);
        return;
    }
    const std::string key = x.request.get("Sec-WebSocket-Key", "");
    if (key.empty() || x.request.get("Sec-WebSocket-Version", "") != "13")
    {
        x.reply(400, "text/plain", "bad WebSocket handshake");
        return;
    }
    Poco::SHA1Engine sha1;
    sha1.update(key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11");
    const auto& digest = sha1.digest();
    const std::string accept = toBase64(std::string(digest.begin(), digest.end()));

    const auto head = responseHead(
        101, { { "Upgrade", "websocket" }, { "Connection", "Upgrade" }, { "Sec-WebSocket-Accept", accept } });
    // "upgrade": "silent" never answers; "trickle" sends the answer one byte each "delayms".
    const std::string upgrade = vq ? vq->optValue<std::string>("upgrade", "") : "";
    if (upgrade == "silent" || upgrade == "trickle")
    {
        x.record();
        const auto count = x.state.resetCount();
        const int delay = vq->optValue<int>("delayms", 1000);
        for (size_t at = 0; upgrade == "trickle" && at < head.size(); ++at)
        {
            sendAll(x.socket(), head.substr(at, 1));
            if (x.state.pauseUnlessResetSince(count, delay))
                return;
        }
        x.state.pauseUnlessResetSince(count, 600000);
        return;
    }

    const std::string id = x.state.newConnectionId();
    x.entry->set("conn", id);
    x.writeRaw(head);
    auto connection = std::make_shared<VqConnection>(x.state, x.listener, x.socket(), id, x.request.get("Cookie", ""));
    x.state.addConnection(connection);
    connection->run();
}

class SiteHandler : public Poco::Net::HTTPRequestHandler
{
public:
    SiteHandler(PeerState& state, const Listener& listener) : m_state(state), m_listener(listener) {}

    void handleRequest(Poco::Net::HTTPServerRequest& request, Poco::Net::HTTPServerResponse& response) override
    {
        Exchange x(m_state, m_listener, request, response);
        try
        {
            route(x);
        }
        catch (const std::exception&)
        {
            // The client went away or sent nonsense; the journal already has what arrived.
            x.record();
            response.setKeepAlive(false);
        }
    }

private:
    static void route(Exchange& x)
    {
        if (Poco::icompare(x.request.get("Upgrade", ""), "websocket") == 0)
        {
            upgradeVq(x);
            return;
        }
        const std::string path = x.uri.getPath();
        const std::string& method = x.request.getMethod();
        const bool storage = path.rfind("/storage/", 0) == 0 && (method == "PUT" || method == "POST");
        if (storage && discardStorageBody(x))
            return;
        if (!readBody(x))
            return;
        if (path == "/api" && method == "GET" && x.query("command") == "vendorrecord")
            sendVendorRecord(x);
        else if (path == "/api" && method == "POST")
            sendSessionApi(x);
        else if (path == "/upload/upload.php" && method == "POST")
            sendReportUpload(x);
        else if (storage)
            sendStorage(x);
        else if (path.rfind("/dl/", 0) == 0)
            sendDownload(x);
        else
            sendPage(x);
    }

    PeerState& m_state;
    const Listener& m_listener;
};

} // namespace

Poco::Net::HTTPRequestHandler* SiteHandlerFactory::createRequestHandler(const Poco::Net::HTTPServerRequest&)
{
    return new SiteHandler(m_state, m_listener);
}

} // namespace tavesk::peer
