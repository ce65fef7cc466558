/*
 * Runs a dataset's query to hand out its rows, and writes a client dataset's changes back as
 * insert, update and delete statements. Reading passes through setQuery, then either the whole
 * result or a cursor fetched packet by packet. Writing starts in build, which turns changed rows
 * into steps that share statement shapes; plan renders these as statements without running them,
 * and applyUpdates executes them in order. An apply inside a transaction begun elsewhere leaves
 * marks on the rows, so that a later apply in the same transaction starts from what was already
 * sent.
 */
#include "platform/data/provider.h"

#include "platform/data/clientdataset.h"
#include "platform/data/sqlquery.h"
#include "platform/sys/error.h"
#include "platform/sys/long_step.h"

#include <QRegularExpression>
#include <QScopeGuard>
#include <QThread>
#include <algorithm>
#include <optional>
#include <memory>
#include <string>
#include <unordered_map>

namespace rv {

// Trims and quotes a name for use in SQL. A plain name is put in upper case first, as quoting
// makes case count: myCol becomes "MYCOL". A name already in quotes with none inside is kept, and
// in others inner quotes are doubled, so a"b becomes "a""b".
QString sqlIdentifier(const QString& name)
{
    const QString n = name.trimmed();
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z_][A-Za-z0-9_$]*$"));
    if (plain.match(n).hasMatch())
        return u'"' + n.toUpper() + u'"';
    if (n.size() >= 2 && n.startsWith(u'"') && n.endsWith(u'"') && !n.mid(1, n.size() - 2).contains(u'"'))
        return n;
    QString q = n;
    q.replace(u'"', QStringLiteral("\"\""));
    return u'"' + q + u'"';
}

Provider::Provider(QObject* parent) : QObject(parent) {}
Provider::~Provider() = default;

db::Params Provider::queryParams(const QString& commandText) const
{
    // A command text that is allowed and not blank is only parsed here; the dataset keeps its own
    // SQL until setQuery.
    if (m_allowCommandText && !commandText.trimmed().isEmpty())
        return parseSqlParams(commandText);
    return m_dataset ? m_dataset->params() : db::Params();
}

// The common first step of the reading methods. The SQL is replaced before the parameters are
// copied, so that the values land in the parameters of the new text. They are matched by name: a
// parameter the caller doesn't give keeps what it has, and a given one of unknown type changes the
// value but not the type.
void Provider::setQuery(const QString& commandText, const db::Params& params)
{
    if (!m_dataset)
        throw DataError(QStringLiteral("数据提供者没有指定查询"));
    if (m_allowCommandText && !commandText.trimmed().isEmpty())
        m_dataset->setSql(commandText);
    m_dataset->close();
    m_dataset->closeCursor();
    for (db::Param& p : m_dataset->params()) {
        if (const db::Param* g = params.find(p.name)) {
            p.value = g->value;
            p.assigned = g->assigned;
            if (g->type != FieldType::Unknown)
                p.type = g->type;
        }
    }
}

SqlQuery* Provider::openData(const QString& commandText, const db::Params& params)
{
    setQuery(commandText, params);
    m_dataset->open();
    return m_dataset;
}

// The packet is filled while the dataset is open, and the dataset is closed before returning,
// unlike openData, which leaves it open for the caller to read.
DataPacket Provider::getData(const QString& commandText, const db::Params& params)
{
    openData(commandText, params);
    DataPacket pk = m_dataset->toPacket(false);
    m_dataset->close();
    return pk;
}

// Starts a read in pieces: the cursor stays open after the first packet, further calls of
// getNextPacket continue from it, and closeCursor or the next setQuery ends it.
DataPacket Provider::getFirstPacket(const QString& commandText, const db::Params& params, int count)
{
    setQuery(commandText, params);
    m_dataset->openCursor();
    return getNextPacket(count);
}

DataPacket Provider::getNextPacket(int count)
{
    if (!m_dataset)
        throw DataError(QStringLiteral("数据提供者没有指定查询"));
    // The packet comes from the dataset itself, and the rows fetched from the cursor are moved in
    // after it; a fetch that brings none adds none.
    DataPacket pk = m_dataset->toPacket(false);
    std::vector<RowRef> rows = m_dataset->fetchRows(count);
    pk.rows.reserve(rows.size());
    for (RowRef& r : rows) {
        DataPacket::Row row;
        row.row = std::move(r);
        pk.rows.push_back(std::move(row));
    }
    return pk;
}

SqlQuery* Provider::prepareCursor(const QString& commandText, const db::Params& params)
{
    setQuery(commandText, params);
    m_dataset->prepare();
    return m_dataset;
}

bool Provider::cursorOpen() const
{
    return m_dataset && m_dataset->cursorOpen();
}

void Provider::closeCursor()
{
    if (m_dataset)
        m_dataset->closeCursor();
}

// The handler's answer goes first, then the first field definition that names a relation. In a
// join the order of the fields thus picks the table, and build leaves out the columns of the
// others. With no name found it raises, so an apply ends before a transaction is begun.
QString Provider::tableName()
{
    QString t;
    if (onGetTableName)
        t = onGetTableName(*this).trimmed();
    if (t.isEmpty() && m_dataset) {
        for (const FieldDef& d : m_dataset->fieldDefs()) {
            if (!d.relation.trimmed().isEmpty()) {
                t = d.relation.trimmed();
                break;
            }
        }
    }
    if (t.isEmpty())
        throw DataError(QStringLiteral("无法确定要更新的表名"));
    return t;
}

// Turns the changed rows into steps, in the order the changes were made, and groups them by
// statement text. Rows that set and compare the same columns share a shape, so a thousand rows
// with only a price changed need one prepared statement. Steps hold plain pointers into the
// client's rows and slots, so the client's rows must stay as they are until the steps are used.
// With useSent, rows marked by an earlier apply are measured against what was sent.
void Provider::build(const ClientDataset& client, const QString& tableName, bool useSent, std::vector<Shape>& shapes,
                     std::vector<Step>& steps) const
{
    if (!client.active())
        return;
    const RowLayout& lay = client.layout();
    const QString table = sqlIdentifier(tableName);
    const QString plainTable = tableName.trimmed().remove(u'"');

    // the data fields that may take part
    struct Col {
        const Field* f;
        QString name;
        bool update, where, key, blob;
    };
    std::vector<Col> cols;
    for (Field* f : client.fields()) {
        if (f->isCalculated())
            continue;
        // a column of another table of a join is never written
        const QString rel = f->def().relation.trimmed();
        // A field without a relation stays in, and its provider flags decide its part.
        if (!rel.isEmpty() && rel.compare(plainTable, Qt::CaseInsensitive) != 0)
            continue;
        const ProviderFlags pf = f->providerFlags();
        Col c;
        c.f = f;
        // The origin is the column's name in the table; the field name stands in when it is blank.
        c.name = sqlIdentifier(f->origin().trimmed().isEmpty() ? f->fieldName() : f->origin());
        c.update = pf.testFlag(ProviderFlag::InUpdate);
        c.where = pf.testFlag(ProviderFlag::InWhere);
        c.key = pf.testFlag(ProviderFlag::InKey);
        c.blob = f->isBlob();
        cols.push_back(c);
    }

    std::vector<const ClientDataset::Slot*> changed;
    for (const auto& s : client.rowSlots())
        if (s.cur && s.chg && s.chg->status != UpdateStatus::Unmodified)
            changed.push_back(&s);
    // The slots come in row order, but a row may depend on one changed before it, so the
    // statements follow the sequence of the changes.
    std::stable_sort(changed.begin(), changed.end(), [](auto* a, auto* b) { return a->chg->seq < b->chg->seq; });

    // Per row a key of what its statement looks like: the kind, then per
    // column 's' (set), 'w' (compared with a value), 'n' (is null), '-'.
    std::unordered_map<std::string, int> known;
    std::string key;
    key.reserve(cols.size() * 2 + 1);
    for (const auto* s : changed) {
        const RowBuf* cur = s->cur.get();
        const RowBuf* old = s->chg->original ? s->chg->original.get() : cur;
        const UpdateStatus st = s->chg->status;
        UpdateKind kind = st == UpdateStatus::Inserted ? UpdateKind::Insert
                        : st == UpdateStatus::Deleted ? UpdateKind::Delete : UpdateKind::Modify;
        const RowBuf* sent = useSent && s->chg->applied ? s->chg->applied.get() : nullptr;
        // The delete was already sent in this transaction; a second one would find no row and fail
        // the apply.
        if (useSent && s->chg->appliedDelete)
            continue;
        if (kind == UpdateKind::Delete && s->chg->wasInserted && !sent)
            continue; // its insert never reached this transaction
        // A row inserted with 5 and sent, then changed to 7, becomes an update that sets 7 where
        // the value is 5; a second insert would write the row twice.
        if (sent) {
            // the database holds what was sent; this apply starts from there
            old = sent;
            if (kind == UpdateKind::Insert)
                kind = UpdateKind::Modify;
        }
        key.assign(1, char('0' + int(kind)));
        bool anySet = false;
        for (const Col& c : cols) {
            const int col = c.f->column();
            char set = '-', where = '-';
            if (kind == UpdateKind::Insert) {
                // A null is left out of the insert, so the database may fill in the column's
                // default.
                if (c.update && !lay.isNull(cur, col))
                    set = 's';
            } else {
                if (kind == UpdateKind::Modify && c.update && !lay.sameValue(old, cur, col))
                    set = 's';
                bool use = false;
                if (!c.blob) {
                    // Picks the columns compared with their old values. WhereAll notices another
                    // user's change to any compared column, WhereKeyOnly finds the row by key
                    // alone, and WhereChanged adds the columns this update changes. A delete
                    // changes no column, so under WhereChanged it compares only the key.
                    switch (m_updateMode) {
                    case UpdateMode::WhereAll: use = c.where || c.key; break;
                    case UpdateMode::WhereKeyOnly: use = c.key; break;
                    case UpdateMode::WhereChanged:
                        use = c.key || (kind == UpdateKind::Modify && c.where && !lay.sameValue(old, cur, col));
                        break;
                    }
                }
                // "= null" is never true in SQL, so a null old value needs its own condition and
                // thereby its own shape.
                if (use)
                    where = lay.isNull(old, col) ? 'n' : 'w';
            }
            anySet = anySet || set == 's';
            key.push_back(set);
            key.push_back(where);
        }
        // Also skips a row whose only changes are in columns without the InUpdate flag.
        if (kind == UpdateKind::Modify && !anySet)
            continue; // nothing this provider writes has changed
        auto it = known.find(key);
        int shape;
        if (it != known.end()) {
            shape = it->second;
        } else {
            Shape sh;
            sh.kind = kind;
            int n = 0;
            auto mark = [&n] { return QStringLiteral(":P%1").arg(++n); };
            QStringList names, marks, sets, conds;
            // Set columns are gone through before conditions because the binds must follow the
            // order of the marks in the text. Changing NAME on a row found by ID gives "set NAME =
            // :P1 where ID = :P2", with the current NAME bound first and the old ID second. In the
            // key, column i has its set letter at 1 + 2i and its where letter at 2 + 2i.
            for (size_t i = 0; i < cols.size(); ++i) {
                const char set = key[1 + 2 * i];
                if (set == 's') {
                    sh.binds.push_back(Bind{cols[i].f, false});
                    if (kind == UpdateKind::Insert) {
                        names << cols[i].name;
                        marks << mark();
                    } else {
                        sets << cols[i].name + QStringLiteral(" = ") + mark();
                    }
                }
            }
            for (size_t i = 0; i < cols.size(); ++i) {
                const char where = key[2 + 2 * i];
                if (where == 'n') {
                    conds << cols[i].name + QStringLiteral(" is null");
                } else if (where == 'w') {
                    const FieldType t = cols[i].f->dataType();
                    if (t == FieldType::DateTime || t == FieldType::Time) {
                        // The database keeps tenths of a millisecond; a TIME
                        // is read in whole milliseconds, and a value set in
                        // the program may be one: within the millisecond
                        // counts as unchanged.
                        sh.binds.push_back(Bind{cols[i].f, true});
                        // The old value is bound twice, as the lower and the upper bound have a
                        // mark each. An old value of 10:00:00.123 thus matches a stored
                        // 10:00:00.1234 but not 10:00:00.124.
                        sh.binds.push_back(Bind{cols[i].f, true});
                        const QString low = mark();
                        const QString high = mark();
                        conds << QStringLiteral("(%1 >= %2 and %1 < dateadd(millisecond, 1, %3))")
                                     .arg(cols[i].name, low, high);
                    } else {
                        sh.binds.push_back(Bind{cols[i].f, true});
                        conds << cols[i].name + QStringLiteral(" = ") + mark();
                    }
                }
            }
            // Without a condition an update or delete would reach every row of the table, so this
            // raises instead.
            if (kind != UpdateKind::Insert && conds.isEmpty())
                throw DataError(QStringLiteral("表 %1 没有可作为更新条件的字段(请设置关键字段)").arg(tableName));
            switch (kind) {
            case UpdateKind::Insert:
                // When every writable column is null there are no names to list, and "()" would
                // not be valid SQL.
                sh.sql = names.isEmpty() ? QStringLiteral("insert into %1 default values").arg(table)
                                         : QStringLiteral("insert into %1 (%2) values (%3)").arg(table, names.join(QStringLiteral(", ")), marks.join(QStringLiteral(", ")));
                break;
            case UpdateKind::Modify:
                sh.sql = QStringLiteral("update %1 set %2 where %3").arg(table, sets.join(QStringLiteral(", ")), conds.join(QStringLiteral(" and ")));
                break;
            case UpdateKind::Delete:
                sh.sql = QStringLiteral("delete from %1 where %2").arg(table, conds.join(QStringLiteral(" and ")));
                break;
            }
            shape = int(shapes.size());
            shapes.push_back(std::move(sh));
            known.emplace(key, shape);
        }
        // The slot is kept writable because applyUpdates leaves its marks there after the rows are
        // written.
        steps.push_back(Step{shape, cur, old, const_cast<ClientDataset::Slot*>(s)});
    }
}

// Gives the statements for all pending changes with their values filled in, ignoring the marks of
// earlier applies. Nothing is executed and no mark is changed.
std::vector<Provider::Statement> Provider::plan(const ClientDataset& client, const QString& tableName) const
{
    std::vector<Shape> shapes;
    std::vector<Step> steps;
    build(client, tableName, false, shapes, steps);
    const RowLayout& lay = client.layout();
    std::vector<Statement> out;
    for (const Step& st : steps) {
        const Shape& sh = shapes[size_t(st.shape)];
        Statement s;
        s.kind = sh.kind;
        s.sql = sh.sql;
        for (const Bind& b : sh.binds) {
            // The names count up from P1 in the order of the binds, which is how build numbered
            // the marks in the text.
            db::Param& p = s.params.add(QStringLiteral("P%1").arg(s.params.count() + 1), b.field->dataType());
            p.size = b.field->size();
            p.scale = b.field->scale();
            const QVariant v = lay.value(b.fromOld ? st.old : st.cur, b.field->column());
            if (v.isValid())
                p.setValue(v);
            else
                p.clear();
        }
        out.push_back(std::move(s));
    }
    return out;
}

// Writes all pending changes or raises, and returns the number of rows written. With no
// transaction running it begins one and commits or rolls it back itself. Inside a running one it
// leaves the commit to the caller and, if m_applySavepoint is set, uses a savepoint so that a
// failure undoes only this apply. The client's change log is not cleared here; only the marks of
// sent rows are updated.
int Provider::applyUpdates(ClientDataset& client)
{
    if (!m_dataset || !m_dataset->connection())
        throw DataError(QStringLiteral("数据提供者没有数据库连接,无法提交更新"));
    db::Connection* conn = m_dataset->connection();
    const QString table = tableName();
    const bool own = !conn->inTransaction();
    // Marks of rows sent earlier count only within the same transaction.
    qint64 tx = -1;
    if (!own)
        tx = conn->transactionId();
    const bool useSent = !own && tx == client.m_appliedTx;
    // Marks from another transaction say nothing about what this one sees, as that one may have
    // been rolled back. They are dropped before build, so each row is measured against its
    // original again.
    if (!useSent) {
        for (auto& s : client.rowSlots())
            if (s.chg) {
                s.chg->applied.reset();
                s.chg->appliedDelete = false;
            }
        client.m_appliedTx = -1;
    }
    std::vector<Shape> shapes;
    std::vector<Step> steps;
    build(client, table, useSent, shapes, steps);
    // With nothing to write, no transaction or savepoint is begun.
    if (steps.empty())
        return 0;
    QString shown = onTableCaption ? onTableCaption(*this, table).trimmed() : QString();
    if (shown.isEmpty())
        shown = table;
    const RowLayout& lay = client.layout();
    // The counter gives each apply of this provider a savepoint name of its own.
    const QString savepoint = QStringLiteral("RV_APPLY_%1").arg(++m_savepoint);
    const bool withSavepoint = !own && m_applySavepoint;
    if (own)
        conn->startTransaction();
    else if (withSavepoint)
        conn->execute(QStringLiteral("savepoint ") + savepoint);
    // Follows the row being written, so that the error handler learns which kind failed; a failure
    // before the first row is reported as a modify.
    UpdateKind kind = UpdateKind::Modify;
    QString message;
    bool row_changed = false;
    // Each row must be exactly one row written, or another user changed or
    // deleted it meanwhile. Asking the engine for the count after the execute
    // is a round trip of its own over a server; the row's own RETURNING comes
    // back in the execute's reply instead: NULL when nothing was written, and
    // an error when an update or delete met more rows, whose count the plain
    // statement then tells (its work goes with the failed apply).
    const auto bindRow = [&](db::Statement& s, const Shape& sh, const Step& step, bool types) {
        // Parameters are filled by position, matching the order of the binds. Types and sizes are
        // set only on a statement's first row; later rows of the same shape change just the
        // values.
        db::Params& ps = s.params();
        for (int i = 0; i < ps.count() && i < int(sh.binds.size()); ++i) {
            const Bind& b = sh.binds[size_t(i)];
            if (types) {
                ps[i].type = b.field->dataType();
                ps[i].size = b.field->size();
                ps[i].scale = b.field->scale();
            }
            ps[i].value = lay.value(b.fromOld ? step.old : step.cur, b.field->column());
            ps[i].assigned = true;
        }
    };
    const auto rowsWritten = [&](db::Statement& s, const Shape& sh, const Step& step) {
        try {
            s.execute();
            return s.isNull(0) ? 0 : 1;
        } catch (const db::DbError& e) {
            // Only the error for more than one row is handled here; any other goes on to the
            // caller.
            if (!db::is_multiple_rows(e.gdsCode()))
                throw;
        }
        db::Statement plain(conn);
        plain.setSql(sh.sql);
        plain.prepare();
        bindRow(plain, sh, step, true);
        plain.execute();
        return plain.rowsAffected();
    };
    try {
        std::vector<std::unique_ptr<db::Statement>> prepared(shapes.size());
        int written = 0;
        const int total = int(steps.size());
        // An apply of many rows (an import's save) shows how far it is in
        // the step it runs in, and ends at a stop asked for meanwhile.
        const bool stop_before = LongStep::stop_requested();
        const auto writeRow = [&](const Step& step) {
            ++written;
            const Shape& sh = shapes[size_t(step.shape)];
            kind = sh.kind;
            // Each shape is prepared when its first row comes up, and the statement is then reused
            // for the rest.
            std::unique_ptr<db::Statement>& s = prepared[size_t(step.shape)];
            const bool first = !s;
            if (first) {
                s = std::make_unique<db::Statement>(conn);
                s->setSql(sh.sql + QStringLiteral(" returning 1"));
                s->prepare();
            }
            bindRow(*s, sh, step, first);
            const int n = rowsWritten(*s, sh, step);
            if (n != 1) {
                // No row found by an update or delete means that the old values no longer match,
                // which is raised as RowChangedError. Any other count but 1 is reported with its
                // number as a plain failure.
                if (n == 0 && sh.kind != UpdateKind::Insert) {
                    row_changed = true;
                    message = QStringLiteral("记录已被其他用户修改或删除,%1表 %2 的记录失败")
                                  .arg(sh.kind == UpdateKind::Delete ? QStringLiteral("删除") : QStringLiteral("更新"), shown);
                } else {
                    message = QStringLiteral("%1表 %2 的记录影响了 %3 行(应为 1 行),修改已取消")
                                  .arg(sh.kind == UpdateKind::Insert ? QStringLiteral("插入")
                                           : sh.kind == UpdateKind::Delete ? QStringLiteral("删除") : QStringLiteral("更新"),
                                       shown)
                                  .arg(n);
                }
                throw DataError(message);
            }
        };
        // The rows go to the engine a run at a time through the step's
        // worker, the window going on meanwhile: handed over one statement at
        // a time, each row cost two thread switches, more than the row
        // itself. A stop asked for ends the statement running. A record stuck
        // in limbo is ended from the window's thread only: the row that met
        // one is written again from here.
        constexpr std::size_t run_rows = 256;
        QThread* const here = QThread::currentThread();
        std::size_t next = 0;
        while (next < steps.size()) {
            if (!long_step_progress(written, total) && !stop_before)
                throw Abort();
            // 600 rows go as runs of 256, 256 and 88, with progress shown and a stop looked for
            // before each.
            const std::size_t end = std::min(steps.size(), next + run_rows);
            std::optional<std::size_t> limbo_row;
            bool asked = false;
            const auto clearAsked = qScopeGuard([&] {
                // The stop reached no statement, or the last one as it
                // ended: the next statement must not meet it; the stop
                // itself is seen above or by the caller.
                if (asked)
                    conn->clearCancel();
            });
            LongStep::run(
                [&] {
                    // next is shared with the loop outside and moves on only after a row is
                    // written, so after a return for limbo it still points at the row that failed.
                    for (; next < end; ++next) {
                        try {
                            writeRow(steps[next]);
                        } catch (const db::DbError& e) {
                            // On the thread that called the apply there is no other to pass the
                            // row to, so the error is raised.
                            if (!db::is_in_limbo(e.gdsCode()) || QThread::currentThread() == here)
                                throw;
                            // The row is counted again when it is rewritten, so its first try is
                            // taken back.
                            --written;
                            limbo_row = next;
                            return;
                        }
                    }
                },
                [&] {
                    asked = true;
                    conn->cancelRunning();
                });
            // LongStep::run has returned, so this is the calling thread. If row 300 met the limbo,
            // rows 256 to 299 are already written; 300 is written here and the next run starts at
            // 301.
            if (limbo_row) {
                writeRow(steps[*limbo_row]);
                next = *limbo_row + 1;
            }
        }
        prepared.clear();
        long_step_progress(total, total);
        if (own) {
            conn->commit();
        } else {
            if (withSavepoint)
                conn->execute(QStringLiteral("release savepoint ") + savepoint + QStringLiteral(" only"));
            // Marks are set only after every row went through. The next apply in this transaction
            // skips the rows marked as deleted and compares the others with the values just sent.
            // After a commit of its own none are set, as the transaction they would belong to is
            // over.
            for (const Step& step : steps) {
                if (shapes[size_t(step.shape)].kind == UpdateKind::Delete)
                    step.slot->chg->appliedDelete = true;
                else
                    step.slot->chg->applied = step.slot->cur;
            }
            client.m_appliedTx = tx;
        }
    } catch (const std::exception& e) {
        // A message already set by writeRow is more exact and is kept; other errors are wrapped
        // with the table's caption.
        if (message.isEmpty()) {
            const QString why = error_text(e);
            message = QStringLiteral("提交表 %1 的修改失败: %2").arg(shown, why);
        }
        try {
            // With neither a transaction of its own nor a savepoint, nothing is undone here, and
            // the rollback is up to whoever began the transaction.
            if (own) {
                conn->rollback();
            } else if (withSavepoint) {
                conn->execute(QStringLiteral("rollback to savepoint ") + savepoint);
                conn->execute(QStringLiteral("release savepoint ") + savepoint + QStringLiteral(" only"));
            }
        } catch (const std::exception&) {
            // the original failure is what the caller needs to see
        }
        // A stop the user asked for while a row waited is no failure of the
        // row: the caller leaves things as they were, and says nothing.
        if (dynamic_cast<const Abort*>(&e))
            throw;
        // The handler runs after the rollback, so it sees the database without this apply's rows
        // when there was something to roll back to. It can't swallow the failure: one of the two
        // errors below is raised afterwards.
        if (onUpdateError)
            onUpdateError(*this, kind, message);
        if (row_changed)
            throw RowChangedError(message, shown);
        // The engine's error code travels along, so the caller can tell failures apart without
        // reading the message.
        throw DataError(message, db::engine_error_code(e));
    }
    return int(steps.size());
}

} // namespace rv

#include "moc_provider.cpp"
