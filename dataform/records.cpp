/*
 * Holds the lookups over a form's table and field records, the parsers of their metadata texts and
 * the builders of a table's select. The lists own their records, and the lookups hand out plain
 * pointers that end when the list is freed. add_creator_where and add_bill_type_where extend a
 * table's master_where and bound_params together; compose_table_sql reads both, so it has to run
 * after them. The parsers work on their arguments alone.
 */
#include "dataform/records.h"

#include "dataform/ctrl_classes.h"

#include "core/helpers.h"
#include "core/query_params.h"

#include <QObject>
#include <QRegularExpression>

namespace {

QString option_in(const QStringList* list, const QString& name)
{
    // Records keep a null list when their data text is empty, so null reads as a list without
    // options.
    return list ? list_value(*list, name) : QString();
}

bool has_name_in(const QStringList* list, const QString& name)
{
    return list && list_has_name(*list, name);
}

// Items of an item part: code:name pairs become code=name.
void parse_items(const QString& part, QStringList& items, bool& coded, const QString& ctrl_class)
{
    QStringList pieces;
    str_split(part, pieces, QLatin1Char(';'), true);
    // A closing ";" would otherwise add an empty item. Just one is dropped; other empty pieces
    // stay in the list.
    if (!pieces.isEmpty() && pieces.last().isEmpty())
        pieces.removeLast();
    // One ":" anywhere makes the whole part a list of pairs: "1:Yes; 2:No" gives "1=Yes" and
    // "2=No". A piece without ":" is then kept as it stands.
    const bool pairs = part.contains(QLatin1Char(':'));
    for (const QString& piece : pieces) {
        if (pairs) {
            const qsizetype at = piece.indexOf(QLatin1Char(':'));
            items << (at < 0 ? piece : piece.left(at).trimmed() + u'=' + piece.mid(at + 1).trimmed());
        } else {
            items << piece;
        }
    }
    // A radio group gets the same code=name items but is not marked as coded.
    if (pairs && ctrl_class_of(ctrl_class).kind != CtrlKind::RadioGroup)
        coded = true;
}

} // namespace

QString Ttable_property_rec::data_value(const QString& name) const
{
    return option_in(data.get(), name);
}

bool Ttable_property_rec::has_data(const QString& name) const
{
    return has_name_in(data.get(), name);
}

TField_property_rec::~TField_property_rec() = default;

QString TField_property_rec::option(const QString& name) const
{
    return option_in(options.get(), name);
}

bool TField_property_rec::has_option(const QString& name) const
{
    return has_name_in(options.get(), name);
}

// --- lookups -------------------------------------------------------------------

Ttable_property_rec* find_table_property(const Ttable_list* list, const QString& table_no)
{
    if (!list)
        return nullptr;
    for (const auto& t : *list)
        if (t->table_no.compare(table_no, Qt::CaseInsensitive) == 0)
            return t.get();
    return nullptr;
}

Ttable_property_rec* add_table_property(Ttable_list* list, const QString& table_no)
{
    if (!list)
        return nullptr;
    // Returning the record already there keeps table numbers unique, case aside, among records
    // added here.
    if (Ttable_property_rec* t = find_table_property(list, table_no))
        return t;
    auto t = std::make_unique<Ttable_property_rec>();
    t->table_no = table_no;
    // The vector holds unique_ptrs, so growing it moves the owners and not the records; pointers
    // handed out earlier stay valid.
    list->push_back(std::move(t));
    return list->back().get();
}

namespace {

// Two names of one length equal case aside. Two last characters that are
// both ASCII and differ beyond case tell it at once.
bool same_name(const QString& a, const QString& b)
{
    if (!a.isEmpty() && !b.isEmpty()) {
        char16_t x = a.back().unicode(), y = b.back().unicode();
        // Limited to ASCII because another character can fold to an ASCII letter, as the Kelvin
        // sign does to "k"; such pairs go to the full compare. "QTY1" and "qty2" are told apart
        // here by "1" and "2".
        if (x < 0x80 && y < 0x80) {
            if (x >= u'A' && x <= u'Z')
                x = char16_t(x + (u'a' - u'A'));
            if (y >= u'A' && y <= u'Z')
                y = char16_t(y + (u'a' - u'A'));
            if (x != y)
                return false;
        }
    }
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

} // namespace

TField_property_rec* find_field_property(const Tfield_list* list, const QString& table_no, const QString& field_no)
{
    if (!list)
        return nullptr;
    QString name = field_no;
    // Only the first "." counts, so "A.B.C" is looked up as "B.C". The prefix is not compared with
    // table_no.
    if (const qsizetype dot = name.indexOf(QLatin1Char('.')); dot >= 0)
        name = name.mid(dot + 1);
    // Looked up for every field and control while a form is built: the
    // lengths settle most pairs (case folding keeps them), and the last
    // characters most of the rest (numbered fields differ at their end).
    // The field number first: the records of one table share theirs.
    for (const auto& f : *list)
        if (f->field_no.size() == name.size() && f->table_no.size() == table_no.size()
            && same_name(f->field_no, name) && same_name(f->table_no, table_no))
            return f.get();
    return nullptr;
}

TField_property_rec* add_field_property(Tfield_list* list, const QString& table_no, const QString& field_no)
{
    if (!list)
        return nullptr;
    if (TField_property_rec* f = find_field_property(list, table_no, field_no))
        return f;
    auto f = std::make_unique<TField_property_rec>();
    f->table_no = table_no;
    f->field_no = field_no;
    list->push_back(std::move(f));
    return list->back().get();
}

void free_table_properties(std::unique_ptr<Ttable_list>& list)
{
    // Each record's owned lists, menus and compiled script go with it.
    list.reset();
}

void free_field_property(std::unique_ptr<TField_property_rec> rec)
{
    rec.reset();
}

void free_field_properties(std::unique_ptr<Tfield_list>& list)
{
    list.reset();
}

// --- grammars ------------------------------------------------------------------

QStringList parse_table_data(const QString& text)
{
    QStringList out;
    for (const QString& item : text.split(QLatin1Char(','))) {
        const QString t = item.trimmed();
        if (!t.isEmpty())
            out << t;
    }
    return out;
}

Tfield_data parse_field_data(const QString& text, const QString& ctrl_class)
{
    Tfield_data d;
    if (text.isEmpty() && !ctrl_class_of(ctrl_class).picture_box)
        return d;
    d.options = std::make_unique<QStringList>();
    d.items = std::make_unique<QStringList>();
    QString option_part = text;
    // The first ";;" parts items from options: "1:A;2:B;;width=5" gives the items "1=A" and "2=B"
    // and the option "width=5". Without it the whole text goes through the tests below.
    if (const qsizetype at = text.indexOf(QLatin1String(";;")); at >= 0) {
        parse_items(text.left(at), *d.items, d.items_coded, ctrl_class);
        option_part = text.mid(at + 2);
    }
    // The order of these tests decides the reading. A "=" makes everything options, even where a
    // ":" occurs too; then ":" means pairs and ";" plain items. Text with none of them is a
    // display format, so "0.00" becomes "format=0.00".
    if (option_part.contains(QLatin1Char('='))) {
        str_split(option_part, *d.options, QLatin1Char(';'), true, QLatin1Char('='));
        d.options->removeAll(QString());
    } else if (option_part.contains(QLatin1Char(':'))) {
        parse_items(option_part, *d.items, d.items_coded, ctrl_class);
    } else if (option_part.contains(QLatin1Char(';'))) {
        QStringList pieces;
        str_split(option_part, pieces, QLatin1Char(';'), true);
        for (const QString& p : pieces)
            if (!p.isEmpty())
                *d.items << p;
    } else if (!option_part.trimmed().isEmpty()) {
        *d.options << QStringLiteral("format=") + option_part.trimmed();
    }
    return d;
}

QString expand_program_vars(const QString& text, const QStringList& program_data,
                            const std::function<QString(const QString&)>& var_value)
{
    if (!text.contains(QLatin1Char('@')))
        return text;
    QString out = text;
    // Each line works on the result of the lines before it, so a value that holds a later name is
    // expanded as well. A name that begins another, such as "@a" and "@ab", has to come after the
    // longer one, or it is replaced inside it.
    for (const QString& line : program_data) {
        if (!line.startsWith(QLatin1Char('@')))
            continue;
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq < 0)
            continue;
        const QString name = line.left(eq);
        const QString expr = line.mid(eq + 1).trimmed();
        // Stays empty when the expression is no system parameter and var_value is not set; the
        // name is then removed from the text.
        QString value;
        if (is_sys_param(expr))
            value = sys_param_value(expr);
        else if (var_value)
            value = var_value(expr);
        out = str_replace_all(name, value, out);
    }
    return out;
}

// --- select text ---------------------------------------------------------------

void add_creator_where(Ttable_property_rec& table, const QString& user_nm)
{
    const QString name = QString::fromLatin1(creator_param_name);
    const QString condition = table.table_name + QStringLiteral(".CREATOR=:") + name;
    // A repeated call finds its condition and does not add it again; the loop below then only
    // renews the bound user name.
    if (!table.master_where.contains(condition)) {
        if (!table.master_where.isEmpty())
            table.master_where += QStringLiteral(" and ");
        table.master_where += condition;
    }
    for (auto& p : table.bound_params)
        if (p.first == name) {
            p.second = user_nm;
            return;
        }
    table.bound_params.emplace_back(name, user_nm);
}

bool plain_sql_name(const QString& name)
{
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z_][A-Za-z0-9_$]*$"));
    return plain.match(name).hasMatch();
}

bool add_bill_type_where(Ttable_property_rec& table, const QString& field, const QStringList& allowed,
                         const QStringList& denied)
{
    if (denied.isEmpty() || table.table_name.isEmpty() || !plain_sql_name(field.trimmed()))
        return false;
    // Serves only to measure the two lists; the quoted text never reaches the statement.
    auto quoted = [](const QStringList& types) {
        QStringList q;
        for (const QString& t : types)
            q << u'\'' + t + u'\'';
        return q.join(u',');
    };
    QString condition;
    // With A and B allowed and C denied, 'A','B' has 7 characters and 'C' has 3, so the denied
    // list is used: "not T.F in (:RV_BT1)". Equal lengths also take the denied list.
    const bool keep_allowed = quoted(allowed).size() < quoted(denied).size();
    // With no type allowed the condition must match no row, and an empty "in ()" would not be
    // valid SQL.
    if (allowed.isEmpty()) {
        condition = QStringLiteral(" 1=0 ");
    } else {
        const QStringList& types = keep_allowed ? allowed : denied;
        QStringList marks;
        int n = 0;
        // Numbering goes on from the parameters already bound, so a second call after RV_BT1 and
        // RV_BT2 starts at RV_BT3 and does not reuse a name.
        for (const auto& p : table.bound_params)
            if (p.first.startsWith(QLatin1String("RV_BT")))
                ++n;
        for (const QString& t : types) {
            const QString name = QStringLiteral("RV_BT%1").arg(++n);
            marks << u':' + name;
            table.bound_params.emplace_back(name, t);
        }
        condition = (keep_allowed ? QString() : QStringLiteral("not ")) + table.table_name + u'.' + field.trimmed()
                    + QStringLiteral(" in (") + marks.join(u',') + u')';
    }
    if (table.master_where.isEmpty())
        table.master_where = condition.startsWith(u' ') ? condition : u' ' + condition;
    else
        table.master_where += QStringLiteral(" and ") + condition;
    return true;
}

Tselect_text compose_table_sql(const Ttable_property_rec& table, bool with_param_sql, bool with_order)
{
    Tselect_text out;
    if (table.is_script && table.script_obj)
        return out;
    QString conditions;
    // Every condition is joined by "and", so query_sql must already end in a condition it can
    // follow. The brackets keep an "or" inside one condition, as range_condition produces, from
    // loosening the others.
    auto add = [&](const QString& c) {
        if (!c.trimmed().isEmpty())
            conditions += QStringLiteral(" and (") + c + u')';
    };
    if (with_param_sql)
        add(table.param_sql);
    add(table.master_where);
    add(table.params_where);
    add(table.rang_sql);
    add(table.extra_where);
    // The query dialog's order takes the place of the table's own.
    const QString& order = table.params_order.trimmed().isEmpty() ? table.order_sql : table.params_order;
    QString sql = with_order ? table.query_sql + u' ' + conditions + u' ' + order
                             : table.query_sql + conditions;
    sql.replace(QLatin1String("\r\n"), QLatin1String(" "));
    out.sql = sql;
    const QString upper = sql.toUpper();
    // Passes on just the parameters the finished text names, compared in upper case, so a value
    // whose condition is no longer in the text is not sent.
    for (const auto& p : table.bound_params)
        if (upper.contains(u':' + p.first.toUpper()))
            out.params.push_back(p);
    return out;
}

QString range_condition(const std::vector<std::pair<QString, bool>>& rules)
{
    QString out;
    for (const auto& [sql, exclude] : rules) {
        if (sql.trimmed().isEmpty())
            continue;
        out += exclude ? QStringLiteral(" or  not (") + sql + u')' : QStringLiteral(" or   (") + sql + u')';
    }
    // Cuts the leading " or " of the first rule. A included and B excluded build " or   (A) or
    // not (B)", which leaves "  (A) or  not (B)". With no usable rule the result is empty, and
    // compose_table_sql skips it.
    return out.mid(4);
}

bool is_script_text(const QString& query_sql)
{
    if (query_sql.isEmpty())
        return false;
    const qsizetype at = query_sql.indexOf(QLatin1String("SELECT"), 0, Qt::CaseInsensitive);
    // Blanks before the first SELECT still make a query, while "begin select" counts as a script.
    return at < 0 || !query_sql.left(at).trimmed().isEmpty();
}
