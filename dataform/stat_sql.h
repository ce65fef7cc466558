#pragma once
// The texts of a program's statistics: the definition lists of one summary
// turned into the query of its cross values and the grouped query the
// summary level of the master grid shows. Pure functions of the lists, so
// that every text can be checked without a form.
//
// The dialect is Firebird 3's: grouped and ordered source columns are named
// through the source ("temp_<program>", or "A" for the two-stage source), an
// item is ordered through its quoted alias, and every cross value reaches the
// database as a bound parameter.

#include <QString>
#include <QStringList>

#include <functional>
#include <utility>
#include <vector>

// One summary's definition lists as the program record keeps them (the
// field lists ";"-separated, lower case; the items "type(field)").
struct Tstat_lists {
    QString groups, items, orders, cross, cross_order, sides, distincts, totals;
};

struct Tstat_item {
    QString field; // the text inside the brackets ("&" still standing for "=")
    QString type;  // "cnt" already "count"
    int position = 0; // from 1, among all the summary's items
};

// What the preparation makes of the lists.
struct Tstat_plan {
    QString source;                 // "temp_" + program number
    QString remark;                 // "remark_" + program number, when "@remark" is a side field
    QStringList groups, orders, cross, cross_order, sides, distincts, totals;
    std::vector<Tstat_item> items;  // the side fields already taken out
    QString size_field;             // Z: the cross field whose values are sizes, or empty
    bool two_stage = false;
    QStringList inner_groups;       // P of the two-stage source
    QStringList leading;            // the result columns before the cross columns
    QString select, side_select, inner_select; // L, L5, L6 as far as the preparation builds them
};

// The preparation (lists, items, side fields). size_field: Z, found by the
// caller among the cross fields.
Tstat_plan stat_prepare(const Tstat_lists& lists, const QString& program_no, const QString& size_field);

// The query of the cross values: the first column the cross order (or 0),
// the second the cross value, the third the size value when Z is set.
QString stat_cross_sql(const QString& prefix, const Tstat_plan& plan);

// One cross row read by the cross query.
struct Tstat_cross_row {
    QString value; // V
    QString size;  // the row's Z value (when Z is set)
};

struct Tstat_query {
    QString sql;
    // The cross values bound to the statistics' own parameters.
    std::vector<std::pair<QString, QString>> binds;
    QStringList leading;
    int item_count = 0; // columns per cross value
};

// The statistics query. on_item is told every item (field, type) as it is
// used, so that the field records get their summary kind; translate gives a
// size value's text (Z set) and may be empty.
Tstat_query stat_query(const QString& prefix, Tstat_plan plan, const std::vector<Tstat_cross_row>& rows,
                       const std::function<void(const QString&, const QString&)>& on_item,
                       const std::function<QString(const QString&)>& translate);

// The parameter a cross value is bound to; apart from the names the form's
// own conditions use.
QString stat_param_name(int n);
