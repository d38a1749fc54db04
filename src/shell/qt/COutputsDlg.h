#pragma once

#include <QDialog>
#include <vector>

#include "config/OutputConfig.h"
#include "shell/OutputsEditor.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace sevrin {

// The outputs: the programs every shot goes to, in order, the first being
// the window's simulator. Lists them, adds one from what the user types,
// removes one; OK hands the list back.
class COutputsDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr const char* kCaption = "Outputs";

    explicit COutputsDlg(std::vector<OutputConfig> outputs, QWidget* parent = nullptr);

    const std::vector<OutputConfig>& Outputs() const { return m_editor.Outputs(); }

public slots:
    void AddOutput();
    void RemoveOutput();

private:
    void ShowList();

    OutputsEditor m_editor;
    QListWidget* m_list = nullptr;
    QComboBox* m_kind = nullptr;
    QLineEdit* m_host = nullptr;
    QLineEdit* m_port = nullptr;
    QLineEdit* m_name = nullptr;
    QPushButton* m_remove = nullptr;
    QLabel* m_error = nullptr;
};

}  // namespace sevrin
