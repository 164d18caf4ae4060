#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

// Runs curl processes side by side, one per argument list (each a shell text of curl's arguments,
// any number of transfers), and gives for each the seconds its transfers took by curl's own clock
// (the sum of their time_total): from the start of each transfer, its connection and TLS handshake
// included, to its last byte; the process's start and curl's set-up before it are left out, as a
// program's own transfers have those behind them. A failed curl ends the benchmark.
inline std::vector<double> curlTransferSeconds(const std::vector<std::string>& argumentLists)
{
    std::vector<FILE*> running;
    for (const auto& arguments : argumentLists)
    {
        const auto command = "curl -sS --fail -w '%{time_total}\\n' " + arguments;
        auto* output = popen(command.c_str(), "r");
        if (output == nullptr)
        {
            std::fprintf(stderr, "curl could not be started\n");
            std::exit(1);
        }
        running.push_back(output);
    }
    std::vector<double> seconds;
    bool failed = false;
    for (auto* output : running)
    {
        double sum = 0.0, one = 0.0;
        while (std::fscanf(output, "%lf", &one) == 1)
            sum += one;
        failed = pclose(output) != 0 || failed;
        seconds.push_back(sum);
    }
    if (failed)
    {
        std::fprintf(stderr, "curl failed\n");
        std::exit(1);
    }
    return seconds;
}
