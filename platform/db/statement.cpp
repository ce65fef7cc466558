#include "platform/db/connection.h"

#include "platform/db/fbapi_p.h"
#include "platform/sys/error.h"
#include "platform/sys/long_step.h"

#include <ibase.h>

#include <QPointer>
#include <QRegularExpression>
#include <QStringEncoder>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>

using namespace Firebird;

namespace rv::db {

namespace {

// How a value of the row buffer is read.
enum class OutKind : std::uint8_t {
    Null, Text, Varying, Octets, VaryingOctets, Short, Long, Int64, Float, Double,
    Date, Time, Timestamp, TextBlob, Blob, Boolean, Other
};

// How a parameter is written: exact numbers travel as 64-bit scaled integers
// and texts as VARCHAR, so that the engine does the narrowing and padding and
// reports overflow in its own words.
enum class InKind : std::uint8_t {
    Varying, Int64, Double, Date, Time, Timestamp, Blob, Boolean, NullOnly
};

struct OutCol {
    Statement::ColumnLayout l;
    OutKind kind = OutKind::Other;
    int chars = 0; // declared characters of CHAR, for its padding
};

struct InCol {
    InKind kind = InKind::NullOnly;
    unsigned type = 0;
    unsigned describedType = 0;   // as the statement declares it
    unsigned describedLength = 0;
    int subType = 0;
    unsigned length = 0;
    int scale = 0;
    unsigned charSet = 0;
    unsigned offset = 0;
    unsigned nullOffset = 0;
    // A text blob the engine can be handed as text: it makes the blob
    // itself, in the same call as the statement, where a blob made through
    // the client interface costs three calls of its own. Only where the
    // text's bytes go in as they are (UTF-8, NONE, OCTETS).
    bool textBlob = false;
    bool asText = false;    // so laid out now
    unsigned textSlot = 0;  // its slot's bytes then: grown to the longest so far
};

constexpr int kJulianBase = 2400001; // Julian day of Firebird's day 0 (1858-11-17)

constexpr qint64 kPow10[19] = {1LL, 10LL, 100LL, 1000LL, 10000LL, 100000LL, 1000000LL,
    10000000LL, 100000000LL, 1000000000LL, 10000000000LL, 100000000000LL, 1000000000000LL,
    10000000000000LL, 100000000000000LL, 1000000000000000LL, 10000000000000000LL,
    100000000000000000LL, 1000000000000000000LL};

int bytesPerChar(unsigned charSet)
{
    switch (charSet & 0xFF) {
    case 3: return 3;  // UNICODE_FSS
    case 4: return 4;  // UTF8
    case 69: return 4; // GB18030
    case 5: case 6: case 44: case 56: case 57: case 67: case 68: return 2;
    default: return 1;
    }
}

FieldType fieldTypeOf(unsigned type, int subType, int scale, unsigned charSet)
{
    const bool octets = (charSet & 0xFF) == 1;
    switch (type) {
    case SQL_TEXT: return octets ? FieldType::Blob : FieldType::FixedChar;
    case SQL_VARYING: return octets ? FieldType::Blob : FieldType::String;
    case SQL_SHORT: return (scale < 0 || subType == 1 || subType == 2) ? FieldType::Decimal : FieldType::SmallInt;
    case SQL_LONG: return (scale < 0 || subType == 1 || subType == 2) ? FieldType::Decimal : FieldType::Integer;
    case SQL_INT64: return (scale < 0 || subType == 1 || subType == 2) ? FieldType::Decimal : FieldType::BigInt;
    case SQL_FLOAT: return FieldType::Float;
    case SQL_DOUBLE: case SQL_D_FLOAT: return FieldType::Double;
    case SQL_TYPE_DATE: return FieldType::Date;
    case SQL_TYPE_TIME: return FieldType::Time;
    case SQL_TIMESTAMP: return FieldType::DateTime;
    case SQL_BLOB: return subType == 1 ? FieldType::Memo : FieldType::Blob;
    case SQL_BOOLEAN: return FieldType::Boolean;
    default: return FieldType::Unknown;
    }
}

template <typename T>
T load(const unsigned char* p)
{
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

template <typename T>
void store(unsigned char* p, T v)
{
    std::memcpy(p, &v, sizeof v);
}

QDate toDate(ISC_DATE d) { return QDate::fromJulianDay(qint64(d) + kJulianBase); }
QTime toTime(ISC_TIME t) { return QTime::fromMSecsSinceStartOfDay(int(t / 10)); }
ISC_DATE fromDate(const QDate& d) { return ISC_DATE(d.toJulianDay() - kJulianBase); }
ISC_TIME fromTime(const QTime& t) { return ISC_TIME(t.msecsSinceStartOfDay()) * 10; }

// Length in UTF-8 without building the bytes.
qsizetype utf8Length(QStringView s)
{
    qsizetype n = 0;
    for (qsizetype i = 0; i < s.size(); ++i) {
        const char16_t c = s[i].unicode();
        if (c < 0x80) n += 1;
        else if (c < 0x800) n += 2;
        else if (QChar::isHighSurrogate(c) && i + 1 < s.size() && QChar::isLowSurrogate(s[i + 1].unicode())) {
            n += 4;
            ++i;
        } else n += 3;
    }
    return n;
}

// The widest text a slot takes, in bytes.
constexpr qsizetype kMostSlotBytes = 32765;
// Character set ids the engine gives.
constexpr unsigned kCharSetOctets = 1; // OCTETS; 0 is NONE
constexpr unsigned kCharSetUtf8 = 4;
// What the engine answers for a text longer than its column.
constexpr int kTruncationSqlCode = -802;
constexpr int kTruncationGdsCode = 335544321; // arithmetic exception, numeric overflow, or string truncation

struct TextSize {
    qsizetype bytes = 0;
    qsizetype chars = 0;
};

TextSize textSize(QStringView s)
{
    qsizetype pairs = 0;
    for (qsizetype i = 0; i + 1 < s.size(); ++i)
        if (s[i].isHighSurrogate() && s[i + 1].isLowSurrogate()) {
            ++pairs;
            ++i;
        }
    return {utf8Length(s), s.size() - pairs};
}

TextSize textSize(const QByteArray& utf8)
{
    qsizetype chars = 0;
    for (const char c : utf8)
        if ((uchar(c) & 0xC0) != 0x80)
            ++chars;
    return {utf8.size(), chars};
}

bool isTextVariant(const QVariant& v)
{
    const int t = v.typeId();
    return t == QMetaType::QString || t == QMetaType::QByteArray;
}

QString textOf(const QVariant& v)
{
    if (v.typeId() == QMetaType::QString)
        return v.toString();
    if (v.typeId() == QMetaType::QByteArray)
        return QString::fromUtf8(v.toByteArray());
    Param tmp;
    tmp.setValue(v);
    return tmp.asString();
}

// value * 10^k with a range check
bool scaleUp(qint64 value, int k, qint64* out)
{
    for (int i = 0; i < k; ++i)
        if (__builtin_mul_overflow(value, qint64(10), &value))
            return false;
    *out = value;
    return true;
}

// A decimal brought to `decimals` places, rounding half away from zero.
bool rescale(const Decimal& d, int decimals, qint64* out)
{
    if (d.scale == decimals) {
        *out = d.value;
        return true;
    }
    if (d.scale < decimals)
        return scaleUp(d.value, decimals - d.scale, out);
    const int diff = d.scale - decimals;
    if (diff > 18) {
        *out = 0;
        return true;
    }
    const qint64 div = kPow10[diff];
    qint64 q = d.value / div;
    const qint64 r = d.value % div;
    if ((r < 0 ? -r : r) >= div - (div / 2)) // |r| * 2 >= div without overflow
        q += d.value < 0 ? -1 : 1;
    *out = q;
    return true;
}

// Reads "yyyy-mm-dd[ hh:mm[:ss[.zzz]]]" (also "/" or "." between the date's
// parts and "T" before the time) or a bare time.
bool parseDateTime(QStringView text, QDate* date, QTime* time, bool* hasDate)
{
    static const QRegularExpression re(QStringLiteral(
        "^\\s*(?:(\\d{4})[-/.](\\d{1,2})[-/.](\\d{1,2}))?\\s*[T ]?\\s*"
        "(?:(\\d{1,2}):(\\d{1,2})(?::(\\d{1,2})(?:[.,](\\d{1,3})\\d*)?)?)?\\s*$"));
    const QRegularExpressionMatch m = re.match(text.toString());
    if (!m.hasMatch() || (!m.hasCaptured(1) && !m.hasCaptured(4)))
        return false;
    *hasDate = m.hasCaptured(1);
    if (*hasDate) {
        *date = QDate(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
        if (!date->isValid())
            return false;
    }
    *time = QTime(0, 0);
    if (m.hasCaptured(4)) {
        QString ms = m.captured(7);
        while (!ms.isEmpty() && ms.size() < 3)
            ms += u'0';
        *time = QTime(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt(), ms.toInt());
        if (!time->isValid())
            return false;
    }
    return true;
}

// The declaration of a PSQL variable whose value has exactly this layout in a
// message, or an empty text for a layout not declared here.
QString declaredType(unsigned type, int subType, unsigned length, int scale, unsigned charSet)
{
    type &= ~1u;
    auto exact = [&](const char* plain, int precision) {
        if (scale == 0 && subType == 0)
            return QString::fromLatin1(plain);
        if (scale > 0)
            return QString();
        return QStringLiteral("numeric(%1,%2)").arg(precision).arg(-scale);
    };
    switch (type) {
    case SQL_TEXT:
    case SQL_VARYING: {
        static const char* const names[] = {"NONE", "OCTETS", "ASCII", "UNICODE_FSS", "UTF8"};
        if (charSet >= std::size(names))
            return QString();
        const unsigned bpc = unsigned(bytesPerChar(charSet));
        if (length == 0 || length % bpc != 0)
            return QString();
        return QStringLiteral("%1(%2) character set %3")
            .arg(QLatin1String(type == SQL_TEXT ? "char" : "varchar"))
            .arg(length / bpc)
            .arg(QLatin1String(names[charSet]));
    }
    case SQL_SHORT: return exact("smallint", 4);
    case SQL_LONG: return exact("integer", 9);
    case SQL_INT64: return exact("bigint", 18);
    case SQL_FLOAT: return QStringLiteral("float");
    case SQL_DOUBLE: return QStringLiteral("double precision");
    case SQL_TYPE_DATE: return QStringLiteral("date");
    case SQL_TYPE_TIME: return QStringLiteral("time");
    case SQL_TIMESTAMP: return QStringLiteral("timestamp");
    case SQL_BOOLEAN: return QStringLiteral("boolean");
    default: return QString();
    }
}

// The engine's trace of the block a batch runs in ("At block line: ...") is
// no part of the select's error.
DbError withoutBlockTrace(const DbError& e)
{
    QStringList lines = e.message().split(u'\n');
    // a line of the status vector after the first comes with a "-" before it
    lines.removeIf([](const QString& l) {
        return l.startsWith(QLatin1String("At block line")) || l.startsWith(QLatin1String("-At block line"));
    });
    return DbError(lines.join(u'\n'), e.sqlCode(), e.gdsCode());
}

} // namespace

// ---------------------------------------------------------------------------

struct Statement::Impl final : fb::StatementHook {
    QPointer<Connection> conn;
    Connection::Impl* registeredWith = nullptr;
    QString sql;
    Params params;
    fb::Status st;

    IStatement* stmt = nullptr;
    QByteArray preparedText; // the key of a kept statement
    quint64 generation = 0;  // of the metadata it was prepared against
    unsigned stmtType = 0;   // isc_info_sql_stmt_*, once prepared whole
    bool cursorStatement = false;
    IMessageMetadata* inMeta = nullptr; // our own layout of the inputs
    std::vector<InCol> in;
    std::vector<unsigned char> inBuf;
    std::vector<QByteArray> blobBytes; // a text blob's value as bound, by column
    IMessageMetadata* outMeta = nullptr;
    std::vector<OutCol> out;
    std::vector<FieldDef> defs;
    std::vector<unsigned char> outBuf;

    IResultSet* cursor = nullptr;
    ITransaction* cursorTra = nullptr; // the transaction the current row belongs to
    ITransaction* ownTra = nullptr;    // ours (auto-commit), ended with the cursor
    Connection::Impl* sharedWith = nullptr; // the cursor reads in its shared transaction
    bool readOnlyTx = false;           // runs its own transaction read-only
    bool row = false;
    std::vector<QVariant> outBlobs; // blobs of an output row, read before its transaction ended
    // The count is asked of the engine only when someone wants it: over a
    // server each question is a round trip of its own, as long as the
    // execute itself.
    int affected = -1;
    bool affectedUnasked = false; // executed, count not yet asked

    // Each call into the engine costs more than reading a row there, so a
    // select read to its end may run as a block that hands over a batch of
    // rows per call; fetch() then deals them out into outBuf one by one.
    bool batchWanted = false;
    bool batchTried = false; // built (or found not to apply) for this prepare
    QString positional;      // the prepared text, markers as "?"
    IStatement* batchStmt = nullptr;
    IMessageMetadata* batchMeta = nullptr;
    std::vector<unsigned char> batchBuf;
    using BatchCol = Statement::CellPlace;
    std::vector<BatchCol> batchCols; // by row of the batch, then column
    std::vector<BatchCol> rowPlaces; // outBuf's cells, for fetchRows() row by row
    unsigned batchCountOffset = 0;
    int batchRows = 0;
    bool batching = false; // the open cursor is the batch statement's
    int batchHave = 0;
    int batchPos = 0;

    ~Impl() override { releaseHandles(); }

    Connection::Impl* connImpl() const
    {
        if (!conn)
            throw DbError(QStringLiteral("数据库未连接"));
        Connection::Impl* c = conn->impl();
        c->requireOpen();
        st.setOwner(c);
        return c;
    }

    void rebuildParams(const QStringList& names)
    {
        if (names.isEmpty())
            return; // "?" markers: the caller's list is used as it is
        Params old = params;
        params.clear();
        for (const QString& n : names) {
            Param& p = params.add(n);
            if (const Param* o = old.find(n)) {
                p.value = o->value;
                p.assigned = o->assigned;
                p.type = o->type;
                p.size = o->size;
                p.scale = o->scale;
                p.direction = o->direction;
            }
        }
    }

    void closeCursor(bool commitOwn)
    {
        if (cursor) {
            fb::Status s;
            cursor->close(s.get());
            if (s.failed())
                cursor->release();
            cursor = nullptr;
        }
        if (sharedWith) {
            sharedWith->leaveSharedRead();
            sharedWith = nullptr;
        }
        if (ownTra) {
            fb::Status s;
            if (commitOwn) {
                ownTra->commit(s.get());
                if (!s.failed() && !readOnlyTx)
                    fb::noteWriteCommitted(connImpl()->database, connImpl()->writesKey);
            } else {
                ownTra->rollback(s.get());
            }
            if (s.failed()) {
                fb::Status s2;
                ownTra->rollback(s2.get());
                if (s2.failed())
                    ownTra->release();
            }
            ownTra = nullptr;
        }
        cursorTra = nullptr;
        row = false;
        batching = false;
        batchHave = batchPos = 0;
    }

    void transactionEnding(ITransaction* tra) override
    {
        if (cursorTra == tra && cursor)
            closeCursor(true);
    }

    void releaseHandles() override
    {
        closeCursor(true);
        if (inMeta) {
            inMeta->release();
            inMeta = nullptr;
        }
        if (outMeta) {
            outMeta->release();
            outMeta = nullptr;
        }
        freeBatch();
        batchTried = false;
        if (stmt) {
            // A select goes back to its connection for the next user of the
            // same text: preparing costs more than running a short read.
            const bool kept = stmtType == isc_info_sql_stmt_select && registeredWith
                && registeredWith->keepIdle(preparedText, stmt, generation);
            if (!kept) {
                fb::Status s;
                stmt->free(s.get());
                if (s.failed())
                    stmt->release();
            }
            stmt = nullptr;
        }
        stmtType = 0;
        affectedUnasked = false;
        in.clear();
        out.clear();
        rowPlaces.clear();
        defs.clear();
        outBlobs.clear();
        row = false;
        if (registeredWith) {
            registeredWith->removeHook(this);
            registeredWith = nullptr;
        }
        st.setOwner(nullptr);
    }

    void freeBatch()
    {
        if (batchMeta) {
            batchMeta->release();
            batchMeta = nullptr;
        }
        if (batchStmt) {
            fb::Status s;
            batchStmt->free(s.get());
            if (s.failed())
                batchStmt->release();
            batchStmt = nullptr;
        }
        batchCols.clear();
        batchBuf.clear();
    }

    void prepare();
    void buildBatch(ITransaction* tra);
    bool fetchBatch();
    bool nextBatch();
    void layoutInputs(IMessageMetadata* described);
    void relayoutInputs();
    void bind(ITransaction* tra);
    void writeValue(std::size_t i, const Param& p, ITransaction* tra);
    [[noreturn]] void badValue(const Param& p, const QString& what) const;
    ISC_QUAD writeBlob(ITransaction* tra, const QByteArray& bytes);
    QByteArray readBlob(ITransaction* tra, const unsigned char* idPtr);

    const OutCol& col(int c) const
    {
        if (c < 0 || std::size_t(c) >= out.size())
            throw DbError(QStringLiteral("列号%1超出范围").arg(c));
        return out[std::size_t(c)];
    }
    bool nullAt(const OutCol& c) const
    {
        return load<ISC_SHORT>(outBuf.data() + c.l.nullOffset) != 0;
    }
    QString text(const OutCol& c) const;
    QByteArray blob(int column, const OutCol& c) const;
};

void Statement::Impl::prepare()
{
    Connection::Impl* c = connImpl();
    releaseHandles();
    st.setOwner(c);
    QStringList names;
    positional = positionalSql(sql, &names);
    preparedText = fb::utf8(positional);
    const QByteArray& text = preparedText;
    rebuildParams(names);

    // Read before preparing: a change of the metadata while this prepares
    // keeps the statement from being kept.
    generation = fb::metadataGeneration();
    unsigned type = isc_info_sql_stmt_select;
    stmt = c->takeIdle(text);
    if (!stmt) {
        // Preparing runs nothing: a read-only transaction is enough for the
        // metadata it reads. Within a read batch it is the batch's shared
        // one, as for the reads themselves: a form's first opening prepares
        // many statements, each of which would otherwise start and commit a
        // transaction of its own.
        ITransaction* tra = c->current();
        ITransaction* own = nullptr;
        Connection::Impl* shared = nullptr;
        if (!tra && fb::readBatchActive()) {
            tra = c->joinSharedRead(st);
            shared = tra ? c : nullptr;
        }
        if (!tra)
            tra = own = c->startOwn(st, true);
        struct Leave {
            Connection::Impl* c;
            ~Leave()
            {
                if (c)
                    c->leaveSharedRead();
            }
        } leave{shared};
        fb::onServer(c, [&] {
            stmt = c->att->prepare(st.get(), tra, unsigned(text.size()), text.constData(), 3,
                                   IStatement::PREPARE_PREFETCH_METADATA);
            if (own) {
                fb::Status s;
                own->commit(s.get());
                if (s.failed()) {
                    own->rollback(s.get());
                    if (s.failed())
                        own->release();
                }
            }
        });
        st.check();
        type = stmt->getType(st.get());
        if (st.failed()) {
            DbError e = st.error();
            fb::Status s;
            stmt->free(s.get());
            if (s.failed())
                stmt->release();
            stmt = nullptr;
            throw e;
        }
    }
    registeredWith = c;
    c->addHook(this);
    try {
        cursorStatement = (stmt->getFlags(st.get()) & IStatement::FLAG_HAS_CURSOR) != 0;
        st.check();

        IMessageMetadata* described = stmt->getInputMetadata(st.get());
        st.check();
        layoutInputs(described);
        described->release();

        outMeta = stmt->getOutputMetadata(st.get());
        st.check();
        const unsigned n = outMeta->getCount(st.get());
        out.resize(n);
        rowPlaces.resize(n);
        defs.resize(n);
        for (unsigned i = 0; i < n; ++i) {
            OutCol& oc = out[i];
            oc.l.sqlType = outMeta->getType(st.get(), i);
            oc.l.subType = outMeta->getSubType(st.get(), i);
            oc.l.length = outMeta->getLength(st.get(), i);
            oc.l.scale = outMeta->getScale(st.get(), i);
            oc.l.charSet = outMeta->getCharSet(st.get(), i);
            oc.l.offset = outMeta->getOffset(st.get(), i);
            oc.l.nullOffset = outMeta->getNullOffset(st.get(), i);
            rowPlaces[i] = {oc.l.offset, oc.l.nullOffset};
            const bool octets = (oc.l.charSet & 0xFF) == 1;
            switch (oc.l.sqlType) {
            case SQL_TEXT: oc.kind = octets ? OutKind::Octets : OutKind::Text; break;
            case SQL_VARYING: oc.kind = octets ? OutKind::VaryingOctets : OutKind::Varying; break;
            case SQL_SHORT: oc.kind = OutKind::Short; break;
            case SQL_LONG: oc.kind = OutKind::Long; break;
            case SQL_INT64: oc.kind = OutKind::Int64; break;
            case SQL_FLOAT: oc.kind = OutKind::Float; break;
            case SQL_DOUBLE: case SQL_D_FLOAT: oc.kind = OutKind::Double; break;
            case SQL_TYPE_DATE: oc.kind = OutKind::Date; break;
            case SQL_TYPE_TIME: oc.kind = OutKind::Time; break;
            case SQL_TIMESTAMP: oc.kind = OutKind::Timestamp; break;
            case SQL_BLOB: oc.kind = oc.l.subType == 1 ? OutKind::TextBlob : OutKind::Blob; break;
            case SQL_BOOLEAN: oc.kind = OutKind::Boolean; break;
            case SQL_NULL: oc.kind = OutKind::Null; break;
            default: oc.kind = OutKind::Other; break;
            }
            const int bpc = bytesPerChar(oc.l.charSet);
            oc.chars = int(oc.l.length) / bpc;

            FieldDef& f = defs[i];
            f.name = QString::fromUtf8(outMeta->getAlias(st.get(), i));
            f.origin = QString::fromUtf8(outMeta->getField(st.get(), i));
            f.relation = QString::fromUtf8(outMeta->getRelation(st.get(), i));
            f.required = !outMeta->isNullable(st.get(), i);
            f.type = fieldTypeOf(oc.l.sqlType, oc.l.subType, oc.l.scale, oc.l.charSet);
            f.scale = f.type == FieldType::Decimal ? -oc.l.scale : 0;
            switch (f.type) {
            case FieldType::String:
            case FieldType::FixedChar: f.size = oc.chars; break;
            case FieldType::Decimal:
                f.size = oc.l.sqlType == SQL_SHORT ? 4 : oc.l.sqlType == SQL_LONG ? 9 : 18;
                break;
            case FieldType::Blob:
                f.size = (oc.kind == OutKind::Octets || oc.kind == OutKind::VaryingOctets) ? int(oc.l.length) : 0;
                break;
            default: f.size = 0; break;
            }
        }
        st.check();
        outBuf.assign(outMeta->getMessageLength(st.get()), 0);
        st.check();
        stmtType = type;
    } catch (...) {
        releaseHandles();
        throw;
    }
}

// The select as an EXECUTE BLOCK whose output row carries the next rows of its
// cursor: "RVB$N" of them, each in the select's own column types. Nothing is
// built for a statement that is not a plain select, for blob or untyped
// columns and parameters, for a select the block cannot take as its cursor
// (a column without a name, a parameter in FIRST), or when the block's
// prepared layout differs in any column from the select's: fetch() then reads
// row by row.
void Statement::Impl::buildBatch(ITransaction* tra)
{
    batchTried = true;
    if (!cursorStatement || out.empty())
        return;
    fb::Status s;
    const unsigned type = stmt->getType(s.get());
    if (s.failed() || type != isc_info_sql_stmt_select)
        return;

    const int cols = int(out.size());
    constexpr int kMostRows = 64;
    constexpr int kMostValues = 256;
    constexpr std::size_t kMostBytes = 32000;
    const int rows = std::min({kMostRows, kMostValues / cols, int(kMostBytes / std::max<std::size_t>(outBuf.size(), 1))});
    if (rows < 2)
        return;

    QStringList colTypes;
    for (const OutCol& oc : out) {
        const QString t = declaredType(oc.l.sqlType, oc.l.subType, oc.l.length, oc.l.scale, oc.l.charSet);
        if (t.isEmpty())
            return;
        colTypes << t;
    }
    QString inputs;
    for (std::size_t i = 0; i < in.size(); ++i) {
        const InCol& ic = in[i];
        const QString t = declaredType(ic.describedType, ic.subType, ic.describedLength, ic.scale, ic.charSet);
        if (t.isEmpty())
            return;
        inputs += QStringLiteral("%1RVB$I%2 %3 = ?").arg(i ? QStringLiteral(", ") : QString()).arg(i).arg(t);
    }
    int markers = 0;
    const QString select = namedMarkers(positional, QStringLiteral("RVB$I"), &markers);
    if (markers != int(in.size()))
        return;

    auto target = [&](int r) {
        QString t;
        for (int c = 0; c < cols; ++c)
            t += QStringLiteral("%1:RVB$%2_%3").arg(c ? QStringLiteral(", ") : QString()).arg(r).arg(c);
        return t;
    };
    QString text = QStringLiteral("execute block ");
    if (!inputs.isEmpty())
        text += QLatin1Char('(') + inputs + QStringLiteral(") ");
    text += QStringLiteral("returns (RVB$N integer");
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c)
            text += QStringLiteral(", RVB$%1_%2 %3").arg(r).arg(c).arg(colTypes[c]);
    // One suspend for a whole batch and one for the part of a batch at the
    // end: each suspend holds a copy of the whole output row, so one after
    // each fetch would make the prepared block grow with the square of the
    // rows.
    // The test after each fetch compares row_count with a variable of its
    // own type (bigint): against the literal 0 the engine converts one side
    // on every row.
    text += QStringLiteral(")\nas\ndeclare RVB$Z bigint = 0;\ndeclare RVB$C cursor for (\n") + select +
            QStringLiteral("\n);\nbegin\nopen RVB$C;\nwhile (1 = 1) do\nbegin\nRVB$N = %1;\n").arg(rows);
    for (int r = 0; r < rows; ++r) {
        text += QStringLiteral("fetch RVB$C into ") + target(r) + QStringLiteral(";\n");
        text += QStringLiteral("if (row_count = RVB$Z) then begin RVB$N = %1; leave; end\n").arg(r);
    }
    text += QStringLiteral("suspend;\nend\nclose RVB$C;\nif (RVB$N > 0) then suspend;\nend");

    Connection::Impl* c = connImpl();
    const QByteArray bytes = fb::utf8(text);
    IStatement* bs = c->att->prepare(s.get(), tra, unsigned(bytes.size()), bytes.constData(), 3,
                                     IStatement::PREPARE_PREFETCH_METADATA);
    if (s.failed())
        return; // e.g. a column without a name, which a PSQL cursor needs
    batchStmt = bs;

    // The same layout or nothing: the rows must read exactly as the select's.
    auto same = [&](IMessageMetadata* m, unsigned i, unsigned t, unsigned len, int scale, unsigned cs) {
        const bool text = t == SQL_TEXT || t == SQL_VARYING;
        return (m->getType(s.get(), i) & ~1u) == (t & ~1u) && m->getLength(s.get(), i) == len &&
               m->getScale(s.get(), i) == scale && (!text || m->getCharSet(s.get(), i) == cs);
    };
    bool ok = (batchStmt->getFlags(s.get()) & IStatement::FLAG_HAS_CURSOR) != 0;
    IMessageMetadata* inDescribed = ok ? batchStmt->getInputMetadata(s.get()) : nullptr;
    if (inDescribed) {
        ok = !s.failed() && inDescribed->getCount(s.get()) == in.size();
        for (unsigned i = 0; ok && i < in.size(); ++i)
            ok = same(inDescribed, i, in[i].describedType, in[i].describedLength, in[i].scale, in[i].charSet);
        inDescribed->release();
    }
    if (ok) {
        batchMeta = batchStmt->getOutputMetadata(s.get());
        ok = !s.failed() && batchMeta && batchMeta->getCount(s.get()) == unsigned(1 + rows * cols) &&
             (batchMeta->getType(s.get(), 0) & ~1u) == SQL_LONG;
    }
    if (ok) {
        batchCountOffset = batchMeta->getOffset(s.get(), 0);
        batchCols.resize(std::size_t(rows * cols));
        for (int r = 0; ok && r < rows; ++r)
            for (int k = 0; ok && k < cols; ++k) {
                const unsigned i = unsigned(1 + r * cols + k);
                const OutCol& oc = out[std::size_t(k)];
                ok = same(batchMeta, i, oc.l.sqlType, oc.l.length, oc.l.scale, oc.l.charSet);
                batchCols[std::size_t(r * cols + k)] = {batchMeta->getOffset(s.get(), i), batchMeta->getNullOffset(s.get(), i)};
            }
        if (ok)
            batchBuf.assign(batchMeta->getMessageLength(s.get()), 0);
        ok = ok && !s.failed();
    }
    if (!ok) {
        freeBatch();
        return;
    }
    batchRows = rows;
}

// The next batch from the engine; false (the cursor closed) past the last.
bool Statement::Impl::nextBatch()
{
    int r = 0;
    fb::onServer(connImpl(), [&] { r = cursor->fetchNext(st.get(), batchBuf.data()); });
    if (r != IStatus::RESULT_OK) {
        if (st.failed()) {
            DbError e = withoutBlockTrace(st.error());
            closeCursor(false);
            throw e;
        }
        closeCursor(true);
        return false;
    }
    batchHave = load<ISC_LONG>(batchBuf.data() + batchCountOffset);
    batchPos = 0;
    if (batchHave <= 0 || batchHave > batchRows) {
        closeCursor(true);
        return false;
    }
    return true;
}

// The next row of the batch into outBuf, a new batch when it is used up.
bool Statement::Impl::fetchBatch()
{
    if (!cursor) {
        row = false;
        return false;
    }
    if (batchPos >= batchHave && !nextBatch())
        return false;
    const BatchCol* bc = batchCols.data() + std::size_t(batchPos) * out.size();
    unsigned char* dst = outBuf.data();
    const unsigned char* src = batchBuf.data();
    for (std::size_t k = 0; k < out.size(); ++k) {
        const OutCol& oc = out[k];
        const ISC_SHORT isNull = load<ISC_SHORT>(src + bc[k].nullOffset);
        store<ISC_SHORT>(dst + oc.l.nullOffset, isNull);
        if (isNull)
            continue;
        const unsigned char* v = src + bc[k].offset;
        unsigned char* to = dst + oc.l.offset;
        // the usual fixed sizes as one move each: this runs for every cell
        if (oc.l.sqlType == SQL_VARYING)
            std::memcpy(to, v, 2u + load<ISC_USHORT>(v));
        else if (oc.l.length == 8)
            std::memcpy(to, v, 8);
        else if (oc.l.length == 4)
            std::memcpy(to, v, 4);
        else
            std::memcpy(to, v, oc.l.length);
    }
    ++batchPos;
    row = true;
    return true;
}

void Statement::Impl::layoutInputs(IMessageMetadata* described)
{
    const unsigned n = described->getCount(st.get());
    st.check();
    in.assign(n, InCol());
    IMetadataBuilder* b = described->getBuilder(st.get());
    st.check();
    for (unsigned i = 0; i < n; ++i) {
        InCol& ic = in[i];
        const unsigned type = described->getType(st.get(), i);
        ic.describedType = type;
        ic.subType = described->getSubType(st.get(), i);
        ic.length = described->getLength(st.get(), i);
        ic.describedLength = ic.length;
        ic.scale = described->getScale(st.get(), i);
        ic.charSet = described->getCharSet(st.get(), i);
        st.check();

        if (int(i) < params.count()) {
            Param& p = params[int(i)];
            p.type = fieldTypeOf(type, ic.subType, ic.scale, ic.charSet);
            p.scale = p.type == FieldType::Decimal ? -ic.scale : 0;
            p.size = (type == SQL_TEXT || type == SQL_VARYING) ? int(ic.length) / bytesPerChar(ic.charSet) : 0;
        }

        switch (type) {
        case SQL_TEXT:
        case SQL_VARYING:
            ic.kind = InKind::Varying;
            ic.type = SQL_VARYING;
            b->setType(st.get(), i, SQL_VARYING);
            break;
        case SQL_SHORT:
        case SQL_LONG:
        case SQL_INT64:
            ic.kind = InKind::Int64;
            ic.type = SQL_INT64;
            ic.length = 8;
            b->setType(st.get(), i, SQL_INT64);
            b->setLength(st.get(), i, 8);
            b->setScale(st.get(), i, ic.scale);
            break;
        case SQL_FLOAT:
        case SQL_DOUBLE:
        case SQL_D_FLOAT:
            ic.kind = InKind::Double;
            ic.type = SQL_DOUBLE;
            ic.length = 8;
            b->setType(st.get(), i, SQL_DOUBLE);
            b->setLength(st.get(), i, 8);
            break;
        case SQL_TYPE_DATE: ic.kind = InKind::Date; ic.type = type; break;
        case SQL_TYPE_TIME: ic.kind = InKind::Time; ic.type = type; break;
        case SQL_TIMESTAMP: ic.kind = InKind::Timestamp; ic.type = type; break;
        case SQL_BLOB:
            ic.kind = InKind::Blob;
            ic.type = type;
            ic.textBlob = ic.subType == 1 && ((ic.charSet & 0xFF) == kCharSetUtf8 || (ic.charSet & 0xFF) <= kCharSetOctets);
            break;
        case SQL_BOOLEAN: ic.kind = InKind::Boolean; ic.type = type; break;
        default: ic.kind = InKind::NullOnly; ic.type = type; break;
        }
        st.check();
    }
    blobBytes.assign(n, QByteArray());
    inMeta = b->getMetadata(st.get());
    b->release();
    st.check();
    for (unsigned i = 0; i < n; ++i) {
        in[i].offset = inMeta->getOffset(st.get(), i);
        in[i].nullOffset = inMeta->getNullOffset(st.get(), i);
    }
    inBuf.assign(inMeta->getMessageLength(st.get()), 0);
    st.check();
}

// A text longer than its slot of a single-byte character set gets a wider
// slot, so that the engine and not the buffer decides whether it fits the
// column.
void Statement::Impl::relayoutInputs()
{
    IMetadataBuilder* b = inMeta->getBuilder(st.get());
    st.check();
    for (unsigned i = 0; i < in.size(); ++i) {
        const InCol& ic = in[i];
        if (ic.kind == InKind::Varying) {
            b->setLength(st.get(), i, ic.length);
        } else if (ic.textBlob && ic.asText) {
            b->setType(st.get(), i, SQL_VARYING);
            b->setSubType(st.get(), i, 0);
            b->setLength(st.get(), i, ic.textSlot);
            b->setCharSet(st.get(), i, ic.charSet);
        } else if (ic.textBlob) {
            b->setType(st.get(), i, SQL_BLOB);
            b->setSubType(st.get(), i, 1);
            b->setLength(st.get(), i, unsigned(sizeof(ISC_QUAD)));
            b->setCharSet(st.get(), i, ic.charSet);
        }
    }
    IMessageMetadata* m = b->getMetadata(st.get());
    b->release();
    st.check();
    inMeta->release();
    inMeta = m;
    for (unsigned i = 0; i < in.size(); ++i) {
        in[i].offset = inMeta->getOffset(st.get(), i);
        in[i].nullOffset = inMeta->getNullOffset(st.get(), i);
    }
    inBuf.assign(inMeta->getMessageLength(st.get()), 0);
    st.check();
}

void Statement::Impl::badValue(const Param& p, const QString& what) const
{
    throw DbError(QStringLiteral("参数'%1'的值'%2'不能转换成%3").arg(p.name, textOf(p.value), what));
}

void Statement::Impl::bind(ITransaction* tra)
{
    if (in.empty())
        return;
    if (params.count() < int(in.size()))
        throw DbError(QStringLiteral("语句需要%1个参数,只给了%2个").arg(in.size()).arg(params.count()));

    // Which parameter gives each marker its value: an unassigned duplicate
    // takes the value of its assigned namesake.
    std::vector<const Param*> src(in.size());
    bool widen = false;
    for (std::size_t i = 0; i < in.size(); ++i) {
        const Param* p = &params[int(i)];
        if (!p->assigned) {
            const Param* other = nullptr;
            for (const Param& q : params)
                if (q.assigned && q.name.compare(p->name, Qt::CaseInsensitive) == 0) {
                    other = &q;
                    break;
                }
            if (!other)
                throw DbError(QStringLiteral("参数'%1'没有赋值").arg(p->name));
            p = other;
        }
        src[i] = p;
        InCol& ic = in[i];
        if (ic.textBlob) {
            // Text the slot holds goes as text; an empty one as the empty
            // blob's id, which reads back as an empty text, not null, and
            // makes no blob at all; anything else as a blob of its own.
            QByteArray& bytes = blobBytes[i];
            bytes.clear();
            bool asText = false;
            if (!p->isNull() && p->value.metaType() != QMetaType::fromType<BlobId>()) {
                const bool raw = p->value.typeId() == QMetaType::QByteArray;
                bytes = raw ? p->value.toByteArray() : textOf(p->value).toUtf8();
                // bytes of unknown form are not for the engine to read as UTF-8
                asText = !bytes.isEmpty() && bytes.size() <= kMostSlotBytes
                    && (!raw || (ic.charSet & 0xFF) != kCharSetUtf8);
            }
            if (!p->isNull() && asText != ic.asText) {
                ic.asText = asText;
                widen = true;
            }
            // The engine copies the whole message at each call: a slot
            // only as wide as the texts have needed.
            if (asText && unsigned(bytes.size()) > ic.textSlot) {
                unsigned slot = 256;
                while (slot < unsigned(bytes.size()))
                    slot *= 2;
                ic.textSlot = std::min(slot, unsigned(kMostSlotBytes));
                widen = true;
            }
            continue;
        }
        if (ic.kind != InKind::Varying || p->isNull())
            continue;
        TextSize size;
        if (p->value.typeId() == QMetaType::QString) {
            const QString s = p->value.toString();
            if (qsizetype(s.size()) * 3 <= qsizetype(ic.length))
                continue;
            size = textSize(s);
        } else if (p->value.typeId() == QMetaType::QByteArray) {
            size = textSize(p->value.toByteArray());
        } else {
            size = textSize(textOf(p->value));
        }
        if (size.bytes <= qsizetype(ic.length))
            continue;
        // A slot of a multi-byte character set holds its characters at their
        // widest, so a text whose bytes pass the slot has more characters
        // than the slot. The engine would cut it at the slot's last byte,
        // mostly inside a character, and call it malformed: it is refused
        // here for its length, in the engine's own words.
        const int bpc = bytesPerChar(ic.charSet);
        if (bpc > 1)
            throw DbError(QStringLiteral("arithmetic exception, numeric overflow, or string truncation\n"
                                         "-string right truncation\n"
                                         "-expected length %1, actual %2")
                              .arg(ic.describedLength / unsigned(bpc))
                              .arg(size.chars),
                          kTruncationSqlCode, kTruncationGdsCode);
        if (size.bytes > kMostSlotBytes)
            throw DbError(QStringLiteral("参数'%1'的文本太长(%2字节)").arg(p->name).arg(size.bytes));
        ic.length = unsigned(size.bytes);
        widen = true;
    }
    if (widen)
        relayoutInputs();

    unsigned char* buf = inBuf.data();
    for (std::size_t i = 0; i < in.size(); ++i) {
        const Param& p = *src[i];
        const InCol& ic = in[i];
        bool null = p.isNull() || ic.kind == InKind::NullOnly;
        // A blank text is NULL for anything but text and blobs.
        if (!null && ic.kind != InKind::Varying && ic.kind != InKind::Blob && isTextVariant(p.value))
            null = textOf(p.value).trimmed().isEmpty();
        store<ISC_SHORT>(buf + ic.nullOffset, null ? ISC_SHORT(-1) : ISC_SHORT(0));
        if (!null)
            writeValue(i, p, tra);
    }
}

void Statement::Impl::writeValue(std::size_t i, const Param& p, ITransaction* tra)
{
    const InCol& ic = in[i];
    unsigned char* at = inBuf.data() + ic.offset;
    const QVariant& v = p.value;
    const int vt = v.typeId();
    const bool isDecimal = v.metaType() == QMetaType::fromType<Decimal>();

    switch (ic.kind) {
    case InKind::Varying: {
        char* dst = reinterpret_cast<char*>(at + 2);
        qsizetype len;
        if (vt == QMetaType::QString) {
            const QString s = v.toString();
            if (qsizetype(s.size()) * 3 <= qsizetype(ic.length)) {
                QStringEncoder enc(QStringEncoder::Utf8, QStringConverter::Flag::Stateless);
                len = enc.appendToBuffer(dst, s) - dst;
            } else {
                const QByteArray b = s.toUtf8();
                len = b.size();
                std::memcpy(dst, b.constData(), std::size_t(len));
            }
        } else {
            const QByteArray b = vt == QMetaType::QByteArray ? v.toByteArray() : textOf(v).toUtf8();
            len = b.size();
            std::memcpy(dst, b.constData(), std::size_t(len));
        }
        store<ISC_USHORT>(at, ISC_USHORT(len));
        return;
    }
    case InKind::Int64: {
        const int decimals = -ic.scale;
        qint64 raw = 0;
        bool ok = false;
        if (isDecimal) {
            ok = rescale(v.value<Decimal>(), decimals, &raw);
        } else if (vt == QMetaType::Bool) {
            ok = scaleUp(v.toBool() ? 1 : 0, decimals, &raw);
        } else if (vt == QMetaType::Int || vt == QMetaType::LongLong || vt == QMetaType::Short
                   || vt == QMetaType::Char || vt == QMetaType::SChar || vt == QMetaType::Long) {
            ok = scaleUp(v.toLongLong(), decimals, &raw);
        } else if (vt == QMetaType::UInt || vt == QMetaType::ULongLong || vt == QMetaType::UShort
                   || vt == QMetaType::UChar || vt == QMetaType::ULong) {
            const qulonglong u = v.toULongLong();
            ok = u <= qulonglong(std::numeric_limits<qint64>::max()) && scaleUp(qint64(u), decimals, &raw);
        } else {
            Decimal d;
            if (isTextVariant(v)) {
                d = Decimal::fromString(textOf(v), -1, &ok);
                if (!ok) {
                    // forms like "1e3" that are numbers all the same
                    const double x = textOf(v).trimmed().toDouble(&ok);
                    if (ok && std::isfinite(x))
                        d = Decimal::fromString(QString::number(x, 'f', std::min(decimals + 4, 18)), -1, &ok);
                    else
                        ok = false;
                }
            } else if (v.canConvert<double>() && vt != QMetaType::QDate && vt != QMetaType::QDateTime
                       && vt != QMetaType::QTime) {
                // a few more places than the column keeps, so that the
                // rounding below is half away from zero like everywhere else
                const double x = v.toDouble();
                ok = std::isfinite(x) && std::fabs(x) < 9.2e18;
                if (ok)
                    d = Decimal::fromString(QString::number(x, 'f', std::min(decimals + 4, 18)), -1, &ok);
            }
            if (ok)
                ok = rescale(d, decimals, &raw);
        }
        if (!ok)
            badValue(p, QStringLiteral("数字"));
        store<qint64>(at, raw);
        return;
    }
    case InKind::Double: {
        bool ok = true;
        double x;
        if (isDecimal)
            x = v.value<Decimal>().toDouble();
        else if (isTextVariant(v))
            x = textOf(v).trimmed().toDouble(&ok);
        else if (vt == QMetaType::QDate || vt == QMetaType::QDateTime || vt == QMetaType::QTime)
            ok = false, x = 0;
        else
            x = v.toDouble(&ok);
        if (!ok)
            badValue(p, QStringLiteral("数字"));
        store<double>(at, x);
        return;
    }
    case InKind::Date:
    case InKind::Time:
    case InKind::Timestamp: {
        QDate date;
        QTime time(0, 0);
        bool hasDate = true;
        qint64 tenthMs = -1; // a time finer than the millisecond
        rv::Timestamp fine;
        if (v.metaType() == QMetaType::fromType<rv::Timestamp>()) {
            fine = v.value<rv::Timestamp>();
            date = fine.date;
            tenthMs = fine.tenthMs;
            time = QTime::fromMSecsSinceStartOfDay(int(tenthMs / 10));
        } else if (isTextVariant(v) && rv::Timestamp::fromString(textOf(v), &fine)) {
            date = fine.date;
            tenthMs = fine.tenthMs;
            time = QTime::fromMSecsSinceStartOfDay(int(tenthMs / 10));
        } else if (vt == QMetaType::QDateTime) {
            const QDateTime dt = v.toDateTime().toLocalTime();
            date = dt.date();
            time = dt.time();
        } else if (vt == QMetaType::QDate) {
            date = v.toDate();
        } else if (vt == QMetaType::QTime) {
            time = v.toTime();
            hasDate = false;
        } else if (!isTextVariant(v) || !parseDateTime(textOf(v), &date, &time, &hasDate)) {
            badValue(p, ic.kind == InKind::Time ? QStringLiteral("时间") : QStringLiteral("日期"));
        }
        if ((ic.kind != InKind::Time && (!hasDate || !date.isValid())) || !time.isValid())
            badValue(p, ic.kind == InKind::Time ? QStringLiteral("时间") : QStringLiteral("日期"));
        if (ic.kind == InKind::Date) {
            store<ISC_DATE>(at, fromDate(date));
        } else if (ic.kind == InKind::Time) {
            store<ISC_TIME>(at, tenthMs >= 0 ? ISC_TIME(tenthMs) : fromTime(time));
        } else {
            ISC_TIMESTAMP ts;
            ts.timestamp_date = fromDate(date);
            ts.timestamp_time = tenthMs >= 0 ? ISC_TIME(tenthMs) : fromTime(time);
            store<ISC_TIMESTAMP>(at, ts);
        }
        return;
    }
    case InKind::Boolean: {
        bool b = false;
        if (isTextVariant(v)) {
            const QString t = textOf(v).trimmed().toLower();
            if (t == u"true" || t == u"t" || t == u"y" || t == u"yes" || t == u"1")
                b = true;
            else if (t == u"false" || t == u"f" || t == u"n" || t == u"no" || t == u"0")
                b = false;
            else
                badValue(p, QStringLiteral("逻辑值"));
        } else if (isDecimal) {
            b = v.value<Decimal>().value != 0;
        } else if (v.canConvert<bool>()) {
            b = v.toBool();
        } else {
            badValue(p, QStringLiteral("逻辑值"));
        }
        store<FB_BOOLEAN>(at, b ? FB_TRUE : FB_FALSE);
        return;
    }
    case InKind::Blob: {
        if (v.metaType() == QMetaType::fromType<BlobId>()) {
            // Written beforehand, piece by piece.
            const BlobId b = v.value<BlobId>();
            ISC_QUAD id{};
            id.gds_quad_high = b.high;
            id.gds_quad_low = b.low;
            store<ISC_QUAD>(at, id);
            return;
        }
        if (ic.textBlob) {
            const QByteArray& bytes = blobBytes[i];
            if (ic.asText) {
                store<ISC_USHORT>(at, ISC_USHORT(bytes.size()));
                std::memcpy(at + 2, bytes.constData(), std::size_t(bytes.size()));
            } else {
                store<ISC_QUAD>(at, bytes.isEmpty() ? ISC_QUAD{} : writeBlob(tra, bytes));
            }
            return;
        }
        const QByteArray bytes = vt == QMetaType::QByteArray ? v.toByteArray() : textOf(v).toUtf8();
        store<ISC_QUAD>(at, writeBlob(tra, bytes));
        return;
    }
    case InKind::NullOnly:
        return;
    }
}

ISC_QUAD Statement::Impl::writeBlob(ITransaction* tra, const QByteArray& bytes)
{
    Connection::Impl* c = connImpl();
    ISC_QUAD id{};
    fb::onServer(c, [&] {
        IBlob* blob = c->att->createBlob(st.get(), tra, &id, 0, nullptr);
        st.check();
        constexpr qsizetype kSegment = 32768;
        for (qsizetype pos = 0; pos < bytes.size(); pos += kSegment) {
            const qsizetype n = std::min(kSegment, bytes.size() - pos);
            blob->putSegment(st.get(), unsigned(n), bytes.constData() + pos);
            if (st.failed()) {
                DbError e = st.error();
                blob->cancel(st.get());
                if (st.failed())
                    blob->release();
                throw e;
            }
        }
        blob->close(st.get());
        if (st.failed()) {
            DbError e = st.error();
            blob->release();
            throw e;
        }
    });
    return id;
}

QByteArray Statement::Impl::readBlob(ITransaction* tra, const unsigned char* idPtr)
{
    Connection::Impl* c = connImpl();
    QByteArray data;
    // The blob is read in the exchanges with the server as one call.
    fb::onServer(c, [&] {
        ISC_QUAD id = load<ISC_QUAD>(idPtr);
        IBlob* blob = c->att->openBlob(st.get(), tra, &id, 0, nullptr);
        st.check();
        // The total length lets the bytes land in place without regrowing.
        const unsigned char items[] = {isc_info_blob_total_length};
        unsigned char info[32] = {};
        blob->getInfo(st.get(), sizeof items, items, sizeof info, info);
        if (!st.failed() && info[0] == isc_info_blob_total_length) {
            const int len = int(isc_vax_integer(reinterpret_cast<const char*>(info + 1), 2));
            const qint64 total = isc_portable_integer(info + 3, short(len));
            if (total > 0 && total < (qint64(1) << 31))
                data.reserve(qsizetype(total));
        }
        st->init();
        constexpr unsigned kChunk = 65535;
        qsizetype used = 0;
        for (;;) {
            if (data.size() - used < qsizetype(kChunk))
                data.resize(used + kChunk);
            unsigned got = 0;
            const int r = blob->getSegment(st.get(), kChunk, data.data() + used, &got);
            if (st.failed()) {
                DbError e = st.error();
                blob->release();
                throw e;
            }
            used += got;
            if (r == IStatus::RESULT_NO_DATA)
                break;
        }
        data.resize(used);
        blob->close(st.get());
        if (st.failed())
            blob->release();
        st->init();
    });
    return data;
}

QString Statement::Impl::text(const OutCol& c) const
{
    const unsigned char* p = outBuf.data() + c.l.offset;
    if (c.kind == OutKind::Varying) {
        const ISC_USHORT len = load<ISC_USHORT>(p);
        return QString::fromUtf8(reinterpret_cast<const char*>(p + 2), len);
    }
    // CHAR arrives padded to its bytes; keep the padding of its characters.
    QString s = QString::fromUtf8(reinterpret_cast<const char*>(p), qsizetype(c.l.length));
    qsizetype n = s.size();
    while (n > c.chars && s[n - 1] == u' ')
        --n;
    s.truncate(n);
    return s;
}

QByteArray Statement::Impl::blob(int column, const OutCol& c) const
{
    if (!cursor)
        return outBlobs.at(std::size_t(column)).toByteArray();
    return const_cast<Impl*>(this)->readBlob(cursorTra, outBuf.data() + c.l.offset);
}

// ---------------------------------------------------------------------------

Statement::Statement(Connection* connection)
    : d(std::make_unique<Impl>())
{
    d->conn = connection;
}

Statement::~Statement() = default;

Connection* Statement::connection() const { return d->conn; }

void Statement::setSql(const QString& sql)
{
    d->releaseHandles();
    d->sql = sql;
    QStringList names;
    positionalSql(sql, &names);
    if (names.isEmpty())
        d->params.clear();
    else
        d->rebuildParams(names);
}

QString Statement::sql() const { return d->sql; }
Params& Statement::params() { return d->params; }
const Params& Statement::params() const { return d->params; }

void Statement::prepare()
{
    d->prepare();
}

bool Statement::prepared() const { return d->stmt != nullptr; }

void Statement::setReadOnlyTransaction(bool on) { d->readOnlyTx = on; }
void Statement::setBatchedFetch(bool on) { d->batchWanted = on; }
bool Statement::batchedFetch() const { return d->batchWanted; }
bool Statement::readsInBatches() const { return d->batching; }
bool Statement::readOnlyTransaction() const { return d->readOnlyTx; }

void Statement::execute()
{
    // A record of a transaction stuck in limbo (another client died inside
    // its commit) is ended where it is met, as the next attach would end
    // it, and the statement runs again; what cannot be ended is told in the
    // user's words. A statement undoes itself when it fails, also inside a
    // transaction, so running it again is running it once.
    for (int round = 1;; ++round) {
        try {
            executeOnce();
            return;
        } catch (const DbError& e) {
            if (!is_in_limbo(e.gdsCode()))
                throw;
            const LimboMet met = meet_limbo(*d->connImpl()->q, e.limboTransaction());
            if (met != LimboMet::Ended || round == 3)
                throw limbo_error(met, e);
        }
    }
}

void Statement::executeOnce()
{
    // A statement kept prepared across a change of the metadata (a view
    // altered, dropped and made again) would run against what it saw then.
    if (!d->stmt || d->generation != fb::metadataGeneration())
        d->prepare();
    // Transactions are the connection's to start and end: a COMMIT, ROLLBACK
    // or SET TRANSACTION run as a statement (an isql script's "commit;")
    // would end or replace the transaction under it, and the next statement
    // or the caller's own commit would use one that is gone.
    if (d->stmtType == isc_info_sql_stmt_commit || d->stmtType == isc_info_sql_stmt_rollback
        || d->stmtType == isc_info_sql_stmt_start_trans)
        throw DbError(QStringLiteral("事务由程序掌管, 不能执行开始或结束事务的语句 (COMMIT、ROLLBACK、SET TRANSACTION)"));
    Connection::Impl* c = d->connImpl();
    d->closeCursor(true);
    d->outBlobs.clear();
    d->affected = -1;
    d->affectedUnasked = false;

    // A change of the metadata frees the kept statements before it runs (a
    // kept statement would hold its tables in use), and again once it is
    // committed (statements prepared meanwhile saw the old metadata).
    const bool changesMetadata = d->stmtType == isc_info_sql_stmt_ddl;
    if (changesMetadata)
        fb::metadataChanging();
    ITransaction* tra = c->current();
    ITransaction* own = nullptr;
    Connection::Impl* shared = nullptr;
    if (!tra && !changesMetadata && (d->readOnlyTx || c->readOnly) && fb::readBatchActive()) {
        tra = c->joinSharedRead(d->st);
        shared = tra ? c : nullptr;
    }
    if (!tra)
        tra = own = c->startOwn(d->st, d->readOnlyTx);
    else if (changesMetadata)
        c->metadataChangedInTx = true;
    // A stop asked for while the engine runs the statement (a report's fill,
    // a sort before the first row) stops it there; the statement then ends
    // as the user's stop, and the transaction of its own goes back below.
    const auto cancel = [c] { c->q->cancelRunning(); };
    auto stopped = [&](bool cancelled) {
        if (!cancelled)
            return;
        c->q->clearCancel();
        if (d->st.failed())
            throw rv::Abort();
    };
    try {
        d->bind(tra);
        IMessageMetadata* outMeta = d->out.empty() ? nullptr : d->outMeta;
        if (d->cursorStatement && d->batchWanted && !d->batchTried)
            d->buildBatch(tra);
        if (d->cursorStatement && d->batchWanted && d->batchStmt) {
            // Opening runs the statement up to its first row (a sort of the
            // whole result): the window goes on meanwhile.
            stopped(fb::onServer(c, [&] {
                d->cursor = d->batchStmt->openCursor(d->st.get(), tra, d->inMeta, d->inBuf.data(), d->batchMeta, 0);
            }, cancel));
            if (d->st.failed())
                throw withoutBlockTrace(d->st.error());
            d->batching = true;
            d->batchHave = d->batchPos = 0;
            d->cursorTra = tra;
            d->ownTra = own;
        } else if (d->cursorStatement) {
            stopped(fb::onServer(c, [&] {
                d->cursor = d->stmt->openCursor(d->st.get(), tra, d->inMeta, d->inBuf.data(), outMeta, 0);
            }, cancel));
            d->st.check();
            d->cursorTra = tra;
            d->ownTra = own;
            d->sharedWith = std::exchange(shared, nullptr);
        } else {
            stopped(fb::onServer(c, [&] {
                d->stmt->execute(d->st.get(), tra, d->inMeta, d->inBuf.data(), outMeta,
                                 outMeta ? d->outBuf.data() : nullptr);
            }, cancel));
            d->st.check();
            d->affectedUnasked = true;
            if (outMeta) {
                // Blobs of the output row are read now: an auto-commit
                // transaction ends before the caller looks at them.
                d->outBlobs.assign(d->out.size(), QVariant());
                for (std::size_t i = 0; i < d->out.size(); ++i) {
                    const OutCol& oc = d->out[i];
                    if ((oc.kind == OutKind::Blob || oc.kind == OutKind::TextBlob) && !d->nullAt(oc))
                        d->outBlobs[i] = d->readBlob(tra, d->outBuf.data() + oc.l.offset);
                }
                d->row = true;
            }
            if (own) {
                fb::onServer(c, [&] { own->commit(d->st.get()); });
                d->st.check();
                own = nullptr;
                if (!d->readOnlyTx)
                    fb::noteWriteCommitted(c->database, c->writesKey);
                if (changesMetadata)
                    fb::metadataChanging();
            }
            if (shared)
                std::exchange(shared, nullptr)->leaveSharedRead();
        }
    } catch (...) {
        if (shared)
            shared->leaveSharedRead();
        d->row = false;
        d->batching = false;
        if (d->cursor) {
            fb::Status s;
            d->cursor->close(s.get());
            if (s.failed())
                d->cursor->release();
            d->cursor = nullptr;
        }
        d->ownTra = nullptr;
        d->cursorTra = nullptr;
        if (own) {
            fb::Status s;
            own->rollback(s.get());
            if (s.failed())
                own->release();
        }
        throw;
    }
}

int Statement::rowsAffected() const
{
    // The engine keeps the count of the last execute with the prepared
    // statement, past the end of its transaction.
    if (d->affectedUnasked && d->stmt) {
        d->affectedUnasked = false;
        ISC_UINT64 n = 0;
        fb::onServer(d->connImpl(), [&] { n = d->stmt->getAffectedRecords(d->st.get()); });
        d->affected = d->st.failed() ? 0 : int(n);
        d->st->init();
    }
    return d->affected;
}
bool Statement::isSelect() const { return d->cursorStatement; }
const std::vector<FieldDef>& Statement::columns() const { return d->defs; }
int Statement::columnCount() const { return int(d->out.size()); }
bool Statement::hasRow() const { return d->row; }

bool Statement::fetch()
{
    if (d->batching)
        return d->fetchBatch();
    if (!d->cursor) {
        d->row = false;
        return false;
    }
    int r = 0;
    Connection::Impl* c = d->connImpl();
    // Outside a step a call of an embedded database runs in place (see
    // onServer): a row of a large read is fetched without wrapping the call.
    if (c->local && !LongStep::running())
        r = d->cursor->fetchNext(d->st.get(), d->outBuf.data());
    else
        fb::onServer(c, [&] { r = d->cursor->fetchNext(d->st.get(), d->outBuf.data()); });
    if (r == IStatus::RESULT_OK) {
        d->row = true;
        return true;
    }
    if (d->st.failed()) {
        DbError e = d->st.error();
        d->closeCursor(false);
        throw e;
    }
    d->closeCursor(true);
    return false;
}

int Statement::fetchRows(const unsigned char** buffer, const CellPlace** places)
{
    d->row = false;
    if (!d->batching) {
        if (!fetch())
            return 0;
        d->row = false;
        *buffer = d->outBuf.data();
        *places = d->rowPlaces.data();
        return 1;
    }
    if (!d->cursor || (d->batchPos >= d->batchHave && !d->nextBatch()))
        return 0;
    *buffer = d->batchBuf.data();
    *places = d->batchCols.data() + std::size_t(d->batchPos) * d->out.size();
    const int n = d->batchHave - d->batchPos;
    d->batchPos = d->batchHave;
    return n;
}

void Statement::close()
{
    d->closeCursor(true);
    d->outBlobs.clear();
}

bool Statement::isNull(int column) const
{
    const OutCol& c = d->col(column);
    return !d->row || d->nullAt(c);
}

QVariant Statement::value(int column) const
{
    const OutCol& c = d->col(column);
    if (!d->row || d->nullAt(c))
        return QVariant();
    const unsigned char* p = d->outBuf.data() + c.l.offset;
    switch (c.kind) {
    case OutKind::Text:
    case OutKind::Varying:
        return d->text(c);
    case OutKind::Octets:
        return QByteArray(reinterpret_cast<const char*>(p), qsizetype(c.l.length));
    case OutKind::VaryingOctets:
        return QByteArray(reinterpret_cast<const char*>(p + 2), load<ISC_USHORT>(p));
    case OutKind::Short:
    case OutKind::Long:
    case OutKind::Int64: {
        const qint64 raw = c.kind == OutKind::Short ? load<ISC_SHORT>(p)
                         : c.kind == OutKind::Long ? load<ISC_LONG>(p) : load<ISC_INT64>(p);
        if (d->defs[std::size_t(column)].type == FieldType::Decimal)
            return QVariant::fromValue(Decimal(raw, -c.l.scale));
        if (c.kind == OutKind::Int64)
            return QVariant(qlonglong(raw));
        return QVariant(int(raw));
    }
    case OutKind::Float:
        return QVariant(load<float>(p));
    case OutKind::Double:
        return QVariant(load<double>(p));
    case OutKind::Date:
        return toDate(load<ISC_DATE>(p));
    case OutKind::Time:
        return toTime(load<ISC_TIME>(p));
    case OutKind::Timestamp: {
        const ISC_TIMESTAMP ts = load<ISC_TIMESTAMP>(p);
        return rv::timestampValue(toDate(ts.timestamp_date), qint64(ts.timestamp_time));
    }
    case OutKind::TextBlob:
        return QString::fromUtf8(d->blob(column, c));
    case OutKind::Blob:
        return d->blob(column, c);
    case OutKind::Boolean:
        return QVariant(load<FB_BOOLEAN>(p) != 0);
    case OutKind::Null:
    case OutKind::Other:
        break;
    }
    return QVariant();
}

// --- fast path ---------------------------------------------------------------

qint64 Statement::int64Value(int column) const
{
    const OutCol& c = d->col(column);
    if (!d->row || d->nullAt(c))
        return 0;
    const unsigned char* p = d->outBuf.data() + c.l.offset;
    switch (c.kind) {
    case OutKind::Short: return load<ISC_SHORT>(p);
    case OutKind::Long: return load<ISC_LONG>(p);
    case OutKind::Int64: return load<ISC_INT64>(p);
    case OutKind::Boolean: return load<FB_BOOLEAN>(p) != 0 ? 1 : 0;
    default: return value(column).toLongLong();
    }
}

Decimal Statement::decimalValue(int column) const
{
    const OutCol& c = d->col(column);
    if (!d->row || d->nullAt(c))
        return Decimal(0, c.l.scale < 0 ? -c.l.scale : 0);
    switch (c.kind) {
    case OutKind::Short:
    case OutKind::Long:
    case OutKind::Int64:
        return Decimal(int64Value(column), -c.l.scale);
    default: {
        bool ok = false;
        const QVariant v = value(column);
        Decimal r = Decimal::fromString(textOf(v), -1, &ok);
        return ok ? r : Decimal();
    }
    }
}

double Statement::doubleValue(int column) const
{
    const OutCol& c = d->col(column);
    if (!d->row || d->nullAt(c))
        return 0;
    const unsigned char* p = d->outBuf.data() + c.l.offset;
    switch (c.kind) {
    case OutKind::Float: return load<float>(p);
    case OutKind::Double: return load<double>(p);
    case OutKind::Short:
    case OutKind::Long:
    case OutKind::Int64: return Decimal(int64Value(column), -c.l.scale).toDouble();
    default: return value(column).toDouble();
    }
}

QString Statement::stringValue(int column) const
{
    const OutCol& c = d->col(column);
    if (!d->row || d->nullAt(c))
        return QString();
    if (c.kind == OutKind::Text || c.kind == OutKind::Varying)
        return d->text(c);
    if (c.kind == OutKind::TextBlob)
        return QString::fromUtf8(d->blob(column, c));
    const QVariant v = value(column);
    if (v.metaType() == QMetaType::fromType<Decimal>())
        return v.value<Decimal>().toString();
    return v.toString();
}

QByteArray Statement::bytesValue(int column) const
{
    const OutCol& c = d->col(column);
    if (!d->row || d->nullAt(c))
        return QByteArray();
    if (c.kind == OutKind::Blob || c.kind == OutKind::TextBlob)
        return d->blob(column, c);
    const QVariant v = value(column);
    if (v.typeId() == QMetaType::QByteArray)
        return v.toByteArray();
    return stringValue(column).toUtf8();
}

QDate Statement::dateValue(int column) const
{
    const OutCol& c = d->col(column);
    if (!d->row || d->nullAt(c))
        return QDate();
    const unsigned char* p = d->outBuf.data() + c.l.offset;
    if (c.kind == OutKind::Date)
        return toDate(load<ISC_DATE>(p));
    if (c.kind == OutKind::Timestamp)
        return toDate(load<ISC_TIMESTAMP>(p).timestamp_date);
    return value(column).toDate();
}

QTime Statement::timeValue(int column) const
{
    const OutCol& c = d->col(column);
    if (!d->row || d->nullAt(c))
        return QTime();
    const unsigned char* p = d->outBuf.data() + c.l.offset;
    if (c.kind == OutKind::Time)
        return toTime(load<ISC_TIME>(p));
    if (c.kind == OutKind::Timestamp)
        return toTime(load<ISC_TIMESTAMP>(p).timestamp_time);
    return value(column).toTime();
}

QDateTime Statement::dateTimeValue(int column) const
{
    const OutCol& c = d->col(column);
    if (!d->row || d->nullAt(c))
        return QDateTime();
    const unsigned char* p = d->outBuf.data() + c.l.offset;
    if (c.kind == OutKind::Timestamp) {
        const ISC_TIMESTAMP ts = load<ISC_TIMESTAMP>(p);
        return QDateTime(toDate(ts.timestamp_date), toTime(ts.timestamp_time));
    }
    if (c.kind == OutKind::Date)
        return QDateTime(toDate(load<ISC_DATE>(p)), QTime(0, 0));
    return value(column).toDateTime();
}

const Statement::ColumnLayout& Statement::layout(int column) const
{
    return d->col(column).l;
}

const unsigned char* Statement::rowBuffer() const
{
    return d->outBuf.data();
}

} // namespace rv::db
