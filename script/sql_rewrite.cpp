// Rebuilds the SQL text of select and command statements from their tokens
// for Firebird. The token rules run per token in a fixed order (select/top,
// from, casts, concatenation, function names, table names, emission, groups);
// a few T-SQL forms need the neighbouring tokens, which is why the rules work
// on the token chain rather than on text.

#include "script/sql_rewrite.h"

#include "core/dm_data.h"
#include "script/internal.h"

#include <QHash>

#include <set>

namespace rvs {

namespace {

// An exact, case-sensitive match; a null token never matches, so callers can pass a neighbour
// without checking it.
bool text_is(const Tstatement_rec* t, const char* w) { return t && t->str_value == QLatin1String(w); }

// Decides which tokens emit_token puts in quotes. Rules that replace a literal by an SQL
// expression therefore change its kind to k_fun.
bool is_text_const(const Tstatement_rec* t)
{
    return t && t->kind == k_const && !t->stmt_node() && is_text_type(t->data_type);
}

// Variables by the text of a word: a bind parameter by its bind name, any
// other variable by its name.
Tvar_rec* var_named(Tuser_fun* obj, const QString& word, bool params_first)
{
    if (word.isEmpty())
        return nullptr;
    // If a word stands in both lists, the list searched first wins.
    Tvar_rec* v = find_var(word, params_first ? obj->params : obj->locals, true);
    if (!v)
        v = find_var(word, params_first ? obj->locals : obj->params, true);
    return v;
}

// Gives the last token of a chain, or null for an empty one. For a call such as isnull(a, 0) this
// is the default value when that is a single token.
Tstatement_rec* last_in_group(Tstatement_rec* first)
{
    Tstatement_rec* t = first;
    while (t && t->next)
        t = t->next;
    return t;
}

// A qualifier segment `q` followed by "." is removed wherever it stands as a
// whole segment (at the start or after another "."); parts of longer names
// are left alone.
QString remove_qualifier(const QString& text, const QString& q)
{
    QString out = text;
    const QString seg = q + QLatin1Char('.');
    qsizetype i = 0;
    // After a removal i stays put, so a repeated qualifier at the same place goes too. With q =
    // "ado", "ado.t" becomes "t" and "x.ado.t" becomes "x.t", while "myado.t" is stepped over
    // unchanged.
    while ((i = out.indexOf(seg, i, Qt::CaseInsensitive)) >= 0) {
        if (i == 0 || out[i - 1] == QLatin1Char('.'))
            out.remove(i, seg.size());
        else
            i += seg.size();
    }
    return out;
}

// Every "#" outside string literals and quoted names, except at the first
// position and after ":", becomes a blank. Returns whether any was replaced.
bool replace_temp_marks(QString& text)
{
    bool any = false;
    QChar quote;
    for (qsizetype i = 0; i < text.size(); ++i) {
        QChar c = text[i];
        if (!quote.isNull()) {
            if (c == quote) {
                // A doubled quote is an escaped quote inside the literal, so both characters are
                // skipped and the literal stays open.
                if (i + 1 < text.size() && text[i + 1] == quote)
                    ++i;
                else
                    quote = QChar();
            }
            continue;
        }
        if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            quote = c;
            continue;
        }
        // "from #t" becomes "from  t", while the parameter ":#x" keeps its mark. One character
        // replaces another, so the length and i stay valid.
        if (c == QLatin1Char('#') && i > 0 && text[i - 1] != QLatin1Char(':')) {
            text[i] = QLatin1Char(' ');
            any = true;
        }
    }
    return any;
}

QString quoted(const QString& s)
{
    return QLatin1Char('\'') + QString(s).replace(QLatin1Char('\''), QStringLiteral("''")) + QLatin1Char('\'');
}

// Stored in a token's sql_mark. The value 1 is left out because rewrite_call uses it there for a
// typed empty string.
enum TrimSide : std::uint8_t { trim_none = 0, trim_leading = 2, trim_trailing = 3 };

// State of one bracket level. build makes a new one for each child chain, so the "from" or "top"
// of a subquery does not count for the statement around it.
struct Group {
    bool select_seen = false;
    bool from_seen = false;
    QString rows;
};

// Walks the token chain once, changing each token's text in place and appending it to out->text,
// and notes the databases it meets on the way. It owns none of its pointers. The changes stay in
// the tokens, so later readers of the chain see the rewritten words.
class Builder {
public:
    Builder(Tuser_fun* o, Tmdl_rec* n, SqlBuild* b) : obj(o), node(n), out(b)
    {
        // May be null; own_name is then empty and tables without a database part add no database.
        own_connection = object_connection(obj);
        own_name = own_connection ? connection_name(own_connection) : QString();
    }

    // Renders one bracket level and calls itself for each child chain. "select top 5 a from t"
    // comes out as "select a from t rows 5", apart from extra blanks: the top clause is blanked
    // where it stood and its count waits in g.rows until the level ends.
    void build(Tstatement_rec* first, Tstatement_rec* end, const QString& tail)
    {
        Group g;
        std::set<const Tstatement_rec*> concat;
        // Done before the walk because a "+" may be printed before the operand that decides it: in
        // "a + b + 'x'" the first "+" must already be known as a concatenation.
        find_concatenations(first, end, concat);
        Tstatement_rec* p = nullptr;
        for (Tstatement_rec* t = first; t && t != end; t = t->next) {
            rewrite(t, p, g, concat);
            // Rewriting comes first, since emission prints the changed text and kind. Synthetic
            // tokens stay out of the text, except a k_mul.
            if (!t->synthetic || t->kind == k_mul)
                emit_token(t, g);
            if (t->child) {
                if (t->kind != k_lparen)
                    out->text += QLatin1Char('(');
                // The side goes just inside the bracket: ltrim(x) becomes "trim( leading from x)".
                // rewrite has set the mark on this same token a few lines above.
                if (t->sql_mark == trim_leading)
                    out->text += QStringLiteral(" leading from");
                else if (t->sql_mark == trim_trailing)
                    out->text += QStringLiteral(" trailing from");
                // The closing bracket is passed as the tail so that it comes after whatever the
                // inner level adds at its end, such as its "rows" clause.
                build(t->child, nullptr, QStringLiteral(")"));
            }
            // The previous token of the same level only; it is null at the start of each child
            // chain.
            p = t;
        }
        // Firebird has no select without a from clause, and rdb$database is its one-row table:
        // "select 1" becomes "select 1 from rdb$database".
        if (g.select_seen && !g.from_seen)
            out->text += QStringLiteral(" from rdb$database ");
        out->text += g.rows;
        out->text += tail;
    }

private:
    Tuser_fun* obj;
    Tmdl_rec* node;
    SqlBuild* out;
    Connection* own_connection = nullptr;
    QString own_name;

    bool is_select() const { return node->kind == s_select; }

    // Databases are compared by connection where there is one, and by name without regard to case
    // where there is none. Two names for one connection thus count once, which matters because
    // compile_sql limits the number of entries.
    void add_database(const QString& name, Connection* c)
    {
        for (const SqlBuild::Db& d : out->databases)
            if ((c && d.connection == c) || (!c && !d.connection && d.name.compare(name, Qt::CaseInsensitive) == 0))
                return;
        out->databases.push_back({name, c});
    }

    // ---- concatenation

    // A "(" group that holds one expression with a text operand.
    bool group_is_text(Tstatement_rec* first)
    {
        // A token that is neither operand nor arithmetic ends the test with false: (a + 'x') is
        // text, the list (1, 'x') is not.
        bool text = false;
        for (Tstatement_rec* t = first; t; t = t->next) {
            if (is_operand(t))
                text = text || operand_is_text(t);
            else if (!is_arith(t))
                return false;
        }
        return text;
    }

    static bool is_operand(const Tstatement_rec* t)
    {
        return t->kind == k_ident || t->kind == k_const || t->kind == k_fun || t->kind == k_lparen ||
               t->kind == k_builtin;
    }

    static bool is_arith(const Tstatement_rec* t)
    {
        return t->kind == k_add || t->kind == k_sub || t->kind == k_mul || t->kind == k_div;
    }

    // Judges by the tokens alone. A column's type is not known here, so a plain column never
    // counts as text and "a + b" of two columns keeps its "+".
    bool operand_is_text(Tstatement_rec* t)
    {
        if (is_text_const(t))
            return true;
        // The typed empty string made by rewrite_call is no longer a k_const, so its mark
        // identifies it.
        if (t->kind == k_fun && t->sql_mark == 1 && is_text_type(t->data_type))
            return true;
        if (t->kind == k_fun && t->child) {
            // The prefix is taken off a copy here because this test runs before rewrite_call has
            // cleaned the token itself.
            QString name = remove_qualifier(t->str_value, QStringLiteral("dbo"));
            if (name == QLatin1String("isnull") || name == QLatin1String("coalesce")) {
                // The last argument decides: isnull(a, '') is text, isnull(a, 0) is not. Calls of
                // other functions with arguments are not treated as text.
                Tstatement_rec* last = last_in_group(t->child);
                return is_text_const(last) || (last && last->sql_mark == 1 && is_text_type(last->data_type));
            }
            return false;
        }
        if (t->kind == k_lparen && t->child)
            return group_is_text(t->child);
        if (t->kind == k_ident) {
            Tvar_rec* v = var_named(obj, t->str_value, true);
            // Bind parameters of SQL texts carry text only because values
            // cross as text; they are not declared text.
            return v && v->bind_name.isEmpty() && (is_text_type(v->data_type) || v->data_type == dt_blob);
        }
        return false;
    }

    // The "+" operators of every additive expression of the group that has a
    // text operand: in T-SQL they concatenate, so all of them become "||".
    void find_concatenations(Tstatement_rec* first, Tstatement_rec* end, std::set<const Tstatement_rec*>& concat)
    {
        // Holds the "+" tokens of the current expression until its end shows whether they
        // concatenate. In "a + 1, b + 'x'" the comma flushes the first "+" without effect, and the
        // second is inserted because 'x' is text.
        std::vector<const Tstatement_rec*> pluses;
        bool text = false;
        auto flush = [&]() {
            if (text)
                concat.insert(pluses.begin(), pluses.end());
            pluses.clear();
            text = false;
        };
        for (Tstatement_rec* t = first; t && t != end; t = t->next) {
            if (is_operand(t))
                text = text || operand_is_text(t);
            else if (t->kind == k_add)
                pluses.push_back(t);
            else if (!is_arith(t))
                flush();
        }
        // The last expression has no token after it to trigger the flush.
        flush();
    }

    // ---- token rules

    void rewrite(Tstatement_rec* t, Tstatement_rec* p, Group& g, const std::set<const Tstatement_rec*>& concat)
    {
        // 1. select and top
        if (t->kind == k_keyword && t->str_value == QLatin1String("select")) {
            g.select_seen = true;
            Tstatement_rec* top = t->next;
            Tstatement_rec* num = top ? top->next : nullptr;
            // Only "top" with an integer constant is moved. Both tokens are blanked rather than
            // unlinked, so the walk and the neighbour tests still find the chain intact.
            if (text_is(top, "top") && num && num->kind == k_const && num->data_type == dt_integer) {
                g.rows = QStringLiteral(" rows ") + num->str_value + QLatin1Char(' ');
                top->str_value.clear();
                num->str_value.clear();
            }
        }
        // 2. from
        if (g.select_seen && (t->kind == k_ident || t->kind == k_fun) && t->str_value == QLatin1String("from"))
            g.from_seen = true;
        // 3. cast to datetime
        if (p && p->kind == k_comma && p->str_value == QLatin1String("as") && t->kind == k_builtin &&
            (t->str_value == QLatin1String("datetime") || t->str_value == QLatin1String("smalldatetime")))
            t->str_value = QStringLiteral("timestamp");
        // 4. concatenation
        if (t->kind == k_add && concat.count(t))
            t->str_value = QStringLiteral("||");
        // 5. function names and arguments
        if (t->kind == k_fun)
            rewrite_call(t);
        // 6. other words
        if (t->kind != k_const)
            rewrite_word(t, p);
    }

    void rewrite_call(Tstatement_rec* t)
    {
        if (t->str_value.startsWith(QLatin1String("dbo."), Qt::CaseInsensitive))
            t->str_value.remove(0, 4);
        else if (t->str_value.startsWith(QLatin1String("[dbo]."), Qt::CaseInsensitive))
            t->str_value.remove(0, 6);
        // A reference to the token's own text, not a copy: it changes as soon as str_value is
        // assigned. Each branch must finish with name first, which is why the trim side is worked
        // out before the text becomes "trim".
        const QString& name = t->str_value;
        if (name == QLatin1String("isnull")) {
            t->str_value = QStringLiteral("coalesce");
            if (t->child) {
                Tvar_rec* v = var_named(obj, t->child->str_value, false);
                Tstatement_rec* last = last_in_group(t->child);
                // The default is adapted only when the first argument is a variable, whose
                // declared length or scale is then borrowed, and the last is a plain constant.
                if (v && last && last->kind == k_const && !last->stmt_node()) {
                    if (is_text_type(last->data_type) && last->str_value.isEmpty()) {
                        // Gives the empty default the variable's width: for a variable of length
                        // 20 it becomes cast('' as varchar(20)), and for a length below 1 it takes
                        // 50.
                        last->str_value = QStringLiteral("cast('' as varchar(%1))").arg(v->length < 1 ? 50 : v->length);
                        // As k_fun the expression is printed as it is; as k_const it would be
                        // quoted like a literal.
                        last->kind = k_fun;
                        last->sql_mark = 1;
                    } else if (last->str_value == QLatin1String("0")) {
                        // Gives the zero the variable's decimals: "0.00" for scale 2, and
                        // "0.000000" for a scale below 1.
                        last->str_value = QStringLiteral("0.") + QString(v->scale < 1 ? 6 : v->scale, QLatin1Char('0'));
                    }
                }
            }
        } else if (name == QLatin1String("ltrim") || name == QLatin1String("rtrim")) {
            // Firebird's trim takes the side; both sides would change the value.
            t->sql_mark = name == QLatin1String("ltrim") ? trim_leading : trim_trailing;
            t->str_value = QStringLiteral("trim");
        } else if (name == QLatin1String("charindex")) {
            // Both functions take the sought text first and the searched text second, so the
            // arguments stay in place.
            t->str_value = QStringLiteral("position");
        }
    }

    void rewrite_word(Tstatement_rec* t, Tstatement_rec* p)
    {
        // a. getdate
        if (t->str_value == QLatin1String("getdate")) {
            // emit_token compares with exactly this text to add a type in a select list, so the
            // two must agree.
            t->str_value = QStringLiteral(":@@getdate");
            Tstatement_rec* open = t->child;
            if (open && open->kind == k_lparen && open->next && open->next->str_value == QLatin1String(")")) {
                open->str_value.clear();
                open->next->str_value.clear();
            }
        }
        // b. table names and their databases
        bool table = false;
        // A literal that happens to read 'from' must not mark the next word as a table. After
        // "delete", the next word is the table unless it is "from"; in "delete from t" the table
        // is then found through "from".
        if (p && p->kind != k_const) {
            if (p->str_value == QLatin1String("delete"))
                table = t->str_value != QLatin1String("from");
            else
                table = p->str_value == QLatin1String("from") || p->str_value == QLatin1String("into") ||
                        p->str_value == QLatin1String("update");
        }
        if (table)
            bind_table(t, p);
        // c. brackets and the "ado" qualifier
        if (t->str_value.contains(QLatin1Char('[')) || t->str_value.contains(QLatin1Char(']'))) {
            // Comes after bind_table, so the name is split with its brackets still on.
            t->str_value.remove(QLatin1Char('['));
            t->str_value.remove(QLatin1Char(']'));
        }
        // contains is only a first check; remove_qualifier decides whether "ado" is a whole
        // segment.
        if (t->str_value.contains(QLatin1String("ado."), Qt::CaseInsensitive))
            t->str_value = remove_qualifier(t->str_value, QStringLiteral("ado"));
    }

    // Cuts the token down to the bare table name and moves the database part into out. For a
    // command it also records the insert target and the source separately, which compile_sql needs
    // to allow a second database.
    void bind_table(Tstatement_rec* t, Tstatement_rec* p)
    {
        NameParts parts = name_split(t->str_value);
        t->str_value = parts.name;
        const bool into = p->str_value == QLatin1String("into") && p->prev &&
                          p->prev->str_value == QLatin1String("insert");
        const bool from = p->str_value == QLatin1String("from");
        if (!parts.database.isEmpty()) {
            // May be null when no connection is found under that name; the database is still
            // recorded by name.
            Connection* c = database_connection(parts.database);
            add_database(parts.database, c);
            // The db fields describe the last table written with a database, because each one
            // overwrites them.
            out->db_bound = true;
            out->db_name = parts.database;
            out->db_connection = c;
            if (node->kind == s_command) {
                if (into) {
                    out->has_into = true;
                    out->into_db = parts.database;
                    out->into_connection = c;
                } else if (from) {
                    out->has_from = true;
                    out->from_db = parts.database;
                    out->from_connection = c;
                }
            }
            return;
        }
        // A table without a database part belongs to the object's own connection. db_bound stays
        // as it was, since the statement named no database here.
        if (own_connection)
            add_database(own_name, own_connection);
        if (node->kind == s_command) {
            if (into) {
                out->has_into = true;
                out->into_db = own_name;
                out->into_connection = own_connection;
            } else if (from) {
                out->has_from = true;
                out->from_db = own_name;
                out->from_connection = own_connection;
            }
        }
    }

    // ---- emission

    void emit_token(Tstatement_rec* t, const Group& g)
    {
        // The blank before each token keeps neighbouring words apart.
        out->text += QLatin1Char(' ');
        if (t->kind == k_ident) {
            if (Tvar_rec* v = var_named(obj, t->str_value, true)) {
                QString bind = t->str_value.startsWith(QLatin1Char(':')) ? t->str_value
                                                                         : QLatin1Char(':') + t->str_value;
                // Firebird cannot infer a parameter's type in a select list, so it is cast there:
                // "select @a from t" prints "cast( :@a as integer)" for an integer, while "where x
                // = @a" prints ":@a". from_seen belongs to the bracket level, so a variable inside
                // brackets after the outer "from" is cast too.
                if (is_select() && !g.from_seen)
                    bind = select_param_cast(bind, v);
                out->text += bind;
                return;
            }
            out->text += t->str_value;
            return;
        }
        if (is_text_const(t)) {
            out->text += quoted(t->str_value);
            return;
        }
        // The system date is a typed parameter where Firebird cannot infer
        // the type (a select list).
        if (t->str_value == QLatin1String(":@@getdate") && is_select() && !g.from_seen) {
            out->text += QStringLiteral("cast( :@@getdate as timestamp)");
            return;
        }
        out->text += t->str_value;
    }
};

// Select-list targets ("select @a = expr, ..."): the variable and the "=" leave
// the token chain and become the query's into-variables, the last one first.
void extract_select_vars(Tuser_fun* obj, Tmdl_rec* node)
{
    // Follows only the top level of the chain, so an "=" inside brackets is not taken for an
    // assignment.
    bool seen_select = false;
    int index = 0;
    for (Tstatement_rec* t = node->first_token; t && t != node->end_token;) {
        if (t->kind == k_keyword && t->str_value == QLatin1String("select"))
            seen_select = true;
        // Past "from" an "=" is a comparison, so the search ends here.
        if (seen_select && (t->kind == k_ident || t->kind == k_fun) && t->str_value == QLatin1String("from"))
            break;
        // Read before t is unlinked; it is also the first token of the assigned expression.
        Tstatement_rec* nx = t->next;
        if (seen_select && t->kind == k_eq && t->prev && t->prev->kind == k_ident) {
            Tstatement_rec* w = t->prev;
            Tstatement_rec* before = w->prev;
            // The integer constant covers "select top 5 @a = x", where the variable follows the
            // row count.
            bool ok_prev = before && ((before->kind == k_keyword && before->str_value == QLatin1String("select")) ||
                                      before->kind == k_comma ||
                                      (before->kind == k_const && before->data_type == dt_integer));
            Tvar_rec* v = ok_prev ? var_named(obj, w->str_value, false) : nullptr;
            if (v) {
                if (!node->sql)
                    fail(QStringLiteral("build sql error"));
                Tsql_var* iv = sql_var_new(obj);
                // Keeps the written position, since inserting at the front reverses the list.
                iv->index = index++;
                iv->var_link = v;
                iv->name = v->name;
                iv->next = node->sql->into_vars;
                node->sql->into_vars = iv;
                // A bare empty literal as the selected value becomes trim(' '), which also yields
                // an empty string; the kind changes with it so that the expression is not quoted.
                if (is_text_const(nx) && nx->str_value.isEmpty()) {
                    nx->str_value = QStringLiteral("trim(' ')");
                    nx->kind = k_fun;
                }
                remove_token(obj, w);
                remove_token(obj, t);
            }
        }
        t = nx;
    }
}

} // namespace

Connection* database_connection(const QString& name)
{
    return trans_connection_find(name);
}

QString connection_name(Connection* connection)
{
    if (!connection)
        return QString();
    // The name registered for the connection comes first; the object name serves only a connection
    // that is not in the list.
    for (const Ttrans_connection& t : trans_connections)
        if (t.connection.data() == connection)
            return t.name;
    return connection->objectName();
}

QString select_param_cast(const QString& bind, const Tvar_rec* v)
{
    // A text type of length 0 would give varchar(0), which is not a valid type, so the parameter
    // stays bare.
    if (!v || (is_text_type(v->data_type) && v->length == 0))
        return bind;
    QString type;
    switch (v->data_type) {
    case dt_char: type = QStringLiteral("char(%1)").arg(v->length); break;
    case dt_varchar: type = QStringLiteral("varchar(%1)").arg(v->length); break;
    case dt_datetime: type = QStringLiteral("timestamp"); break;
    // Firebird's numeric holds at most 18 digits; a wider declaration (38 is
    // the language's default) would make the statement fail to prepare.
    case dt_numeric: type = QStringLiteral("numeric(%1,%2)").arg(std::min(v->length, 18)).arg(v->scale); break;
    case dt_float: type = QStringLiteral("float"); break;
    case dt_integer: type = QStringLiteral("integer"); break;
    case dt_bool: type = QStringLiteral("varchar(4)"); break;
    case dt_null: type = QStringLiteral("varchar(100)"); break;
    default: fail(QStringLiteral("无效的参数类型,错误代号:000024"));
    }
    return QStringLiteral("cast( ") + bind + QStringLiteral(" as ") + type + QLatin1Char(')');
}

void compile_sql(Tuser_fun* obj, Tmdl_rec* node, SqlBuild* out)
{
    *out = SqlBuild();
    if (node->kind != s_select && node->kind != s_command)
        return;
    // Kept for the position in the error message at the end.
    Tstatement_rec* first = node->first_token;
    try {
        // The targets must leave the chain before the builder runs, or "@a =" would be printed as
        // part of the select list. first_token is read again afterwards.
        if (node->kind == s_select)
            extract_select_vars(obj, node);
        Builder b(obj, node, out);
        b.build(node->first_token, node->end_token, QString());
    } catch (const PositionedError&) {
        // This error already has its position and passes unchanged; any other script error gets
        // the position of the node below.
        throw;
    } catch (const ScriptError& e) {
        raise_script_error(obj->entry, node, e.text());
    }
    // Runs on the finished text, where literals are quoted and can be told apart from names. A "#"
    // found outside them also marks the statement as temp.
    if (replace_temp_marks(out->text))
        out->temp = true;

    // One database per statement; an insert may read from a second one.
    std::size_t allowed = 1;
    // The second database is allowed only when both the insert target and the source have a
    // connection. The limit then applies to all databases collected, so a third one still fails.
    if (node->kind == s_command && out->into_connection && out->from_connection)
        allowed = 2;
    if (out->databases.size() > allowed)
        raise_script_error(obj->entry, node,
                           QStringLiteral("系统暂不支持跨数据操作,第%1行%2栏")
                               .arg(first ? first->line : node->line)
                               .arg(first ? first->col : node->col));
}

// Builds a query that returns no rows but has the columns of an insert's target: "insert into t
// (a, b) select ..." gives "select a,b from t where 1=0 ". It returns an empty string when the
// tokens do not fit the expected form.
QString insert_target_query(Tmdl_rec* node)
{
    Tstatement_rec* ins = node->first_token;
    if (!text_is(ins, "insert"))
        return QString();
    Tstatement_rec* into = ins->next;
    if (!text_is(into, "into"))
        return QString();
    Tstatement_rec* table = into->next;
    if (!table || table->kind == k_const)
        return QString();
    // Tokens the parser inserted do not count as the statement's own.
    auto next_written = [](Tstatement_rec* t) {
        t = t->next;
        while (t && t->synthetic)
            t = t->next;
        return t;
    };
    // The column list may hang under the table token itself or under the next written token.
    Tstatement_rec* cols = table->child ? table : next_written(table);
    if (!cols)
        return QString();
    QString columns;
    if (cols->child) {
        for (Tstatement_rec* c = cols->child; c; c = c->next)
            columns += c->str_value;
    } else {
        columns = QStringLiteral("*");
    }
    Tstatement_rec* after = next_written(cols);
    if (!after || !(text_is(after, "select") || after->kind == k_semi))
        return QString();
    return QStringLiteral("select ") + columns + QStringLiteral(" from ") + table->str_value +
           QStringLiteral(" where 1=0 ");
}

// Returns the text from the insert's own "select" onwards, stepping over any earlier "select"
// inside a table or column name. For the target query "select selected_on from t where 1=0 " skip
// is 1, so in "insert into t (selected_on) select x from y" the first hit is passed and the result
// is "select x from y". Too few hits give an empty string.
QString cut_to_select(const QString& text, const QString& target_query)
{
    const QString word = QStringLiteral("select");
    int skip = 0;
    // Starting at 1 leaves out the target query's own leading word.
    for (qsizetype i = 1; (i = target_query.indexOf(word, i, Qt::CaseInsensitive)) >= 0; i += word.size())
        ++skip;
    qsizetype at = -1;
    for (int k = 0; k <= skip; ++k) {
        // at starts at -1, so the first search begins at position 0.
        at = text.indexOf(word, at + 1, Qt::CaseInsensitive);
        if (at < 0)
            return QString();
    }
    return text.mid(at);
}

// Only the last segment loses its brackets and goes to upper case: "db.[p_x]" becomes "db.P_X".
// Without a dot lastIndexOf gives -1, so mid(0) takes the whole name and left(0) adds nothing.
QString db_procedure_name(const QString& written)
{
    qsizetype dot = written.lastIndexOf(QLatin1Char('.'));
    QString name = written.mid(dot + 1);
    name.remove(QLatin1Char('['));
    name.remove(QLatin1Char(']'));
    return written.left(dot + 1) + name.toUpper();
}

// Translates a select that stands outside a script: the text is lexed as a temporary function
// object, given one hand-made s_select node, and passed through compile_sql like a statement of a
// script.
QString sql_translate(const QString& text)
{
    // Forms translate the same select texts each time they open. A text that
    // names no database translates the same way every time: such results
    // are kept (a bounded number, per thread).
    thread_local QHash<QString, QString> translated;
    if (const auto it = translated.constFind(text); it != translated.constEnd())
        return it.value();
    Tfun_rec* f = fun_compile(QString(), nullptr, text, QString(), nullptr);
    // Releases the temporary object on each way out, including the early return and an error
    // thrown by compile_sql. The text in b is separate from it and stays valid.
    struct Free {
        Tfun_rec* f;
        ~Free() { fun_free(f); }
    } guard{f};
    f->run_mode = 1;
    Tuser_fun* obj = f->object.get();
    lex_object(obj);
    // The statement starts at the second token of the chain; without one there is nothing to
    // translate.
    if (!obj->tokens || !obj->tokens->next)
        return QString();
    Tmdl_rec* n = new_mdl(obj, s_select);
    n->line = 1;
    n->first_token = obj->tokens->next;
    n->col = n->first_token->col;
    obj->root = n;
    SqlBuild b;
    compile_sql(obj, n, &b);
    // A text that names a database depends on the connections present, so its result is not kept.
    if (b.databases.empty()) {
        // At 256 entries the whole table is emptied, which bounds its size without tracking use.
        if (translated.size() >= 256)
            translated.clear();
        translated.insert(text, b.text);
    }
    return b.text;
}

} // namespace rvs
