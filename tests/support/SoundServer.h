#pragma once

// A sound server as a desktop runs one, private to a test: PulseAudio with a null sink for the
// speaker (whose monitor the test records) and a sine source for the microphone, reached through
// a socket of its own. ALSA's default device goes to it through the pulse plugin while it runs.
#include "ScopedEnvironment.h"

#include <juce_core/juce_core.h>
#include "core/Namespace.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace tavesk::test
{
class SoundServer
{
public:
    explicit SoundServer(int microphoneTone)
    {
        folder.createDirectory();
        const auto script = folder.getChildFile("server.pa");
        script.replaceWithText("load-module module-native-protocol-unix auth-anonymous=1 socket=" + socket()
                               + "\n"
                                 "load-module module-null-sink sink_name=speaker rate=48000\n"
                                 "load-module module-sine-source source_name=microphone rate=48000 frequency="
                               + juce::String(microphoneTone)
                               + "\n"
                                 "set-default-sink speaker\n"
                                 "set-default-source microphone\n");
        // A home and runtime folder of its own, no session bus, and no client configuration that
        // would start or pick another server.
        const auto home = folder.getFullPathName();
        server = std::make_unique<juce::ChildProcess>();
        if (!server->start(juce::StringArray { "env", "HOME=" + home, "XDG_RUNTIME_DIR=" + home,
                                               "XDG_CONFIG_HOME=" + home,
                                               "DBUS_SESSION_BUS_ADDRESS=disabled:", "pulseaudio", "-n",
                                               "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no",
                                               "--disable-shm=yes", "-F", script.getFullPathName() },
                           0))
            return;
        for (int waited = 0; waited < 10000 && server->isRunning(); waited += 100)
        {
            if (pactl({ "info" }) == 0)
            {
                ready = true;
                break;
            }
            juce::Thread::sleep(100);
        }
        if (ready)
            address = std::make_unique<ScopedEnvironment>("PULSE_SERVER", serverAddress().toRawUTF8());
    }

    ~SoundServer()
    {
        address.reset();
        if (server != nullptr)
            server->kill();
        folder.deleteRecursively();
    }

    SoundServer(const SoundServer&) = delete;
    SoundServer& operator=(const SoundServer&) = delete;

    bool isReady() const { return ready; }

    // What is played into the speaker over the next milliseconds, as mono samples at 48 kHz. The
    // samples, not the wall clock, end the recording: on a loaded machine the recorder can take
    // most of a second or more to start, and what the speaker plays meanwhile waits in the server
    // for it. The time-out only ends a recording that a stalled server would never finish.
    std::vector<float> recordSpeaker(int milliseconds) const
    {
        std::vector<float> samples;
        const auto wanted = (size_t) milliseconds * 48 * sizeof(float);
        const auto limit = juce::String(milliseconds / 1000 + 60);
        juce::ChildProcess recorder;
        if (!recorder.start(juce::StringArray { "timeout", limit, "parec", "--server=" + serverAddress(),
                                                "--device=speaker.monitor", "--latency-msec=20", "--raw",
                                                "--format=float32le", "--rate=48000", "--channels=1" },
                            juce::ChildProcess::wantStdOut))
            return samples;
        juce::MemoryBlock bytes;
        char buffer[8192];
        while (bytes.getSize() < wanted)
        {
            const int read = recorder.readProcessOutput(buffer, (int) sizeof(buffer));
            if (read <= 0)
                break;
            bytes.append(buffer, (size_t) read);
        }
        // The recorder ends at its next write, when the pipe closes with it.
        samples.resize(std::min(bytes.getSize(), wanted) / sizeof(float));
        std::memcpy(samples.data(), bytes.getData(), samples.size() * sizeof(float));
        return samples;
    }

private:
    juce::String socket() const { return folder.getChildFile("native").getFullPathName(); }
    juce::String serverAddress() const { return "unix:" + socket(); }

    int pactl(const juce::StringArray& arguments) const
    {
        juce::ChildProcess tool;
        juce::StringArray command { "pactl", "--server=" + serverAddress() };
        command.addArray(arguments);
        if (!tool.start(command, 0))
            return -1;
        if (!tool.waitForProcessToFinish(5000))
        {
            tool.kill();
            return -1;
        }
        return (int) tool.getExitCode();
    }

    juce::File folder { juce::File::createTempFile("tavesk-sound-server") };
    std::unique_ptr<juce::ChildProcess> server;
    std::unique_ptr<ScopedEnvironment> address;
    bool ready = false;
};
} // namespace tavesk::test
