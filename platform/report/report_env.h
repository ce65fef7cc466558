#pragma once
// What every report of the program shares: the global variable list, the
// named data sets reports address, the function libraries and the barcode
// painters registered at start-up.

#include "platform/data/dataset.h"
#include "platform/report/report_model.h"

#include <QFont>
#include <QPainter>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <vector>

namespace rv::report {

class ExprParser;
class TRMReport;

// The report variables: named values that report texts read by name. Names
// are matched without regard to case; the order of first setting is kept.
class TRMVariables {
public:
    int count() const { return int(m_items.size()); }
    QString name(int i) const { return m_items[i].name; }
    QVariant value(int i) const { return m_items[i].value; }
    bool contains(const QString& name) const { return indexOf(name) >= 0; }
    int indexOf(const QString& name) const;
    QVariant value(const QString& name) const; // invalid when absent
    QVariant operator[](const QString& name) const { return value(name); }
    void setValue(const QString& name, const QVariant& value);
    void remove(const QString& name);
    // Empties every value and keeps the names.
    void clearValues();
    void clear() { m_items.clear(); }

private:
    struct Item {
        QString name;
        QVariant value;
    };
    std::vector<Item> m_items;
};

// The program's one variable list.
TRMVariables& RMVariables();

// A data set as reports address it ("RMdbs_M"): a name bound to a dataset.
// Every living data set can be found by name from any report.
class ReportDataSet {
public:
    explicit ReportDataSet(const QString& name, Dataset* dataset = nullptr);
    ~ReportDataSet();
    ReportDataSet(const ReportDataSet&) = delete;
    ReportDataSet& operator=(const ReportDataSet&) = delete;

    QString name() const { return m_name; }
    Dataset* dataset() const { return m_dataset.data(); }
    // Binds the data set. The hidden fields are those the reader may not
    // see: they print as hiddenText(), as the grids show them; a new
    // binding hides none unless it names them.
    void setDataset(Dataset* dataset, const QStringList& hiddenFields = {})
    {
        m_dataset = dataset;
        m_hidden = hiddenFields;
    }
    const QStringList& hiddenFields() const { return m_hidden; }
    static QString hiddenText() { return QStringLiteral("*"); }
    // Whether a data set bound to the field's dataset hides the field.
    static bool isHidden(const Field* field);

    // The living data set of that name (case ignored), or nullptr.
    static ReportDataSet* find(const QString& name);
    static QList<ReportDataSet*> all();

private:
    QString m_name;
    QPointer<Dataset> m_dataset;
    QStringList m_hidden;
};

// One call of a library function. Arguments arrive as their source text, so
// that a library decides itself what it evaluates.
struct FunctionCall {
    ExprParser& parser;
    TRMReport* report = nullptr;
    ReportView* view = nullptr; // the view being evaluated
    QStringList argTexts;
    // The text of argument i: evaluated by the calling parser when it holds
    // both "[" and "]" or both "(" and ")", else the text itself (a quoted
    // literal loses its quotes); empty when the call left it out.
    QString argText(int i) const;
    // The value of argument i, evaluated as an expression.
    QVariant argValue(int i) const;
};

// Base of the function libraries reports can call; a library lists its
// functions and answers them by index.
class TRMCustomFunctionLibrary {
public:
    struct FunctionInfo {
        QString name;
        QString category;
        QString description;
        QString paramKinds;
    };
    virtual ~TRMCustomFunctionLibrary() = default;
    const QList<FunctionInfo>& functions() const { return m_functions; }
    int indexOf(const QString& name) const; // case ignored; -1 when absent
    virtual QVariant run_function(int index, FunctionCall& call) = 0;

protected:
    void addFunction(const QString& name, const QString& category, const QString& description,
                     const QString& paramKinds = QString());

private:
    QList<FunctionInfo> m_functions;
};

// Registered libraries are searched in registration order. The caller keeps
// ownership and unregisters before the library goes.
void register_function_library(TRMCustomFunctionLibrary* library);
void unregister_function_library(TRMCustomFunctionLibrary* library);
const std::vector<TRMCustomFunctionLibrary*>& function_libraries();

// --- barcode painters --------------------------------------------------------

// What a barcode painter is asked to draw. `rect` is in the painter's device
// pixels; `unitRect` is the same rectangle in report units.
struct BarcodeDraw {
    QString kind;      // "1d", "qrcode" or "pdf417"
    QString symbology; // 1D: "Code128", "Code39", "EAN13", ...
    QString text;      // the code's text (2D: lines joined as the view holds them)
    QStringList lines; // 2D: the memo lines after evaluation
    QRectF rect;
    QRectF unitRect;
    bool printing = false; // drawing for the printer (or a printer-like file)
    double deviceDpi = 96; // horizontal resolution of the device drawn on
    double screenDpi = 96;
    // 1D
    double barWidthMm = 0.264;
    double barToSpaceRatio = 1.0;
    bool showText = true;
    FontSpec font;
    QColor background = Qt::white;
    // 2D
    MaxiCodeSettings maxi;
    // State the painter may keep per view between drawings.
    BarcodeSlot* slot = nullptr;
};

using BarcodePainter = std::function<void(QPainter&, const BarcodeDraw&)>;

// A painter for a kind ("1d", "qrcode", "pdf417"); registering again replaces
// it, an empty function removes it. Without a painter the view draws a plain
// frame with its text.
void register_barcode_painter(const QString& kind, BarcodePainter painter);
BarcodePainter barcode_painter(const QString& kind);

// Told the resolution of the printer a report is shown for or printed on (a
// PDF file: the writer's resolution), so that painters measuring against the
// printer use it. An empty function removes the hook.
void set_printer_resolution_hook(std::function<void(int dpi)> hook);
void notify_printer_resolution(int dpi);

} // namespace rv::report
