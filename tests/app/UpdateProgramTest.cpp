// The built program's update road against the test peer: a vendor record that names another
// version and one of the peer's installers, the prompt answered with its first button (Return).
// The signed installer runs with the silent parameters and the program ends; the unsigned one is
// refused, the user is told in a box and the program stays.
#include "ProgramMembers.h"

namespace
{
using namespace tavesk::test::program;

class UpdateProgramTest : public ProgramSessionTest
{
protected:
    // Starts the member on its screen with a record naming version 9.9 and the installer at the
    // peer's path, and accepts the update once the prompt is up.
    void startAndAcceptUpdate(const std::string& installerPath)
    {
        for (const auto& tool : { std::string("Xvfb"), windowManager, std::string("xdotool"), std::string("xprop"),
                                  std::string("chromium") })
            if (!installed(tool.c_str()))
                GTEST_SKIP() << tool << " is not installed";
        peer = tavesk::test::TestPeer::start();
        member.home = root.getChildFile("ann");
        ASSERT_TRUE(member.startScreen(windowManager));
        peer->loadScenario(R"({"vendorrecord":{"members":{"version":"9.9","downloadwindows":")" + peer->httpsUrl()
                           + installerPath + "\"}}}");
        member.start(*peer);

        ASSERT_TRUE(waitUntil([&] { return showsBox("Tavesk Test Site Update"); }, 60000));
        // Return is the prompt's first button. A press that came before the prompt took keys is
        // pressed again, but only after a while without the installer asked for: a press the
        // program was still working on would reach the box that comes next (the modal one takes
        // the keys).
        for (int press = 0; press < 3 && !requested(installerPath); ++press)
        {
            member.tool({ "xdotool", "search", "--onlyvisible", "--name", "^Tavesk Test Site Update$", "windowactivate",
                          "--sync", "%1", "key", "Return" });
            waitUntil([&] { return requested(installerPath); }, 5000);
        }
        ASSERT_TRUE(requested(installerPath)) << requests();
        ASSERT_TRUE(waitUntil([&] { return requested(installerPath + ".sig"); }, 30000)) << requests();
    }

    // Whether a box of that title is shown: a window of the title lower than the main window,
    // whose name may be the brand too.
    bool showsBox(const std::string& title) const
    {
        return member.tool({ "sh", "-c",
                             "for w in $(xdotool search --onlyvisible --name '^" + title
                                 + "$'); do eval \"$(xdotool getwindowgeometry --shell \"$w\")\"; "
                                   "[ \"$HEIGHT\" -lt 400 ] && exit 0; done; exit 1" })
               == 0;
    }

    bool requested(const std::string& path) const
    {
        for (const auto& entry : journal("request", "path"))
            if (entry == path)
                return true;
        return false;
    }

    // The files the installer left to show that it ran, in the program's private folder.
    juce::Array<File> installerRuns() const
    {
        return member.home.getChildFile("run/Tavesk").findChildFiles(File::findFiles, false, "*.ran");
    }

    // Whether the program has ended within the time; an ended one is not stopped again.
    bool programEnds(int timeoutMs)
    {
        if (tavesk::test::waitForExit(member.program, tavesk::test::waitLimit(timeoutMs)) < 0)
            return false;
        member.program = -1;
        return true;
    }

    Member member;
};
} // namespace

TEST_F(UpdateProgramTest, TheSignedInstallerRunsSilentlyAndTheProgramEnds)
{
    startAndAcceptUpdate("/dl/tavesk-signed.run");
    if (HasFatalFailure() || IsSkipped())
        return;

    // The installer's shell makes its record before it writes it: read once it holds its lines.
    const auto recorded = [&]
    {
        const auto runs = installerRuns();
        return runs.size() == 1 ? juce::StringArray::fromLines(runs[0].loadFileAsString().trimEnd())
                                : juce::StringArray();
    };
    ASSERT_TRUE(waitUntil([&] { return recorded().size() >= 3; }, 30000)) << requests();
    EXPECT_EQ(installerRuns().size(), 1);
    const auto lines = recorded();
    ASSERT_EQ(lines.size(), 3);
    EXPECT_TRUE(lines[0].endsWith(".run"));
    EXPECT_EQ(lines[1], "/SILENT");
    EXPECT_EQ(lines[2], "/SUPPRESSMSGBOXES");
    EXPECT_TRUE(programEnds(30000));
}

TEST_F(UpdateProgramTest, TheUnsignedInstallerIsRefusedInABoxAndTheProgramStays)
{
    startAndAcceptUpdate("/dl/tavesk-unsigned.run");
    if (HasFatalFailure() || IsSkipped())
        return;

    ASSERT_TRUE(waitUntil([&] { return showsBox("Tavesk Test Site"); }, 30000));
    EXPECT_FALSE(showsBox("Tavesk Test Site Update"));
    EXPECT_FALSE(programEnds(1000));
    EXPECT_TRUE(installerRuns().isEmpty());
}
