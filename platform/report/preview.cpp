/*
 * Shows the pages of a prepared report in a dialog and runs the toolbar's commands on them, from
 * turning pages and searching to printing, saving and exporting. The shown state is the page
 * number, the zoom and the place of the last hit; commands change it, and refreshPage() redraws
 * the picture and the navigator from it. Pages are read from m_report each time, so a command that
 * replaces them has to bring the page number back into range before the redraw.
 */
#include "platform/report/preview.h"

#include "platform/db/connection.h"
#include "platform/report/file_choice.h"
#include "platform/report/print_dialog.h"
#include "platform/report/report_render.h"
#include "platform/sys/messages.h"
#include "platform/sys/process.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QScrollArea>
#include <QSpinBox>
#include <QStyle>
#include <QToolBar>
#include <QToolButton>
#include <QPushButton>
#include <QVBoxLayout>

namespace rv::report {

// Builds the widgets in toolbar order and draws the page last, because refreshPage() uses the page
// spin box, the total and the page label.
PreviewWindow::PreviewWindow(TRMReport& report, QWidget* parent) : QDialog(parent), m_report(report)
{
    setWindowTitle(QStringLiteral("打印预览"));
    setWindowFlag(Qt::WindowMaximizeButtonHint);
    resize(900, 700);
    // The count of print clicks starts anew with each preview window; printCommand() uses it to
    // refuse a repeated print unless isMulPrint is set.
    print_click_counter() = 0;

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    m_toolbar = new QToolBar(this);
    m_toolbar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    root->addWidget(m_toolbar);

    const auto add = [this](PreviewButton b, const QString& text, QStyle::StandardPixmap icon, auto slot) {
        QAction* a = m_toolbar->addAction(style()->standardIcon(icon), text);
        connect(a, &QAction::triggered, this, slot);
        m_actions.insert(int(b), a);
        a->setVisible(m_report.previewButtons.testFlag(b));
        return a;
    };
    m_zoomBox = new QComboBox(this);
    for (int z : {50, 75, 100, 125, 150, 200})
        m_zoomBox->addItem(QStringLiteral("%1%").arg(z), z / 100.0);
    // Index 2 is 100%. It is set before the connection is made, since setZoom() redraws through
    // widgets that do not exist yet.
    m_zoomBox->setCurrentIndex(2);
    connect(m_zoomBox, &QComboBox::currentIndexChanged, this,
            [this] { setZoom(m_zoomBox->currentData().toDouble()); });
    QAction* zoomAction = m_toolbar->addWidget(m_zoomBox);
    m_actions.insert(int(PreviewButton::Zoom), zoomAction);
    zoomAction->setVisible(m_report.previewButtons.testFlag(PreviewButton::Zoom));

    add(PreviewButton::Load, QStringLiteral("打开"), QStyle::SP_DialogOpenButton, &PreviewWindow::loadCommand);
    add(PreviewButton::Save, QStringLiteral("保存"), QStyle::SP_DialogSaveButton, &PreviewWindow::saveCommand);
    add(PreviewButton::Print, QStringLiteral("打印"), QStyle::SP_FileIcon, &PreviewWindow::printCommand);
    m_findEdit = new QLineEdit(this);
    m_findEdit->setPlaceholderText(QStringLiteral("查找"));
    m_findEdit->setMaximumWidth(140);
    QAction* findAction = m_toolbar->addWidget(m_findEdit);
    connect(m_findEdit, &QLineEdit::returnPressed, this, [this] {
        if (!findText(m_findEdit->text()))
            msg::info(QStringLiteral("没有找到\"%1\"").arg(m_findEdit->text()));
    });
    m_actions.insert(int(PreviewButton::Find), findAction);
    findAction->setVisible(m_report.previewButtons.testFlag(PreviewButton::Find));
    add(PreviewButton::PageSetup, QStringLiteral("页面设置"), QStyle::SP_FileDialogDetailedView,
        &PreviewWindow::pageSetupCommand);
    add(PreviewButton::SaveToXls, QStringLiteral("保存为Excel"), QStyle::SP_DriveHDIcon,
        &PreviewWindow::saveToXlsCommand);
    add(PreviewButton::Export, QStringLiteral("导出"), QStyle::SP_ArrowRight, &PreviewWindow::exportCommand);

    // The navigator.
    auto* nav = new QWidget(this);
    auto* navRow = new QHBoxLayout(nav);
    navRow->setContentsMargins(0, 0, 0, 0);
    // The targets may go past the ends, as m_page - 1 does on the first page; setPage() brings
    // them back into range.
    const auto navButton = [&](QStyle::StandardPixmap icon, auto fn) {
        auto* a = new QAction(style()->standardIcon(icon), QString(), nav);
        auto* b = new QToolButton(nav);
        b->setDefaultAction(a);
        connect(a, &QAction::triggered, this, fn);
        navRow->addWidget(b);
    };
    navButton(QStyle::SP_MediaSkipBackward, [this] { setPage(1); });
    navButton(QStyle::SP_MediaSeekBackward, [this] { setPage(m_page - 1); });
    m_pageSpin = new QSpinBox(nav);
    m_pageSpin->setMinimum(1);
    // Changes made by refreshPage() do not get here, as it blocks the signals while it sets the
    // value.
    connect(m_pageSpin, &QSpinBox::valueChanged, this, [this](int v) {
        if (v != m_page)
            setPage(v);
    });
    navRow->addWidget(m_pageSpin);
    m_pageTotal = new QLabel(nav);
    navRow->addWidget(m_pageTotal);
    navButton(QStyle::SP_MediaSeekForward, [this] { setPage(m_page + 1); });
    navButton(QStyle::SP_MediaSkipForward, [this] { setPage(pageCount()); });
    QAction* navAction = m_toolbar->addWidget(nav);
    m_actions.insert(int(PreviewButton::Navigator), navAction);
    navAction->setVisible(m_report.previewButtons.testFlag(PreviewButton::Navigator));

    add(PreviewButton::Exit, QStringLiteral("退出"), QStyle::SP_DialogCloseButton, &QDialog::reject);

    m_scroll = new QScrollArea(this);
    m_scroll->setAlignment(Qt::AlignHCenter);
    m_scroll->setBackgroundRole(QPalette::Dark);
    m_pageLabel = new QLabel(m_scroll);
    m_scroll->setWidget(m_pageLabel);
    root->addWidget(m_scroll, 1);
    refreshPage();
}

bool PreviewWindow::buttonVisible(PreviewButton b) const
{
    QAction* a = action(b);
    return a && a->isVisible();
}

int PreviewWindow::pageCount() const
{
    return int(m_report.preparedReport().pages.size());
}

// With 5 pages, 9 becomes 5 and 0 becomes 1; without pages the number is 1, which is why
// pageImage() tests for an empty report. Leaving the page of the last hit drops its highlight.
void PreviewWindow::setPage(int page)
{
    m_page = std::clamp(page, 1, std::max(1, pageCount()));
    if (m_findPage != m_page)
        m_highlight = QRectF();
    refreshPage();
}

void PreviewWindow::setZoom(double zoom)
{
    m_zoom = std::clamp(zoom, 0.1, 8.0);
    refreshPage();
}

// At zoom 1 a page unit is one pixel, unless page_image_dpi() lowers the resolution. m_page counts
// from 1, the pages from 0.
QImage PreviewWindow::pageImage() const
{
    const PreparedReport& r = m_report.preparedReport();
    if (r.pages.empty())
        return {};
    // a page too large for its picture at this zoom is drawn smaller
    const double dpi = page_image_dpi(r.pages[m_page - 1].size, kUnitsPerInch * m_zoom);
    QImage img = render_page_image(r.pages[m_page - 1], dpi, false);
    if (!m_highlight.isNull()) {
        QPainter p(&img);
        // Scaled by the resolution really used, not by m_zoom, so the mark stays on its item when
        // the page is drawn smaller. The colour is see-through and leaves the text readable.
        const double s = dpi / kUnitsPerInch;
        p.fillRect(QRectF(m_highlight.x() * s, m_highlight.y() * s, m_highlight.width() * s, m_highlight.height() * s),
                   QColor(255, 255, 0, 90));
    }
    return img;
}

void PreviewWindow::refreshPage()
{
    const int n = pageCount();
    // Lowering the maximum can change the value, and the signal would call setPage() and come back
    // here in the middle of the update.
    m_pageSpin->blockSignals(true);
    m_pageSpin->setMaximum(std::max(1, n));
    m_pageSpin->setValue(m_page);
    m_pageSpin->blockSignals(false);
    m_pageTotal->setText(QStringLiteral("/ %1").arg(n));
    const QImage img = pageImage();
    m_pageLabel->setPixmap(QPixmap::fromImage(img));
    // The scroll area does not resize its widget by default, so the label takes the picture's size
    // itself and the scroll bars follow.
    m_pageLabel->resize(img.size());
}

// Goes on from the item after the last hit, or from the top of the shown page when there is none.
// After a hit at page 2, item 3, it begins at item 4 of page 2 and at item 0 of each later page.
// Running out of pages clears the hit, so the next search starts from the shown page again.
bool PreviewWindow::findText(const QString& text)
{
    if (text.isEmpty())
        return false;
    const PreparedReport& r = m_report.preparedReport();
    int page = m_findPage > 0 ? m_findPage : m_page;
    int item = m_findPage > 0 ? m_findItem + 1 : 0;
    for (; page <= int(r.pages.size()); ++page, item = 0) {
        const auto& items = r.pages[page - 1].items;
        for (; item < int(items.size()); ++item)
            if (items[item].text.contains(text, Qt::CaseInsensitive)) {
                m_findPage = page;
                m_findItem = item;
                m_highlight = items[item].rect;
                m_page = page;
                refreshPage();
                return true;
            }
    }
    m_findPage = 0;
    m_findItem = -1;
    return false;
}

void PreviewWindow::showError(const std::exception& e)
{
    msg::error(error_text(e));
}

// Runs in a fixed order: the before-event, the test for repeated clicks, the dialog, the update
// statement, the print and the event after it. Abort thrown by a handler is taken quietly, while
// other errors are shown.
void PreviewWindow::printCommand()
{
    if (!buttonVisible(PreviewButton::Print))
        return;
    try {
        if (m_report.OnPrintToBeforeEvent)
            m_report.OnPrintToBeforeEvent(m_report);
    } catch (const Abort&) {
        return;
    } catch (const std::exception& e) {
        showError(e);
        return;
    }
    int& counter = print_click_counter();
    if (counter >= 1 && !m_report.isMulPrint) {
        msg::warning(QStringLiteral("您已经多次点击该按钮"));
        return;
    }
    if (pageCount() == 0)
        return;
    // Made even when it is not shown, because the print below takes its settings from it.
    PrintDialog dlg(pageCount(), m_page, this);
    PrintSettings defaults;
    defaults.copies = m_report.defaultCopies;
    defaults.collate = m_report.defaultCollate;
    defaults.printerName = m_report.printerName;
    dlg.setDefaults(defaults);
    dlg.setCopiesEnabled(m_report.PrintCopiesEnable);
    const bool go = !m_report.showPrintDialog || dlg.exec() == QDialog::Accepted;
    if (go) {
        bool sqlFailed = false;
        // The statement runs before the pages go out, and its failure stops the print. A missing
        // connection is thrown into the same handler and gets the same message.
        if (m_report.isbtnPrintUpdate && m_report.Printed) {
            try {
                if (!m_report.rmConnection)
                    throw ReportError(QStringLiteral("没有连接"));
                m_report.rmConnection->execute(m_report.updateSqlstr);
            } catch (const std::exception&) {
                msg::error(QStringLiteral("打印机连接错误或网络已断开或sql语句错误！"));
                sqlFailed = true;
            }
        }
        if (!sqlFailed) {
            try {
                m_report.printPreparedReport(dlg.settings());
                // Only a print that happened is recorded.
                if (m_report.isPrinted && m_report.OnPrintToDeviceEvent)
                    m_report.OnPrintToDeviceEvent(m_report);
            } catch (const Abort&) {
            } catch (const std::exception& e) {
                showError(e);
            }
        }
    }
    // Counts the click once the dialog step was reached, also after a cancel or an error;
    // rtnPrintCount takes the number over only when the dialog was not cancelled.
    ++counter;
    if (!dlg.PrintDialogCancelled())
        m_report.rtnPrintCount = counter;
}

void PreviewWindow::fireSaveEvent()
{
    try {
        if (m_report.OnSavtetoExceltEvent)
            m_report.OnSavtetoExceltEvent(m_report);
    } catch (const Abort&) {
    } catch (const std::exception& e) {
        showError(e);
    }
}

// The filter the user picked decides the format, and the extension only when no filter was
// reported; what is left goes to PDF. So "a.xlsx" under the PDF filter is written as "a.xlsx.pdf".
void PreviewWindow::exportCommand()
{
    const QString pdf = QStringLiteral("PDF文件 (*.pdf)");
    const QString xlsx = QStringLiteral("Excel文件 (*.xlsx)");
    const QString jpeg = QStringLiteral("JPEG图片 (*.jpg)");
    QString chosen;
    QString file = choose_save_file(this, QStringLiteral("导出"), pdf + QStringLiteral(";;") + xlsx +
                                                                       QStringLiteral(";;") + jpeg,
                                    &chosen);
    if (!file.isEmpty()) {
        const QString lower = file.toLower();
        try {
            if (chosen == xlsx || (chosen.isEmpty() && lower.endsWith(u".xlsx"))) {
                file = with_extension(file, {QStringLiteral(".xlsx")});
                if (!file.isEmpty())
                    exportXlsx(file);
            } else if (chosen == jpeg || (chosen.isEmpty() && (lower.endsWith(u".jpg") || lower.endsWith(u".jpeg")))) {
                file = with_extension(file, {QStringLiteral(".jpg"), QStringLiteral(".jpeg")});
                if (!file.isEmpty())
                    m_report.exportToJpeg(file);
            } else {
                file = with_extension(file, {QStringLiteral(".pdf")});
                if (!file.isEmpty())
                    m_report.exportToPdf(file);
            }
        } catch (const std::exception& e) {
            showError(e);
        }
    }
    // Reached also when no file was chosen or the export failed, so a handler cannot take the call
    // as proof of a file.
    fireSaveEvent();
}

void PreviewWindow::saveToXlsCommand()
{
    const TRMXLSExport* filter = xlsx_export_filter();
    QString file = choose_save_file(this, QStringLiteral("保存为Excel"), QStringLiteral("Excel文件 (*.xlsx)"), nullptr,
                                    filter ? filter->FileName : QString());
    // An empty name passes through, so the test below covers both a cancelled dialog and a file
    // the user wants to keep.
    file = with_extension(file, {QStringLiteral(".xlsx")});
    if (file.isEmpty())
        return;
    try {
        exportXlsx(file);
    } catch (const std::exception& e) {
        showError(e);
    }
}

// Leaves errors of write_xlsx() to the caller; the filter then keeps its old name and nothing is
// opened. After a success the name is stored, and saveToXlsCommand() offers it next time.
void PreviewWindow::exportXlsx(const QString& file)
{
    TRMXLSExport* filter = xlsx_export_filter();
    write_xlsx(m_report.preparedReport(), file, filter ? filter->PagesOfSheet : 100);
    if (!filter)
        return;
    filter->FileName = file;
    if (filter->ShowAfterExport)
        shell_open(file);
}

void PreviewWindow::saveCommand()
{
    QString file = choose_save_file(this, QStringLiteral("保存报表"), QStringLiteral("报表文件 (*.rvp)"));
    file = with_extension(file, {QStringLiteral(".rvp")});
    if (!file.isEmpty()) {
        try {
            save_prepared(m_report.preparedReport(), file);
        } catch (const std::exception& e) {
            showError(e);
        }
    }
    fireSaveEvent();
}

void PreviewWindow::loadCommand()
{
    const QString file = choose_open_file(this, QStringLiteral("打开报表"), QStringLiteral("报表文件 (*.rvp)"));
    if (file.isEmpty())
        return;
    try {
        // load_prepared() returns a whole report or throws, so a bad file leaves the shown pages
        // in place.
        m_report.preparedReport() = load_prepared(file);
        // The old page number and hit may lie beyond the new pages, and pageImage() indexes with
        // m_page unchecked.
        m_page = 1;
        m_findPage = 0;
        m_highlight = QRectF();
        refreshPage();
    } catch (const std::exception& e) {
        showError(e);
    }
}

// Edits a copy of the design's page settings and, once accepted, prepares the report again with
// them, since the prepared pages are laid out for the old paper.
void PreviewWindow::pageSetupCommand()
{
    QDialog d(this);
    d.setWindowTitle(QStringLiteral("页面设置"));
    auto* form = new QFormLayout(&d);
    PageSettings p = m_report.design().page;
    const auto spin = [&](double v, double lo, double hi) {
        auto* s = new QDoubleSpinBox(&d);
        s->setRange(lo, hi);
        s->setDecimals(1);
        s->setSuffix(QStringLiteral(" mm"));
        s->setValue(v);
        return s;
    };
    auto* w = spin(p.widthMm, 10, 10000);
    auto* h = spin(p.heightMm, 10, 10000);
    auto* landscape = new QCheckBox(QStringLiteral("横向"), &d);
    landscape->setChecked(p.landscape);
    auto* l = spin(p.leftMm, 0, 1000);
    auto* t = spin(p.topMm, 0, 1000);
    auto* r = spin(p.rightMm, 0, 1000);
    auto* b = spin(p.bottomMm, 0, 1000);
    form->addRow(QStringLiteral("纸张宽度:"), w);
    form->addRow(QStringLiteral("纸张高度:"), h);
    form->addRow(landscape);
    form->addRow(QStringLiteral("左边距:"), l);
    form->addRow(QStringLiteral("上边距:"), t);
    form->addRow(QStringLiteral("右边距:"), r);
    form->addRow(QStringLiteral("下边距:"), b);
    auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &d);
    box->button(QDialogButtonBox::Ok)->setText(QStringLiteral("确定"));
    box->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("取消"));
    form->addRow(box);
    connect(box, &QDialogButtonBox::accepted, &d, &QDialog::accept);
    connect(box, &QDialogButtonBox::rejected, &d, &QDialog::reject);
    if (d.exec() != QDialog::Accepted)
        return;
    p.widthMm = w->value();
    p.heightMm = h->value();
    p.landscape = landscape->isChecked();
    p.leftMm = l->value();
    p.topMm = t->value();
    p.rightMm = r->value();
    p.bottomMm = b->value();
    // Margins that use up the paper exactly are refused too: 110 + 100 mm on a width of 210 mm
    // leaves nothing to print on.
    if (p.leftMm + p.rightMm >= p.paperWidthMm() || p.topMm + p.bottomMm >= p.paperHeightMm()) {
        msg::warning(QStringLiteral("页边距大于纸张"));
        return;
    }
    // Kept to be put back when preparing fails, so the design does not hold settings that could
    // not be used.
    const PageSettings old = m_report.design().page;
    m_report.design().page = p;
    try {
        m_report.prepareReport();
    } catch (const std::exception& e) {
        m_report.design().page = old;
        showError(e);
    }
    setPage(1);
}

} // namespace rv::report

#include "moc_preview.cpp"
