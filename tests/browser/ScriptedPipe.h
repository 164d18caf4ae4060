#pragma once

#include "devtools/DevToolsPipe.h"

#include <gtest/gtest.h>

#include "support/MessageLoop.h"

#include <fcntl.h>
#include <poll.h>
#include <memory>
#include <string>
#include <unistd.h>

namespace tavesk::test
{
using tavesk::devtools::DevToolsPipe;

// The browser's (or the helper's) side of a pipe pair: writes replies and events, reads commands.
struct ScriptedBrowser
{
    ScriptedBrowser()
    {
        int toUs[2], toBrowser[2];
        EXPECT_EQ(::pipe2(toUs, O_CLOEXEC), 0);
        EXPECT_EQ(::pipe2(toBrowser, O_CLOEXEC), 0);
        pipe = std::make_unique<DevToolsPipe>(toUs[0], toBrowser[1]);
        writeFd = toUs[1];
        readFd = toBrowser[0];
    }
    ~ScriptedBrowser()
    {
        closeWrite();
        if (readFd >= 0)
            ::close(readFd);
    }

    void write(const std::string& bytes)
    {
        ASSERT_EQ(::write(writeFd, bytes.data(), bytes.size()), (ssize_t) bytes.size());
    }
    void closeWrite()
    {
        if (writeFd >= 0)
            ::close(writeFd);
        writeFd = -1;
    }

    // The next command the program sent, without its NUL.
    std::string readCommand()
    {
        std::string text;
        char c;
        while (::read(readFd, &c, 1) == 1 && c != '\0')
            text.push_back(c);
        return text;
    }

    // Whether the program sends a command with this method, the message loop running meanwhile
    // (replies reach the program on the message thread).
    bool sends(const std::string& method)
    {
        pollfd ready { readFd, POLLIN, 0 };
        while (runLoopUntil([&] { return ::poll(&ready, 1, 0) == 1; }, 5000))
            if (readCommand().find(method) != std::string::npos)
                return true;
        return false;
    }

    std::unique_ptr<DevToolsPipe> pipe;
    int writeFd = -1, readFd = -1;
};
} // namespace tavesk::test
