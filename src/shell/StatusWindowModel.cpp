#include "shell/StatusWindowModel.h"

#include <utility>

#include "base/Log.h"

namespace sevrin {

StatusWindowModel::StatusWindowModel(MainProcessOptions options, StatusWindowOptions window)
    : m_window(window), m_mainProcess(std::make_unique<MainProcess>(std::move(options))) {}

void StatusWindowModel::BeginInitialisation() {
    Log::Out("init");
    m_statusText = kNotConnected;
}

void StatusWindowModel::StartBridge() {
    if (m_started || !m_mainProcess) return;
    m_started = true;
    m_mainProcess->Start();
}

const std::string& StatusWindowModel::Refresh() {
    m_statusText = m_mainProcess && m_mainProcess->IsConnected() ? kConnected : kNotConnected;
    return m_statusText;
}

void StatusWindowModel::StopBridge() {
    m_mainProcess.reset();
}

}  // namespace sevrin
