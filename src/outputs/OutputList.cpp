/*
 * Keeps the running outputs in order, hands each message to their queues and swaps the list when
 * the configuration changes. Outputs returns a copy of the shared pointers, and States, Interrupt
 * and Stop work on such a copy, so they call into the outputs without holding m_mutex and an
 * output taken out meanwhile stays alive until they are done.
 */
#include "outputs/OutputList.h"

#include <algorithm>
#include <utility>

namespace sevrin {

OutputList::OutputList(IOutputListener& listener, OutputOptions options, SenderFactory factory)
    : m_listener(listener), m_options(options), m_factory(std::move(factory)) {}

OutputList::~OutputList() {
    Stop();
}

std::vector<std::shared_ptr<Output>> OutputList::Set(const std::vector<OutputConfig>& configs) {
    std::vector<std::shared_ptr<Output>> old = Outputs();
    std::vector<std::shared_ptr<Output>> next;
    for (const OutputConfig& config : configs) {
        const auto same = std::find_if(old.begin(), old.end(), [&](const auto& output) {
            return output && output->Config().SameAs(config);
        });
        if (same != old.end()) {
            // The move leaves a null in old, which the search skips, so no output is used twice:
            // for two equal configs and one running match, the first keeps it and the second gets
            // a new output.
            next.push_back(std::move(*same));
            continue;
        }
        std::unique_ptr<IModeSend> sender = m_factory(config);
        if (!sender) continue;
        // The new output's worker starts here, before the list is swapped. Ids count up from 1 and
        // are not used again.
        next.push_back(
            std::make_shared<Output>(++m_lastId, config, std::move(sender), m_listener, m_options));
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_outputs = next;
    }
    std::vector<std::shared_ptr<Output>> removed;
    // What is not null matched no config. These outputs are still running when they are returned.
    for (auto& output : old) {
        if (output) removed.push_back(std::move(output));
    }
    return removed;
}

void OutputList::Add(const OutputConfig& config, std::unique_ptr<IModeSend> sender) {
    auto output =
        std::make_shared<Output>(++m_lastId, config, std::move(sender), m_listener, m_options);
    std::lock_guard<std::mutex> lock(m_mutex);
    m_outputs.push_back(std::move(output));
}

std::vector<OutputList::Taken> OutputList::Post(const OutputMessage& message,
                                                const std::vector<std::uint64_t>& skip) {
    std::vector<Taken> taken;
    taken.reserve(m_outputs.size());
    // The caller serialises Post and Set: the list cannot change meanwhile.
    for (const auto& output : m_outputs) {
        if (std::find(skip.begin(), skip.end(), output->Id()) != skip.end()) continue;
        taken.push_back({output->Id(), output->Post(message)});
    }
    return taken;
}

std::vector<std::shared_ptr<Output>> OutputList::Outputs() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_outputs;
}

std::vector<OutputState> OutputList::States() const {
    std::vector<OutputState> states;
    for (const auto& output : Outputs()) states.push_back(output->State());
    return states;
}

bool OutputList::Empty() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_outputs.empty();
}

void OutputList::Interrupt() {
    for (const auto& output : Outputs()) output->Interrupt();
}

// Waits for one worker after another; calling Interrupt first lets them all wind down at the same
// time.
void OutputList::Stop() {
    for (const auto& output : Outputs()) output->Stop();
}

}  // namespace sevrin
