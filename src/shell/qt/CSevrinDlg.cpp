#include "shell/qt/CSevrinDlg.h"

#include <QAction>
#include <QActionGroup>
#include <QComboBox>
#include <QFontMetrics>
#include <QContextMenuEvent>
#include <QDesktopServices>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QShowEvent>
#include <QTimerEvent>
#include <QUrl>
#include <QVBoxLayout>
#include <utility>

#include "base/Log.h"
#include "config/SenderKind.h"
#include "history/ClubCodes.h"
#include "shell/StatusTexts.h"
#include "shell/qt/AppArtwork.h"
#include "shell/qt/CAboutDlg.h"
#include "shell/qt/COutputsDlg.h"
#include "shell/qt/DialogFont.h"

namespace sevrin {
namespace {

// Every label here may hold text from outside (a simulator's words, a club
// name from the bus or GSPro): shown as it is, never as markup.
QLabel* PlainLabel(QWidget* parent, const QString& text = {}) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    return label;
}

// A code of a dozen characters at most fits; a longer text never widens
// the window.
QString Elided(const QLabel& label, const QString& text) {
    const QFontMetrics metrics = label.fontMetrics();
    return metrics.elidedText(text, Qt::ElideRight, metrics.averageCharWidth() * 12);
}

}  // namespace

CSevrinDlg::CSevrinDlg(MainProcessOptions options, StatusWindowOptions window, QWidget* parent)
    : QDialog(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint),
      m_model(std::move(options), std::move(window)),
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
    auto* logo = PlainLabel(client);
    logo->setObjectName(QStringLiteral("logo"));
    logo->setPixmap(AppArtwork::Logo(devicePixelRatioF()));
    const PixelRect logoAt = units.Rect(51, 23, 115, 26);
    logo->setGeometry(logoAt.x, logoAt.y, AppArtwork::LogoSize().width(),
                      AppArtwork::LogoSize().height());

    auto* stateCaption = PlainLabel(client, QString::fromUtf8(kStateCaption));
    stateCaption->setObjectName(QStringLiteral("stateCaption"));
    stateCaption->setAlignment(Qt::AlignCenter);
    place(stateCaption, 55, 54, 103, 16);

    m_statusText = PlainLabel(client, QString::fromUtf8(m_model.StatusText().c_str()));
    m_statusText->setObjectName(QStringLiteral("statusText"));
    m_statusText->setAlignment(Qt::AlignCenter);
    place(m_statusText, 72, 81, 70, 8);

    BuildMenus();
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->setMenuBar(m_menuBar);
    layout->addWidget(client, 1);
    layout->addWidget(BuildBridgeRows());
    // The window never gets smaller than its rows need, whatever their
    // texts grow to.
    layout->setSizeConstraint(QLayout::SetMinimumSize);
    resize(sizeHint());

    // The model wakes the window from the bridge's threads; the status is
    // taken and drawn on this one.
    // The bridge's threads only raise an event; they never touch Qt. The
    // status is taken and drawn on this thread when the event loop sees it.
    if (m_wake.Descriptor() >= 0) {
        m_wakeWatch = std::make_unique<QSocketNotifier>(m_wake.Descriptor(), QSocketNotifier::Read);
        connect(m_wakeWatch.get(), &QSocketNotifier::activated, this, [this] {
            if (m_wake.Clear()) ShowStatus();
        });
        m_model.SetWake([this] { m_wake.Raise(); });
    }
}

QWidget* CSevrinDlg::BuildBridgeRows() {
    auto* rows = new QWidget(this);
    rows->setObjectName(QStringLiteral("bridgeRows"));
    auto* column = new QVBoxLayout(rows);

    auto label = [rows](const char* name) {
        auto* l = PlainLabel(rows);
        l->setObjectName(QString::fromUtf8(name));
        return l;
    };

    // The device network: the PC's address next to the launch monitor, or
    // why there is none.
    auto* networkRow = new QHBoxLayout;
    auto* networkCaption = label("deviceNetworkCaption");
    networkCaption->setText(QString::fromUtf8(StatusTexts::kDeviceNetworkCaption));
    m_deviceNetwork = label("deviceNetwork");
    m_deviceNetwork->setWordWrap(true);
    networkRow->addWidget(networkCaption, 0, Qt::AlignTop);
    networkRow->addWidget(m_deviceNetwork, 1);
    column->addLayout(networkRow);

    // The simulator: choose it, and see its link.
    auto* simulatorRow = new QHBoxLayout;
    auto* simulatorCaption = label("simulatorCaption");
    simulatorCaption->setText(QString::fromUtf8(kSimulatorCaption));
    m_simulatorChoice = new QComboBox(rows);
    m_simulatorChoice->setObjectName(QStringLiteral("simulatorChoice"));
    for (SenderKind kind : kAllSenderKinds) {
        m_simulatorChoice->addItem(QString::fromUtf8(SenderKindDisplayName(kind).c_str()), kind);
    }
    simulatorCaption->setBuddy(m_simulatorChoice);
    m_simulatorState = label("simulatorState");
    simulatorRow->addWidget(simulatorCaption);
    simulatorRow->addWidget(m_simulatorChoice);
    simulatorRow->addWidget(m_simulatorState, 1);
    column->addLayout(simulatorRow);
    m_simulatorDetail = label("simulatorDetail");
    m_simulatorDetail->setWordWrap(true);
    column->addWidget(m_simulatorDetail);
    // The other programs the shots go to, one row each.
    m_outputRows = new QVBoxLayout;
    m_outputRows->setContentsMargins(0, 0, 0, 0);
    column->addLayout(m_outputRows);
    // Other programs sharing the shots: where, and how many.
    auto* sharingRow = new QHBoxLayout;
    auto* sharingCaption = label("sharingCaption");
    sharingCaption->setText(QString::fromUtf8(kSharingCaption));
    m_sharingState = label("sharingState");
    m_sharingState->setWordWrap(true);
    sharingRow->addWidget(sharingCaption);
    sharingRow->addWidget(m_sharingState, 1);
    column->addLayout(sharingRow);
    // Only a choice by the user switches; a redraw sets the index quietly.
    connect(m_simulatorChoice, qOverload<int>(&QComboBox::activated), this,
            &CSevrinDlg::OnSimulatorActivated);

    // The last shot, two values a line.
    m_lastShot = new QGroupBox(rows);
    m_lastShot->setObjectName(QStringLiteral("lastShot"));
    auto* grid = new QGridLayout(m_lastShot);
    struct Value {
        const char* caption;
        const char* name;
        QLabel** label;
    };
    const Value values[] = {
        {"Ball speed", "ballSpeed", &m_ballSpeed},       {"Club speed", "clubSpeed", &m_clubSpeed},
        {"Launch angle", "launchAngle", &m_launchAngle}, {"Direction", "direction", &m_direction},
        {"Total spin", "totalSpin", &m_totalSpin},       {"Spin axis", "spinAxis", &m_spinAxis},
        {"Carry", "carry", &m_carry},                    {"Club", "club", &m_club},
    };
    int at = 0;
    for (const Value& v : values) {
        const int row = at / 2;
        const int col = (at % 2) * 2;
        auto* caption = PlainLabel(m_lastShot, QString::fromUtf8(v.caption));
        *v.label = PlainLabel(m_lastShot);
        (*v.label)->setObjectName(QString::fromUtf8(v.name));
        grid->addWidget(caption, row, col);
        grid->addWidget(*v.label, row, col + 1);
        ++at;
    }
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(3, 1);
    m_notDelivered = PlainLabel(m_lastShot);
    m_notDelivered->setObjectName(QStringLiteral("notDelivered"));
    m_notDelivered->setWordWrap(true);
    grid->addWidget(m_notDelivered, at / 2, 0, 1, 4);
    column->addWidget(m_lastShot);

    m_testShot = new QPushButton(QString::fromUtf8(kTestShotButton), rows);
    m_testShot->setObjectName(QStringLiteral("testShot"));
    // A button of a dialog would take Enter; Enter does nothing here.
    m_testShot->setAutoDefault(false);
    connect(m_testShot, &QPushButton::clicked, this, [this] { m_model.SendTestShot(); });
    m_shotHistory = new QPushButton(QString::fromUtf8(StatusWindowModel::kShotHistoryItem), rows);
    m_shotHistory->setObjectName(QStringLiteral("shotHistory"));
    m_shotHistory->setAutoDefault(false);
    connect(m_shotHistory, &QPushButton::clicked, this, &CSevrinDlg::OpenShotHistory);
    // The club in hand, for the shots no simulator or other session names
    // one for; only a choice by the user changes it.
    auto* clubCaption = PlainLabel(rows, QString::fromUtf8(kClubCaption));
    clubCaption->setObjectName(QStringLiteral("clubCaption"));
    m_clubChoice = new QComboBox(rows);
    m_clubChoice->setObjectName(QStringLiteral("clubChoice"));
    m_clubChoice->addItem(QString::fromUtf8(ClubCodes::Name("").c_str()), QString());
    for (const std::string& code : ClubCodes::Bag()) {
        m_clubChoice->addItem(QString::fromUtf8(ClubCodes::Name(code).c_str()),
                              QString::fromUtf8(code.c_str()));
    }
    clubCaption->setBuddy(m_clubChoice);
    connect(m_clubChoice, qOverload<int>(&QComboBox::activated), this, [this](int index) {
        m_model.ChooseClub(m_clubChoice->itemData(index).toString().toStdString());
    });
    auto* buttonRow = new QHBoxLayout;
    buttonRow->addWidget(clubCaption);
    buttonRow->addWidget(m_clubChoice);
    buttonRow->addStretch(1);
    buttonRow->addWidget(m_shotHistory);
    buttonRow->addWidget(m_testShot);
    column->addLayout(buttonRow);

    ShowStatus();
    return rows;
}

void CSevrinDlg::ShowStatus() {
    const BridgeStatus status = m_model.TakeStatus();
    const StatusTexts texts = StatusTexts::From(status);
    const auto text = [](const std::string& s) { return QString::fromUtf8(s.c_str()); };
    const int index = m_simulatorChoice->findData(status.simulator);
    if (index >= 0) m_simulatorChoice->setCurrentIndex(index);
    m_deviceNetwork->setText(text(texts.deviceNetwork));
    m_simulatorState->setText(text(texts.simulatorState));
    m_simulatorDetail->setText(text(texts.outputs.front().Text()));
    ShowOutputRows(texts);
    m_lastShot->setTitle(text(texts.shotCaption));
    m_ballSpeed->setText(text(texts.ballSpeed));
    m_launchAngle->setText(text(texts.launchAngle));
    m_direction->setText(text(texts.direction));
    m_totalSpin->setText(text(texts.totalSpin));
    m_spinAxis->setText(text(texts.spinAxis));
    m_clubSpeed->setText(text(texts.clubSpeed));
    m_carry->setText(text(texts.carry));
    m_club->setText(Elided(*m_club, text(texts.club)));
    const int club = m_clubChoice->findData(text(m_model.PickedClub().club));
    if (club >= 0) m_clubChoice->setCurrentIndex(club);
    m_notDelivered->setText(text(texts.notDelivered));
    ShowSharing();
    m_testShot->setEnabled(texts.testShotEnabled && !m_model.BridgeStopped());
}

void CSevrinDlg::ShowOutputRows(const StatusTexts& texts) {
    const std::size_t wanted = texts.outputs.size() - 1;
    while (m_outputRowWidgets.size() > wanted) {
        delete m_outputRowWidgets.back();
        m_outputRowWidgets.pop_back();
    }
    while (m_outputRowWidgets.size() < wanted) {
        const QString n = QString::number(m_outputRowWidgets.size() + 1);
        auto* row = new QWidget(this);
        auto* grid = new QGridLayout(row);
        grid->setContentsMargins(0, 0, 0, 0);
        auto* caption = PlainLabel(row);
        caption->setObjectName(QStringLiteral("outputCaption") + n);
        auto* state = PlainLabel(row);
        state->setObjectName(QStringLiteral("outputState") + n);
        auto* detail = PlainLabel(row);
        detail->setObjectName(QStringLiteral("outputDetail") + n);
        detail->setWordWrap(true);
        grid->addWidget(caption, 0, 0);
        grid->addWidget(state, 0, 1);
        grid->addWidget(detail, 1, 0, 1, 2);
        grid->setColumnStretch(1, 1);
        m_outputRows->addWidget(row);
        m_outputRowWidgets.push_back(row);
    }
    for (std::size_t i = 0; i < wanted; ++i) {
        const StatusTexts::OutputRow& output = texts.outputs[i + 1];
        const QString n = QString::number(i + 1);
        QWidget* row = m_outputRowWidgets[i];
        row->findChild<QLabel*>(QStringLiteral("outputCaption") + n)
            ->setText(QString::fromUtf8((output.name + ":").c_str()));
        row->findChild<QLabel*>(QStringLiteral("outputState") + n)
            ->setText(QString::fromUtf8(output.state.c_str()));
        row->findChild<QLabel*>(QStringLiteral("outputDetail") + n)
            ->setText(QString::fromUtf8(output.Text().c_str()));
    }
}

void CSevrinDlg::ShowOutputs() {
    COutputsDlg dialog(m_model.Outputs(), this);
    if (dialog.exec() == QDialog::Accepted) m_model.ChooseOutputs(dialog.Outputs());
}

void CSevrinDlg::OnSimulatorActivated(int index) {
    m_model.ChooseSimulator(m_simulatorChoice->itemData(index).toInt());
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
    // Where the files are, for a golfer asked to send the log or to add a
    // credential; above About, which stays last.
    m_openLogFolderAction = help->addAction(QString::fromUtf8(kOpenLogFolderItem));
    m_openLogFolderAction->setObjectName(QStringLiteral("openLogFolderAction"));
    m_openLogFolderAction->setEnabled(!m_model.LogFile().empty());
    connect(m_openLogFolderAction, &QAction::triggered, this, &CSevrinDlg::OpenLogFolder);
    m_openSettingsFileAction = help->addAction(QString::fromUtf8(kOpenSettingsFileItem));
    m_openSettingsFileAction->setObjectName(QStringLiteral("openSettingsFileAction"));
    m_openSettingsFileAction->setEnabled(!m_model.SettingsFile().empty());
    connect(m_openSettingsFileAction, &QAction::triggered, this, &CSevrinDlg::OpenSettingsFile);
    help->addSeparator();
    help->addAction(m_aboutAction);
    // Last, so that the window's own items keep their places.
    QMenu* sharing = m_menuBar->addMenu(QString::fromUtf8(kSharingMenu));
    m_shotHistoryAction = sharing->addAction(QString::fromUtf8(StatusWindowModel::kShotHistoryItem));
    m_shotHistoryAction->setObjectName(QStringLiteral("shotHistoryAction"));
    connect(m_shotHistoryAction, &QAction::triggered, this, &CSevrinDlg::OpenShotHistory);
    sharing->addSeparator();
    auto* choices = new QActionGroup(this);
    const std::pair<StatusWindowModel::Sharing, const char*> items[] = {
        {StatusWindowModel::Sharing::Off, StatusWindowModel::kSharingOffItem},
        {StatusWindowModel::Sharing::ThisPc, StatusWindowModel::kSharingThisPcItem},
        {StatusWindowModel::Sharing::Lan, StatusWindowModel::kSharingLanItem},
    };
    for (const auto& [choice, item] : items) {
        QAction* action = sharing->addAction(QString::fromUtf8(item));
        action->setCheckable(true);
        choices->addAction(action);
        // triggered, not toggled: a redraw that sets the check changes nothing.
        connect(action, &QAction::triggered, this, [this, choice = choice] { SetSharing(choice); });
        m_sharingActions[static_cast<int>(choice)] = action;
    }
    m_sharingActions[0]->setObjectName(QStringLiteral("sharingOffAction"));
    m_sharingActions[1]->setObjectName(QStringLiteral("sharingThisPcAction"));
    m_sharingActions[2]->setObjectName(QStringLiteral("sharingLanAction"));
    sharing->addSeparator();
    m_outputsAction = sharing->addAction(QString::fromUtf8(kOutputsItem));
    m_outputsAction->setObjectName(QStringLiteral("outputsAction"));
    connect(m_outputsAction, &QAction::triggered, this, &CSevrinDlg::ShowOutputs);

    m_contextMenu = new QMenu(this);
    m_contextMenu->addAction(m_aboutAction);
}

void CSevrinDlg::SetSharing(StatusWindowModel::Sharing choice) {
    m_model.ChooseSharing(choice);
    ShowSharing();
}

void CSevrinDlg::ShowSharing() {
    m_sharingState->setText(QString::fromUtf8(m_model.SharingText().c_str()));
    const StatusWindowModel::Sharing now = m_model.SharingChoice();
    for (int i = 0; i < 3; ++i) {
        if (m_sharingActions[i]) m_sharingActions[i]->setChecked(i == static_cast<int>(now));
    }
    const bool served = !m_model.PageUrl().empty();
    if (m_shotHistoryAction) m_shotHistoryAction->setEnabled(served);
    if (m_shotHistory) m_shotHistory->setEnabled(served);
}

void CSevrinDlg::OpenShotHistory() {
    std::string error;
    // The model says on stderr and in the log why no browser opened.
    if (!m_model.OpenShotHistory(error)) m_sharingState->setText(QString::fromUtf8(error.c_str()));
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
    ShowStatus();
}

void CSevrinDlg::timerEvent(QTimerEvent* event) {
    if (event->timerId() == m_statusTimer.timerId()) {
        m_statusText->setText(QString::fromUtf8(m_model.Refresh().c_str()));
        // Without the wake event the rows follow at this pace.
        if (!m_wakeWatch) ShowStatus();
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

bool CSevrinDlg::event(QEvent* event) {
    const bool handled = QDialog::event(event);
    // Sent after a row's text changed; the layout has been redone by now.
    if (event->type() == QEvent::LayoutRequest) GrowToFit();
    return handled;
}

void CSevrinDlg::GrowToFit() {
    QLayout* rows = layout();
    if (rows == nullptr || !rows->hasHeightForWidth()) return;
    const int needed = rows->totalHeightForWidth(width());
    if (height() < needed) resize(width(), needed);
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
    m_testShot->setEnabled(false);
}

void CSevrinDlg::ShowAbout() {
    CAboutDlg about(this);
    about.exec();
}

void CSevrinDlg::OpenLocalFile(const QString& path, const char* what) {
    const QString absolute = QFileInfo(path).absoluteFilePath();
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(absolute))) {
        Log::Err(std::string(what) + ": nothing on this desktop opened " +
                 absolute.toUtf8().toStdString());
    }
}

void CSevrinDlg::OpenLogFolder() {
    if (m_model.LogFile().empty()) return;
    OpenLocalFile(QFileInfo(QString::fromUtf8(m_model.LogFile().c_str())).absolutePath(),
                  kOpenLogFolderItem);
}

void CSevrinDlg::OpenSettingsFile() {
    // A file that is not there yet is written first, naming the simulator
    // in use, so there is something to open and add credentials to.
    if (!m_model.EnsureSettingsFile()) return;
    OpenLocalFile(QString::fromUtf8(m_model.SettingsFile().c_str()), kOpenSettingsFileItem);
}

}  // namespace sevrin
