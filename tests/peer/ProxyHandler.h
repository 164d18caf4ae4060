#pragma once

// The peer's HTTP proxy listener: CONNECT tunnels and plain requests for whole addresses, passed
// on to loopback hosts only (the peer is never a relay to anywhere else). Every request it gets is
// journaled; the scenario section "proxy" can ask for credentials.

#include "PeerState.h"

#include <Poco/Net/TCPServerConnectionFactory.h>

namespace tavesk::peer
{

class ProxyConnectionFactory : public Poco::Net::TCPServerConnectionFactory
{
public:
    explicit ProxyConnectionFactory(PeerState& state) : m_state(state) {}
    Poco::Net::TCPServerConnection* createConnection(const Poco::Net::StreamSocket& socket) override;

private:
    PeerState& m_state;
};

} // namespace tavesk::peer
