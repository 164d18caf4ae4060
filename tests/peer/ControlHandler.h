#pragma once

// The control interface of the test peer (plain HTTP on loopback); README.md lists its requests.

#include "PeerState.h"

#include <Poco/Net/HTTPRequestHandlerFactory.h>

namespace tavesk::peer
{

class ControlHandlerFactory : public Poco::Net::HTTPRequestHandlerFactory
{
public:
    ControlHandlerFactory(PeerState& state, std::string ports) : m_state(state), m_ports(std::move(ports)) {}
    Poco::Net::HTTPRequestHandler* createRequestHandler(const Poco::Net::HTTPServerRequest& request) override;

private:
    PeerState& m_state;
    const std::string m_ports;
};

} // namespace tavesk::peer
