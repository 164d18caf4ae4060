#pragma once

#include <string>

/** Writes one line about the WebSocket transport to standard error, prefixed with the time of day.
    A stand-in until the program's diagnostic log takes these lines; never pass cookies or other
    credentials. */
void transportLog(const std::string& text);
