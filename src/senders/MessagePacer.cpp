#include "senders/MessagePacer.h"

namespace sevrin {

MessagePacer::Result MessagePacer::Send(Kind kind, const std::function<bool()>& write) {
    std::lock_guard<std::mutex> turn(m_turn);
    std::unique_lock<std::mutex> lock(m_mutex);
    if (!m_lastAnswered) {
        // A reader that takes one object per read must not find this one
        // behind the last in its buffer.
        const std::uint64_t connection = m_connection;
        m_clock.WaitUntil(lock, m_changed, m_lastWrite + m_options.gap, [&] {
            return m_stopped || m_lastAnswered || m_connection != connection;
        });
    }
    const std::uint64_t connection = m_connection;
    const std::uint64_t answersBefore = m_answers;
    // From here an answer is this message's, however fast it comes.
    m_awaiting = true;
    m_lastKind = kind;
    lock.unlock();
    const bool whole = write();
    lock.lock();
    m_awaiting = false;
    if (!whole) return Result::NotSent;
    m_lastWrite = m_clock.Now();
    m_lastAnswered = false;

    std::chrono::milliseconds bound{0};
    if (kind == Kind::Shot) {
        if (m_shotPeer == Peer::Unknown) bound = m_options.answerWait;
        if (m_shotPeer == Peer::Answers) bound = m_options.answeredPeerWait;
    } else if (m_answersStatus) {
        bound = m_options.answerWait;
    }
    const bool answeredAlready = m_answers != answersBefore;
    if (!answeredAlready) {
        if (bound.count() <= 0 || m_stopped || m_connection != connection) return Result::Written;
        m_awaiting = true;
        m_clock.WaitUntil(lock, m_changed, m_clock.Now() + bound, [&] {
            return m_stopped || m_connection != connection || m_answers != answersBefore;
        });
        m_awaiting = false;
    }
    if (m_answers != answersBefore) {
        m_lastAnswered = true;
        if (kind == Kind::Shot) {
            m_shotPeer = Peer::Answers;
        } else {
            m_answersStatus = true;
        }
        return m_lastCode >= 500 ? Result::Refused : Result::Accepted;
    }
    // A stop or a closed connection is not the peer's silence.
    if (kind == Kind::Shot && !m_stopped && m_connection == connection) {
        m_shotPeer = Peer::Silent;
    }
    return Result::Written;
}

void MessagePacer::OnAnswer(int code) {
    if (code != 200 && code < 500) return;  // GSPro's own news (player, round), no answer
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_answers;
        m_lastCode = code;
        if (!m_awaiting) {
            // A late answer: the peer has read what went before. Heartbeat and
            // readiness answers are waited for from now on; a shot's bound,
            // once run out, is not waited again.
            m_lastAnswered = true;
            if (m_lastKind == Kind::Status) m_answersStatus = true;
        }
    }
    m_changed.notify_all();
}

void MessagePacer::OnConnection(bool wrote) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_connection;
        m_shotPeer = Peer::Unknown;
        m_answersStatus = false;
        m_lastAnswered = !wrote;
        m_lastKind = Kind::Status;
        m_lastWrite = m_clock.Now();
    }
    m_changed.notify_all();
}

void MessagePacer::Stop() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopped = true;
    }
    m_changed.notify_all();
}

}  // namespace sevrin
