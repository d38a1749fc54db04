#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace boost::asio {
class io_context;
}  // namespace boost::asio

namespace sevrin {

// The one thread that does all of the bus's network work: the hub's server,
// the links to other hubs, their timers. Work handed to it from other
// threads is queued, so that no caller ever waits on a client or a hub.
class FrpLoop {
public:
    // belowNormalPriority: the loop gives way to the bridge's threads when
    // both want a processor, so that sharing never delays the simulator.
    explicit FrpLoop(bool belowNormalPriority = true);
    ~FrpLoop();  // Stop()
    FrpLoop(const FrpLoop&) = delete;
    FrpLoop& operator=(const FrpLoop&) = delete;

    // Starts the thread; false with the reason when the system has none to give.
    bool Start(std::string& error);
    bool Running() const;

    // Any thread: runs fn on the loop, after the work queued before it.
    void Post(std::function<void()> fn);
    // Any thread: runs fn on the loop every period, from one period after the
    // call, each beat a period after the last whatever the work takes.
    void Every(std::chrono::milliseconds period, std::function<void()> fn);
    // Loop thread only: runs fn there once, delay from now, unless the loop
    // stops first.
    void After(std::chrono::milliseconds delay, std::function<void()> fn);
    // Whether the caller is the loop's thread.
    bool InLoop() const;

    // Stops the loop and joins its thread; work still queued is dropped.
    // Later calls do nothing. Never on the loop's thread.
    void Stop();

    boost::asio::io_context& Context();

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

}  // namespace sevrin
