#pragma once

#include <QBasicTimer>
#include <QDialog>
#include <QIcon>
#include <QSocketNotifier>
#include <memory>
#include <vector>

#include "base/Version.h"
#include "core/MainProcessOptions.h"
#include "platform/WakeEvent.h"
#include "shell/StatusTexts.h"
#include "shell/StatusWindowModel.h"

class QAction;
class QComboBox;
class QGroupBox;
class QLabel;
class QMenu;
class QMenuBar;
class QPushButton;
class QVBoxLayout;

namespace sevrin {

// The status window: the logo, "Dravix Connect State" and the device's
// state, refreshed once a second; below them the simulator (to choose, and
// its link), a row for every other output, the last shot and a test shot. It
// owns the bridge, starts it when the window first shows and stops it as
// soon as the window closes.
class CSevrinDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr const char* kCaption = "DravixForGSPro-" SEVRIN_VERSION;
    static constexpr const char* kStateCaption = "Dravix Connect State";
    static constexpr const char* kAboutItem = "关于 Sevrin(&A)...";
    static constexpr const char* kMenuItem = "HalvoranGolf";
    static constexpr const char* kHelpMenu = "&Help";
    static constexpr const char* kOpenLogFolderItem = "Open log folder";
    static constexpr const char* kOpenSettingsFileItem = "Open settings file";
    static constexpr const char* kSimulatorCaption = "Simulator:";
    static constexpr const char* kTestShotButton = "Test shot";
    static constexpr const char* kClubCaption = "Club in hand:";
    static constexpr const char* kSharingMenu = "&Sharing";
    static constexpr const char* kSharingCaption = "Sharing (FRP):";
    static constexpr const char* kOutputsItem = "Outputs\u2026";

    explicit CSevrinDlg(MainProcessOptions options = {}, StatusWindowOptions window = {},
                        QWidget* parent = nullptr);
    ~CSevrinDlg() override;

    QAction* AboutAction() const { return m_aboutAction; }
    QAction* MenuItemAction() const { return m_menuItemAction; }
    // The window's context menu (the same About item as the menu bar).
    QMenu* ContextMenu() const { return m_contextMenu; }
    QAction* OpenLogFolderAction() const { return m_openLogFolderAction; }
    QAction* OpenSettingsFileAction() const { return m_openSettingsFileAction; }
    // The Sharing menu's choices, in StatusWindowModel::Sharing's order.
    QAction* SharingAction(StatusWindowModel::Sharing choice) const {
        return m_sharingActions[static_cast<int>(choice)];
    }
    QAction* ShotHistoryAction() const { return m_shotHistoryAction; }
    QPushButton* ShotHistoryButton() const { return m_shotHistory; }
    QAction* OutputsAction() const { return m_outputsAction; }
    const StatusWindowModel& Model() const { return m_model; }

public slots:
    // Ends the window; the bridge is stopped before this returns.
    void done(int result) override;
    void ShowAbout();
    void OpenLogFolder();
    void OpenSettingsFile();
    // Sharing off, on this PC only or on the LAN.
    void SetSharing(StatusWindowModel::Sharing choice);
    // The session page in the default browser.
    void OpenShotHistory();
    // The outputs dialog; its list, when confirmed, is saved and runs.
    void ShowOutputs();

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void timerEvent(QTimerEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    bool event(QEvent* event) override;

private:
    void Initialise();
    void BuildMenus();
    QWidget* BuildBridgeRows();
    // On the window's thread, after the model's wake.
    void ShowStatus();
    void ShowSharing();
    void OnSimulatorActivated(int index);
    // One row per output after the first, each named outputCaptionN,
    // outputStateN and outputDetailN (N from 1).
    void ShowOutputRows(const StatusTexts& texts);
    // Lines that wrap need more height than the layout's minimum says.
    void GrowToFit();
    static void OpenLocalFile(const QString& path, const char* what);

    // Before the model, which raises it until its bridge has stopped.
    platform::WakeEvent m_wake;
    std::unique_ptr<QSocketNotifier> m_wakeWatch;
    StatusWindowModel m_model;
    QIcon m_icon;
    QLabel* m_statusText = nullptr;
    QMenuBar* m_menuBar = nullptr;
    QMenu* m_contextMenu = nullptr;
    QAction* m_aboutAction = nullptr;
    QAction* m_menuItemAction = nullptr;
    QAction* m_openLogFolderAction = nullptr;
    QAction* m_openSettingsFileAction = nullptr;
    QAction* m_sharingActions[3] = {nullptr, nullptr, nullptr};
    QAction* m_shotHistoryAction = nullptr;
    QAction* m_outputsAction = nullptr;
    QComboBox* m_simulatorChoice = nullptr;
    QLabel* m_simulatorState = nullptr;
    QLabel* m_simulatorDetail = nullptr;
    QVBoxLayout* m_outputRows = nullptr;
    std::vector<QWidget*> m_outputRowWidgets;
    QLabel* m_deviceNetwork = nullptr;
    QLabel* m_sharingState = nullptr;
    QGroupBox* m_lastShot = nullptr;
    QLabel* m_ballSpeed = nullptr;
    QLabel* m_launchAngle = nullptr;
    QLabel* m_direction = nullptr;
    QLabel* m_totalSpin = nullptr;
    QLabel* m_spinAxis = nullptr;
    QLabel* m_clubSpeed = nullptr;
    QLabel* m_carry = nullptr;
    QLabel* m_club = nullptr;
    QLabel* m_notDelivered = nullptr;
    QComboBox* m_clubChoice = nullptr;
    QPushButton* m_testShot = nullptr;
    QPushButton* m_shotHistory = nullptr;
    QBasicTimer m_statusTimer;
    bool m_initialised = false;
};

}  // namespace sevrin
