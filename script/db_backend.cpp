// Query, command and stored-procedure objects of compiled scripts over the
// platform's data layer, and the process-wide pool of temporary texts.

#include "script/db_backend.h"

#include "platform/data/clientdataset.h"
#include "platform/data/provider.h"
#include "platform/data/sqlquery.h"
#include "platform/db/connection.h"
#include "platform/sys/error.h"
#include "script/internal.h"
#include "script/sql_rewrite.h"

#include <QHash>
#include <QStringDecoder>
#include <QTemporaryFile>

#include <ibase.h>

#include <cstring>
#include <limits>

namespace rvs {

namespace {

// Numbers the providers of query objects ("prd_1", "prd_2", ...).
int provider_counter = 0;

[[noreturn]] void db_fail(const std::exception& e)
{
    // The user stopped the step the script runs in: the run ends as the
    // step does, not as the script's error.
    if (dynamic_cast<const rv::Abort*>(&e))
        throw;
    if (auto* d = dynamic_cast<const rv::db::DbError*>(&e))
        fail(d->message());
    if (auto* d = dynamic_cast<const rv::DataError*>(&e))
        fail(d->message());
    // Called from catch blocks only: a script error goes on as it is, so a
    // derived error keeps its type.
    if (dynamic_cast<const ScriptError*>(&e))
        throw;
    fail(rv::error_text(e));
}

bool is_name_char(QChar c) { return c.isLetterOrNumber() || c == QLatin1Char('_') || c == QLatin1Char('$'); }

// The statement's bind markers (":x", ":@x", ":@@x") in text order, and the
// text with each marker renamed to a plain parameter name the driver takes
// (system variables carry two "@", which the driver's markers do not allow).
struct MappedSql {
    QString text;
    QStringList names;               // script names, text order, duplicates kept
    QHash<QString, QString> db_name; // script name -> driver name
};

MappedSql map_binds(const QString& sql)
{
    MappedSql m;
    QChar quote;
    const qsizetype n = sql.size();
    m.text.reserve(n);
    for (qsizetype i = 0; i < n; ++i) {
        QChar c = sql[i];
        if (!quote.isNull()) {
            m.text += c;
            if (c == quote) {
                if (i + 1 < n && sql[i + 1] == quote) {
                    m.text += c;
                    ++i;
                } else {
                    quote = QChar();
                }
            }
            continue;
        }
        if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            quote = c;
            m.text += c;
            continue;
        }
        if (c == QLatin1Char(':')) {
            qsizetype j = i + 1;
            while (j < n && sql[j] == QLatin1Char('@'))
                ++j;
            qsizetype start = j;
            while (j < n && is_name_char(sql[j]))
                ++j;
            if (j > start) {
                QString name = sql.mid(i + 1, j - i - 1);
                QString& mapped = m.db_name[name];
                if (mapped.isEmpty())
                    mapped = QStringLiteral("rvp_%1").arg(m.db_name.size());
                m.names << name;
                m.text += QLatin1Char(':') + mapped;
                i = j - 1;
                continue;
            }
        }
        m.text += c;
    }
    return m;
}

QVariant bind_variant(const BindValue& b)
{
    if (b.is_null)
        return QVariant();
    if (b.is_datetime)
        return QVariant(b.date);
    return QVariant(b.text);
}

// Text of a field as the script's assignment from text reads it back.
QString field_text_of(const rv::Field* f)
{
    const QVariant v = f->value();
    switch (f->dataType()) {
    case rv::FieldType::Boolean: return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case rv::FieldType::DateTime:
        // A time finer than the millisecond keeps its fourth decimal.
        if (v.metaType() == QMetaType::fromType<rv::Timestamp>())
            return v.value<rv::Timestamp>().toString();
        return v.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
    case rv::FieldType::Float:
    case rv::FieldType::Double: return QString::number(v.toDouble(), 'g', 17);
    default: return f->asString();
    }
}

// The number field_text_of writes as text for whole-number and decimal fields.
bool field_exact_of(const rv::Field* f, qint64* coef, int* scale)
{
    switch (f->dataType()) {
    case rv::FieldType::SmallInt:
    case rv::FieldType::Integer:
    case rv::FieldType::BigInt: {
        const QVariant v = f->value();
        if (v.typeId() != QMetaType::Int && v.typeId() != QMetaType::LongLong)
            return false;
        *coef = v.toLongLong();
        *scale = 0;
        return true;
    }
    case rv::FieldType::Decimal: {
        const QVariant v = f->value();
        if (v.metaType() != QMetaType::fromType<rv::Decimal>())
            return false;
        const rv::Decimal d = v.value<rv::Decimal>();
        *coef = d.value;
        *scale = d.scale;
        return true;
    }
    default: return false;
    }
}

// The client dataset of a query object. A cursor reads a number of every
// row it fetches: while the dataset browses, that number is read straight
// from the stored row, as the field would give it, without a variant.
class CursorDataset : public rv::ClientDataset {
public:
    // The rows read so far give way to the next packet of the provider's
    // cursor, positioned on its first row; 0 when there was none.
    int next_packet()
    {
        clearRows();
        const int n = fetchMore();
        first();
        return n;
    }

    bool stored_exact(const rv::Field* f, qint64* coef, int* scale) const
    {
        if (state() != rv::DatasetState::Browse || f->isCalculated())
            return field_exact_of(f, coef, scale);
        const std::uint32_t id = currentId();
        if (id >= rowSlots().size() || !rowSlots()[id].cur)
            return false;
        const rv::RowBuf* r = rowSlots()[id].cur.get();
        const int col = f->column();
        if (layout().isNull(r, col))
            return false;
        switch (layout().column(col).type) {
        case rv::FieldType::SmallInt:
        case rv::FieldType::Integer:
        case rv::FieldType::BigInt:
            *coef = layout().intValue(r, col);
            *scale = 0;
            return true;
        case rv::FieldType::Decimal:
            *coef = layout().intValue(r, col);
            *scale = layout().column(col).scale;
            return true;
        default: return false;
        }
    }

    // Every row of the packet in order, each cell handed to the sink as
    // the row stores it where it can be (null, an integer, an exact
    // decimal); the row is made current only for a cell read as text.
    template <class Sink> void each_cell(Sink& sink)
    {
        const int fields = fieldCount();
        const int rows = recordCount();
        // The rows as read, with nothing to reorder or hide them.
        const bool as_read = !filtered() && indexFieldNames().isEmpty() && std::size_t(rows) == naturalOrder().size();
        for (int k = 1; k <= rows; ++k) {
            const rv::RowBuf* r = as_read ? rowSlots()[naturalOrder()[std::size_t(k - 1)]].cur.get() : nullptr;
            bool current = false;
            for (int i = 0; i < fields; ++i) {
                const rv::Field* f = field(i);
                if (r && !f->isCalculated()) {
                    const int col = f->column();
                    if (layout().isNull(r, col)) {
                        sink.null();
                        continue;
                    }
                    const auto& c = layout().column(col);
                    if (c.type == rv::FieldType::SmallInt || c.type == rv::FieldType::Integer
                        || c.type == rv::FieldType::BigInt || c.type == rv::FieldType::Decimal) {
                        sink.exact(layout().intValue(r, col), c.type == rv::FieldType::Decimal ? c.scale : 0);
                        continue;
                    }
                }
                if (!current) {
                    setRecNo(k);
                    current = true;
                }
                qint64 coef = 0;
                int scale = 0;
                if (f->isNull())
                    sink.null();
                else if (stored_exact(f, &coef, &scale))
                    sink.exact(coef, scale);
                else
                    sink.text(field_text_of(f));
            }
            sink.row_end();
        }
    }
};

} // namespace

// ---------------------------------------------------------------------------
// Parts

struct DbBackend::QueryParts {
    std::unique_ptr<rv::SqlQuery> sqlds;
    std::unique_ptr<rv::Provider> provider;
    std::unique_ptr<CursorDataset> client;

    explicit QueryParts(Connection* c)
    {
        ++provider_counter;
        sqlds = std::make_unique<rv::SqlQuery>(c);
        // a script's select reads its whole result at open
        sqlds->setBatchedFetch(true);
        provider = std::make_unique<rv::Provider>();
        provider->setObjectName(QStringLiteral("prd_%1").arg(provider_counter));
        provider->setDataset(sqlds.get());
        provider->setAllowCommandText(true);
        client = std::make_unique<CursorDataset>();
        client->setProvider(provider.get());
    }
    ~QueryParts()
    {
        // the client reads through the provider, the provider through the query
        client.reset();
        provider.reset();
        sqlds.reset();
    }
    void reset()
    {
        client->close();
        client->setFilter(QString());
        client->setFiltered(false);
    }
};

struct DbBackend::CommandParts {
    std::unique_ptr<rv::SqlQuery> command;
    explicit CommandParts(Connection* c) : command(std::make_unique<rv::SqlQuery>(c)) {}
};

// ---------------------------------------------------------------------------
// Query object

class DbQuery : public ScriptQuery {
public:
    DbQuery(DbBackend* pool, Connection* c, const QString& db_name, const QString& sql)
        : m_pool(pool), m_connection(c), m_db_name(db_name), m_sql(map_binds(sql))
    {
        if (m_pool) {
            m_parts = m_pool->take_query(c, &m_slot);
        } else {
            m_owned = std::make_unique<DbBackend::QueryParts>(c);
            m_parts = m_owned.get();
        }
    }
    ~DbQuery() override
    {
        if (m_pool)
            m_pool->give_back(m_slot);
    }

    QStringList param_names() const override { return m_sql.names; }

    void set_forward_only(bool on) override { m_forward_only = on; }

    void open(const BindList& binds) override
    {
        if (!m_connection)
            fail(QStringLiteral("数据库未定义:") + m_db_name);
        CursorDataset* c = m_parts->client.get();
        m_spool.reset();
        try {
            c->close();
            c->setPacketRecords(m_forward_only ? spool_packet_rows : -1);
            if (m_parts->sqlds->connection() != m_connection)
                m_parts->sqlds->setConnection(m_connection);
            if (c->commandText() != m_sql.text)
                c->setCommandText(m_sql.text);
            for (const BindValue& b : binds)
                c->params().setValue(m_sql.db_name.value(b.name), bind_variant(b));
            if (m_forward_only && spool_direct(c))
                return;
            c->disableControls();
            c->open();
            c->first();
            // More rows than one packet: the whole result is read now, as
            // the count the open reports needs, but into a file, so that
            // the memory stays that of a packet however many rows come.
            if (m_forward_only && c->canFetchMore())
                spool(c);
            c->enableControls();
        } catch (const std::exception& e) {
            m_spool.reset();
            if (c->controlsDisabled())
                c->enableControls();
            c->close();
            db_fail(e);
        }
    }
    void close() override
    {
        m_spool.reset();
        m_parts->client->close();
    }
    bool is_open() const override { return m_spool || m_parts->client->active(); }
    int record_count() const override
    {
        if (m_spool)
            return int(m_spool->total);
        return m_parts->client->active() ? m_parts->client->recordCount() : 0;
    }
    bool eof() const override
    {
        if (m_spool)
            return m_spool->eof;
        return !m_parts->client->active() || m_parts->client->eof();
    }
    void next() override
    {
        if (m_spool)
            m_spool->next();
        else
            m_parts->client->next();
    }
    int field_count() const override
    {
        if (m_spool)
            return int(m_spool->row.size());
        return m_parts->client->active() ? m_parts->client->fieldCount() : 0;
    }
    bool field_is_null(int i) const override
    {
        if (m_spool)
            return m_spool->cell(i).kind == Spool::null_cell;
        return m_parts->client->field(i)->isNull();
    }
    QString field_text(int i) const override
    {
        if (m_spool) {
            const Spool::Cell& c = m_spool->cell(i);
            return c.kind == Spool::exact_cell ? exact_text(c.coef, c.scale) : c.text;
        }
        return field_text_of(m_parts->client->field(i));
    }
    bool field_exact(int i, qint64* coef, int* scale) const override
    {
        if (m_spool) {
            const Spool::Cell& c = m_spool->cell(i);
            if (c.kind != Spool::exact_cell)
                return false;
            *coef = c.coef;
            *scale = c.scale;
            return true;
        }
        return m_parts->client->stored_exact(m_parts->client->field(i), coef, scale);
    }
    CellKind field_cell(int i, qint64* coef, int* scale) const override
    {
        if (!m_spool)
            return ScriptQuery::field_cell(i, coef, scale);
        const Spool::Cell& c = m_spool->cell(i);
        if (c.kind == Spool::null_cell)
            return cell_null;
        if (c.kind != Spool::exact_cell)
            return cell_other;
        *coef = c.coef;
        *scale = c.scale;
        return cell_exact;
    }
    void clear_filter() override
    {
        m_parts->client->setFilter(QString());
        m_parts->client->setFiltered(false);
    }

    rv::ClientDataset* client() const { return m_parts->client.get(); }
    QString provider_name() const { return m_parts->provider->objectName(); }

private:
    // The rows of a cursor's result, read at its open and given back one by
    // one as it is fetched. They are held in memory up to a bound; past it
    // the rows written so far go to a temporary file a block at a time, so
    // that the memory stays that of a block however many rows come. A
    // block ends on a row's end.
    struct Spool {
        // A row's cells as written: small_exact_cell is an exact cell whose
        // integer and scale fit in 32 and 8 bits, read back as an exact_cell.
        enum Kind : quint8 { null_cell, exact_cell, text_cell, small_exact_cell };
        struct Cell {
            quint8 kind = null_cell;
            qint64 coef = 0;
            qint32 scale = 0;
            QString text;
        };
        static constexpr qsizetype block_bytes = qsizetype(1) << 20;

        QTemporaryFile file;
        // The sizes of the blocks in the file, in order; the last block
        // stays in memory.
        std::vector<qsizetype> spilled;
        std::size_t next_block = 0;
        // The block being written or read, at the place read.
        QByteArray block;
        qsizetype at = 0;
        qsizetype used = 0; // bytes of the block written so far
        // The block written last, read after those in the file.
        QByteArray tail;
        qint64 total = 0, read = 0;
        bool eof = false;
        std::vector<Cell> row;

        const Cell& cell(int i) const
        {
            static const Cell none;
            return i >= 0 && size_t(i) < row.size() ? row[size_t(i)] : none;
        }

        // Room for n more bytes at the end of the block being written.
        char* room(qsizetype n)
        {
            if (used + n > block.size())
                block.resize(std::max(used + n, block.capacity()));
            char* p = block.data() + used;
            used += n;
            return p;
        }
        template <typename T> void put(const T& v) { std::memcpy(room(sizeof v), &v, sizeof v); }
        // The cells of a row, then its end (see CursorDataset::each_cell).
        void null() { *room(1) = char(null_cell); }
        void exact(qint64 coef, qint32 scale)
        {
            // Most amounts and quantities take 6 bytes instead of 13: the
            // block holds twice the rows before any goes to the file.
            if (coef >= std::numeric_limits<qint32>::min() && coef <= std::numeric_limits<qint32>::max() &&
                scale >= std::numeric_limits<qint8>::min() && scale <= std::numeric_limits<qint8>::max()) {
                const qint32 small = qint32(coef);
                const qint8 small_scale = qint8(scale);
                char* p = room(1 + sizeof small + sizeof small_scale);
                *p = char(small_exact_cell);
                std::memcpy(p + 1, &small, sizeof small);
                std::memcpy(p + 1 + sizeof small, &small_scale, sizeof small_scale);
                return;
            }
            char* p = room(1 + sizeof coef + sizeof scale);
            *p = char(exact_cell);
            std::memcpy(p + 1, &coef, sizeof coef);
            std::memcpy(p + 1 + sizeof coef, &scale, sizeof scale);
        }
        void text(const QString& t) { text(t.constData(), qint32(t.size())); }
        void text(const QChar* t, qint32 n)
        {
            const qsizetype bytes = qsizetype(n) * qsizetype(sizeof(QChar));
            char* p = room(1 + sizeof n + bytes);
            *p = char(text_cell);
            std::memcpy(p + 1, &n, sizeof n);
            std::memcpy(p + 1 + sizeof n, t, std::size_t(bytes));
        }
        // After a whole row: a full block goes to the file.
        void row_end()
        {
            ++total;
            if (used < block_bytes)
                return;
            if (!file.isOpen() && !file.open())
                fail(QStringLiteral("无法创建临时文件:") + file.errorString());
            if (file.write(block.constData(), used) != used)
                fail(QStringLiteral("写入游标数据失败:") + file.errorString());
            spilled.push_back(used);
            used = 0; // the block's room kept for the next one
        }
        // Written whole: reading starts at the first block.
        void rewind()
        {
            block.resize(used);
            if (!spilled.empty()) {
                if (!file.flush() || !file.seek(0))
                    fail(QStringLiteral("写入游标数据失败:") + file.errorString());
                tail = std::move(block);
                load_block();
            }
            at = 0;
        }
        void load_block()
        {
            if (next_block < spilled.size()) {
                block = file.read(spilled[next_block]);
                if (block.size() != spilled[next_block])
                    fail(QStringLiteral("读取游标数据失败:") + file.errorString());
                ++next_block;
            } else {
                block = std::move(tail);
            }
            at = 0;
        }
        template <typename T> T take()
        {
            T v;
            std::memcpy(&v, block.constData() + at, sizeof v);
            at += qsizetype(sizeof v);
            return v;
        }
        void read_row()
        {
            if (at >= block.size())
                load_block();
            for (Cell& c : row) {
                c.kind = quint8(block.at(at++));
                if (c.kind == small_exact_cell) {
                    c.kind = exact_cell;
                    c.coef = take<qint32>();
                    c.scale = take<qint8>();
                } else if (c.kind == exact_cell) {
                    c.coef = take<qint64>();
                    c.scale = take<qint32>();
                } else if (c.kind == text_cell) {
                    const qint32 n = take<qint32>();
                    c.text = QString(reinterpret_cast<const QChar*>(block.constData() + at), n);
                    at += qsizetype(n) * qsizetype(sizeof(QChar));
                }
            }
            ++read;
        }
        // As the dataset's next: past the last row it stays on that row.
        void next()
        {
            if (eof)
                return;
            if (read >= total) {
                eof = true;
                return;
            }
            read_row();
        }
    };

    void spool(CursorDataset* c)
    {
        auto s = std::make_unique<Spool>();
        const int fields = c->fieldCount();
        s->row.resize(size_t(fields));
        s->block.reserve(Spool::block_bytes + (qsizetype(1) << 16));
        // By position within each packet: a move past the packet's last row
        // would fetch the next packet onto this one.
        do
            c->each_cell(*s);
        while (c->next_packet() > 0);
        s->rewind();
        s->read_row();
        m_spool = std::move(s);
    }

    // A cursor whose columns are all whole numbers, decimals or UTF-8 text
    // is spooled from the statement's rows as the engine hands them over:
    // those are the cells the dataset would give unchanged (an exact number,
    // the text as decoded), and a row costs no row block, packet or dataset
    // slot. Any other column leaves the cursor to the dataset; false then,
    // and nothing has run.
    bool spool_direct(CursorDataset* c)
    {
        rv::SqlQuery* q = m_parts->provider->prepareCursor(c->commandText(), c->params());
        rv::db::Statement* st = q->statement();
        const std::vector<rv::FieldDef>& defs = st->columns();
        enum Kind : quint8 { short_cell, long_cell, int64_cell, utf8_cell };
        std::vector<Kind> kinds;
        kinds.reserve(defs.size());
        for (int i = 0; i < int(defs.size()); ++i) {
            const rv::db::Statement::ColumnLayout& l = st->layout(i);
            const unsigned t = l.sqlType & ~1u;
            const rv::FieldDef& d = defs[std::size_t(i)];
            const bool whole = d.type == rv::FieldType::SmallInt || d.type == rv::FieldType::Integer ||
                               d.type == rv::FieldType::BigInt;
            if ((whole && l.scale == 0) || (d.type == rv::FieldType::Decimal && -l.scale == d.scale)) {
                if (t == SQL_SHORT)
                    kinds.push_back(short_cell);
                else if (t == SQL_LONG)
                    kinds.push_back(long_cell);
                else if (t == SQL_INT64)
                    kinds.push_back(int64_cell);
                else
                    return false;
            } else if (d.type == rv::FieldType::String && t == SQL_VARYING && (l.charSet & 0xFF) == 4) {
                kinds.push_back(utf8_cell);
            } else {
                return false;
            }
        }
        auto s = std::make_unique<Spool>();
        s->row.resize(kinds.size());
        s->block.reserve(Spool::block_bytes + (qsizetype(1) << 16));
        q->openCursor();
        try {
            // each column's scale, looked up once for all rows
            std::vector<qint32> scales;
            scales.reserve(kinds.size());
            for (int i = 0; i < int(kinds.size()); ++i)
                scales.push_back(-st->layout(i).scale);
            std::vector<QChar> text;
            const int n = int(kinds.size());
            // the cells straight from the engine's message, a batch of rows
            // at a time where the statement reads in batches
            const unsigned char* buf = nullptr;
            const rv::db::Statement::CellPlace* at = nullptr;
            for (int rows = st->fetchRows(&buf, &at); rows > 0; rows = st->fetchRows(&buf, &at)) {
                for (; rows > 0; --rows, at += n) {
                    for (int i = 0; i < n; ++i) {
                        if (load<qint16>(buf + at[i].nullOffset) != 0) {
                            s->null();
                            continue;
                        }
                        const unsigned char* p = buf + at[i].offset;
                        const qint32 scale = scales[std::size_t(i)];
                        switch (kinds[std::size_t(i)]) {
                        case short_cell: s->exact(load<qint16>(p), scale); break;
                        case long_cell: s->exact(load<qint32>(p), scale); break;
                        case int64_cell: s->exact(load<qint64>(p), scale); break;
                        case utf8_cell: {
                            const quint16 len = load<quint16>(p);
                            if (text.size() < std::size_t(len) + 1)
                                text.resize(std::size_t(len) + 1);
                            QStringDecoder dec(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
                            QChar* end = dec.appendToBuffer(text.data(), QByteArrayView(reinterpret_cast<const char*>(p + 2), len));
                            s->text(text.data(), qint32(end - text.data()));
                            break;
                        }
                        }
                    }
                    s->row_end();
                }
            }
        } catch (...) {
            q->closeCursor();
            throw;
        }
        q->closeCursor();
        s->rewind();
        if (s->total > 0)
            s->read_row();
        else
            s->eof = true;
        m_spool = std::move(s);
        return true;
    }

    template <typename T> static T load(const unsigned char* p)
    {
        T v;
        std::memcpy(&v, p, sizeof v);
        return v;
    }

    static QString exact_text(qint64 coef, int scale)
    {
        return scale == 0 ? QString::number(coef) : rv::Decimal{coef, scale}.toString();
    }

    static constexpr int spool_packet_rows = 4096;

    DbBackend* m_pool = nullptr;
    int m_slot = -1;
    std::unique_ptr<DbBackend::QueryParts> m_owned;
    DbBackend::QueryParts* m_parts = nullptr;
    Connection* m_connection;
    QString m_db_name;
    MappedSql m_sql;
    bool m_forward_only = false;
    std::unique_ptr<Spool> m_spool;
};

// ---------------------------------------------------------------------------
// Command object

class DbCommand : public ScriptCommand {
public:
    DbCommand(DbBackend* pool, Connection* c, const QString& db_name, const QString& sql)
        : m_pool(pool), m_connection(c), m_db_name(db_name), m_sql(map_binds(sql))
    {
        if (m_pool) {
            m_parts = m_pool->take_command(c, &m_slot);
        } else {
            m_owned = std::make_unique<DbBackend::CommandParts>(c);
            m_parts = m_owned.get();
        }
    }
    ~DbCommand() override
    {
        if (m_pool)
            m_pool->give_back(m_slot);
    }

    // An insert whose rows come from another database: the select part runs
    // on the source, the rows are appended through a query on the target.
    void set_cross(Connection* target, const QString& target_db, const QString& target_query)
    {
        m_cross = true;
        m_target_connection = target;
        m_target_db = target_db;
        m_target_query = target_query;
        m_target = std::make_unique<DbBackend::QueryParts>(target);
    }

    QStringList param_names() const override { return m_sql.names; }

    int execute(const BindList& binds) override
    {
        if (m_cross)
            return copy_rows(binds);
        if (!m_connection)
            fail(QStringLiteral("数据库未定义:") + m_db_name);
        rv::SqlQuery* q = m_parts->command.get();
        try {
            if (q->connection() != m_connection)
                q->setConnection(m_connection);
            q->setSql(m_sql.text);
            for (const BindValue& b : binds)
                q->params().setValue(m_sql.db_name.value(b.name), bind_variant(b));
            return q->execSql();
        } catch (const std::exception& e) {
            db_fail(e);
        }
    }

private:
    int copy_rows(const BindList& binds)
    {
        if (!m_connection)
            fail(QStringLiteral("数据库未定义:") + m_db_name);
        if (!m_target_connection)
            fail(QStringLiteral("数据库未定义:") + m_target_db);
        rv::SqlQuery* src = m_parts->command.get();
        rv::ClientDataset* dst = m_target->client.get();
        struct Closer {
            rv::SqlQuery* s;
            rv::ClientDataset* d;
            ~Closer()
            {
                try {
                    s->close();
                    d->close();
                } catch (...) {
                }
            }
        } closer{src, dst};
        int count = 0;
        try {
            if (src->connection() != m_connection)
                src->setConnection(m_connection);
            src->setSql(m_sql.text);
            for (const BindValue& b : binds)
                src->params().setValue(m_sql.db_name.value(b.name), bind_variant(b));
            src->open();
            dst->close();
            dst->setCommandText(m_target_query);
            dst->open();
            if (dst->fieldCount() != src->fieldCount())
                fail(QStringLiteral("来源字段与插入字段不匹配!"));
            for (src->first(); !src->eof(); src->next()) {
                dst->append();
                for (int i = 0; i < src->fieldCount(); ++i) {
                    rv::Field* s = src->field(i);
                    rv::Field* d = dst->field(i);
                    if (s->isBlob() != d->isBlob())
                        fail(QStringLiteral("来源字段与插入字段类型不一致!"));
                    if (s->isNull())
                        d->clear();
                    else if (s->isBlob())
                        d->setValue(s->value());
                    else
                        d->setAsString(s->asString());
                }
                dst->post();
                dst->applyUpdates();
                ++count;
            }
        } catch (const ScriptError&) {
            if (dst->active() && dst->state() != rv::DatasetState::Browse)
                dst->cancel();
            throw;
        } catch (const std::exception& e) {
            if (dst->active() && dst->state() != rv::DatasetState::Browse)
                dst->cancel();
            db_fail(e);
        }
        return count;
    }

    DbBackend* m_pool = nullptr;
    int m_slot = -1;
    std::unique_ptr<DbBackend::CommandParts> m_owned;
    DbBackend::CommandParts* m_parts = nullptr;
    Connection* m_connection;
    QString m_db_name;
    MappedSql m_sql;
    bool m_cross = false;
    Connection* m_target_connection = nullptr;
    QString m_target_db;
    QString m_target_query;
    std::unique_ptr<DbBackend::QueryParts> m_target;
};

// ---------------------------------------------------------------------------
// Stored procedure of the database

class DbProc : public ScriptProc {
public:
    DbProc(Connection* c, const QString& written)
        : m_component_name(db_procedure_name(written))
    {
        m_proc.setConnection(c);
        // Firebird knows the procedure by its own name; the database qualifier
        // chose the connection and an owner has no meaning there.
        m_proc.setStoredProcName(name_split(written).name.toUpper());
        m_proc.prepare();
    }

    std::vector<ProcParam> params() const override
    {
        std::vector<ProcParam> out;
        for (const rv::db::Param& p : m_proc.params()) {
            ProcParam pp;
            pp.name = p.name;
            pp.is_input = p.direction == rv::db::ParamDirection::Input ||
                          p.direction == rv::db::ParamDirection::InputOutput;
            pp.is_output = p.direction == rv::db::ParamDirection::Output ||
                           p.direction == rv::db::ParamDirection::InputOutput;
            if (pp.is_input || pp.is_output)
                out.push_back(pp);
        }
        return out;
    }

    QMap<QString, BindValue> execute(const BindList& inputs) override
    {
        try {
            for (const BindValue& b : inputs)
                m_proc.params().setValue(b.name, bind_variant(b));
            m_proc.execProc();
        } catch (const std::exception& e) {
            db_fail(e);
        }
        QMap<QString, BindValue> out;
        for (const rv::db::Param& p : m_proc.params()) {
            if (p.direction != rv::db::ParamDirection::Output && p.direction != rv::db::ParamDirection::InputOutput)
                continue;
            BindValue b;
            b.name = p.name;
            b.is_null = p.isNull();
            if (!b.is_null)
                b.text = p.asString();
            out.insert(p.name, b);
        }
        return out;
    }

    QString component_name() const { return m_component_name; }

private:
    rv::StoredProc m_proc;
    QString m_component_name;
};

// ---------------------------------------------------------------------------
// Backend

DbBackend::DbBackend() = default;

DbBackend::~DbBackend() = default;

void DbBackend::set_object_store(ScriptDb* store) { m_store = store; }

bool DbBackend::load_source(const QString& name, QString* source, QString* stamp)
{
    return m_store ? m_store->load_source(name, source, stamp) : m_memory.load_source(name, source, stamp);
}

QString DbBackend::get_stamp(const QString& name)
{
    return m_store ? m_store->get_stamp(name) : m_memory.get_stamp(name);
}

int DbBackend::pool_in_use() const
{
    int n = 0;
    for (const Slot& s : m_slots)
        n += s.in_use ? 1 : 0;
    return n;
}

DbBackend::QueryParts* DbBackend::take_query(Connection* c, int* slot)
{
    for (std::size_t i = 0; i < m_slots.size(); ++i) {
        Slot& s = m_slots[i];
        if (!s.in_use && s.kind == s_select) {
            s.in_use = true;
            s.query->sqlds->setConnection(c);
            *slot = int(i);
            return s.query.get();
        }
    }
    Slot s;
    s.in_use = true;
    s.kind = s_select;
    s.query = std::make_unique<QueryParts>(c);
    m_slots.push_back(std::move(s));
    *slot = int(m_slots.size() - 1);
    return m_slots.back().query.get();
}

DbBackend::CommandParts* DbBackend::take_command(Connection* c, int* slot)
{
    for (std::size_t i = 0; i < m_slots.size(); ++i) {
        Slot& s = m_slots[i];
        if (!s.in_use && s.kind == s_command) {
            s.in_use = true;
            s.command->command->setConnection(c);
            *slot = int(i);
            return s.command.get();
        }
    }
    Slot s;
    s.in_use = true;
    s.kind = s_command;
    s.command = std::make_unique<CommandParts>(c);
    m_slots.push_back(std::move(s));
    *slot = int(m_slots.size() - 1);
    return m_slots.back().command.get();
}

void DbBackend::give_back(int slot)
{
    if (slot < 0 || slot >= int(m_slots.size()) || !m_slots[std::size_t(slot)].in_use)
        return;
    Slot& s = m_slots[std::size_t(slot)];
    try {
        if (s.query)
            s.query->reset();
        else if (s.command)
            s.command->command->close();
    } catch (...) {
    }
    s.in_use = false;
}

void DbBackend::compile_select(Tuser_fun* obj, Tmdl_rec* node)
{
    Tsql_rec* s = node->sql;
    if (!s)
        raise_script_error(obj->entry, node, QStringLiteral("系统错误:000020,第%1行%2栏").arg(node->line).arg(node->col));
    SqlBuild b;
    compile_sql(obj, node, &b);
    s->sql_text = b.text;
    if (b.db_bound)
        s->db_name = b.db_name;
    s->temp_flag = b.temp ? 1 : 0;
    s->query = create_query(obj, s);
}

void DbBackend::compile_command(Tuser_fun* obj, Tmdl_rec* node)
{
    Tcmd_rec* c = node->cmd;
    if (!c)
        raise_script_error(obj->entry, node, QStringLiteral("系统错误:000020,第%1行%2栏").arg(node->line).arg(node->col));
    SqlBuild b;
    compile_sql(obj, node, &b);
    c->sql_text = b.text;
    c->temp_stmt = b.temp ? 1 : 0;
    if (b.db_bound)
        c->db_name = b.db_name;
    c->into_db = b.into_db;
    c->from_db = b.from_db;
    if (b.into_connection && b.from_connection && b.into_connection != b.from_connection) {
        c->cross_db = 1;
        const QString pos = QStringLiteral(",第%1行%2栏").arg(node->line).arg(node->col);
        QString target = insert_target_query(node);
        if (target.isEmpty())
            raise_script_error(obj->entry, node, QStringLiteral("系统错误:000025") + pos);
        QString source = cut_to_select(b.text, target);
        if (source.isEmpty())
            raise_script_error(obj->entry, node, QStringLiteral("系统错误:000026") + pos);
        c->sql_text = source;
        bool pooled = obj->entry && obj->entry->pooled;
        auto cmd = std::make_unique<DbCommand>(pooled ? this : nullptr, b.from_connection, b.from_db, source);
        // A pooled text gets its own target query: the pool hands out query
        // objects for statement nodes only.
        cmd->set_cross(b.into_connection, b.into_db, target);
        c->command = std::move(cmd);
        return;
    }
    c->command = create_command(obj, c);
}

std::unique_ptr<ScriptQuery> DbBackend::create_query(Tuser_fun* obj, Tsql_rec* sql)
{
    Connection* c = sql->db_name.isEmpty() ? object_connection(obj) : database_connection(sql->db_name);
    bool pooled = obj->entry && obj->entry->pooled;
    try {
        return std::make_unique<DbQuery>(pooled ? this : nullptr, c, sql->db_name, sql->sql_text);
    } catch (const std::exception& e) {
        fail(QStringLiteral("创建sql对象失败:") + rv::error_text(e));
    }
}

std::unique_ptr<ScriptCommand> DbBackend::create_command(Tuser_fun* obj, Tcmd_rec* cmd)
{
    Connection* c = cmd->db_name.isEmpty() ? object_connection(obj) : database_connection(cmd->db_name);
    bool pooled = obj->entry && obj->entry->pooled;
    try {
        return std::make_unique<DbCommand>(pooled ? this : nullptr, c, cmd->db_name, cmd->sql_text);
    } catch (const std::exception& e) {
        fail(QStringLiteral("创建cmd对象失败:") + rv::error_text(e));
    }
}

std::unique_ptr<ScriptProc> DbBackend::create_procedure(Tuser_fun*, Tprc_rec* prc)
{
    const QString prefix = QStringLiteral("编译prc对象失败:");
    Connection* c = prc->connection;
    if (!prc->db.isEmpty()) {
        c = database_connection(prc->db);
        if (!c)
            fail(prefix + QStringLiteral("该名称的数据库未找到:") + prc->db);
    }
    if (!c)
        fail(prefix + QStringLiteral("该过程所在的数据库不存在:") + prc->db);
    QString written = prc->name;
    if (!prc->db.isEmpty() || !prc->owner.isEmpty())
        written = (prc->db.isEmpty() ? QString() : prc->db + QLatin1Char('.')) + prc->owner + QLatin1Char('.') + prc->name;
    try {
        return std::make_unique<DbProc>(c, written);
    } catch (const ScriptError& e) {
        fail(prefix + e.text());
    } catch (const rv::db::DbError& e) {
        fail(prefix + e.message());
    } catch (const rv::DataError& e) {
        fail(prefix + e.message());
    }
}

rv::ClientDataset* query_dataset(ScriptQuery* query)
{
    auto* q = dynamic_cast<DbQuery*>(query);
    return q ? q->client() : nullptr;
}

QString query_provider_name(ScriptQuery* query)
{
    auto* q = dynamic_cast<DbQuery*>(query);
    return q ? q->provider_name() : QString();
}

QString procedure_component_name(ScriptProc* proc)
{
    auto* p = dynamic_cast<DbProc*>(proc);
    return p ? p->component_name() : QString();
}

} // namespace rvs
