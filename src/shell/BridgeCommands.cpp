/*
 * Post queues work under the mutex and Loop takes it out one command at a time; Stop sets the flag
 * that ends both, then joins the thread.
 */
#include "shell/BridgeCommands.h"

#include <utility>

namespace sevrin {

// m_thread is declared last, so the mutex, queue and flag exist before Loop touches them.
BridgeCommands::BridgeCommands() : m_thread(&BridgeCommands::Loop, this) {}

BridgeCommands::~BridgeCommands() {
    Stop();
}

void BridgeCommands::Post(std::function<void()> command) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_stopping) return;
        m_queue.push_back(std::move(command));
    }
    m_changed.notify_one();
}

void BridgeCommands::Stop() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopping = true;
        m_queue.clear();
    }
    m_changed.notify_one();
    if (m_thread.joinable()) m_thread.join();
}

void BridgeCommands::Loop() {
    for (;;) {
        std::function<void()> command;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_changed.wait(lock, [this] { return m_stopping || !m_queue.empty(); });
            if (m_stopping) return;
            command = std::move(m_queue.front());
            m_queue.pop_front();
        }
        // Runs unlocked, so a slow command never blocks Post.
        command();
    }
}

}  // namespace sevrin
