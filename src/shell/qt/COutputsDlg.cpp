/*
 * Lets the user edit a working copy of the output list, which the editor member holds and the list
 * widget only mirrors. Add and Remove change the editor first and then redraw the widget from it,
 * so a row number is also an index into the editor. OK and Cancel differ only in the dialog's
 * result: edits stay in the editor either way, and the caller must read them back only after an
 * accepted result.
 */
#include "shell/qt/COutputsDlg.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>
#include <utility>

#include "shell/qt/DialogFont.h"

namespace sevrin {
namespace {

QString Qt(const std::string& text) {
    return QString::fromUtf8(text.c_str());
}

}  // namespace

COutputsDlg::COutputsDlg(std::vector<OutputConfig> outputs, QWidget* parent)
    : QDialog(parent), m_editor(std::move(outputs)) {
    setWindowTitle(QString::fromUtf8(kCaption));
    DialogFont::Apply(*this);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("Every shot goes to each of these programs; the "
                                                "first is the simulator the window shows."),
                                 this));
    m_list = new QListWidget(this);
    m_list->setObjectName(QStringLiteral("outputList"));
    layout->addWidget(m_list);
    m_remove = new QPushButton(QStringLiteral("&Remove"), this);
    m_remove->setObjectName(QStringLiteral("removeOutput"));
    // Push buttons in a dialog are auto-default unless told otherwise, so Enter in a text field
    // could press this one and drop an output.
    m_remove->setAutoDefault(false);
    connect(m_remove, &QPushButton::clicked, this, &COutputsDlg::RemoveOutput);
    auto* removeRow = new QHBoxLayout;
    removeRow->addStretch(1);
    removeRow->addWidget(m_remove);
    layout->addLayout(removeRow);

    auto* form = new QFormLayout;
    m_kind = new QComboBox(this);
    m_kind->setObjectName(QStringLiteral("outputKind"));
    // The kind travels as the item's data, so AddOutput reads it back without depending on the
    // item's position or wording.
    for (SenderKind kind : kAllSenderKinds) m_kind->addItem(Qt(SenderKindDisplayName(kind)), kind);
    m_host = new QLineEdit(this);
    m_host->setObjectName(QStringLiteral("outputHost"));
    m_host->setPlaceholderText(QString::fromUtf8(OutputConfig::kDefaultHost));
    m_port = new QLineEdit(this);
    m_port->setObjectName(QStringLiteral("outputPort"));
    m_port->setPlaceholderText(QStringLiteral("the simulator's own"));
    m_name = new QLineEdit(this);
    m_name->setObjectName(QStringLiteral("outputName"));
    m_name->setPlaceholderText(QStringLiteral("the simulator's name"));
    form->addRow(QStringLiteral("&Simulator:"), m_kind);
    form->addRow(QStringLiteral("&Address:"), m_host);
    form->addRow(QStringLiteral("&Port:"), m_port);
    form->addRow(QStringLiteral("&Name:"), m_name);
    layout->addLayout(form);
    auto* add = new QPushButton(QStringLiteral("&Add"), this);
    add->setObjectName(QStringLiteral("addOutput"));
    add->setAutoDefault(false);
    connect(add, &QPushButton::clicked, this, &COutputsDlg::AddOutput);
    m_error = new QLabel(this);
    m_error->setObjectName(QStringLiteral("outputError"));
    m_error->setWordWrap(true);
    auto* addRow = new QHBoxLayout;
    addRow->addWidget(m_error, 1);
    addRow->addWidget(add);
    layout->addLayout(addRow);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    ShowList();
}

void COutputsDlg::ShowList() {
    m_list->clear();
    for (std::size_t i = 0; i < m_editor.Count(); ++i) m_list->addItem(Qt(m_editor.ItemText(i)));
    // Selects the last row, where a following Remove will act: with three outputs that is row 2.
    // An empty list gives -1, which Qt takes as no current row.
    m_list->setCurrentRow(static_cast<int>(m_editor.Count()) - 1);
    m_remove->setEnabled(m_editor.CanRemove());
}

void COutputsDlg::AddOutput() {
    const std::string error = m_editor.Add(
        m_kind->currentData().toInt(), m_host->text().trimmed().toStdString(),
        m_port->text().trimmed().toStdString(), m_name->text().trimmed().toStdString());
    // An empty string means the output was added, and showing it also wipes the message of an
    // earlier refusal. After a refusal the fields keep their text, so the user can correct it and
    // try again.
    m_error->setText(Qt(error));
    if (!error.empty()) return;
    m_host->clear();
    m_port->clear();
    m_name->clear();
    ShowList();
}

void COutputsDlg::RemoveOutput() {
    const int row = m_list->currentRow();
    // With no current row Qt reports -1, which the cast would turn into a huge index, so it is
    // tested first. The editor can still refuse, and then the list and any message stay as they
    // are.
    if (row < 0 || !m_editor.Remove(static_cast<std::size_t>(row))) return;
    m_error->clear();
    ShowList();
}

}  // namespace sevrin
