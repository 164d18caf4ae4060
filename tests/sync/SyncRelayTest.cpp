// A share from the sharing engine to the viewing engine through the test peer's relay and block
// store, over two real WebSocket connections, and the relay's answers to bad block texts.
#include "SyncFixture.h"

#include "core/JsonReader.h"
#include "net/WebsocketIO.h"
#include "peer/TestPeer.h"

#include <cmath>
#include <condition_variable>

namespace tavesk::test
{
namespace
{
// A block's text: its event's payload is the JSON string of it.
std::string blockText(const std::string& payload)
{
    juce::var text;
    EXPECT_TRUE(
        tavesk::JsonReader::parseValue(juce::String::fromUTF8(payload.data(), (int) payload.size()), text).wasOk());
    return text.toString().toStdString();
}

// The events a connection dispatched, by name.
struct Inbox
{
    std::mutex lock;
    std::condition_variable changed;
    std::vector<std::pair<std::string, std::string>> events;
    std::function<void(const std::string& event, const std::string& payload)> onEvent;

    void listen(WebsocketHandler& connection, const std::vector<std::string>& names)
    {
        for (size_t i = 0; i < names.size(); ++i)
            connection.addEventHandler(names[i], (int) i, this, &Inbox::received);
        m_names = names;
    }
    static void received(WebsocketHandler*, int code, const char* payload, void* self)
    {
        auto& inbox = *static_cast<Inbox*>(self);
        const auto& name = inbox.m_names.at((size_t) code);
        if (inbox.onEvent)
            inbox.onEvent(name, payload);
        {
            std::lock_guard guard(inbox.lock);
            inbox.events.emplace_back(name, payload);
        }
        inbox.changed.notify_all();
    }
    std::vector<std::string> of(const std::string& name)
    {
        std::lock_guard guard(lock);
        std::vector<std::string> payloads;
        for (const auto& [event, payload] : events)
            if (event == name)
                payloads.push_back(payload);
        return payloads;
    }
    bool waitFor(const std::string& name, size_t count, int timeoutMs = 10000)
    {
        std::unique_lock guard(lock);
        return changed.wait_for(guard, std::chrono::milliseconds(timeoutMs),
                                [&]
                                {
                                    size_t n = 0;
                                    for (const auto& e : events)
                                        n += e.first == name ? 1 : 0;
                                    return n >= count;
                                });
    }

private:
    std::vector<std::string> m_names;
};

struct RelayTest : ::testing::Test
{
    static void SetUpTestSuite() { peer = TestPeer::start(); }
    static void TearDownTestSuite() { peer.reset(); }
    void SetUp() override
    {
        peer->reset();
        peer->loadScenario(R"({"vq":{"relay":true}})");
    }

    // Each member on a client of its own, so that one can leave by ending its client.
    Poco::AutoPtr<WebsocketHandler> connect(Inbox& inbox, const std::string& user)
    {
        auto& client = *clients.emplace_back(std::make_unique<WebsocketIO>(""));
        auto connection = client.connect(
            peer->wsUrl() + "/vq", "tavesk.sid=sid-" + user,
            [&](WebsocketHandler& c) {
                inbox.listen(c, { "Connected", "User", "StartSync", "Resize", "StopSync", "NextFrame", "BlockReady" });
            });
        EXPECT_TRUE(connection);
        EXPECT_TRUE(inbox.waitFor("Connected", 1));
        return connection;
    }

    static inline std::unique_ptr<TestPeer> peer;
    // What the connections' handlers reach outlives the clients, which end first.
    Inbox sharerInbox, viewerInbox;
    SyncStandIn sharer, viewer;
    std::vector<std::unique_ptr<WebsocketIO>> clients;
};

// What decoding the blocks a sharer sent gives, newest version of each block last.
Image decodeSent(const SyncStandIn& sharer, int width, int height)
{
    Image picture(Image::ARGB, width, height, true, SoftwareImageType());
    for (const auto& block : sharer.sent("StoreBlock"))
    {
        const auto key = parseBlockKey(block.text);
        const auto webp = webpOf(key->rest);
        int w = 0, h = 0;
        auto* pixels = WebPDecodeBGRA(reinterpret_cast<const uint8_t*>(webp.data()), webp.size(), &w, &h);
        Image::BitmapData into(picture, key->x, key->y, w, h, Image::BitmapData::writeOnly);
        for (int row = 0; row < h; ++row)
            memcpy(into.getLinePointer(row), pixels + row * w * 4, (size_t) w * 4);
        WebPFree(pixels);
    }
    return picture;
}

bool sameBytes(const Image& a, const Image& b)
{
    const Image::BitmapData pa(a, Image::BitmapData::readOnly), pb(b, Image::BitmapData::readOnly);
    for (int y = 0; y < a.getHeight(); ++y)
        if (memcmp(pa.getLinePointer(y), pb.getLinePointer(y), (size_t) a.getWidth() * 4) != 0)
            return false;
    return a.getBounds() == b.getBounds();
}

// The luma PSNR, as codecs are measured: WebP keeps colour at half resolution, so a sharp
// colour edge costs in the colour planes what the eye does not see.
double psnr(const Image& a, const Image& b)
{
    const auto luma = [](const uint8* p) { return 0.114 * p[0] + 0.587 * p[1] + 0.299 * p[2]; };
    double sum = 0;
    const Image::BitmapData pa(a, Image::BitmapData::readOnly), pb(b, Image::BitmapData::readOnly);
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
        {
            const double d = luma(pa.getPixelPointer(x, y)) - luma(pb.getPixelPointer(x, y));
            sum += d * d;
        }
    const double mse = sum / ((double) a.getWidth() * a.getHeight());
    return mse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}
} // namespace

TEST_F(RelayTest, AShareThroughTheStoreRebuildsThePicture)
{
    // Set before the connection dispatches anything.
    viewerInbox.onEvent = [&](const std::string& event, const std::string& payload)
    {
        if (event == "BlockReady")
            viewer.receiver().receiveBlockText(blockText(payload));
        else if (event == "NextFrame")
        {
            viewer.receiver().nextFrame();
            viewer.notify();
        }
    };
    auto sharerConnection = connect(sharerInbox, "ann");
    auto viewerConnection = connect(viewerInbox, "bob");
    ASSERT_TRUE(sharerConnection && viewerConnection);
    ASSERT_TRUE(sharerInbox.waitFor("User", 1));

    // The engines' threads send until they are stopped: each keeps its connection.
    sharer.forward = [c = sharerConnection](const std::string& type, const std::string& text) mutable
    { c->enqueue(type, text, "|"); };
    viewer.forward = [c = viewerConnection](const std::string& type, const std::string& text) mutable
    { c->enqueue(type, text, "|"); };

    constexpr int width = 300, height = 200;
    auto source = syntheticPicture(width, height);
    sharer.sender().startSync(SYNC_DESKTOP, source, { 0, 0, width, height });
    ASSERT_TRUE(viewerInbox.waitFor("StartSync", 1));
    auto started = JSON::parse(String(viewerInbox.of("StartSync")[0]));
    EXPECT_EQ((int) started["width"], width);
    EXPECT_EQ((int) started["id"], 1) << "the relay numbers the sync";
    SyncParameters parameters;
    parameters.width = started["width"];
    parameters.height = started["height"];
    parameters.flags = started["flags"];
    ASSERT_TRUE(viewer.receiver().startSync(parameters));

    const auto frameArrives = [&](int copies)
    {
        for (int waited = 0; (viewer.copies() < copies || viewer.receiver().getPendingDecodes() > 0) && waited < 15000;
             waited += 10)
            Thread::sleep(10);
        return viewer.copies() >= copies;
    };

    // Frame 1: every block at the lowest quality.
    ASSERT_TRUE(sharer.frame());
    ASSERT_TRUE(frameArrives(6));
    EXPECT_TRUE(sameBytes(viewer.picture(), decodeSent(sharer, width, height)));
    EXPECT_GE(psnr(viewer.picture(), source), 30.0);
    EXPECT_TRUE(sharerInbox.waitFor("NextFrame", 1)) << "the sharer is asked for the next capture";
    EXPECT_EQ(sharerInbox.of("NextFrame")[0], R"({"capture":true})");

    // A change reaches the viewer in the blocks it touches; then the refinement of all.
    fill(source, { 10, 10, 30, 30 }, Colours::orange);
    ASSERT_TRUE(sharer.frame());
    ASSERT_TRUE(frameArrives(7));
    for (int frame = 0; frame < 6; ++frame)
        ASSERT_TRUE(sharer.frame());
    ASSERT_TRUE(frameArrives(13));
    EXPECT_EQ(viewer.copies(), 13) << "only newer versions are sent";
    EXPECT_TRUE(sameBytes(viewer.picture(), decodeSent(sharer, width, height)));
    EXPECT_GE(psnr(viewer.picture(), source), 35.0);
    EXPECT_EQ(viewer.copiesOutside(), 0);

    sharer.sender().closeServer(true);
    EXPECT_TRUE(viewerInbox.waitFor("StopSync", 1));
}

TEST_F(RelayTest, TheStoreAnswersOnlyNewerVersionsOfItsOwnSession)
{
    auto sharerConnection = connect(sharerInbox, "ann");
    auto viewerConnection = connect(viewerInbox, "bob");
    ASSERT_TRUE(sharerConnection && viewerConnection);
    auto& from = *sharerConnection;
    auto& to = *viewerConnection;

    // Blocks before a share, and texts that are not events, are dropped.
    for (const char* text : { "sess1:block:0:0#AAAA", "StartSync|not json", "nobar" })
        from.enqueue(text, "", "");
    from.enqueue("StartSync", R"({"width":300,"height":200,"flags":3})", "|");
    ASSERT_TRUE(viewerInbox.waitFor("StartSync", 1));
    for (const char* text : { "sess1:block:0:0AAAA", "other:block:0:0#AAAA", "sess1:block:x:0#AAAA", "sess1:block:0:0#",
                              "sess1:block:0:0#QUFB" })
        from.enqueue("StoreBlock", text, "|");
    to.enqueue("StoreBlock", "sess1:block:128:0#QkJC", "|");
    // The frame's end comes after its blocks on the sharer's connection, and the viewer's
    // "Update" answer after its requests on its own: each wait orders what follows.
    from.enqueue("FrameComplete", R"({"socket":"s1"})", "|");
    ASSERT_TRUE(viewerInbox.waitFor("NextFrame", 1));
    for (const char* text : { "sess1:block:0:0#0", "other:block:0:0#0", "sess1:block:128:0#0", "sess1:block:0:0#junk" })
        to.enqueue("GetBlock", text, "|");
    to.enqueue("Update", R"({"type":"block"})", "|");
    ASSERT_TRUE(viewerInbox.waitFor("NextFrame", 2));

    // Only the sharer's block of this session is kept, under a version of the store's own.
    const auto ready = viewerInbox.of("BlockReady");
    ASSERT_EQ(ready.size(), 1u);
    const auto text = blockText(ready[0]);
    const auto block = parseBlockReady(text);
    ASSERT_TRUE(block);
    EXPECT_EQ(block->session, "sess1");
    EXPECT_EQ(block->x, 0);
    EXPECT_EQ(block->data, "QUFB");
    // The version held is not sent again; an older one is.
    to.enqueue("GetBlock", "sess1:block:0:0#" + std::to_string(block->version), "|");
    to.enqueue("GetBlock", "sess1:block:0:0#" + std::to_string(block->version - 1), "|");
    to.enqueue("Update", R"({"type":"block"})", "|");
    ASSERT_TRUE(viewerInbox.waitFor("NextFrame", 3));
    EXPECT_EQ(viewerInbox.of("BlockReady").size(), 2u);
    ASSERT_TRUE(sharerInbox.waitFor("NextFrame", 1));
    EXPECT_EQ(sharerInbox.of("NextFrame"), std::vector<std::string> { R"({"capture":true})" });

    // A resize empties the store: every version starts again, and the sharer is asked for all.
    from.enqueue("Resize", R"({"width":129,"height":129})", "|");
    ASSERT_TRUE(viewerInbox.waitFor("Resize", 1));
    to.enqueue("GetBlock", "sess1:block:0:0#0", "|");
    to.enqueue("Update", R"({"type":"block"})", "|");
    ASSERT_TRUE(viewerInbox.waitFor("NextFrame", 4));
    EXPECT_EQ(viewerInbox.of("BlockReady").size(), 2u);
    ASSERT_TRUE(sharerInbox.waitFor("NextFrame", 2));
    EXPECT_EQ(sharerInbox.of("NextFrame").back(), R"({"capture":true,"start":true})");

    // The sharer leaving ends the share for the others.
    sharerConnection = nullptr;
    clients.front().reset();
    EXPECT_TRUE(viewerInbox.waitFor("StopSync", 1));
}
} // namespace tavesk::test
