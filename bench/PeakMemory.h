#pragma once

#include <cstdlib>
#include <fstream>
#include <string>

// The peak resident size of this process so far, in KiB; -1 when the system does not tell.
inline long peakResidentKiB()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::atol(line.c_str() + 6);
    return -1;
}
