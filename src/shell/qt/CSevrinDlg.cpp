#include "shell/qt/CSevrinDlg.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QShowEvent>
#include <QTimerEvent>
#include <QVBoxLayout>
#include <utility>

#include "shell/qt/AppArtwork.h"
#include "shell/qt/CAboutDlg.h"
#include "shell/qt/DialogFont.h"

namespace sevrin {

CSevrinDlg::CSevrinDlg(MainProcessOptions options, StatusWindowOptions window, QWidget* parent)
    : QDialog(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint),
      m_model(std::move(options), window),
      m_icon(AppArtwork::Icon()) {
    setWindowTitle(QString::fromUtf8(kCaption));
    setSizeGripEnabled(false);
    const DialogUnits units = DialogFont::Apply(*this);

    // The controls keep their places when the window is resized, as in a
    // fixed dialog layout; only the menu bar follows the width.
    auto* client = new QWidget(this);
    client->setMinimumSize(units.X(231), units.Y(135));
    auto place = [&](QWidget* widget, int x, int y, int w, int h) {
        const PixelRect r = units.Rect(x, y, w, h);
        widget->setGeometry(r.x, r.y, r.width, r.height);
    };

    // The picture keeps the logo's own size from its top-left corner.
    auto* logo = new QLabel(client);
    logo->setObjectName(QStringLiteral("logo"));
    logo->setPixmap(AppArtwork::Logo(devicePixelRatioF()));
    const PixelRect logoAt = units.Rect(51, 23, 115, 26);
    logo->setGeometry(logoAt.x, logoAt.y, AppArtwork::LogoSize().width(),
                      AppArtwork::LogoSize().height());

    auto* stateCaption = new QLabel(QString::fromUtf8(kStateCaption), client);
    stateCaption->setObjectName(QStringLiteral("stateCaption"));
    stateCaption->setAlignment(Qt::AlignCenter);
    place(stateCaption, 55, 54, 103, 16);

    m_statusText = new QLabel(QString::fromUtf8(m_model.StatusText().c_str()), client);
    m_statusText->setObjectName(QStringLiteral("statusText"));
    m_statusText->setAlignment(Qt::AlignCenter);
    place(m_statusText, 72, 81, 70, 8);

    BuildMenus();
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->setMenuBar(m_menuBar);
    layout->addWidget(client, 1);
    resize(sizeHint());
}

CSevrinDlg::~CSevrinDlg() {
    m_statusTimer.stop();
    m_model.StopBridge();
}

void CSevrinDlg::BuildMenus() {
    m_aboutAction = new QAction(QString::fromUtf8(kAboutItem), this);
    m_aboutAction->setObjectName(QStringLiteral("aboutAction"));
    connect(m_aboutAction, &QAction::triggered, this, &CSevrinDlg::ShowAbout);

    m_menuBar = new QMenuBar(this);
    // The window's own item: present, and serves no command.
    m_menuItemAction = m_menuBar->addAction(QString::fromUtf8(kMenuItem));
    m_menuItemAction->setObjectName(QStringLiteral("menuItemAction"));
    QMenu* help = m_menuBar->addMenu(QString::fromUtf8(kHelpMenu));
    help->addAction(m_aboutAction);

    m_contextMenu = new QMenu(this);
    m_contextMenu->addAction(m_aboutAction);
}

void CSevrinDlg::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (!m_initialised) {
        m_initialised = true;
        Initialise();
    }
}

void CSevrinDlg::Initialise() {
    m_model.BeginInitialisation();
    m_statusText->setText(QString::fromUtf8(m_model.StatusText().c_str()));
    setWindowIcon(m_icon);
    m_statusTimer.start(m_model.RefreshMs(), this);
    m_model.StartBridge();
}

void CSevrinDlg::timerEvent(QTimerEvent* event) {
    if (event->timerId() == m_statusTimer.timerId()) {
        m_statusText->setText(QString::fromUtf8(m_model.Refresh().c_str()));
        return;
    }
    QDialog::timerEvent(event);
}

void CSevrinDlg::keyPressEvent(QKeyEvent* event) {
    // Enter would end a dialog; this window ends only by Esc or its close box.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void CSevrinDlg::contextMenuEvent(QContextMenuEvent* event) {
    m_contextMenu->popup(event->globalPos());
    event->accept();
}

void CSevrinDlg::done(int result) {
    m_statusTimer.stop();
    QDialog::done(result);
    // The window is gone from the screen; nothing keeps the bridge alive.
    m_model.StopBridge();
}

void CSevrinDlg::ShowAbout() {
    CAboutDlg about(this);
    about.exec();
}

}  // namespace sevrin
