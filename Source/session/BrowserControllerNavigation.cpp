// Navigation: typed addresses, the home page, addresses from other members, the session form of a
// page address that members exchange, and the other members' current pages.
#include "session/BrowserController.h"

#include "core/DiagnosticLog.h"
#include "core/AppServices.h"
#include "ui/MainComponent.h"
#include "core/ThreadCheck.h"

namespace tavesk
{
void BrowserController::goToUrl(const String& address)
{
    TAVESK_ASSERT_MESSAGE_THREAD();
    // Schemes are not case-sensitive: "HTTPS://host" is an address already.
    const auto scheme = SessionPageHooks::schemeOf(address);
    const bool complete = (scheme == "http" || scheme == "https" || scheme == "file")
                          && address.substring(scheme.length()).startsWith("://");
    postMessage(new VQMessage(LOADURL, 0, 0, std::make_unique<String>(complete ? address : "http://" + address)));
}

bool BrowserController::goToRemoteUrl(const String& address)
{
    // Another member's address never opens a local file, runs script or reaches a scheme handler:
    // only web pages are followed.
    if (!SessionPageHooks::isWebAddress(address))
    {
        debugLog("BrowserController::goToRemoteUrl: not followed: " + address.substring(0, 200));
        return false;
    }
    goToUrl(address);
    return true;
}

void BrowserController::goHome()
{
    if (m_connection.homepage.isNotEmpty())
    {
        goToUrl(m_connection.homepage);
        return;
    }
    const auto fqdn = configured("FQDN");
    const auto homepage = configured("HOMEPAGE");
    goToUrl(fqdn.isNotEmpty() && !homepage.contains(fqdn) ? fqdn + homepage : homepage);
}

void BrowserController::browseTo(const String& address, bool)
{
    TAVESK_ASSERT_MESSAGE_THREAD();
    if (auto* browser = m_mainComponent->getBrowser())
        browser->browseTo(address);
}

String BrowserController::getSessionUrl(const String& address) const
{
    const URL url(address);
    const auto host = url.getDomain();
    const auto subPath = url.getSubPath(false);

    const auto uri = configured("URI");
    if (uri.isNotEmpty() && !host.contains(uri))
        return url.getScheme() + "://" + host + "/" + subPath;

    StringArray names, values;
    auto add = [&](const String& name, const String& value)
    {
        names.add(name);
        values.add(value);
    };

    auto* syncButton = m_mainComponent->getToolbarButton(SYNC);
    if (syncButton != nullptr && syncButton->getToggleState())
    {
        add("sync", "standby");
    }
    else
    {
        const auto sessionEdit = configured("SESSIONEDIT");
        if (subPath.isNotEmpty() && sessionEdit.contains(subPath))
        {
            // The edit page names its file in its first query parameter; without one there is
            // nothing to carry over.
            const auto name = URL(host + sessionEdit).getParameterNames()[0];
            if (name.isNotEmpty())
            {
                const int index = url.getParameterNames().indexOf(name);
                add(name, index >= 0 ? url.getParameterValues()[index] : String());
            }
        }
        const bool standby = syncButton != nullptr && (bool) syncButton->getProperties()["standby"];
        add("sync", standby ? "standby" : "inactive");
        add("draw", "standby");
    }

    StringArray pairs;
    for (int i = 0; i < names.size(); ++i)
        pairs.add(SessionPageHooks::escapeParameter(names[i], true) + "="
                  + SessionPageHooks::escapeParameter(values[i], true));
    return host + "/" + subPath + "?" + pairs.joinIntoString("&");
}

bool BrowserController::isServerRoot(const String& address) const
{
    const URL url(address);
    return url.getDomain() == URL(configured("FQDN")).getDomain() && url.getSubPath(false).isEmpty();
}

void BrowserController::setParticipantPage(const String& name, const String& address, int syncing)
{
    for (auto* page : m_members.participantPages)
        if (page->name == name)
        {
            page->url = address;
            if (syncing >= 0)
                page->syncing = syncing;
            return;
        }

    // This user's own page is never recorded.
    if (name == getUserName())
        return;

    // A member first seen through a page or pointer event (sync mark -1, "unchanged") is taken as
    // not sharing until a share of theirs is announced.
    m_members.participantPages.add(new ParticipantPage { name, address, jmax(0, syncing) });
}

void BrowserController::removeParticipantPage(const String& name)
{
    for (int i = 0; i < m_members.participantPages.size(); ++i)
        if (m_members.participantPages[i]->name == name)
        {
            // The array gives back its storage once less than half of it is used.
            m_members.participantPages.remove(i);
            return;
        }
}
} // namespace tavesk
