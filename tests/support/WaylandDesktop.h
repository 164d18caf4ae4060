/*
 * Runs a desktop script as a child process and learns how to reach that desktop from an "env" file
 * in a temporary folder. The constructor blocks until the file appears or 30 s pass, then parses
 * it into variables that are laid over this process's environment for each client. Check isUp()
 * before starting a terminal. The destructor ends the clients, then the desktop, and deletes the
 * folder last.
 */
#pragma once

// A headless Wayland desktop for a test (tests/wayland/desktop.sh): sway with one output, PipeWire
// and the desktop portal on a session bus of its own, and native clients started on it.
#include "support/ChildExit.h"

#include <juce_core/juce_core.h>
#include "core/Namespace.h"

#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <spawn.h>
#include <string>
#include <vector>

extern char** environ;

namespace tavesk::test
{
class WaylandDesktop
{
public:
    /** Whether this machine has what the desktop needs. */
    static bool available()
    {
        for (const char* tool : { "/usr/bin/sway", "/usr/bin/pipewire", "/usr/bin/wireplumber", "/usr/bin/foot",
                                  "/usr/libexec/xdg-desktop-portal", "/usr/libexec/xdg-desktop-portal-wlr" })
            if (!juce::File(tool).existsAsFile())
                return false;
        return true;
    }

    /** Starts the desktop with an output of that size and waits until it is up; isUp() says
        whether it came. */
    WaylandDesktop(const std::string& script, const std::string& shim, const std::string& size)
    {
        folder = juce::File::createTempFile("wayland-desktop");
        folder.createDirectory();
        const auto path = folder.getFullPathName().toStdString();
        desktop = spawn({ "/bin/bash", script, path, shim, size }, {});
        const auto envFile = folder.getChildFile("env");
        // Looks every 50 ms for at most 30 s. If the file never comes, no lines are read, the
        // variables stay empty and isUp() is false.
        for (int waited = 0; waited < 30000 && !envFile.existsAsFile(); waited += 50)
            juce::Thread::sleep(50);
        juce::StringArray lines;
        envFile.readLines(lines);
        // Splits at the first equals sign only, so a value may contain more: "A=unix:path=/x"
        // gives the name "A" and the value "unix:path=/x".
        for (const auto& line : lines)
            if (line.contains("="))
                variables[line.upToFirstOccurrenceOf("=", false, false).toStdString()] =
                    line.fromFirstOccurrenceOf("=", false, false).toStdString();
    }

    ~WaylandDesktop()
    {
        // Clients go in reverse order of their start, while the desktop they are connected to
        // still runs.
        for (auto it = clients.rbegin(); it != clients.rend(); ++it)
        {
            ::kill(*it, SIGTERM);
            // A negative result is taken to mean the process has not ended in time; it is then
            // killed outright and waited for once more.
            if (waitForExit(*it, 5000) < 0)
                ::kill(*it, SIGKILL), waitForExit(*it, 5000);
        }
        // A failed start leaves -1 here, and kill() with -1 would signal every process this user
        // may signal.
        if (desktop > 0)
        {
            ::kill(desktop, SIGTERM);
            if (waitForExit(desktop, 10000) < 0)
                ::kill(desktop, SIGKILL), waitForExit(desktop, 5000);
        }
        folder.deleteRecursively();
    }

    bool isUp() const { return variables.count("WAYLAND_DISPLAY") != 0; }
    std::string get(const std::string& name) const
    {
        const auto it = variables.find(name);
        return it != variables.end() ? it->second : std::string();
    }
    juce::File getFolder() const { return folder; }

    /** foot filling the output with a background of that colour (six hexadecimal digits). */
    void startTerminal(const std::string& colour)
    {
        const auto ini = folder.getChildFile("foot.ini");
        // The file is rewritten on each call. The sleep command keeps the terminal open without
        // printing anything over the background, for up to 600 s.
        ini.replaceWithText("[colors]\nalpha=1.0\nbackground=" + juce::String(colour) + "\n");
        clients.push_back(
            spawn({ "/usr/bin/foot", "-c", ini.getFullPathName().toStdString(), "/bin/sleep", "600" }, variables));
    }

private:
    // The program with this process's environment, and the desktop's variables over it.
    static pid_t spawn(const std::vector<std::string>& arguments, const std::map<std::string, std::string>& over)
    {
        // Keyed by name, so a desktop variable replaces the inherited one instead of appearing
        // beside it.
        std::map<std::string, std::string> all;
        for (char** entry = environ; *entry != nullptr; ++entry)
        {
            const std::string text = *entry;
            const auto equals = text.find('=');
            if (equals != std::string::npos)
                all[text.substr(0, equals)] = text.substr(equals + 1);
        }
        // Keeps clients off the X display this process uses. It comes before the overlay, so a
        // DISPLAY among the desktop's variables would still get through.
        all.erase("DISPLAY");
        for (const auto& [name, value] : over)
            all[name] = value;
        std::vector<std::string> texts;
        for (const auto& [name, value] : all)
            texts.push_back(name + "=" + value);
        // The arrays point into the strings of texts and args, so each vector must be complete
        // before its pointers are taken; growing it afterwards could move the strings.
        std::vector<char*> env, argv;
        for (auto& text : texts)
            env.push_back(text.data());
        env.push_back(nullptr);
        std::vector<std::string> args = arguments;
        for (auto& arg : args)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        pid_t pid = -1;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        // Unlike posix_spawnp, this does not search PATH, so the first argument must be a path to
        // the program.
        if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), env.data()) != 0)
            pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        return pid;
    }

    juce::File folder;
    pid_t desktop = -1;
    std::vector<pid_t> clients;
    std::map<std::string, std::string> variables;
};
} // namespace tavesk::test
