/*
 * Pits claims on one channel against each other inside a single process, with real Unix sockets in
 * a temporary folder. A claim reports its outcome by reference and returns a channel object just
 * when it became the first instance. That object must stay alive, and must be listening, before a
 * later claim on the same display can hand its line over, so the tests hold the owner in a local
 * while further claims run. Destroying it frees the name.
 */
#include "platform/InstanceChannel.h"

#include <gtest/gtest.h>

#include <mutex>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using tavesk::platform::InstanceChannel;

namespace
{
class InstanceChannelTest : public ::testing::Test
{
protected:
    // The name is one not yet taken, so sockets left by an earlier run cannot decide a claim.
    InstanceChannelTest()
    {
        folder =
            juce::File::getSpecialLocation(juce::File::tempDirectory).getNonexistentChildFile("tavesk-instance", {});
        folder.createDirectory();
    }
    ~InstanceChannelTest() override { folder.deleteRecursively(); }

    std::unique_ptr<InstanceChannel> claim(const juce::String& line, InstanceChannel::Outcome& outcome,
                                           const juce::String& display = ":7")
    {
        return InstanceChannel::claim(folder, display, line, outcome, 1000);
    }

    juce::File folder;
};

TEST_F(InstanceChannelTest, ALaterStartHandsItsCommandLineToTheRunningOne)
{
    // Starts as a value the claim must replace, so a claim that leaves it untouched fails the
    // test.
    auto outcome = InstanceChannel::Outcome::unavailable;
    auto running = claim("first", outcome);
    ASSERT_EQ(outcome, InstanceChannel::Outcome::firstInstance);

    std::mutex lock;
    juce::StringArray received;
    running->listen(
        [&](const juce::String& line)
        {
            const std::scoped_lock hold(lock);
            received.add(line);
        });

    for (const char* line : { "/reset", "", "/sponsor a b" })
    {
        EXPECT_EQ(claim(line, outcome), nullptr);
        EXPECT_EQ(outcome, InstanceChannel::Outcome::handedOver) << line;
    }
    // No wait precedes this check: handedOver has to mean that the callback already has the line.
    // An empty command line counts as an entry of its own.
    const std::scoped_lock hold(lock);
    EXPECT_EQ(received, juce::StringArray({ "/reset", "", "/sponsor a b" }));
}

TEST_F(InstanceChannelTest, EachDisplayHasAChannelOfItsOwn)
{
    auto outcome = InstanceChannel::Outcome::unavailable;
    auto running = claim("first", outcome, ":7");
    ASSERT_EQ(outcome, InstanceChannel::Outcome::firstInstance);
    // Without a listener the cases below would end as unavailable instead of handedOver.
    running->listen([](const juce::String&) {});

    // Another screen of the same display hands over; another display, or none, runs a program of its own.
    struct Case
    {
        // The screen number is dropped, so ":7.1" meets the owner of ":7". The host part counts,
        // so "localhost:7" is a different channel.
        const char* display;
        InstanceChannel::Outcome outcome;
    } cases[] = {
        { ":7.0", InstanceChannel::Outcome::handedOver },  { ":7.1", InstanceChannel::Outcome::handedOver },
        { ":8", InstanceChannel::Outcome::firstInstance }, { "localhost:7", InstanceChannel::Outcome::firstInstance },
        { "", InstanceChannel::Outcome::firstInstance },   { "../../x:7", InstanceChannel::Outcome::firstInstance },
    };
    for (const auto& c : cases)
    {
        // Released at the end of each round, so no case leaves a claim behind for the next.
        auto other = claim("second", outcome, c.display);
        EXPECT_EQ(outcome, c.outcome) << c.display;
        EXPECT_EQ(other != nullptr, c.outcome == InstanceChannel::Outcome::firstInstance) << c.display;
    }

    // Whatever the display says, the channel stays a file of the folder.
    EXPECT_EQ(InstanceChannel::channelName("../../x:7.0"), "instance-.._.._x:7");
    EXPECT_EQ(InstanceChannel::channelName(""), "instance");
}

TEST_F(InstanceChannelTest, ASocketLeftByAnInstanceThatDiedDoesNotBlock)
{
    // A bound socket closed without removing its file, as a killed instance leaves it.
    const auto path = folder.getChildFile("instance-:7.sock").getFullPathName();
    // Strictly less, because the terminating zero needs a byte too; copyToUTF8 would cut a longer
    // path and the bind would make some other file.
    ASSERT_LT(path.getNumBytesAsUTF8(), sizeof(sockaddr_un::sun_path));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    path.copyToUTF8(address.sun_path, sizeof(address.sun_path));
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    ::close(fd);
    ASSERT_TRUE(juce::File(path).exists());

    auto outcome = InstanceChannel::Outcome::unavailable;
    auto running = claim("x", outcome);
    EXPECT_EQ(outcome, InstanceChannel::Outcome::firstInstance);

    // The instance that ends gives the place to the next start.
    running.reset();
    EXPECT_FALSE(juce::File(path).exists());
    auto next = claim("y", outcome);
    EXPECT_EQ(outcome, InstanceChannel::Outcome::firstInstance);
}

TEST_F(InstanceChannelTest, ARunningInstanceThatDoesNotListenLetsTheStartRunAlone)
{
    auto outcome = InstanceChannel::Outcome::unavailable;
    auto running = claim("first", outcome);
    ASSERT_EQ(outcome, InstanceChannel::Outcome::firstInstance);

    // The first claim still holds the name but never called listen, so the second gets neither the
    // channel nor a handover.
    EXPECT_EQ(claim("second", outcome), nullptr);
    EXPECT_EQ(outcome, InstanceChannel::Outcome::unavailable);
}

TEST_F(InstanceChannelTest, NoFolderNoChannel)
{
    auto outcome = InstanceChannel::Outcome::firstInstance;
    EXPECT_EQ(InstanceChannel::claim({}, ":7", "x", outcome), nullptr);
    EXPECT_EQ(outcome, InstanceChannel::Outcome::unavailable);
}
} // namespace
