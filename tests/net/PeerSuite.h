#pragma once

#include "peer/TestPeer.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace tavesk::test
{
/** A suite that shares one test peer, whose test CA the program trusts while the suite runs
    (TAVESK_EXTRA_CA). Every test begins with the peer reset. */
template <typename Base = ::testing::Test>
class PeerSuite : public Base
{
protected:
    static void SetUpTestSuite()
    {
        peer = TestPeer::start().release();
        setenv("TAVESK_EXTRA_CA", peer->caFile().c_str(), 1);
    }

    static void TearDownTestSuite()
    {
        unsetenv("TAVESK_EXTRA_CA");
        delete peer;
        peer = nullptr;
    }

    void SetUp() override { peer->reset(); }

    static inline TestPeer* peer = nullptr;
};
} // namespace tavesk::test
