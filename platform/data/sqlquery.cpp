#include "platform/data/sqlquery.h"

#include "platform/data/clientdataset.h"
#include "platform/data/provider.h"
#include "platform/data/rowarena.h"
#include "platform/sys/error.h"
#include "platform/sys/long_step.h"
#include "platform/sys/process.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace rv {

namespace {

// Firebird's SQL type numbers (the low bit only says "nullable").
enum : unsigned {
    kSqlText = 452, kSqlVarying = 448, kSqlShort = 500, kSqlLong = 496, kSqlInt64 = 580,
    kSqlFloat = 482, kSqlDouble = 480, kSqlTimestamp = 510, kSqlTime = 560, kSqlDate = 570,
    kSqlBoolean = 32764,
};
constexpr qint64 kJulianBase = 2400001; // Julian day of Firebird's day 0

enum ReadKind { RkVariant, RkVarying, RkFixed, RkShort, RkLong, RkInt64, RkFloat, RkDouble, RkDate, RkTime, RkTimestamp, RkBoolean };

template <typename T> T ld(const unsigned char* p)
{
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

} // namespace

StatementReader::StatementReader(db::Statement& st)
    : m_st(st), m_defs(st.columns()), m_layout(m_defs), m_builder(m_layout),
      m_utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless)
{
    m_cells.resize(m_defs.size());
    for (size_t i = 0; i < m_defs.size(); ++i) {
        const auto& l = st.layout(int(i));
        const unsigned t = l.sqlType & ~1u;
        const FieldType ft = m_defs[i].type;
        int k = RkVariant;
        if (t == kSqlVarying && ft == FieldType::String && (l.charSet & 0xFF) == 4)
            k = RkVarying; // UTF8
        else if (t == kSqlText && ft == FieldType::FixedChar && (l.charSet & 0xFF) == 4)
            k = RkFixed; // UTF8
        else if (t == kSqlShort && ft != FieldType::Unknown)
            k = RkShort;
        else if (t == kSqlLong && ft != FieldType::Unknown)
            k = RkLong;
        else if (t == kSqlInt64 && ft != FieldType::Unknown)
            k = RkInt64;
        else if (t == kSqlFloat)
            k = RkFloat;
        else if (t == kSqlDouble)
            k = RkDouble;
        else if (t == kSqlDate)
            k = RkDate;
        else if (t == kSqlTime)
            k = RkTime;
        else if (t == kSqlTimestamp)
            k = RkTimestamp;
        else if (t == kSqlBoolean)
            k = RkBoolean;
        // a decimal column must keep the scale its field declares
        if ((k == RkShort || k == RkLong || k == RkInt64) && ft == FieldType::Decimal && -l.scale != m_defs[i].scale)
            k = RkVariant;
        m_cells[i] = Cell{k, l.offset, l.nullOffset, l.length};
        if (k == RkVariant)
            m_copies = false;
        // A varying text's length word comes before its bytes.
        const std::size_t end = std::size_t(l.offset) + l.length + (t == kSqlVarying ? 2 : 0);
        m_messageBytes = std::max({m_messageBytes, end, std::size_t(l.nullOffset) + 2});
    }
    m_text.resize(256);
}

namespace {

// Well-formed UTF-8 as UTF-16 into out (room for len units); -1 for text
// with anything else (a byte that starts no character, a cut or overlong
// sequence, a leading byte-order mark), which the caller hands whole to
// Qt's decoder.
qsizetype wellFormedUtf8(const unsigned char* p, unsigned len, char16_t* out)
{
    if (len >= 3 && p[0] == 0xEF && p[1] == 0xBB && p[2] == 0xBF)
        return -1;
    char16_t* o = out;
    unsigned i = 0;
    while (i < len) {
        const unsigned b = p[i];
        if (b < 0x80) {
            *o++ = char16_t(b);
            ++i;
        } else if (b >= 0xE0 && b <= 0xEF && i + 2 < len) { // most Chinese
            const unsigned b1 = p[i + 1], b2 = p[i + 2];
            if ((b1 & 0xC0) != 0x80 || (b2 & 0xC0) != 0x80)
                return -1;
            const unsigned cp = ((b & 0x0F) << 12) | ((b1 & 0x3F) << 6) | (b2 & 0x3F);
            if (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))
                return -1;
            *o++ = char16_t(cp);
            i += 3;
        } else if (b >= 0xC2 && b <= 0xDF && i + 1 < len) {
            const unsigned b1 = p[i + 1];
            if ((b1 & 0xC0) != 0x80)
                return -1;
            *o++ = char16_t(((b & 0x1F) << 6) | (b1 & 0x3F));
            i += 2;
        } else if (b >= 0xF0 && b <= 0xF4 && i + 3 < len) {
            const unsigned b1 = p[i + 1], b2 = p[i + 2], b3 = p[i + 3];
            if ((b1 & 0xC0) != 0x80 || (b2 & 0xC0) != 0x80 || (b3 & 0xC0) != 0x80)
                return -1;
            const char32_t cp = ((b & 0x07) << 18) | ((b1 & 0x3F) << 12) | ((b2 & 0x3F) << 6) | (b3 & 0x3F);
            if (cp < 0x10000 || cp > 0x10FFFF)
                return -1;
            *o++ = QChar::highSurrogate(cp);
            *o++ = QChar::lowSurrogate(cp);
            i += 4;
        } else {
            return -1;
        }
    }
    return o - out;
}

} // namespace

// The UTF-8 bytes of a text cell as the column's text; the blanks that pad
// them are kept only up to `chars` characters.
void StatementReader::decodeUtf8(int col, const unsigned char* p, unsigned len, unsigned chars)
{
    if (m_text.size() < len + 1)
        m_text.resize(len + 1);
    QChar* out = m_text.data();
    // Every text cell of a large read passes here, and Qt's decoder costs
    // more per character than the rest of the row: plain ASCII (codes,
    // numbers kept as text) is widened as it is, eight bytes looked at a
    // time, well-formed text decoded here. Anything else goes whole to the
    // decoder the statement's own values use, so that it reads as it reads
    // there.
    unsigned i = 0;
    for (; i + 8 <= len; i += 8)
        if (ld<quint64>(p + i) & Q_UINT64_C(0x8080808080808080))
            break;
    for (; i < len; ++i)
        if (p[i] & 0x80)
            break;
    qsizetype n;
    if (i == len) {
        char16_t* w = reinterpret_cast<char16_t*>(out);
        for (unsigned k = 0; k < len; ++k)
            w[k] = char16_t(p[k]);
        n = qsizetype(len);
    } else {
        n = wellFormedUtf8(p, len, reinterpret_cast<char16_t*>(out));
        if (n < 0)
            n = m_utf8.appendToBuffer(out, QByteArrayView(reinterpret_cast<const char*>(p), qsizetype(len))) - out;
    }
    while (n > qsizetype(chars) && out[n - 1] == u' ')
        --n;
    m_builder.setText(col, out, n);
}

void StatementReader::copyMessage(const unsigned char* from, unsigned char* to) const
{
    for (const Cell& cell : m_cells) {
        std::memcpy(to + cell.nullOffset, from + cell.nullOffset, 2);
        if (ld<qint16>(from + cell.nullOffset) != 0)
            continue;
        const unsigned bytes = cell.kind == RkVarying ? 2u + ld<quint16>(from + cell.offset) : cell.length;
        std::memcpy(to + cell.offset, from + cell.offset, bytes);
    }
}

RowRef StatementReader::readMessage(const unsigned char* buf)
{
    m_builder.reset();
    const int n = int(m_cells.size());
    for (int i = 0; i < n; ++i) {
        const Cell& cell = m_cells[size_t(i)];
        if (ld<qint16>(buf + cell.nullOffset) != 0)
            continue; // the row starts with every column null
        const unsigned char* p = buf + cell.offset;
        switch (cell.kind) {
        case RkVarying: decodeUtf8(i, p + 2, ld<quint16>(p), ~0u); break;
        // As the statement reads it: the bytes the column holds, padded
        // with blanks, and of those blanks only the ones within its
        // declared characters (four bytes a character) kept.
        case RkFixed: decodeUtf8(i, p, cell.length, cell.length / 4); break;
        case RkShort: m_builder.setInt(i, ld<qint16>(p)); break;
        case RkLong: m_builder.setInt(i, ld<qint32>(p)); break;
        case RkInt64: m_builder.setInt(i, ld<qint64>(p)); break;
        case RkFloat: m_builder.setDouble(i, double(ld<float>(p))); break;
        case RkDouble: m_builder.setDouble(i, ld<double>(p)); break;
        case RkDate: m_builder.setInt(i, qint64(ld<qint32>(p)) + kJulianBase); break;
        case RkTime: m_builder.setInt(i, qint64(ld<quint32>(p)) / 10); break;
        case RkTimestamp: {
            const qint64 days = qint64(ld<qint32>(p)) + kJulianBase;
            m_builder.setInt(i, days * Timestamp::kTenthMsPerDay + qint64(ld<quint32>(p + 4)));
            break;
        }
        case RkBoolean: m_builder.setInt(i, p[0] ? 1 : 0); break;
        default: {
            // Only ever the statement's own message (see readsCopies).
            const QVariant v = m_st.value(i);
            m_builder.setVariant(i, coerceValue(v, m_defs[size_t(i)].type, m_defs[size_t(i)].scale, m_defs[size_t(i)].name));
            break;
        }
        }
    }
    return m_builder.finish();
}

// --- the rows of a long read built beside its fetch ------------------------------

namespace {

// A long read of an embedded database spends most of its time in the
// engine's fetch, on the fetching thread; building each row (decoding its
// texts, writing the row block into memory the system has to hand out page
// by page) came on top of it, on the same thread. Here the fetching thread
// only copies the cells of each message into a batch (not the unused room of
// its text columns, most of a message) and hands full batches to a thread
// of its own that builds the rows, in the order fetched; a few batches at
// most are on their way, so a builder that lags holds the fetch back
// instead of piling up copies.
class RowHandOver {
public:
    static constexpr int kRows = 128;   // messages a batch
    static constexpr int kBatches = 8;  // on their way at most

    // Throws std::system_error where no thread is to be had.
    explicit RowHandOver(StatementReader& reader)
        : m_reader(reader), m_stride((reader.messageBytes() + 15) & ~std::size_t(15))
    {
        for (Batch& b : m_batches) {
            b.bytes.resize(m_stride * kRows);
            m_free.push_back(&b);
        }
        m_thread = std::thread([this] { build(); });
    }

    ~RowHandOver()
    {
        {
            std::lock_guard<std::mutex> g(m_lock);
            m_quit = true;
        }
        m_wake.notify_one();
        m_thread.join();
    }

    RowHandOver(const RowHandOver&) = delete;
    RowHandOver& operator=(const RowHandOver&) = delete;

    // A copy of the statement's message to be built into the next row.
    void add(const unsigned char* message)
    {
        if (!m_fill)
            takeFree();
        m_reader.copyMessage(message, m_fill->bytes.data() + std::size_t(m_fill->rows) * m_stride);
        if (++m_fill->rows == kRows)
            pass();
    }

    // Waits until every message handed over is built and appends the rows,
    // in order, to out; throws what the builder met.
    void finish(std::vector<RowRef>& out)
    {
        if (m_fill)
            pass();
        std::unique_lock<std::mutex> g(m_lock);
        m_done.wait(g, [this] { return m_failed || (m_full.empty() && !m_building); });
        if (m_failed)
            std::rethrow_exception(m_failed);
        out.insert(out.end(), std::make_move_iterator(m_built.begin()), std::make_move_iterator(m_built.end()));
        m_built.clear();
    }

private:
    struct Batch {
        std::vector<unsigned char> bytes;
        int rows = 0;
    };

    void takeFree()
    {
        std::unique_lock<std::mutex> g(m_lock);
        m_done.wait(g, [this] { return m_failed || !m_free.empty(); });
        if (m_failed)
            std::rethrow_exception(m_failed);
        m_fill = m_free.back();
        m_free.pop_back();
    }

    void pass()
    {
        {
            std::lock_guard<std::mutex> g(m_lock);
            m_full.push_back(m_fill);
        }
        m_fill = nullptr;
        m_wake.notify_one();
    }

    void build()
    {
        // The rows' blocks come from chunks of this thread's own.
        RowArenaScope arena;
        std::unique_lock<std::mutex> g(m_lock);
        for (;;) {
            m_wake.wait(g, [this] { return m_quit || !m_full.empty(); });
            if (m_quit)
                return;
            Batch* b = m_full.front();
            m_full.erase(m_full.begin());
            m_building = true;
            g.unlock();
            std::exception_ptr failed;
            try {
                for (int i = 0; i < b->rows; ++i)
                    m_built.push_back(m_reader.read(b->bytes.data() + std::size_t(i) * m_stride));
            } catch (...) {
                failed = std::current_exception();
            }
            g.lock();
            b->rows = 0;
            m_free.push_back(b);
            m_building = false;
            if (failed)
                m_failed = failed;
            m_done.notify_one();
            if (m_failed)
                return;
        }
    }

    StatementReader& m_reader;
    const std::size_t m_stride;  // between copies in a batch
    Batch m_batches[kBatches];
    Batch* m_fill = nullptr;     // the fetching thread's, being filled

    std::mutex m_lock;
    std::condition_variable m_wake; // the builder: a batch or the end
    std::condition_variable m_done; // the fetching thread: room, or all built
    std::vector<Batch*> m_free;
    std::vector<Batch*> m_full;     // in the order fetched
    bool m_building = false;
    bool m_quit = false;
    std::exception_ptr m_failed;
    std::vector<RowRef> m_built;    // the builder's, until finish
    std::thread m_thread;
};

} // namespace

// --- SqlQuery ------------------------------------------------------------------

SqlQuery::SqlQuery(QObject* parent) : Dataset(parent) {}

SqlQuery::SqlQuery(db::Connection* connection, QObject* parent) : Dataset(parent), m_connection(connection) {}

SqlQuery::~SqlQuery() = default;

void SqlQuery::setConnection(db::Connection* c)
{
    if (c == m_connection)
        return;
    close();
    closeCursor();
    m_stmt.reset();
    m_connection = c;
}

void SqlQuery::setSql(const QString& sql)
{
    if (sql == m_sql)
        return;
    close();
    closeCursor();
    m_sql = sql;
    m_stmt.reset();
    m_params = paramsKeepingValues(sql, m_params);
}

void SqlQuery::prepare()
{
    if (!m_connection)
        throw DataError(QStringLiteral("%1: 没有指定数据库连接").arg(objectName().isEmpty() ? QStringLiteral("查询") : objectName()));
    if (m_sql.trimmed().isEmpty())
        throw DataError(QStringLiteral("%1: SQL语句为空").arg(objectName().isEmpty() ? QStringLiteral("查询") : objectName()));
    if (m_stmt && m_stmt->prepared())
        return;
    m_stmt = std::make_unique<db::Statement>(m_connection);
    m_stmt->setReadOnlyTransaction(m_readOnlyTx);
    m_stmt->setSql(m_sql);
    m_stmt->prepare();
}

void SqlQuery::describe()
{
    close();
    closeCursor();
    prepare();
    StatementReader reader(*m_stmt);
    setFieldDefs(reader.defs());
}

void SqlQuery::unprepare()
{
    close();
    closeCursor();
    m_stmt.reset();
}

void SqlQuery::setReadOnlyTransaction(bool on)
{
    m_readOnlyTx = on;
    if (m_stmt)
        m_stmt->setReadOnlyTransaction(on);
}

bool SqlQuery::prepared() const
{
    return m_stmt && m_stmt->prepared();
}

void SqlQuery::bindParams()
{
    db::Params& sp = m_stmt->params();
    if (sp.count() == m_params.count()) {
        for (int i = 0; i < sp.count(); ++i) {
            sp[i].value = m_params[i].value;
            sp[i].assigned = true;
            if (m_params[i].type != FieldType::Unknown)
                sp[i].type = m_params[i].type;
        }
        return;
    }
    for (db::Param& p : sp) {
        if (const db::Param* g = m_params.find(p.name)) {
            p.value = g->value;
            p.assigned = true;
            if (g->type != FieldType::Unknown)
                p.type = g->type;
        }
    }
}

void SqlQuery::doOpen()
{
    closeCursor();
    prepare();
    bindParams();
    // Outside an explicit transaction the rows are read in a read-only
    // transaction of their own: starting a read-write one writes the
    // database's header page, synchronously under forced writes, on every
    // open. A statement that does write (a selectable procedure) is refused
    // there, changing nothing, and is read again in a read-write transaction.
    if (!m_readOnlyTx && !m_connection->readOnly() && !m_connection->inTransaction()) {
        m_stmt->setReadOnlyTransaction(true);
        try {
            readRows();
            m_stmt->setReadOnlyTransaction(false);
            return;
        } catch (const db::DbError& e) {
            m_stmt->setReadOnlyTransaction(false);
            if (!e.readOnlyRefusal())
                throw;
        } catch (...) {
            m_stmt->setReadOnlyTransaction(false);
            throw;
        }
        clearRows();
    }
    readRows();
}

void SqlQuery::readRows()
{
    // A record stuck in limbo met while the rows are read (another client
    // died inside its commit) is ended as the next attach would end it, and
    // the rows are read again from the start; the statement's own run does
    // the same for what it meets before the first row.
    for (int round = 1;; ++round) {
        try {
            readRowsOnce();
            return;
        } catch (const db::DbError& e) {
            if (!db::is_in_limbo(e.gdsCode()) || e.limboTold())
                throw;
            const db::LimboMet met = db::meet_limbo(*m_connection, e.limboTransaction());
            if (met != db::LimboMet::Ended || round == 3)
                throw db::limbo_error(met, e);
            clearRows();
        }
    }
}

void SqlQuery::readRowsOnce()
{
    // A stop asked for while the statement opens is this read's, even when
    // it reached the engine only once the open was done.
    const bool stop_before = LongStep::stop_requested();
    m_stmt->setBatchedFetch(m_batchedFetch);
    m_stmt->execute();
    if (!m_stmt->isSelect()) {
        m_stmt->close();
        throw DataError(QStringLiteral("%1: 语句没有返回结果集,请使用 execSql 执行").arg(objectName().isEmpty() ? QStringLiteral("查询") : objectName()));
    }
    StatementReader reader(*m_stmt);
    setFieldDefs(reader.defs());
    RowArenaScope arena;
    try {
        // A long read shows how far it has come and may be stopped; the
        // count is looked at every so many rows, not at each. In a step the
        // rows are fetched in its worker, a run of them at a time: one fetch
        // may itself take seconds (a condition that passes few rows of a
        // large table makes the engine scan on to the next one), and the
        // window goes on meanwhile.
        // A stop asked for before this read began (the page putting itself
        // back after a stopped step reads a few detail rows) is seen as
        // before, every so many rows.
        // Past the first rows of a read the rows are built beside the
        // fetch (see RowHandOver): a short result starts no thread.
        constexpr std::size_t run_rows = 65536;
        constexpr qint64 hand_over_from = 4096;
        std::vector<RowRef> fetched;
        std::unique_ptr<RowHandOver> hand_over;
        bool hand_over_tried = !reader.readsCopies();
        qint64 n = 0;
        bool more = true;
        bool stopped = false;
        while (more) {
            fetched.clear();
            const bool cancelled = LongStep::run([&] {
                RowArenaScope worker_arena;
                for (std::size_t taken = 0; taken < run_rows; ++taken) {
                    if (!m_stmt->fetch()) {
                        more = false;
                        break;
                    }
                    if (hand_over)
                        hand_over->add(m_stmt->rowBuffer());
                    else
                        fetched.push_back(reader.read());
                    if (((++n & 255) == 0 && !long_step_progress(n)) || (!stop_before && LongStep::stop_requested())) {
                        stopped = true;
                        return;
                    }
                    if (n == hand_over_from && !hand_over_tried) {
                        hand_over_tried = true;
                        if (several_processors()) {
                            try {
                                hand_over = std::make_unique<RowHandOver>(reader);
                            } catch (const std::system_error&) {
                                // No thread to be had: built here, as before.
                            }
                        }
                    }
                }
                if (hand_over)
                    hand_over->finish(fetched);
            }, [this] { m_connection->cancelRunning(); });
            if (cancelled)
                m_connection->clearCancel();
            if (stopped)
                throw Abort();
            long_step_progress(n);
            for (RowRef& row : fetched)
                addRow(std::move(row));
        }
    } catch (...) {
        m_stmt->close();
        throw;
    }
}

void SqlQuery::doClose()
{
    if (m_stmt)
        m_stmt->close();
}

void SqlQuery::openCursor()
{
    close();
    closeCursor();
    prepare();
    bindParams();
    m_stmt->setBatchedFetch(m_batchedFetch);
    m_stmt->execute();
    if (!m_stmt->isSelect()) {
        m_stmt->close();
        throw DataError(QStringLiteral("%1: 语句没有返回结果集,请使用 execSql 执行").arg(objectName().isEmpty() ? QStringLiteral("查询") : objectName()));
    }
    m_cursorReader = std::make_unique<StatementReader>(*m_stmt);
    setFieldDefs(m_cursorReader->defs());
    m_cursorOpen = true;
}

std::vector<RowRef> SqlQuery::fetchRows(int count)
{
    std::vector<RowRef> rows;
    if (!m_cursorOpen)
        return rows;
    if (count > 0)
        rows.reserve(size_t(count));
    try {
        while (count < 0 || int(rows.size()) < count) {
            if (!m_stmt->fetch()) {
                closeCursor();
                break;
            }
            rows.push_back(m_cursorReader->read());
        }
    } catch (...) {
        closeCursor();
        throw;
    }
    return rows;
}

void SqlQuery::closeCursor()
{
    if (!m_cursorOpen)
        return;
    m_cursorOpen = false;
    m_cursorReader.reset();
    if (m_stmt)
        m_stmt->close();
}

int SqlQuery::execSql()
{
    close();
    closeCursor();
    prepare();
    bindParams();
    m_stmt->execute();
    const int n = m_stmt->rowsAffected();
    m_stmt->close();
    return n;
}

// --- StoredProc ---------------------------------------------------------------

StoredProc::StoredProc(QObject* parent) : Dataset(parent) {}
StoredProc::~StoredProc() = default;

void StoredProc::setStoredProcName(const QString& name)
{
    if (name == m_name)
        return;
    close();
    m_name = name;
    m_params.clear();
    m_prepared = false;
}

void StoredProc::prepare()
{
    if (!m_connection)
        throw DataError(QStringLiteral("%1: 没有指定数据库连接").arg(m_name));
    db::Params fresh = m_connection->procedureParams(m_name);
    for (db::Param& p : fresh) {
        if (const db::Param* old = m_params.find(p.name)) {
            p.value = old->value;
            p.assigned = old->assigned;
        }
    }
    m_params = fresh;
    m_prepared = true;
}

void StoredProc::execProc()
{
    if (!m_prepared)
        prepare();
    m_connection->executeProcedure(m_name, m_params);
}

void StoredProc::doOpen()
{
    if (!m_prepared)
        prepare();
    // The name reaches the text only after the metadata knew it (prepare).
    QStringList marks;
    db::Params inputs;
    for (const db::Param& p : m_params) {
        if (p.direction != db::ParamDirection::Input && p.direction != db::ParamDirection::InputOutput)
            continue;
        marks << QStringLiteral("?");
        db::Param& in = inputs.add(p.name, p.type);
        in.value = p.value;
        in.assigned = true;
    }
    QString name = m_name.trimmed();
    if (!(name.startsWith(u'"') && name.endsWith(u'"')))
        name = sqlIdentifier(name);
    QString sql = QStringLiteral("select * from ") + name;
    if (!marks.isEmpty())
        sql += u'(' + marks.join(u',') + u')';
    db::Statement st(m_connection);
    st.setSql(sql);
    st.params() = inputs;
    st.execute();
    StatementReader reader(st);
    setFieldDefs(reader.defs());
    while (st.fetch())
        addRow(reader.read());
}

} // namespace rv

#include "moc_sqlquery.cpp"
