#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "config/OutputConfig.h"
#include "outputs/IOutputListener.h"
#include "outputs/Output.h"
#include "outputs/OutputMessage.h"
#include "outputs/OutputOptions.h"
#include "senders/IModeSend.h"

namespace sevrin {

// The bridge's outputs, in order: every message goes to each one's queue,
// and each works its queue off on its own. Post and Set are serialised by the
// caller; the rest may be called from any thread.
class OutputList {
public:
    // The sender of an output; none for a kind it does not know.
    using SenderFactory = std::function<std::unique_ptr<IModeSend>(const OutputConfig&)>;

    OutputList(IOutputListener& listener, OutputOptions options, SenderFactory factory);
    // Stops every output.
    ~OutputList();
    OutputList(const OutputList&) = delete;
    OutputList& operator=(const OutputList&) = delete;

    // Runs exactly these outputs from now on, in this order: an output that
    // runs already under the same config stays as it is, the others are made
    // (a config whose sender cannot be made is skipped). Returns the outputs
    // taken out, for the caller to stop outside its own locks.
    std::vector<std::shared_ptr<Output>> Set(const std::vector<OutputConfig>& configs);
    // Adds an output with a sender made elsewhere.
    void Add(const OutputConfig& config, std::unique_ptr<IModeSend> sender);

    // What one output did with a message.
    struct Taken {
        std::uint64_t output = 0;
        Output::Posted posted = Output::Posted::Queued;
    };
    // Hands the message to every output but those skipped, in order.
    std::vector<Taken> Post(const OutputMessage& message,
                            const std::vector<std::uint64_t>& skip = {});

    std::vector<std::shared_ptr<Output>> Outputs() const;
    std::vector<OutputState> States() const;
    bool Empty() const;
    // Every output: see Output::Interrupt and Output::Stop.
    void Interrupt();
    void Stop();

private:
    IOutputListener& m_listener;
    const OutputOptions m_options;
    const SenderFactory m_factory;
    mutable std::mutex m_mutex;  // the list, not the outputs
    std::vector<std::shared_ptr<Output>> m_outputs;
    std::uint64_t m_lastId = 0;
};

}  // namespace sevrin
