/*
 * Keeps the browser engine's user agent behind one mutex and hands out copies, from which the
 * agent for requests is chosen.
 */
#include "platform/UserAgent.h"

#include <mutex>

namespace tavesk
{
namespace
{
std::mutex agentLock;
String agentText;
} // namespace

String getSystemUserAgent()
{
    const std::lock_guard<std::mutex> guard(agentLock);
    return agentText;
}

void setSystemUserAgent(const String& agent)
{
    const std::lock_guard<std::mutex> guard(agentLock);
    agentText = agent;
}

String getRequestUserAgent()
{
    // The local copy lets the test and the result see the same value.
    const auto engine = getSystemUserAgent();
    return engine.isNotEmpty() ? engine : String("Tavesk/") + TAVESK_VERSION;
}
} // namespace tavesk
