#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "fixtures/LogCapture.h"
#include "fixtures/LoopbackTcpServer.h"

namespace sevrin::test {

// A sender talking to a loopback listener that stands in for its simulator.
// The members are declared in this order so that the sender goes first and
// the log capture last, after every thread that may still write to it.
template <typename Sender>
class LiveSender : public ::testing::Test {
protected:
    // Makes the sender; it starts connecting to the options' port at once.
    template <typename Options>
    void Start(Options options) {
        sender = std::make_unique<Sender>(std::move(options));
    }

    // Makes the sender, then waits until the listener has its client and the
    // sender has logged that it is connected (each sender says so its own way).
    template <typename Options>
    void Connect(Options options, const std::string& connectedLine) {
        Start(std::move(options));
        ASSERT_TRUE(server.WaitForConnections(1));
        ASSERT_TRUE(log.WaitForOut(connectedLine, std::chrono::seconds(10)));
    }

    // Waits for the expected bytes, then checks that they came on one
    // connection with nothing before, between or after them.
    void ExpectOnly(const std::string& expected) {
        ASSERT_TRUE(server.WaitForBytes(expected.size()));
        EXPECT_EQ(server.Connections(), std::vector<std::string>{expected});
    }

    // Waits until the latest connection holds exactly the expected bytes.
    void ExpectLatest(const std::string& expected) {
        EXPECT_TRUE(server.WaitUntil([&](const std::vector<std::string>& c) {
            return !c.empty() && c.back() == expected;
        })) << "received: "
            << (server.Connections().empty() ? std::string("<no connection>")
                                             : server.Connections().back());
    }

    LogCapture log;
    LoopbackTcpServer server;
    std::unique_ptr<Sender> sender;
};

}  // namespace sevrin::test
