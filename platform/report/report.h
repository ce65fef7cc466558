#pragma once
// The report component: its design (loaded from and saved to report files),
// preparation into pages, the outputs, the preview and the designer, and the
// print control the program relies on: print permission with its refusal
// text, the copies switch, the guard against printing twice from one
// preview, a statement run before printing, the print counter and the events
// around printing and export.

#include "platform/report/prepared.h"
#include "platform/report/report_model.h"

#include <QFlags>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>

namespace rv::db {
class Connection;
}

namespace rv::report {

class PreviewWindow;

// The most memory the pictures of one report file may take once decoded,
// all of them together: a file of a few megabytes can hold pictures of
// gigabytes, each one under the image reader's own limit.
inline constexpr qint64 max_report_picture_bytes = qint64(192) << 20;

enum class PreviewButton {
    Zoom = 0x1,
    Load = 0x2,
    Save = 0x4,
    Print = 0x8,
    Find = 0x10,
    PageSetup = 0x20,
    Exit = 0x40,
    SaveToXls = 0x80,
    Export = 0x100,
    Navigator = 0x200,
};
Q_DECLARE_FLAGS(PreviewButtons, PreviewButton)

// How a prepared report goes to a printer or a PDF file.
struct PrintSettings {
    QString printerName;  // empty with a file name: the PDF file
    QString outputFile;   // a PDF file instead of a printer
    int copies = 1;
    bool collate = true;
    QList<int> pages;     // 1-based; empty: all
};

class TRMCustomReport : public QObject {
    Q_OBJECT
public:
    explicit TRMCustomReport(QObject* parent = nullptr) : QObject(parent) {}

    // Handlers take the report (TRMViewOnPrintToDeviceEvent / OnSaveToExcel).
    using ReportEvent = std::function<void(TRMCustomReport& aReport)>;
    // Fired by the preview's print command before anything else; raising
    // rv::Abort cancels the command silently.
    ReportEvent OnPrintToBeforeEvent;
    // Fired after the print routine printed something.
    ReportEvent OnPrintToDeviceEvent;
    // Fired after the preview's export and save commands.
    ReportEvent OnSavtetoExceltEvent;

    // A function the expression did not find elsewhere: true when handled.
    std::function<bool(const QString& name, const QVariantList& args, QVariant& value)> OnUserFunction;
    // An identifier or call in a view's script; set done when handled.
    std::function<void(ReportView* sender, const QString& identifier, QVariant& value, const QVariantList& args,
                       bool& done)>
        OnScriptGetValue;
};

class TRMReport : public TRMCustomReport {
    Q_OBJECT
public:
    explicit TRMReport(QObject* parent = nullptr);
    ~TRMReport() override;

    // --- design and file ------------------------------------------------------
    ReportDesign& design() { return m_design; }
    const ReportDesign& design() const { return m_design; }
    QString fileName() const { return m_fileName; }
    void setFileName(const QString& f) { m_fileName = f; }
    // Raises ReportError naming the file when it is not a report file of ours.
    void loadFromFile(const QString& path);
    void saveToFile(const QString& path) const;
    // Lets go of the design, its pictures and the prepared pages, and gives
    // the memory they took back to the system.
    void clear();

    // --- print control --------------------------------------------------------
    bool Printed = true;
    QString DisplayMsgName = QStringLiteral("您没有权限打印！");
    bool PrintCopiesEnable = false;
    bool isMulPrint = false;
    bool isbtnPrintUpdate = false;
    QString updateSqlstr;
    db::Connection* rmConnection = nullptr;
    bool isPrinted = false;
    int rtnPrintCount = 0;

    // --- printer defaults and the preview --------------------------------------
    int defaultCopies = 1;
    bool defaultCollate = true;
    QString printerName;
    bool showPrintDialog = true;
    // Where the designer's open and save dialogs start while the report has
    // no file of its own (the installation's report folder).
    QString reportFolder;
    PreviewButtons previewButtons;

    // --- preparing --------------------------------------------------------------
    // Runs the design over the data sets; raises ReportError on a faulty
    // expression (naming the view) and lets handlers' errors through.
    void prepareReport();
    const PreparedReport& preparedReport() const { return m_prepared; }
    PreparedReport& preparedReport() { return m_prepared; }

    // --- showing, designing -------------------------------------------------------
    // Prepares and shows the modal preview.
    void showReport();
    // Shows what is prepared (isPrinted becomes false first).
    void showPreparedReport();
    // A preview window for what is prepared, not yet shown (the caller owns it).
    PreviewWindow* createPreview(QWidget* parent = nullptr);
    // The modal designer on this report.
    void designReport(QWidget* parent = nullptr);

    // --- outputs --------------------------------------------------------------------
    // The print routine: refuses with DisplayMsgName when Printed is false;
    // else prints the prepared pages and sets isPrinted.
    void printPreparedReport(const PrintSettings& settings);
    void exportToPdf(const QString& path) const;
    QStringList exportToJpeg(const QString& path, double dpi = 150) const;
    void exportToXlsx(const QString& path) const;

    // The report last prepared for showing or printing (barcodes measure
    // against its printer).
    static TRMReport* current();
    // Counts the preparations of every report of the program: a value asked
    // for while a report prepares tells one run from the next by it.
    static quint64 runNumber();

private:
    static inline quint64 s_run_count = 0;
    ReportDesign m_design;
    QString m_fileName;
    PreparedReport m_prepared;
};

class TRMGridReport : public TRMReport {
    Q_OBJECT
public:
    explicit TRMGridReport(QObject* parent = nullptr) : TRMReport(parent) {}
    ReportEvent& OnSavteToExceltEvent = OnSavtetoExceltEvent;
};

// The spreadsheet export filter the engine offers in the preview: the file
// name it offers (the last one chosen is kept in it), and whether the file
// written is then opened with the desktop's program for its type.
struct TRMXLSExport {
    QString FileName;
    bool ShowAfterExport = true;
    int PagesOfSheet = 100;
    bool ExportImages = true; // pictures as JPEG
    bool ExportFrames = true;
};
// The filter the preview uses (nullptr: none registered, nothing offered or
// opened). The owner registers it and clears it before it goes.
void set_xlsx_export_filter(TRMXLSExport* filter);
TRMXLSExport* xlsx_export_filter();

// The print-click counter: one for the program, 0 when a preview window is
// created, raised at the end of every print action that opened the dialog.
int& print_click_counter();

// The design as the XML of a report file, and back (raises ReportError).
QByteArray report_to_xml(const ReportDesign& design);
ReportDesign report_from_xml(const QByteArray& data);

// Parses "1-3,5" into page numbers within 1..max; empty on a bad text.
QList<int> parse_page_ranges(const QString& text, int max, bool* ok = nullptr);

} // namespace rv::report

Q_DECLARE_OPERATORS_FOR_FLAGS(rv::report::PreviewButtons)
