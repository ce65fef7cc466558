/*
 * Supplies the default behaviour behind the script engine's database interface: a statement's
 * tokens become SQL text with ":name" parameters, and that text is wrapped in a statement object.
 * compile_select first moves "@a = expr" targets out of the token chain, renders what is left
 * through plain_sql_text, and only then calls the virtual create_query, which reads the finished
 * sql_text; compile_command follows the same path without targets. The base class's statement
 * objects report their parameter names but fail when opened or executed. MemoryScriptDb keeps each
 * object's source and stamp in one map under the trimmed, lower-case name, so every access has to
 * normalise the name the same way.
 */
#include "script/script_db.h"

#include "script/internal.h"

namespace rvs {

ScriptQuery::~ScriptQuery() = default;
// Leaves coef and scale untouched, so a caller must not read them after false.
bool ScriptQuery::field_exact(int, qint64*, int*) const { return false; }
ScriptQuery::CellKind ScriptQuery::field_cell(int i, qint64* coef, int* scale) const
{
    // Null is tested first because field_exact answers false both for a null and for a field only
    // its text gives; without this test a null would come out as cell_other.
    if (field_is_null(i))
        return cell_null;
    return field_exact(i, coef, scale) ? cell_exact : cell_other;
}
ScriptCommand::~ScriptCommand() = default;
ScriptProc::~ScriptProc() = default;
ScriptDb::~ScriptDb() = default;

namespace {

// Statement objects of a script that has no database: they compile and refuse
// to run.
class NoDbQuery : public ScriptQuery {
public:
    explicit NoDbQuery(QStringList params) : m_params(std::move(params)) {}
    QStringList param_names() const override { return m_params; }
    void open(const BindList&) override { fail(QStringLiteral("数据库未定义:")); }
    void close() override {}
    bool is_open() const override { return false; }
    int record_count() const override { return 0; }
    bool eof() const override { return true; }
    void next() override {}
    int field_count() const override { return 0; }
    bool field_is_null(int) const override { return true; }
    QString field_text(int) const override { return QString(); }

private:
    QStringList m_params;
};

class NoDbCommand : public ScriptCommand {
public:
    explicit NoDbCommand(QStringList params) : m_params(std::move(params)) {}
    QStringList param_names() const override { return m_params; }
    int execute(const BindList&) override { fail(QStringLiteral("数据库未定义:")); }

private:
    QStringList m_params;
};

// Collects the run of letters, digits, "_", "@" and "$" after each colon, in order and with
// repeats: "a = :x and b = :@@y" gives "x", "@@y". A colon with no name after it adds nothing. j
// is at least i + 1, so the scan moves forward each time.
QStringList bind_names(const QString& sql)
{
    QStringList out;
    int i = 0;
    while ((i = int(sql.indexOf(':', i))) >= 0) {
        int j = i + 1;
        while (j < sql.size() && (sql[j].isLetterOrNumber() || sql[j] == '_' || sql[j] == '@' || sql[j] == '$'))
            ++j;
        if (j > i + 1)
            out << sql.mid(i + 1, j - i - 1);
        i = j;
    }
    return out;
}

} // namespace

QString plain_sql_text(Tuser_fun* obj, Tstatement_rec* first, Tstatement_rec* end, QStringList* binds)
{
    QString out;
    for (Tstatement_rec* t = first; t && t != end; t = t->next) {
        // A synthetic token prints nothing itself, but its children below are still rendered.
        if (!t->synthetic) {
            out += ' ';
            if (t->kind == k_ident && find_var_any(obj, t->str_value, true)) {
                // The word may already carry its colon. The SQL text needs exactly one and the
                // binds list none: both "x" and ":x" print ":x" and append "x".
                QString b = t->str_value.startsWith(':') ? t->str_value : QStringLiteral(":") + t->str_value;
                out += b;
                if (binds)
                    binds->append(b.mid(1));
            } else if (t->kind == k_const && (t->data_type == dt_char || t->data_type == dt_varchar)) {
                // An inner quote is doubled so that it does not end the literal: it's becomes
                // 'it''s'.
                out += QStringLiteral("'") + QString(t->str_value).replace(QStringLiteral("'"), QStringLiteral("''")) +
                       QStringLiteral("'");
            } else {
                out += t->str_value;
            }
        }
        if (t->child) {
            // A k_lparen token has its own text as the opening bracket; another parent, such as a
            // function name, needs one added.
            if (t->kind != k_lparen)
                out += '(';
            out += plain_sql_text(obj, t->child, nullptr, binds);
            out += QStringLiteral(")");
        }
    }
    return out;
}

void ScriptDb::compile_select(Tuser_fun* obj, Tmdl_rec* node)
{
    Tsql_rec* s = node->sql;
    if (!s)
        fail(QStringLiteral("build sql error"));
    // Select-list targets ("select @a = expr, ...") become the into-variables.
    bool seen_select = false;
    int index = 0;
    for (Tstatement_rec* t = node->first_token; t && t != node->end_token;) {
        if (t->kind == k_keyword && t->str_value == "select")
            seen_select = true;
        if (seen_select && t->kind == k_ident && t->str_value == "from")
            break;
        // Taken before the removals below, which unlink t from the chain.
        Tstatement_rec* nx = t->next;
        // An "=" is an assignment only if the word before it is a variable that itself follows
        // "select", a comma or an integer constant, as in "select top 5 @a = x". Otherwise it is a
        // comparison and stays in the text.
        if (seen_select && t->kind == k_eq && t->prev && t->prev->kind == k_ident) {
            Tstatement_rec* w = t->prev;
            Tstatement_rec* before = w->prev;
            bool ok_prev = before && ((before->kind == k_keyword && before->str_value == "select") ||
                                      before->kind == k_comma ||
                                      (before->kind == k_const && before->data_type == dt_integer));
            Tvar_rec* v = ok_prev ? find_var_any(obj, w->str_value, false) : nullptr;
            if (v) {
                Tsql_var* iv = sql_var_new(obj);
                iv->index = index++;
                iv->var_link = v;
                iv->name = v->name;
                // Pushing at the front reverses the list while index keeps the written position:
                // "select @a = x, @b = y" gives @b (1), then @a (0).
                iv->next = s->into_vars;
                s->into_vars = iv;
                remove_token(obj, w);
                remove_token(obj, t);
            }
        }
        t = nx;
    }
    QStringList binds;
    s->sql_text = plain_sql_text(obj, node->first_token, node->end_token, &binds);
    s->query = create_query(obj, s);
}

void ScriptDb::compile_command(Tuser_fun* obj, Tmdl_rec* node)
{
    Tcmd_rec* c = node->cmd;
    if (!c)
        fail(QStringLiteral("系统错误:000020"));
    c->sql_text = plain_sql_text(obj, node->first_token, node->end_token, nullptr);
    c->command = create_command(obj, c);
}

std::unique_ptr<ScriptProc> ScriptDb::create_procedure(Tuser_fun*, Tprc_rec* prc)
{
    fail(QStringLiteral("编译prc对象失败:该过程所在的数据库不存在:") + prc->db);
}

std::unique_ptr<ScriptQuery> ScriptDb::create_query(Tuser_fun*, Tsql_rec* sql)
{
    return std::make_unique<NoDbQuery>(bind_names(sql->sql_text));
}

std::unique_ptr<ScriptCommand> ScriptDb::create_command(Tuser_fun*, Tcmd_rec* cmd)
{
    return std::make_unique<NoDbCommand>(bind_names(cmd->sql_text));
}

void MemoryScriptDb::put(const QString& name, const QString& source, const QString& stamp)
{
    // An existing entry is replaced. An empty stamp is stored as "0", so that an empty result from
    // get_stamp means the name is not in the store.
    m_objects[name.trimmed().toLower()] = {source, stamp.isEmpty() ? QStringLiteral("0") : stamp};
}

void MemoryScriptDb::remove(const QString& name) { m_objects.remove(name.trimmed().toLower()); }

// On false, source and stamp are left as they were.
bool MemoryScriptDb::load_source(const QString& name, QString* source, QString* stamp)
{
    auto it = m_objects.find(name.trimmed().toLower());
    if (it == m_objects.end())
        return false;
    *source = it->first;
    *stamp = it->second;
    return true;
}

QString MemoryScriptDb::get_stamp(const QString& name)
{
    auto it = m_objects.find(name.trimmed().toLower());
    return it == m_objects.end() ? QString() : it->second;
}

} // namespace rvs
