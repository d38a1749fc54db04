#pragma once

#include <QBasicTimer>
#include <QDialog>
#include <QIcon>

#include "base/Version.h"
#include "core/MainProcessOptions.h"
#include "shell/StatusWindowModel.h"

class QAction;
class QLabel;
class QMenu;
class QMenuBar;

namespace sevrin {

// The status window: the logo, "Dravix Connect State" and the device's
// state, refreshed once a second. It owns the bridge, starts it when the
// window first shows and stops it as soon as the window closes.
class CSevrinDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr const char* kCaption = "DravixForGSPro-" SEVRIN_VERSION;
    static constexpr const char* kStateCaption = "Dravix Connect State";
    static constexpr const char* kAboutItem = "关于 Sevrin(&A)...";
    static constexpr const char* kMenuItem = "HalvoranGolf";
    static constexpr const char* kHelpMenu = "&Help";

    explicit CSevrinDlg(MainProcessOptions options = {}, StatusWindowOptions window = {},
                        QWidget* parent = nullptr);
    ~CSevrinDlg() override;

    QAction* AboutAction() const { return m_aboutAction; }
    QAction* MenuItemAction() const { return m_menuItemAction; }
    // The window's context menu (the same About item as the menu bar).
    QMenu* ContextMenu() const { return m_contextMenu; }
    const StatusWindowModel& Model() const { return m_model; }

public slots:
    // Ends the window; the bridge is stopped before this returns.
    void done(int result) override;
    void ShowAbout();

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void timerEvent(QTimerEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void Initialise();
    void BuildMenus();

    StatusWindowModel m_model;
    QIcon m_icon;
    QLabel* m_statusText = nullptr;
    QMenuBar* m_menuBar = nullptr;
    QMenu* m_contextMenu = nullptr;
    QAction* m_aboutAction = nullptr;
    QAction* m_menuItemAction = nullptr;
    QBasicTimer m_statusTimer;
    bool m_initialised = false;
};

}  // namespace sevrin
