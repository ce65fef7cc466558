#pragma once
// Expressions in report texts and the small script language of a view's
// before-print script.
//
// Expressions: numbers, 'text' (a quote doubled inside), names (a variable,
// a field of the band's data set, "dataset.field" or dataset."field"),
// [expression], calls name(arg, ...), the operators + - * / div mod,
// = <> < > <= >=, and, or, not. A call is answered by the built-in functions
// (IIF, FORMATFLOAT, FORMATDATETIME, STR, UPPERCASE, LOWERCASE, TRIM, COPY,
// LENGTH and the totals SUM, COUNT, AVG, MIN, MAX), then by the registered
// function libraries, then by the report's OnUserFunction.
//
// Scripts: statements separated by ";" or line ends:
//   name := expression      (Text/Memo, Visible, View.Text, View.Visible, or a variable)
//   if expression then statement [else statement]
//   begin statements end
//   expression              (a call, for what it does)
// In a script a call or an unknown name first goes to OnScriptGetValue.

#include "platform/report/report_env.h"

#include <QHash>
#include <QString>
#include <QVariant>
#include <memory>
#include <vector>

namespace rv {
class Dataset;
class Field;
} // namespace rv

namespace rv::report {

struct ExprNode;
struct ScriptStmt;
using NodePtr = std::shared_ptr<const ExprNode>;

// A text with "[expression]" parts, compiled once.
struct MemoTemplate {
    struct Part {
        QString text; // literal text, when node is null
        NodePtr node;
    };
    std::vector<Part> parts;
    bool constant() const { return parts.size() <= 1 && (parts.empty() || !parts[0].node); }
};

struct CompiledScript {
    std::vector<std::shared_ptr<const ScriptStmt>> statements;
};

// Values shown as text: decimals with their scale, dates "yyyy-mm-dd",
// time stamps "yyyy-mm-dd hh:nn:ss"; with a display format, numbers and
// dates through it.
QString value_text(const QVariant& v, const QString& displayFormat = QString());
// True for the numeric kinds expressions produce (integers, decimals, reals).
bool value_is_number(const QVariant& v);
double value_to_double(const QVariant& v);
// Sum of two values (exact for integers and decimals); order of two values.
QVariant value_add(const QVariant& a, const QVariant& b);
int value_compare(const QVariant& a, const QVariant& b);

class ExprParser {
public:
    ExprParser();
    ~ExprParser();

    // --- what evaluation sees (the engine moves these as it prints) ---------
    TRMReport* report = nullptr;
    ReportView* view = nullptr;
    Dataset* bandDataset = nullptr;
    int page = 0;       // PAGE#
    int totalPages = 0; // TOTALPAGES
    int line = 0;       // LINE#: row number within the band's data set
    // Totals: the engine answers SUM(...) and the like where it keeps them.
    std::function<bool(const ExprNode*, QVariant&)> aggregate;

    // --- compiling (cached by text) -----------------------------------------
    NodePtr compile(const QString& expression);
    const MemoTemplate& memoTemplate(const QString& text);
    const CompiledScript& script(const QString& text);

    // --- evaluating -----------------------------------------------------------
    QVariant calc(const QString& expression);
    QVariant eval(const ExprNode& node);
    QString evalTemplate(const MemoTemplate& t, const QString& displayFormat, QVariant* single = nullptr);
    QString evalText(const QString& text, const QString& displayFormat = QString());
    void runScript(const QString& text);

    // The nodes of total calls in an expression tree (for the engine).
    static void collectAggregates(const NodePtr& node, std::vector<const ExprNode*>& out);
    static QString aggregateName(const ExprNode& node);
    static const ExprNode* aggregateArgument(const ExprNode& node);
    static QString aggregateBand(const ExprNode& node);

private:
    QVariant evalName(const ExprNode& node);
    QVariant evalCall(const ExprNode& node);
    void runStatement(const ScriptStmt& s);
    Field* findField(const ExprNode& node);
    static QVariant shownValue(const Field* field);

    bool m_inScript = false;
    QHash<QString, NodePtr> m_exprCache;
    QHash<QString, std::shared_ptr<MemoTemplate>> m_memoCache;
    QHash<QString, std::shared_ptr<CompiledScript>> m_scriptCache;
};

} // namespace rv::report
