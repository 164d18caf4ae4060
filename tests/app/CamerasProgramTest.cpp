// The built program with the cameras of many members open: sixteen members' camera windows, each
// fed packets, and the program ended as a logout ends it. Showing other members' cameras loads no
// video capture: OpenCV's video backends come with the first camera of its own that it opens.
#include "ProgramMembers.h"

#include <csignal>
#include <fstream>
#include <iostream>

namespace
{
using namespace tavesk::test::program;

class CamerasProgramTest : public ProgramSessionTest
{
protected:
    // Whether the process has the library mapped.
    static bool hasLoaded(pid_t pid, const std::string& library)
    {
        std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
        for (std::string line; std::getline(maps, line);)
            if (line.find(library) != std::string::npos)
                return true;
        return false;
    }

    int framesOf(const std::string& event) const
    {
        int count = 0;
        const auto entries = peer->journal();
        for (const auto& item : *entries)
        {
            auto entry = item.extract<Poco::JSON::Object::Ptr>();
            count +=
                entry->getValue<std::string>("type") == "frame" && entry->optValue<std::string>("event", "") == event
                    ? 1
                    : 0;
        }
        return count;
    }
};
} // namespace

TEST_F(CamerasProgramTest, SixteenMemberCamerasOpenTakePacketsAndCloseWithTheProgram)
{
    Member ann;
    startOneMember(ann);
    if (HasFatalFailure() || IsSkipped())
        return;

    // A packet that no decoder takes ("standby" in base64) and a short VP8 key frame.
    const std::string packets[] = {
        "c3RhbmRieQ==", "UAIAnQEqEAAQAAFHCIWFiIWEiAICAAwMFbi7AP7//yTfD0qf5Lx96/jXoH+X+ftq5f//jm3/+Obf/45t/xq4"
    };
    constexpr int members = 16;
    for (int i = 0; i < members; ++i)
        peer->pushText(R"({"Camera":{"state":"on","username":"member )" + std::to_string(i) + "\"}}");
    // Each window asks the session for its place once it is open.
    ASSERT_TRUE(waitUntil([&] { return framesOf("Window") == members; }, 30000)) << requests();
    for (int round = 0; round < 20; ++round)
        for (int i = 0; i < members; ++i)
            peer->pushText(R"({"Stream":{"username":"member )" + std::to_string(i) + R"(","buf":")" + packets[round % 2]
                           + R"(","timestamp":)" + std::to_string(round) + "}}");
    juce::Thread::sleep(1000);
    EXPECT_TRUE(hasLoaded(ann.program, "libvpx"));
    // Taking other members' pictures needs none of OpenCV: the program links none of it, and
    // neither module is loaded.
    for (const char* library :
         { "libopencv_core", "libopencv_imgproc", "libopencv_videoio", "libtavesk-camera", "libtavesk-imaging" })
        EXPECT_FALSE(hasLoaded(ann.program, library)) << library;

    const auto asked = juce::Time::getMillisecondCounterHiRes();
    ::kill(ann.program, SIGTERM);
    const int status = waitForExit(ann.program, 60000);
    const auto closeMs = juce::Time::getMillisecondCounterHiRes() - asked;
    ann.program = -1;
    EXPECT_EQ(status, 0);
    std::cout << "closed with " << members << " member cameras in " << (int) closeMs << " ms\n";
}
