/*
 * Builds the print dialog's widgets and reads them back as a PrintSettings. A caller seeds them
 * with setDefaults, runs exec, then calls settings, which takes the widgets as they stand. The
 * item data of the printer list steers the rest: an empty string means a PDF file, other text is a
 * printer name. OK checks the file name and the page range before accepting, so settings has no
 * way to report a bad entry and is meant to follow an accepted exec.
 */
#include "platform/report/print_dialog.h"

#include "platform/report/file_choice.h"
#include "platform/sys/messages.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPrinterInfo>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace rv::report {

namespace {
PrintDialog::ExecHook& exec_hook()
{
    static PrintDialog::ExecHook h;
    return h;
}
} // namespace

QString PrintDialog::pdfEntryText()
{
    return QStringLiteral("PDF 文件");
}

PrintDialog::PrintDialog(int pageCount, int currentPage, QWidget* parent)
    : QDialog(parent), m_pageCount(pageCount), m_currentPage(currentPage)
{
    setWindowTitle(QStringLiteral("打印"));
    auto* root = new QVBoxLayout(this);

    auto* printerBox = new QGroupBox(QStringLiteral("打印机"), this);
    auto* pf = new QFormLayout(printerBox);
    cmb_printer = new QComboBox(printerBox);
    for (const QPrinterInfo& info : QPrinterInfo::availablePrinters())
        cmb_printer->addItem(info.printerName(), info.printerName());
    // Added last with empty data, so the list is never empty and index 0 is valid even with no
    // printer installed.
    cmb_printer->addItem(pdfEntryText(), QString());
    const QString def = QPrinterInfo::defaultPrinterName();
    // An empty default name is caught first because searching for it would match the PDF entry;
    // without a usable default the first entry is taken.
    const int defIndex = def.isEmpty() ? -1 : cmb_printer->findData(def);
    cmb_printer->setCurrentIndex(defIndex >= 0 ? defIndex : 0);
    pf->addRow(QStringLiteral("名称:"), cmb_printer);
    auto* fileRow = new QHBoxLayout;
    edt_file = new QLineEdit(printerBox);
    btn_browse = new QPushButton(QStringLiteral("..."), printerBox);
    fileRow->addWidget(edt_file);
    fileRow->addWidget(btn_browse);
    pf->addRow(QStringLiteral("文件:"), fileRow);
    root->addWidget(printerBox);

    auto* pagesBox = new QGroupBox(QStringLiteral("页码范围"), this);
    auto* pl = new QVBoxLayout(pagesBox);
    rb_all = new QRadioButton(QStringLiteral("全部"), pagesBox);
    rb_current = new QRadioButton(QStringLiteral("当前页"), pagesBox);
    auto* rangeRow = new QHBoxLayout;
    rb_range = new QRadioButton(QStringLiteral("页码:"), pagesBox);
    edt_range = new QLineEdit(pagesBox);
    edt_range->setPlaceholderText(QStringLiteral("例如 1-3,5"));
    rangeRow->addWidget(rb_range);
    rangeRow->addWidget(edt_range);
    rb_all->setChecked(true);
    pl->addWidget(rb_all);
    pl->addWidget(rb_current);
    pl->addLayout(rangeRow);
    root->addWidget(pagesBox);

    auto* copiesBox = new QGroupBox(QStringLiteral("份数"), this);
    auto* cf = new QFormLayout(copiesBox);
    spn_copies = new QSpinBox(copiesBox);
    spn_copies->setRange(1, 999);
    ck_collate = new QCheckBox(QStringLiteral("逐份打印"), copiesBox);
    ck_collate->setChecked(true);
    cf->addRow(QStringLiteral("份数:"), spn_copies);
    cf->addRow(ck_collate);
    root->addWidget(copiesBox);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    bt_ok = new QPushButton(QStringLiteral("确定"), this);
    bt_cancel = new QPushButton(QStringLiteral("取消"), this);
    bt_ok->setDefault(true);
    buttons->addWidget(bt_ok);
    buttons->addWidget(bt_cancel);
    root->addLayout(buttons);

    connect(bt_ok, &QPushButton::clicked, this, &PrintDialog::okClicked);
    connect(bt_cancel, &QPushButton::clicked, this, [this] {
        // Set before reject, so a handler of the rejected signal already sees it.
        m_cancelled = true;
        reject();
    });
    connect(cmb_printer, &QComboBox::currentIndexChanged, this, &PrintDialog::printerChanged);
    // textEdited comes only from typing; code that calls setText must also check rb_range itself,
    // or the range is ignored.
    connect(edt_range, &QLineEdit::textEdited, this, [this] { rb_range->setChecked(true); });
    connect(btn_browse, &QPushButton::clicked, this, [this] {
        const QString f = choose_save_file(this, QStringLiteral("打印到文件"), QStringLiteral("PDF文件 (*.pdf)"));
        if (!f.isEmpty())
            edt_file->setText(f);
    });
    // The first index was set before the signal was connected, so the file row needs this one
    // call.
    printerChanged();
}

bool PrintDialog::pdfChosen() const
{
    return cmb_printer->currentData().toString().isEmpty();
}

void PrintDialog::printerChanged()
{
    edt_file->setEnabled(pdfChosen());
    btn_browse->setEnabled(pdfChosen());
}

void PrintDialog::setDefaults(const PrintSettings& s)
{
    // An output file wins over a printer name. A printer that is not in the list leaves the
    // current choice alone.
    if (!s.outputFile.isEmpty()) {
        cmb_printer->setCurrentIndex(cmb_printer->findData(QString()));
        edt_file->setText(s.outputFile);
    } else if (!s.printerName.isEmpty()) {
        const int i = cmb_printer->findData(s.printerName);
        if (i >= 0)
            cmb_printer->setCurrentIndex(i);
    }
    // A count of 0 or less becomes 1; the spin box itself cuts values above 999.
    spn_copies->setValue(std::max(1, s.copies));
    ck_collate->setChecked(s.collate);
}

void PrintDialog::setCopiesEnabled(bool on)
{
    // Only locks the input: a count of 3 put in by setDefaults is still returned by settings.
    spn_copies->setEnabled(on);
}

PrintSettings PrintDialog::settings() const
{
    PrintSettings s;
    if (pdfChosen())
        s.outputFile = edt_file->text().trimmed();
    else
        s.printerName = cmb_printer->currentData().toString();
    s.copies = spn_copies->value();
    s.collate = ck_collate->isChecked();
    // With all pages chosen the list stays empty. A bad range also parses to an empty list, which
    // would mean every page, hence the check in okClicked.
    if (rb_current->isChecked())
        s.pages = {m_currentPage};
    else if (rb_range->isChecked())
        s.pages = parse_page_ranges(edt_range->text(), m_pageCount);
    return s;
}

void PrintDialog::okClicked()
{
    if (pdfChosen() && edt_file->text().trimmed().isEmpty()) {
        msg::warning(QStringLiteral("请输入PDF文件名"));
        return;
    }
    if (rb_range->isChecked()) {
        bool ok = false;
        parse_page_ranges(edt_range->text(), m_pageCount, &ok);
        if (!ok) {
            msg::warning(QStringLiteral("页码范围有误"));
            return;
        }
    }
    accept();
}

int PrintDialog::exec()
{
    // The hook's return value becomes the result of exec; setting an empty function brings the
    // window back.
    if (exec_hook())
        return exec_hook()(*this);
    return QDialog::exec();
}

void PrintDialog::setExecHook(ExecHook hook)
{
    exec_hook() = std::move(hook);
}

} // namespace rv::report

#include "moc_print_dialog.cpp"
