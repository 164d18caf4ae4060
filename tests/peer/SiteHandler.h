#pragma once

// Everything the client reaches on the peer's site listeners: the product site with its vendor
// record and pages, the session API and storage, the report upload, downloads and the "/vq"
// WebSocket upgrade.

#include "PeerState.h"

#include <Poco/Net/HTTPRequestHandlerFactory.h>

namespace tavesk::peer
{

class SiteHandlerFactory : public Poco::Net::HTTPRequestHandlerFactory
{
public:
    SiteHandlerFactory(PeerState& state, Listener listener) : m_state(state), m_listener(std::move(listener)) {}
    Poco::Net::HTTPRequestHandler* createRequestHandler(const Poco::Net::HTTPServerRequest& request) override;

private:
    PeerState& m_state;
    const Listener m_listener;
};

} // namespace tavesk::peer
