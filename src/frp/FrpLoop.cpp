/*
 * Runs one io_context on one thread and brings work and timers to it. Post may be called before
 * Start: the work waits in the context until the thread runs it. Every creates its timer inside a
 * posted task, while After touches its list directly and so must be called on the loop's thread.
 * Both timer lists therefore need no lock.
 */
#include "frp/FrpLoop.h"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <exception>
#include <list>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#include "base/Log.h"
#include "platform/ThreadPriority.h"

namespace sevrin {

namespace asio = boost::asio;

// The order of the members matters: guard is built from io, and the timers must be destroyed
// before the context they belong to.
struct FrpLoop::Impl {
    explicit Impl(bool lower) : belowNormalPriority(lower), guard(asio::make_work_guard(io)) {}

    const bool belowNormalPriority;
    asio::io_context io;
    asio::executor_work_guard<asio::io_context::executor_type> guard;
    std::thread thread;
    bool started = false;
    bool stopped = false;
    // Loop thread only: timers stay until the loop ends, After's until they fire.
    std::list<asio::steady_timer> beats;
    // A list, because handlers keep a reference or an iterator to their timer, which must hold
    // while others come and go.
    std::list<asio::steady_timer> waiting;

    // Each beat runs fn, then sets the next expiry from the last one, not from now. With a period
    // of 100 ms, beats fall due at 100, 200 and 300; if the first takes 250 ms, the next two are
    // late and follow at once.
    void Arm(asio::steady_timer& timer, std::chrono::milliseconds period,
             const std::function<void()>& fn) {
        timer.async_wait([this, &timer, period, fn](const boost::system::error_code& ec) {
            if (ec) return;
            fn();
            timer.expires_at(timer.expiry() + period);
            Arm(timer, period, fn);
        });
    }
};

FrpLoop::FrpLoop(bool belowNormalPriority) : m_impl(std::make_unique<Impl>(belowNormalPriority)) {}

FrpLoop::~FrpLoop() {
    Stop();
}

bool FrpLoop::Start(std::string& error) {
    Impl& impl = *m_impl;
    if (impl.started) return true;
    try {
        impl.thread = std::thread([&impl] {
            // Refused, it runs at the normal priority: slower to give way, no less correct.
            if (impl.belowNormalPriority) platform::LowerCurrentThreadPriority();
            // A handler that throws (the system out of something) costs that
            // handler's work, never the process: the loop goes on.
            for (;;) {
                try {
                    // An exception leaves run without stopping the context, so it can be called
                    // again without a restart. It returns normally once Stop has been called, as
                    // the guard keeps it waiting when there is no work.
                    impl.io.run();
                    return;
                } catch (const std::exception& e) {
                    Log::Err(std::string("FRP: a task failed (") + e.what() + "); going on");
                }
            }
        });
    } catch (const std::system_error& e) {
        error = e.what();
        return false;
    }
    impl.started = true;
    return true;
}

bool FrpLoop::Running() const {
    return m_impl->started && !m_impl->stopped;
}

void FrpLoop::Post(std::function<void()> fn) {
    asio::post(m_impl->io, std::move(fn));
}

void FrpLoop::Every(std::chrono::milliseconds period, std::function<void()> fn) {
    // The raw pointer holds because the destructor joins the thread before m_impl is freed.
    Impl* impl = m_impl.get();
    Post([impl, period, fn = std::move(fn)] {
        impl->beats.emplace_back(impl->io, period);
        impl->Arm(impl->beats.back(), period, fn);
    });
}

void FrpLoop::After(std::chrono::milliseconds delay, std::function<void()> fn) {
    Impl* impl = m_impl.get();
    impl->waiting.emplace_back(impl->io, delay);
    const auto timer = std::prev(impl->waiting.end());
    timer->async_wait([impl, timer, fn = std::move(fn)](const boost::system::error_code& ec) {
        if (ec) return;
        // Erased before fn runs, so a throwing fn leaves no spent timer behind. The running
        // handler owns fn itself and does not depend on the timer.
        impl->waiting.erase(timer);
        fn();
    });
}

bool FrpLoop::InLoop() const {
    return m_impl->io.get_executor().running_in_this_thread();
}

void FrpLoop::Stop() {
    Impl& impl = *m_impl;
    if (impl.stopped) return;
    impl.stopped = true;
    impl.guard.reset();
    impl.io.stop();
    // Waits for the handler now running to finish. Without a successful Start there is no thread
    // to join.
    if (impl.thread.joinable()) impl.thread.join();
}

asio::io_context& FrpLoop::Context() {
    return m_impl->io;
}

}  // namespace sevrin
