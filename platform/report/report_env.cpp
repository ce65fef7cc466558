/*
 * Keeps what reports share across the program: variables, named data sets, function libraries,
 * barcode painters and a hook for the printer's resolution. Each registry is a static inside a
 * function, built on first use, so objects created during program start can already register. Data
 * sets enter their list when constructed and leave it when destroyed, while libraries and painters
 * are added and removed by calls. Names are matched without regard to case. FunctionCall turns the
 * raw argument texts of a call into values by way of the parser.
 */
#include "platform/report/report_env.h"

#include "platform/report/report_expr.h"

#include <QHash>
#include <algorithm>

namespace rv::report {

// --- variables ---------------------------------------------------------------

int TRMVariables::indexOf(const QString& name) const
{
    for (int i = 0; i < int(m_items.size()); ++i)
        if (m_items[i].name.compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

// An unknown name and a variable without a value both give an invalid QVariant; indexOf() tells
// them apart.
QVariant TRMVariables::value(const QString& name) const
{
    const int i = indexOf(name);
    return i < 0 ? QVariant() : m_items[i].value;
}

void TRMVariables::setValue(const QString& name, const QVariant& value)
{
    const int i = indexOf(name);
    if (i >= 0)
        m_items[i].value = value;
    else
        m_items.push_back({name, value});
}

// Later variables move up by one, so indexes taken before are no longer valid.
void TRMVariables::remove(const QString& name)
{
    const int i = indexOf(name);
    if (i >= 0)
        m_items.erase(m_items.begin() + i);
}

// Names and their order stay, so indexes remain valid.
void TRMVariables::clearValues()
{
    for (Item& i : m_items)
        i.value = QVariant();
}

TRMVariables& RMVariables()
{
    static TRMVariables v;
    return v;
}

// --- data sets ---------------------------------------------------------------

namespace {
QList<ReportDataSet*>& data_sets()
{
    static QList<ReportDataSet*> list;
    return list;
}
} // namespace

ReportDataSet::ReportDataSet(const QString& name, Dataset* dataset) : m_name(name), m_dataset(dataset)
{
    data_sets().append(this);
}

ReportDataSet::~ReportDataSet()
{
    data_sets().removeOne(this);
}

ReportDataSet* ReportDataSet::find(const QString& name)
{
    // The latest of a name wins, as a form's own data set shadows the
    // shared one while the form lives.
    const QList<ReportDataSet*>& list = data_sets();
    for (auto it = list.crbegin(); it != list.crend(); ++it)
        if ((*it)->m_name.compare(name, Qt::CaseInsensitive) == 0)
            return *it;
    return nullptr;
}

QList<ReportDataSet*> ReportDataSet::all()
{
    return data_sets();
}

// One registered data set that hides the field is enough, even if others over the same Dataset do
// not. A field that belongs to no Dataset counts as not hidden.
bool ReportDataSet::isHidden(const Field* field)
{
    if (!field || !field->dataset())
        return false;
    for (const ReportDataSet* ds : data_sets())
        if (ds->m_dataset == field->dataset() && ds->m_hidden.contains(field->fieldName(), Qt::CaseInsensitive))
            return true;
    return false;
}

// --- function libraries -------------------------------------------------------

QString FunctionCall::argText(int i) const
{
    if (i < 0 || i >= argTexts.size())
        return {};
    const QString t = argTexts[i];
    // A pair of brackets or parentheses marks an expression. This test comes first, so a quoted
    // text containing such a pair goes to the parser too.
    if ((t.contains(u'[') && t.contains(u']')) || (t.contains(u'(') && t.contains(u')')))
        return value_text(parser.calc(t));
    if (t.size() >= 2 && ((t.startsWith(u'\'') && t.endsWith(u'\'')) || (t.startsWith(u'"') && t.endsWith(u'"')))) {
        // Strips the outer quotes and halves doubled ones inside: 'it''s' becomes it's.
        const QChar q = t[0];
        return t.mid(1, t.size() - 2).replace(QString(2, q), QString(q));
    }
    return t;
}

QVariant FunctionCall::argValue(int i) const
{
    if (i < 0 || i >= argTexts.size())
        return {};
    return parser.calc(argTexts[i]);
}

int TRMCustomFunctionLibrary::indexOf(const QString& name) const
{
    for (int i = 0; i < m_functions.size(); ++i)
        if (m_functions[i].name.compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

void TRMCustomFunctionLibrary::addFunction(const QString& name, const QString& category, const QString& description,
                                           const QString& paramKinds)
{
    m_functions.append({name, category, description, paramKinds});
}

namespace {
std::vector<TRMCustomFunctionLibrary*>& libraries()
{
    static std::vector<TRMCustomFunctionLibrary*> list;
    return list;
}
} // namespace

// Null and repeated registrations are ignored. Only the pointer is kept, so a library must be
// unregistered before it is destroyed.
void register_function_library(TRMCustomFunctionLibrary* library)
{
    auto& l = libraries();
    if (library && std::find(l.begin(), l.end(), library) == l.end())
        l.push_back(library);
}

void unregister_function_library(TRMCustomFunctionLibrary* library)
{
    auto& l = libraries();
    l.erase(std::remove(l.begin(), l.end(), library), l.end());
}

// This is the live list, so libraries must not be added or removed while a caller loops over it.
const std::vector<TRMCustomFunctionLibrary*>& function_libraries()
{
    return libraries();
}

// --- barcode painters -----------------------------------------------------------

namespace {
QHash<QString, BarcodePainter>& painters()
{
    static QHash<QString, BarcodePainter> h;
    return h;
}
} // namespace

// A later painter replaces the earlier one of its kind, and an empty painter removes it.
void register_barcode_painter(const QString& kind, BarcodePainter painter)
{
    if (painter)
        painters().insert(kind.toLower(), std::move(painter));
    else
        painters().remove(kind.toLower());
}

// Gives a default-constructed painter when none is registered for the kind.
BarcodePainter barcode_painter(const QString& kind)
{
    return painters().value(kind.toLower());
}

namespace {
std::function<void(int)>& printer_resolution_hook()
{
    static std::function<void(int)> hook;
    return hook;
}
} // namespace

void set_printer_resolution_hook(std::function<void(int dpi)> hook)
{
    printer_resolution_hook() = std::move(hook);
}

// Without a hook, or with a resolution of 0 or less, the call does nothing.
void notify_printer_resolution(int dpi)
{
    if (printer_resolution_hook() && dpi > 0)
        printer_resolution_hook()(dpi);
}

} // namespace rv::report
