// A session against the scripted loopback server, for the suites of the command families.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "loopback_server.h"
#include "query/session.h"

namespace KestrunTS3A::Testing {

class TCommandTest : public ::testing::Test {
  protected:
    // Declared before the session: the session connects when it is constructed.
    TLoopbackServer Server;
    TKestrunTS3 S{u"127.0.0.1", Server.Port()};

    // The scripted server has no flood limit; the pacing suite switches pacing on where it
    // tests it.
    TCommandTest() { S.FPaceCommands = 0; }

    // Runs Call against Reply and returns the bytes the call sent.
    std::string Exchange(const std::string& Reply, const std::function<void()>& Call) {
        const std::size_t Before = Server.Received().size();
        Server.Reply(Reply);
        Call();
        return Server.Received().substr(Before);
    }
};

}  // namespace KestrunTS3A::Testing
