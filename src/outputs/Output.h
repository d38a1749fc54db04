#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "config/OutputConfig.h"
#include "outputs/IOutputListener.h"
#include "outputs/OutputMessage.h"
#include "outputs/OutputOptions.h"
#include "outputs/OutputQueue.h"
#include "senders/IModeSend.h"

namespace sevrin {

// One output as the status shows it.
struct OutputState {
    std::uint64_t id = 0;
    std::string name;
    SenderKind kind = kSenderGSpro;
    SenderStatus sender;
    std::size_t queued = 0;           // messages waiting now
    std::uint64_t statusDropped = 0;  // heartbeats and readiness a full queue dropped
};

// One program the bridge sends to: its sender, and a bounded queue that a
// thread of its own works off in order, so that a program that answers late
// or stops reading holds up neither the device link nor the other outputs.
class Output {
public:
    // Starts the worker. The listener must outlive the output.
    Output(std::uint64_t id, OutputConfig config, std::unique_ptr<IModeSend> sender,
           IOutputListener& listener, OutputOptions options = {});
    // Stop, then the sender goes.
    ~Output();
    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;

    enum class Posted { Queued, Full, Stopped };
    // Any thread; never waits on the program. Not Queued: the message is not
    // sent (no room, or the output stops).
    Posted Post(const OutputMessage& message);
    // Ends the sender's connection for good and wakes a send blocked on it,
    // without waiting for the worker.
    void Interrupt();
    // Interrupt, then waits until the worker has told what was still queued
    // (never sent) and ended. Later posts are refused.
    void Stop();

    std::uint64_t Id() const { return m_id; }
    const OutputConfig& Config() const { return m_config; }
    const std::string& Name() const { return m_config.name; }
    // Any thread.
    OutputState State() const;

private:
    void Work();
    // Runs one message through the sender and tells the listener.
    void Handle(const OutputMessage& message);
    void TellLate();
    // Waits for a message; nothing once stopping.
    bool Take(OutputMessage& message);

    const std::uint64_t m_id;
    const OutputConfig m_config;
    const OutputOptions m_options;
    IOutputListener& m_listener;
    std::unique_ptr<IModeSend> m_sender;

    mutable std::mutex m_mutex;  // the queue and the flags below
    std::condition_variable m_changed;
    OutputQueue m_queue;
    bool m_stopping = false;
    bool m_sleeping = false;
    // Seen by the spinning worker without the lock.
    std::atomic<std::size_t> m_waiting{0};
    std::atomic<bool> m_stopRequested{false};
    // Worker only: the shot of the last ball handed to the sender, whose ball
    // the sender may hold; whether the last record was a ball (its shot is
    // not done with here until a later record says so).
    std::uint64_t m_heldShot = 0;
    bool m_ballBefore = false;
    std::once_flag m_joined;
    std::thread m_worker;
};

}  // namespace sevrin
