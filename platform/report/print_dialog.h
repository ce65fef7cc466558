#pragma once
// The print dialog: a printer or a PDF file, the pages, the copies (enabled
// only where the report allows it) and collation. Its Cancel button is told
// apart from closing the window.

#include "platform/report/report.h"

#include <QDialog>
#include <functional>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;

namespace rv::report {

class PrintDialog : public QDialog {
    Q_OBJECT
public:
    explicit PrintDialog(int pageCount, int currentPage = 1, QWidget* parent = nullptr);

    void setDefaults(const PrintSettings& s);
    void setCopiesEnabled(bool on);
    PrintSettings settings() const;
    // Set by the Cancel button only; closing the window leaves it clear.
    bool PrintDialogCancelled() const { return m_cancelled; }

    // Shows the dialog modally, or hands it to the hook when one is set
    // (tests fill in and press the buttons there).
    int exec() override;
    using ExecHook = std::function<int(PrintDialog&)>;
    static void setExecHook(ExecHook hook);

    // The PDF entry of the printer list has no printer name.
    static QString pdfEntryText();

    QComboBox* cmb_printer = nullptr;
    QLineEdit* edt_file = nullptr;
    QPushButton* btn_browse = nullptr;
    QRadioButton* rb_all = nullptr;
    QRadioButton* rb_current = nullptr;
    QRadioButton* rb_range = nullptr;
    QLineEdit* edt_range = nullptr;
    QSpinBox* spn_copies = nullptr;
    QCheckBox* ck_collate = nullptr;
    QPushButton* bt_ok = nullptr;
    QPushButton* bt_cancel = nullptr;

private:
    void okClicked();
    void printerChanged();
    bool pdfChosen() const;

    int m_pageCount;
    int m_currentPage;
    bool m_cancelled = false;
};

} // namespace rv::report
