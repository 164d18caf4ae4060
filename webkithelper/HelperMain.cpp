// tavesk-webkit: the program's second browser engine. One process serves every view of the
// program with one web context, so all views share one persistent cookie store. Each view is a
// WebKitWebView in a GtkPlug embedded (XEmbed) in a window of the program.
//
// The program writes commands on descriptor 3 and reads events and replies on descriptor 4; each
// message is one JSON object ended by a NUL byte. A message that is too long, does not parse or
// is no object is reported on the standard error and skipped. The end of the command pipe ends
// this process, so it never outlives the program.
//
// Switches: --data-dir=FOLDER (cookies and site data; the cache goes to FOLDER/cache) and
// --extra-ca=FILE (certificates trusted besides the system's, for the program's own test site).

#include <gtk/gtk.h>
#include <gdk/gdkx.h>
#include <gtk/gtkx.h>
#include <json-glib/json-glib.h>
#include <webkit2/webkit2.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <unistd.h>

namespace
{
constexpr int commandFd = 3;
constexpr int eventFd = 4;
constexpr size_t maxCommandBytes = 1024 * 1024;

struct View
{
    int id = 0;
    GtkWidget* plug = nullptr;
    WebKitWebView* web = nullptr;
    WebKitURIRequest* lastRequest = nullptr; // the last request the program made, for a retry
    std::string failedUri;                   // the load that failed, so its error page is not a success
    std::string approvedUri;                 // a retry of an already approved navigation
    bool retryingTls = false;                // the load that met the certificate is made again
};

struct Decision
{
    WebKitPolicyDecision* decision = nullptr;
    int view = 0;
    bool newWindow = false;
};

WebKitWebContext* context = nullptr;
GTlsDatabase* extraTrust = nullptr;
std::map<int, View*> views;
std::map<long, Decision> decisions;
long nextDecision = 0;
std::string incoming;
bool skipping = false;

void report(const char* text)
{
    std::fprintf(stderr, "tavesk-webkit: %s\n", text);
}

//==============================================================================
// Sending

void sendObject(JsonBuilder* builder)
{
    json_builder_end_object(builder);
    JsonNode* root = json_builder_get_root(builder);
    JsonGenerator* generator = json_generator_new();
    json_generator_set_root(generator, root);
    gsize length = 0;
    gchar* text = json_generator_to_data(generator, &length);
    std::string bytes(text, length);
    bytes.push_back('\0');
    g_free(text);
    g_object_unref(generator);
    json_node_unref(root);
    g_object_unref(builder);

    size_t done = 0;
    while (done < bytes.size())
    {
        const ssize_t n = ::write(eventFd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
        {
            // The program is gone: nothing is left to serve.
            _exit(0);
        }
        done += static_cast<size_t>(n);
    }
}

JsonBuilder* begin(const char* key, const char* name, int view = 0)
{
    JsonBuilder* builder = json_builder_new();
    json_builder_begin_object(builder);
    json_builder_set_member_name(builder, key);
    json_builder_add_string_value(builder, name);
    if (view != 0)
    {
        json_builder_set_member_name(builder, "view");
        json_builder_add_int_value(builder, view);
    }
    return builder;
}

JsonBuilder* event(const char* name, int view = 0)
{
    return begin("event", name, view);
}

void add(JsonBuilder* builder, const char* name, const char* value)
{
    json_builder_set_member_name(builder, name);
    json_builder_add_string_value(builder, value != nullptr ? value : "");
}

void add(JsonBuilder* builder, const char* name, gint64 value)
{
    json_builder_set_member_name(builder, name);
    json_builder_add_int_value(builder, value);
}

void addBool(JsonBuilder* builder, const char* name, bool value)
{
    json_builder_set_member_name(builder, name);
    json_builder_add_boolean_value(builder, value);
}

JsonBuilder* reply(gint64 id)
{
    JsonBuilder* builder = json_builder_new();
    json_builder_begin_object(builder);
    add(builder, "reply", id);
    return builder;
}

//==============================================================================
// Reading commands

std::string memberString(JsonObject* o, const char* name)
{
    JsonNode* node = json_object_get_member(o, name);
    if (node == nullptr || !JSON_NODE_HOLDS_VALUE(node) || json_node_get_value_type(node) != G_TYPE_STRING)
        return {};
    return json_node_get_string(node);
}

gint64 memberInt(JsonObject* o, const char* name)
{
    JsonNode* node = json_object_get_member(o, name);
    if (node == nullptr || !JSON_NODE_HOLDS_VALUE(node))
        return 0;
    const GType type = json_node_get_value_type(node);
    if (type == G_TYPE_INT64)
        return json_node_get_int(node);
    if (type == G_TYPE_DOUBLE)
        return static_cast<gint64>(json_node_get_double(node));
    return 0;
}

double memberDouble(JsonObject* o, const char* name, double fallback)
{
    JsonNode* node = json_object_get_member(o, name);
    if (node == nullptr || !JSON_NODE_HOLDS_VALUE(node))
        return fallback;
    const GType type = json_node_get_value_type(node);
    if (type == G_TYPE_INT64 || type == G_TYPE_DOUBLE)
        return json_node_get_double(node);
    return fallback;
}

bool memberBool(JsonObject* o, const char* name)
{
    JsonNode* node = json_object_get_member(o, name);
    return node != nullptr && JSON_NODE_HOLDS_VALUE(node) && json_node_get_value_type(node) == G_TYPE_BOOLEAN
           && json_node_get_boolean(node);
}

View* findView(JsonObject* o)
{
    const auto found = views.find(static_cast<int>(memberInt(o, "view")));
    return found != views.end() ? found->second : nullptr;
}

//==============================================================================
// Page events

std::string headerBlock(WebKitURIRequest* request)
{
    std::string block;
    if (SoupMessageHeaders* headers = webkit_uri_request_get_http_headers(request))
    {
        SoupMessageHeadersIter iter;
        soup_message_headers_iter_init(&iter, headers);
        const char *name = nullptr, *value = nullptr;
        while (soup_message_headers_iter_next(&iter, &name, &value))
            block += std::string(name) + ": " + value + "\r\n";
    }
    return block;
}

// The program answers with "decide"; until then a navigation waits. A decision of none is a
// question whose answer has nothing to hold back.
void askProgram(View* view, WebKitPolicyDecision* decision, bool newWindow, const std::string& uri,
                const std::string& headers)
{
    const long id = ++nextDecision;
    decisions[id] = Decision { decision, view->id, newWindow };
    JsonBuilder* b = event("beforeNavigate", view->id);
    add(b, "id", id);
    add(b, "url", uri.c_str());
    add(b, "headers", headers.c_str());
    addBool(b, "newWindow", newWindow);
    sendObject(b);
}

gboolean onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer data)
{
    auto* view = static_cast<View*>(data);
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE)
        return FALSE;
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    const std::string uri = webkit_uri_request_get_uri(request);
    const bool newWindow = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION;
    if (!newWindow && !view->approvedUri.empty() && uri == view->approvedUri)
    {
        view->approvedUri.clear();
        webkit_policy_decision_use(decision);
        return TRUE;
    }

    askProgram(view, WEBKIT_POLICY_DECISION(g_object_ref(decision)), newWindow, uri,
               newWindow ? std::string() : headerBlock(request));
    return TRUE;
}

// A page's script opening a window asks for a view at once. None is given: the program is asked
// as for a link to a new window, and shows an allowed one in a window of its own.
GtkWidget* onCreate(WebKitWebView*, WebKitNavigationAction* action, gpointer data)
{
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    const char* uri = request != nullptr ? webkit_uri_request_get_uri(request) : nullptr;
    if (uri != nullptr && *uri != 0)
        askProgram(static_cast<View*>(data), nullptr, true, uri, {});
    return nullptr;
}

struct Finished
{
    int view;
    std::string url;
};

void onFinishedTitle(GObject* source, GAsyncResult* result, gpointer data)
{
    auto* finished = static_cast<Finished*>(data);
    JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, nullptr);
    gchar* title = value != nullptr && jsc_value_is_string(value) ? jsc_value_to_string(value) : nullptr;
    if (views.count(finished->view) != 0)
    {
        JsonBuilder* b = event("finished", finished->view);
        add(b, "url", finished->url.c_str());
        add(b, "title", title != nullptr ? title : webkit_web_view_get_title(WEBKIT_WEB_VIEW(source)));
        sendObject(b);
    }
    g_free(title);
    if (value != nullptr)
        g_object_unref(value);
    delete finished;
}

void onLoadChanged(WebKitWebView* web, WebKitLoadEvent loadEvent, gpointer data)
{
    auto* view = static_cast<View*>(data);
    const char* uri = webkit_web_view_get_uri(web);
    const std::string current = uri != nullptr ? uri : "";
    if (loadEvent == WEBKIT_LOAD_STARTED && current != view->failedUri)
        view->failedUri.clear();
    else if (loadEvent == WEBKIT_LOAD_COMMITTED && view->failedUri.empty())
    {
        view->retryingTls = false;
        JsonBuilder* b = event("started", view->id);
        add(b, "url", current.c_str());
        sendObject(b);
    }
    else if (loadEvent == WEBKIT_LOAD_FINISHED)
    {
        // The end of the load that is being made again is no page: the page is the retry's.
        if (std::exchange(view->retryingTls, false))
            return;
        JsonBuilder* h = event("history", view->id);
        addBool(h, "back", webkit_web_view_can_go_back(web));
        addBool(h, "forward", webkit_web_view_can_go_forward(web));
        sendObject(h);
        // The view's title property may follow the load: the document's own title is read instead.
        // A load with no address yet is the view's empty start, no page.
        if (view->failedUri.empty() && !current.empty())
            webkit_web_view_evaluate_javascript(web, "document.title", -1, nullptr, nullptr, nullptr, onFinishedTitle,
                                                new Finished { view->id, current });
    }
}

gboolean onLoadFailed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, gpointer data)
{
    auto* view = static_cast<View*>(data);
    // A navigation that was refused or replaced is no failure of the page.
    if (g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED)
        || g_error_matches(error, WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE))
        return TRUE;
    view->failedUri = uri != nullptr ? uri : "";
    JsonBuilder* b = event("failed", view->id);
    add(b, "url", uri);
    add(b, "error", error != nullptr ? error->message : "");
    sendObject(b);
    return FALSE;
}

gboolean onTlsError(WebKitWebView* web, gchar* uri, GTlsCertificate* certificate, GTlsCertificateFlags, gpointer data)
{
    auto* view = static_cast<View*>(data);
    if (extraTrust == nullptr || uri == nullptr)
        return FALSE;
    GUri* parsed = g_uri_parse(uri, G_URI_FLAGS_NONE, nullptr);
    if (parsed == nullptr)
        return FALSE;
    const std::string host = g_uri_get_host(parsed) != nullptr ? g_uri_get_host(parsed) : "";
    const int port = g_uri_get_port(parsed);
    g_uri_unref(parsed);
    // The extra certificates are trusted like the system's: the chain and the host name must hold.
    GSocketConnectable* identity = g_network_address_new(host.c_str(), static_cast<guint16>(port > 0 ? port : 443));
    const GTlsCertificateFlags problems =
        g_tls_database_verify_chain(extraTrust, certificate, G_TLS_DATABASE_PURPOSE_AUTHENTICATE_SERVER, identity,
                                    nullptr, G_TLS_DATABASE_VERIFY_NONE, nullptr, nullptr);
    g_object_unref(identity);
    if (problems != 0)
        return FALSE;
    webkit_web_context_allow_tls_certificate_for_host(context, certificate, host.c_str());
    // The same request again, already approved by the program.
    view->approvedUri = uri;
    view->retryingTls = true;
    if (view->lastRequest != nullptr && std::string(webkit_uri_request_get_uri(view->lastRequest)) == uri)
        webkit_web_view_load_request(web, view->lastRequest);
    else
        webkit_web_view_load_uri(web, uri);
    return TRUE;
}

void onTitle(WebKitWebView* web, GParamSpec*, gpointer data)
{
    JsonBuilder* b = event("title", static_cast<View*>(data)->id);
    add(b, "title", webkit_web_view_get_title(web));
    sendObject(b);
}

void onProcessEnded(WebKitWebView* web, WebKitWebProcessTerminationReason, gpointer data)
{
    JsonBuilder* b = event("failed", static_cast<View*>(data)->id);
    add(b, "url", webkit_web_view_get_uri(web));
    add(b, "error", "the page's process ended");
    sendObject(b);
}

// Every key goes to the program as well as to the page: the program's own keys (F1 for help,
// its key bindings) work while a page has the focus. The page gets the key here too; the plug's
// own handling, which would also send a key the page left to the embedding window, is not run, so
// the program hears of each key once. A key the page leaves comes back here from the view, for
// the window's own use; it was reported already and goes no further.
gboolean onKey(GtkWidget* plug, GdkEventKey* key, gpointer data)
{
    // The view may give a key back after later ones (its page answers asynchronously).
    struct Seen
    {
        guint32 time;
        guint keyval;
        GdkEventType type;
    };
    static Seen seen[16] {};
    static size_t next = 0;
    for (const auto& s : seen)
        if (s.time == key->time && s.keyval == key->keyval && s.type == key->type)
            return TRUE;
    seen[next++ % 16] = { key->time, key->keyval, key->type };
    JsonBuilder* b = event("key", static_cast<View*>(data)->id);
    add(b, "keyval", static_cast<gint64>(key->keyval));
    add(b, "lower", static_cast<gint64>(gdk_keyval_to_lower(key->keyval)));
    add(b, "unicode", static_cast<gint64>(gdk_keyval_to_unicode(key->keyval)));
    add(b, "state", static_cast<gint64>(key->state));
    addBool(b, "down", key->type == GDK_KEY_PRESS);
    sendObject(b);
    if (!gtk_window_propagate_key_event(GTK_WINDOW(plug), key) && key->type == GDK_KEY_PRESS)
        gtk_window_activate_key(GTK_WINDOW(plug), key);
    return TRUE;
}

// Moves and single presses and releases reach the program too (double clicks are not reported).
gboolean onPointer(GtkWidget*, GdkEvent* e, gpointer data)
{
    const char* type = nullptr;
    double x = 0, y = 0;
    guint state = 0, button = 0;
    if (e->type == GDK_MOTION_NOTIFY)
    {
        type = "move";
        x = e->motion.x;
        y = e->motion.y;
        state = e->motion.state;
    }
    else if (e->type == GDK_BUTTON_PRESS || e->type == GDK_BUTTON_RELEASE)
    {
        type = e->type == GDK_BUTTON_PRESS ? "down" : "up";
        x = e->button.x;
        y = e->button.y;
        state = e->button.state;
        button = e->button.button;
    }
    if (type == nullptr || (button > 3))
        return FALSE;
    JsonBuilder* b = event("mouse", static_cast<View*>(data)->id);
    add(b, "type", type);
    add(b, "x", static_cast<gint64>(x));
    add(b, "y", static_cast<gint64>(y));
    add(b, "button", static_cast<gint64>(button));
    add(b, "state", static_cast<gint64>(state));
    sendObject(b);
    return FALSE;
}

//==============================================================================
// Commands

void dropDecisionsOf(int viewId)
{
    for (auto it = decisions.begin(); it != decisions.end();)
        if (it->second.view == viewId)
        {
            if (it->second.decision != nullptr)
            {
                webkit_policy_decision_ignore(it->second.decision);
                g_object_unref(it->second.decision);
            }
            it = decisions.erase(it);
        }
        else
            ++it;
}

void forgetView(View* view)
{
    dropDecisionsOf(view->id);
    views.erase(view->id);
    if (view->lastRequest != nullptr)
        g_object_unref(view->lastRequest);
    delete view;
}

void onPlugDestroyed(GtkWidget*, gpointer data)
{
    auto* view = static_cast<View*>(data);
    if (views.count(view->id) != 0 && views[view->id] == view)
        forgetView(view);
}

void createView(JsonObject* o)
{
    const int id = static_cast<int>(memberInt(o, "view"));
    const auto socket = static_cast<Window>(memberInt(o, "socket"));
    if (id <= 0 || views.count(id) != 0 || socket == 0)
    {
        report("create: a bad or repeated view");
        return;
    }
    // A window that is gone already (the program let go of the view at once) gets no plug: a plug
    // without its window would show as a window of its own.
    GdkDisplay* display = gdk_display_get_default();
    gdk_x11_display_error_trap_push(display);
    XWindowAttributes attributes;
    const bool exists = XGetWindowAttributes(GDK_DISPLAY_XDISPLAY(display), socket, &attributes) != 0;
    if (gdk_x11_display_error_trap_pop(display) != 0 || !exists)
    {
        report("create: the window to embed in is gone");
        return;
    }
    auto* view = new View;
    view->id = id;
    WebKitSettings* settings = webkit_settings_new();
    // Software drawing: embedded views under any X server, without a GPU or DMA-BUF support.
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    view->web =
        WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "settings", settings, nullptr));
    g_object_unref(settings);
    view->plug = gtk_plug_new(socket);
    gtk_container_add(GTK_CONTAINER(view->plug), GTK_WIDGET(view->web));
    views[id] = view;

    g_signal_connect(view->web, "decide-policy", G_CALLBACK(onDecidePolicy), view);
    g_signal_connect(view->web, "create", G_CALLBACK(onCreate), view);
    g_signal_connect(view->web, "load-changed", G_CALLBACK(onLoadChanged), view);
    g_signal_connect(view->web, "load-failed", G_CALLBACK(onLoadFailed), view);
    g_signal_connect(view->web, "load-failed-with-tls-errors", G_CALLBACK(onTlsError), view);
    g_signal_connect(view->web, "notify::title", G_CALLBACK(onTitle), view);
    g_signal_connect(view->web, "web-process-terminated", G_CALLBACK(onProcessEnded), view);
    g_signal_connect(view->web, "motion-notify-event", G_CALLBACK(onPointer), view);
    g_signal_connect(view->web, "button-press-event", G_CALLBACK(onPointer), view);
    g_signal_connect(view->web, "button-release-event", G_CALLBACK(onPointer), view);
    g_signal_connect(view->plug, "key-press-event", G_CALLBACK(onKey), view);
    g_signal_connect(view->plug, "key-release-event", G_CALLBACK(onKey), view);
    g_signal_connect(view->plug, "destroy", G_CALLBACK(onPlugDestroyed), view);
    gtk_widget_show_all(view->plug);
}

void navigate(View* view, JsonObject* o)
{
    const std::string url = memberString(o, "url");
    WebKitURIRequest* request = webkit_uri_request_new(url.c_str());
    JsonNode* lines = json_object_get_member(o, "headers");
    SoupMessageHeaders* headers = webkit_uri_request_get_http_headers(request);
    if (headers != nullptr && lines != nullptr && JSON_NODE_HOLDS_ARRAY(lines))
    {
        JsonArray* array = json_node_get_array(lines);
        for (guint i = 0; i < json_array_get_length(array); ++i)
        {
            JsonNode* line = json_array_get_element(array, i);
            if (!JSON_NODE_HOLDS_VALUE(line) || json_node_get_value_type(line) != G_TYPE_STRING)
                continue;
            const std::string text = json_node_get_string(line);
            const size_t colon = text.find(':');
            if (colon == std::string::npos || colon == 0 || text.find_first_of("\r\n") != std::string::npos)
                continue;
            std::string value = text.substr(colon + 1);
            value.erase(0, value.find_first_not_of(" \t"));
            soup_message_headers_replace(headers, text.substr(0, colon).c_str(), value.c_str());
        }
    }
    if (view->lastRequest != nullptr)
        g_object_unref(view->lastRequest);
    view->lastRequest = request;
    view->approvedUri.clear();
    webkit_web_view_load_request(view->web, request);
}

void decide(JsonObject* o)
{
    const auto found = decisions.find(static_cast<long>(memberInt(o, "id")));
    if (found == decisions.end())
        return;
    Decision d = found->second;
    decisions.erase(found);
    const bool allow = memberBool(o, "allow");
    if (d.decision == nullptr)
        return;
    // A new window is never opened here, nor loaded in the asking view: the program shows an
    // allowed one in a window of its own.
    if (d.newWindow || !allow)
        webkit_policy_decision_ignore(d.decision);
    else
        webkit_policy_decision_use(d.decision);
    g_object_unref(d.decision);
}

struct Pending
{
    gint64 id;
    std::string filter;
};

void onCookies(GObject* source, GAsyncResult* result, gpointer data)
{
    auto* pending = static_cast<Pending*>(data);
    GError* error = nullptr;
    GList* cookies = webkit_cookie_manager_get_cookies_finish(WEBKIT_COOKIE_MANAGER(source), result, &error);
    JsonBuilder* b = reply(pending->id);
    if (error != nullptr)
    {
        add(b, "error", error->message);
        g_error_free(error);
    }
    json_builder_set_member_name(b, "cookies");
    json_builder_begin_array(b);
    for (GList* c = cookies; c != nullptr; c = c->next)
    {
        auto* cookie = static_cast<SoupCookie*>(c->data);
        json_builder_begin_object(b);
        add(b, "name", soup_cookie_get_name(cookie));
        add(b, "value", soup_cookie_get_value(cookie));
        add(b, "domain", soup_cookie_get_domain(cookie));
        add(b, "path", soup_cookie_get_path(cookie));
        json_builder_end_object(b);
    }
    json_builder_end_array(b);
    g_list_free_full(cookies, reinterpret_cast<GDestroyNotify>(soup_cookie_free));
    sendObject(b);
    delete pending;
}

void onScript(GObject* source, GAsyncResult* result, gpointer data)
{
    auto* pending = static_cast<Pending*>(data);
    GError* error = nullptr;
    JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
    JsonBuilder* b = reply(pending->id);
    if (value != nullptr && jsc_value_is_string(value))
    {
        gchar* text = jsc_value_to_string(value);
        add(b, "result", text);
        g_free(text);
    }
    else
        add(b, "error", error != nullptr ? error->message : "no result");
    if (error != nullptr)
        g_error_free(error);
    if (value != nullptr)
        g_object_unref(value);
    sendObject(b);
    delete pending;
}

void onRemoved(GObject* source, GAsyncResult* result, gpointer data)
{
    auto* pending = static_cast<Pending*>(data);
    GError* error = nullptr;
    webkit_website_data_manager_remove_finish(WEBKIT_WEBSITE_DATA_MANAGER(source), result, &error);
    JsonBuilder* b = reply(pending->id);
    if (error != nullptr)
    {
        add(b, "error", error->message);
        g_error_free(error);
    }
    sendObject(b);
    delete pending;
}

WebKitWebsiteDataTypes typesOf(const std::string& kind)
{
    return kind == "cookies"
               ? WEBKIT_WEBSITE_DATA_COOKIES
               : static_cast<WebKitWebsiteDataTypes>(WEBKIT_WEBSITE_DATA_MEMORY_CACHE | WEBKIT_WEBSITE_DATA_DISK_CACHE);
}

struct Clearing
{
    Pending pending;
    WebKitWebsiteDataTypes types;
};

// Site data goes by site: every site whose name contains the filter (every site for an empty one).
void onFetched(GObject* source, GAsyncResult* result, gpointer data)
{
    auto* clearing = static_cast<Clearing*>(data);
    auto* manager = WEBKIT_WEBSITE_DATA_MANAGER(source);
    GList* all = webkit_website_data_manager_fetch_finish(manager, result, nullptr);
    GList* chosen = nullptr;
    for (GList* d = all; d != nullptr; d = d->next)
    {
        auto* site = static_cast<WebKitWebsiteData*>(d->data);
        const char* name = webkit_website_data_get_name(site);
        if (clearing->pending.filter.empty()
            || (name != nullptr && std::strstr(name, clearing->pending.filter.c_str())))
            chosen = g_list_prepend(chosen, site);
    }
    webkit_website_data_manager_remove(manager, clearing->types, chosen, nullptr, onRemoved,
                                       new Pending(clearing->pending));
    g_list_free(chosen);
    g_list_free_full(all, reinterpret_cast<GDestroyNotify>(webkit_website_data_unref));
    delete clearing;
}

void handle(JsonObject* o)
{
    const std::string cmd = memberString(o, "cmd");
    const gint64 id = memberInt(o, "id");
    if (cmd == "create")
        return createView(o);
    if (cmd == "decide")
        return decide(o);
    if (cmd == "cookies")
    {
        WebKitCookieManager* cookies = webkit_web_context_get_cookie_manager(context);
        webkit_cookie_manager_get_cookies(cookies, memberString(o, "url").c_str(), nullptr, onCookies,
                                          new Pending { id, {} });
        return;
    }
    if (cmd == "clear")
    {
        WebKitWebsiteDataManager* manager = webkit_web_context_get_website_data_manager(context);
        const auto types = typesOf(memberString(o, "kind"));
        webkit_website_data_manager_fetch(manager, types, nullptr, onFetched,
                                          new Clearing { { id, memberString(o, "filter") }, types });
        return;
    }
    View* view = findView(o);
    if (view == nullptr)
    {
        report(("a command for no view: " + cmd).c_str());
        return;
    }
    if (cmd == "destroy")
    {
        GtkWidget* plug = view->plug;
        forgetView(view);
        gtk_widget_destroy(plug);
    }
    else if (cmd == "navigate")
        navigate(view, o);
    else if (cmd == "stop")
        webkit_web_view_stop_loading(view->web);
    else if (cmd == "back")
        webkit_web_view_go_back(view->web);
    else if (cmd == "forward")
        webkit_web_view_go_forward(view->web);
    else if (cmd == "userAgent")
    {
        const std::string text = memberString(o, "text");
        webkit_settings_set_user_agent(webkit_web_view_get_settings(view->web), text.empty() ? nullptr : text.c_str());
    }
    else if (cmd == "zoom")
        webkit_web_view_set_zoom_level(view->web, memberDouble(o, "level", 1.0));
    else if (cmd == "script")
    {
        const std::string source = memberString(o, "source");
        webkit_web_view_evaluate_javascript(view->web, source.c_str(), static_cast<gssize>(source.size()), nullptr,
                                            nullptr, nullptr, onScript, new Pending { id, {} });
    }
    else
        report(("an unknown command: " + cmd).c_str());
}

void deliver(const std::string& text)
{
    JsonParser* parser = json_parser_new();
    GError* error = nullptr;
    if (!json_parser_load_from_data(parser, text.data(), static_cast<gssize>(text.size()), &error))
    {
        report(("a command that does not parse was skipped: " + std::string(error->message)).c_str());
        g_error_free(error);
    }
    else if (JsonNode* root = json_parser_get_root(parser); root == nullptr || !JSON_NODE_HOLDS_OBJECT(root))
        report("a command that is no object was skipped");
    else
        handle(json_node_get_object(root));
    g_object_unref(parser);
}

gboolean onCommands(GIOChannel*, GIOCondition, gpointer)
{
    char chunk[65536];
    const ssize_t n = ::read(commandFd, chunk, sizeof chunk);
    if (n < 0 && (errno == EINTR || errno == EAGAIN))
        return TRUE;
    if (n <= 0)
    {
        // The program is gone. The web and network processes see this process end and end too,
        // the network process after writing the cookie store.
        _exit(0);
    }
    size_t start = 0;
    for (size_t i = 0; i < static_cast<size_t>(n); ++i)
    {
        if (chunk[i] != '\0')
            continue;
        if (!skipping)
        {
            incoming.append(chunk + start, i - start);
            deliver(incoming);
        }
        incoming.clear();
        skipping = false;
        start = i + 1;
    }
    if (!skipping)
    {
        incoming.append(chunk + start, static_cast<size_t>(n) - start);
        if (incoming.size() > maxCommandBytes)
        {
            report("a command that is too long was skipped");
            incoming.clear();
            skipping = true;
        }
    }
    return TRUE;
}

std::string switchValue(int argc, char** argv, const std::string& name)
{
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], name.c_str(), name.size()) == 0)
            return argv[i] + name.size();
    return {};
}
} // namespace

int main(int argc, char** argv)
{
    std::signal(SIGPIPE, SIG_IGN);
    // Embedded views draw in software: no DMA-BUF or compositing under an X server without a GPU.
    g_setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", FALSE);
    g_setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", FALSE);
    if (!gtk_init_check(&argc, &argv))
    {
        JsonBuilder* b = event("failed");
        add(b, "error", "no display");
        sendObject(b);
        return 1;
    }

    // An X error is no reason to end: the windows we are embedded in belong to the program and can
    // go at any moment (GTK would end this process at the first error outside a trap). The traps
    // GTK sets itself still see their errors.
    gdk_x11_display_error_trap_push(gdk_display_get_default());

    const std::string dataDir = switchValue(argc, argv, "--data-dir=");
    if (dataDir.empty())
    {
        report("no --data-dir");
        return 2;
    }
    const std::string cacheDir = dataDir + "/cache";
    WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
        "base-data-directory", dataDir.c_str(), "base-cache-directory", cacheDir.c_str(), nullptr);
    context = webkit_web_context_new_with_website_data_manager(manager);
    g_object_unref(manager);
    webkit_cookie_manager_set_persistent_storage(webkit_web_context_get_cookie_manager(context),
                                                 (dataDir + "/cookies.sqlite").c_str(),
                                                 WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);

    const std::string extraCa = switchValue(argc, argv, "--extra-ca=");
    if (!extraCa.empty())
    {
        GError* error = nullptr;
        extraTrust = g_tls_file_database_new(extraCa.c_str(), &error);
        if (extraTrust == nullptr)
        {
            report(("the extra certificates cannot be read: " + std::string(error->message)).c_str());
            g_error_free(error);
        }
    }

    GIOChannel* channel = g_io_channel_unix_new(commandFd);
    g_io_add_watch(channel, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR), onCommands, nullptr);

    WebKitSettings* settings = webkit_settings_new();
    JsonBuilder* ready = event("ready");
    add(ready, "userAgent", webkit_settings_get_user_agent(settings));
    sendObject(ready);
    g_object_unref(settings);

    gtk_main();
    return 0;
}
