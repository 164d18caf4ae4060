// The desktop's file chooser over a bus of the test's own: a private dbus-daemon stands for the
// session bus, and a thread of the test owns the portal's name and answers as the portal would.
#include "platform/PortalFileChooser.h"
#include "support/PrivateBus.h"
#include "support/ScopedEnvironment.h"

#include <gtest/gtest.h>
#include <systemd/sd-bus.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

using juce::File;
using tavesk::platform::makePortalFileChooser;
using tavesk::test::connectToBus;
using tavesk::test::PrivateSessionBus;
using tavesk::test::ScopedEnvironment;

namespace
{
constexpr const char* portalPath = "/org/freedesktop/portal/desktop";
constexpr const char* requestInterface = "org.freedesktop.portal.Request";

// Emits a request's answer and waits for a round trip, so the signal has been routed on return.
void respond(sd_bus* from, const std::string& path, uint32_t code, const char* firstUri, const char* secondUri)
{
    sd_bus_emit_signal(from, path.c_str(), requestInterface, "Response", "ua{sv}", code, 1, "uris", "as", 2, firstUri,
                       secondUri);
    sd_bus_message* reply = nullptr;
    sd_bus_call_method(from, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetId", nullptr,
                       &reply, "");
    sd_bus_message_unref(reply);
}

/** The portal's side: OpenFile answers with the request's path, made from the caller's name and
    its token as the portal makes it; the test's tasks run on the portal's thread. */
struct FakePortal
{
    sd_bus* bus = nullptr;
    std::thread thread;
    std::atomic<bool> stopping { false };
    std::mutex lock;
    std::vector<std::function<void()>> tasks;
    std::string parent, title, token, folder, requestPath;
    bool modal = false, multiple = true;
    std::atomic<int> closes { 0 };

    static int openFile(sd_bus_message* call, void* userData, sd_bus_error*)
    {
        auto& self = *static_cast<FakePortal*>(userData);
        const char *parent = nullptr, *title = nullptr;
        if (sd_bus_message_read(call, "ss", &parent, &title) < 0
            || sd_bus_message_enter_container(call, 'a', "{sv}") < 0)
            return -EINVAL;
        const std::scoped_lock hold(self.lock);
        self.parent = parent;
        self.title = title;
        while (sd_bus_message_enter_container(call, 'e', "sv") > 0)
        {
            const char* key = nullptr;
            sd_bus_message_read(call, "s", &key);
            const std::string name = key;
            const char* text = nullptr;
            int flag = 0;
            if (name == "handle_token" && sd_bus_message_read(call, "v", "s", &text) >= 0)
                self.token = text;
            else if (name == "modal" && sd_bus_message_read(call, "v", "b", &flag) >= 0)
                self.modal = flag != 0;
            else if (name == "multiple" && sd_bus_message_read(call, "v", "b", &flag) >= 0)
                self.multiple = flag != 0;
            else if (name == "current_folder" && sd_bus_message_enter_container(call, 'v', "ay") > 0)
            {
                const void* bytes = nullptr;
                size_t size = 0;
                sd_bus_message_read_array(call, 'y', &bytes, &size);
                self.folder.assign(static_cast<const char*>(bytes), size);
                sd_bus_message_exit_container(call);
            }
            else
                sd_bus_message_skip(call, "v");
            sd_bus_message_exit_container(call);
        }
        std::string sender = sd_bus_message_get_sender(call) + 1;
        for (auto& c : sender)
            c = c == '.' ? '_' : c;
        self.requestPath = "/org/freedesktop/portal/desktop/request/" + sender + "/" + self.token;
        return sd_bus_reply_method_return(call, "o", self.requestPath.c_str());
    }

    static int close(sd_bus_message* call, void* userData, sd_bus_error*)
    {
        ++static_cast<FakePortal*>(userData)->closes;
        return sd_bus_reply_method_return(call, "");
    }

    bool start(const std::string& address)
    {
        static const sd_bus_vtable chooserTable[] = {
            SD_BUS_VTABLE_START(0),
            SD_BUS_METHOD("OpenFile", "ssa{sv}", "o", &FakePortal::openFile, SD_BUS_VTABLE_UNPRIVILEGED),
            SD_BUS_VTABLE_END,
        };
        static const sd_bus_vtable requestTable[] = {
            SD_BUS_VTABLE_START(0),
            SD_BUS_METHOD("Close", "", "", &FakePortal::close, SD_BUS_VTABLE_UNPRIVILEGED),
            SD_BUS_VTABLE_END,
        };
        bus = connectToBus(address);
        if (bus == nullptr || sd_bus_request_name(bus, "org.freedesktop.portal.Desktop", 0) < 0
            || sd_bus_add_object_vtable(bus, nullptr, portalPath, "org.freedesktop.portal.FileChooser", chooserTable,
                                        this)
                   < 0
            || sd_bus_add_fallback_vtable(bus, nullptr, "/org/freedesktop/portal/desktop/request", requestInterface,
                                          requestTable, nullptr, this)
                   < 0)
            return false;
        thread = std::thread(
            [this]
            {
                while (!stopping)
                {
                    while (sd_bus_process(bus, nullptr) > 0)
                    {
                    }
                    std::vector<std::function<void()>> due;
                    {
                        const std::scoped_lock hold(lock);
                        due.swap(tasks);
                    }
                    for (auto& task : due)
                        task();
                    sd_bus_wait(bus, 20000);
                }
            });
        return true;
    }

    void run(std::function<void()> task)
    {
        const std::scoped_lock hold(lock);
        tasks.push_back(std::move(task));
    }

    std::string path()
    {
        const std::scoped_lock hold(lock);
        return requestPath;
    }

    ~FakePortal()
    {
        stopping = true;
        if (thread.joinable())
            thread.join();
        sd_bus_flush_close_unref(bus);
    }
};

// What a chooser answered, from its own thread.
struct Answers
{
    std::mutex lock;
    std::vector<File> files;

    std::function<void(const File&)> recorder()
    {
        return [this](const File& file)
        {
            const std::scoped_lock hold(lock);
            files.push_back(file);
        };
    }

    std::optional<File> waitForOne()
    {
        for (int waited = 0; waited < 10000; waited += 10)
        {
            {
                const std::scoped_lock hold(lock);
                if (!files.empty())
                    return files.front();
            }
            juce::Thread::sleep(10);
        }
        return std::nullopt;
    }

    size_t count()
    {
        const std::scoped_lock hold(lock);
        return files.size();
    }
};

class PortalFileChooserTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(bus.start()) << "no private bus"; }

    void TearDown() override { portal.reset(); }

    PrivateSessionBus bus { "tavesk-portal" };
    std::unique_ptr<FakePortal> portal;
};
} // namespace

TEST_F(PortalFileChooserTest, ChosenFileComesFromThePortalsAnswerAlone)
{
    portal = std::make_unique<FakePortal>();
    ASSERT_TRUE(portal->start(bus.getAddress()));
    auto chooser = makePortalFileChooser();
    ASSERT_NE(chooser, nullptr);

    Answers answers;
    ASSERT_TRUE(chooser->openFile("Please select the file you want to upload...", File("/home/ann/Documents"),
                                  "x11:4a0001", answers.recorder()));
    {
        const std::scoped_lock hold(portal->lock);
        EXPECT_EQ(portal->title, "Please select the file you want to upload...");
        EXPECT_EQ(portal->parent, "x11:4a0001");
        EXPECT_TRUE(portal->modal);
        EXPECT_FALSE(portal->multiple);
        EXPECT_EQ(portal->folder, std::string("/home/ann/Documents", sizeof "/home/ann/Documents"));
        EXPECT_FALSE(portal->token.empty());
    }
    // One chooser, one dialog.
    EXPECT_FALSE(chooser->openFile("again", {}, {}, answers.recorder()));

    // Another program answering in the portal's place is not heard.
    const auto path = portal->path();
    sd_bus* impostor = connectToBus(bus.getAddress());
    ASSERT_NE(impostor, nullptr);
    respond(impostor, path, 0, "file:///etc/shadow", "file:///etc/passwd");
    sd_bus_flush_close_unref(impostor);

    // The first local file of the answer; an address elsewhere is no file.
    portal->run([&] { respond(portal->bus, path, 0, "https://example.invalid/a.txt", "file:///tmp/up/a%20b.txt"); });
    const auto chosen = answers.waitForOne();
    ASSERT_TRUE(chosen.has_value());
    EXPECT_EQ(chosen->getFullPathName(), "/tmp/up/a b.txt");
    chooser.reset();
    EXPECT_EQ(answers.count(), 1u);
    EXPECT_EQ(portal->closes, 0);
}

TEST_F(PortalFileChooserTest, CancelledOrAbandonedDialogsChooseNothing)
{
    portal = std::make_unique<FakePortal>();
    ASSERT_TRUE(portal->start(bus.getAddress()));

    // The user cancels: an answer without a file, whatever the results hold.
    auto cancelled = makePortalFileChooser();
    ASSERT_NE(cancelled, nullptr);
    Answers first;
    ASSERT_TRUE(cancelled->openFile("Pick", {}, {}, first.recorder()));
    const auto path = portal->path();
    portal->run([&] { respond(portal->bus, path, 1, "file:///tmp/a.txt", "file:///tmp/b.txt"); });
    const auto none = first.waitForOne();
    ASSERT_TRUE(none.has_value());
    EXPECT_EQ(*none, File());

    // The chooser goes while its dialog is open: the dialog is closed and nobody is answered.
    auto abandoned = makePortalFileChooser();
    ASSERT_NE(abandoned, nullptr);
    Answers second;
    ASSERT_TRUE(abandoned->openFile("Pick", {}, {}, second.recorder()));
    abandoned.reset();
    for (int waited = 0; waited < 5000 && portal->closes == 0; waited += 10)
        juce::Thread::sleep(10);
    EXPECT_EQ(portal->closes, 1);
    EXPECT_EQ(second.count(), 0u);
}

TEST_F(PortalFileChooserTest, NoPortalOrNoBusNoChooser)
{
    EXPECT_EQ(makePortalFileChooser(), nullptr);
    const ScopedEnvironment noBus("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/tavesk-session-bus");
    EXPECT_EQ(makePortalFileChooser(), nullptr);
}
