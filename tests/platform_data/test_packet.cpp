/*
 * Checks that a ClientDataset saved to bytes loads back with the same rows, field settings and
 * change log, and that malformed input is refused with a message. Both tests start from the
 * dataset fillAllTypes builds; the round trip then compares rowsOf snapshots of source and copy
 * through sameRows. Taking a snapshot moves the dataset's cursor to the end, so a later check on
 * the current row must position first or count on the last row. The refusal test feeds random
 * bytes and altered copies of one valid packet to a single target dataset.
 */
#include "fixture.h"

#include <QBuffer>
#include <QRandomGenerator>

using namespace rv;
using rvtest::errorOf;

namespace {

// One field of every type; the second record is all nulls.
void fillAllTypes(ClientDataset& ds)
{
    ds.addFieldDef(QStringLiteral("S"), FieldType::String, 30);
    ds.addFieldDef(QStringLiteral("C"), FieldType::FixedChar, 6);
    ds.addFieldDef(QStringLiteral("SI"), FieldType::SmallInt);
    ds.addFieldDef(QStringLiteral("I"), FieldType::Integer);
    ds.addFieldDef(QStringLiteral("BI"), FieldType::BigInt);
    ds.addFieldDef(QStringLiteral("F"), FieldType::Float);
    ds.addFieldDef(QStringLiteral("D"), FieldType::Double);
    ds.addFieldDef(QStringLiteral("N"), FieldType::Decimal, 18, false, 4);
    ds.addFieldDef(QStringLiteral("B"), FieldType::Boolean);
    ds.addFieldDef(QStringLiteral("DT"), FieldType::Date);
    ds.addFieldDef(QStringLiteral("T"), FieldType::Time);
    ds.addFieldDef(QStringLiteral("TS"), FieldType::DateTime);
    ds.addFieldDef(QStringLiteral("M"), FieldType::Memo);
    ds.addFieldDef(QStringLiteral("BL"), FieldType::Blob);
    ds.createDataSet();
    // Values go in by position, so they must follow the order of the field definitions above. The
    // numbers sit at or next to the limits of their types, and the blob needs its explicit length
    // 3 because it starts with a zero byte.
    ds.appendRecord({QStringLiteral("中文文本 ok"), QStringLiteral("ab    "), -32768, 2147483647, Q_INT64_C(-9223372036854775807),
                     1.5, 3.141592653589793, QVariant::fromValue(Decimal(Q_INT64_C(922337203685477), 4)), true,
                     QDate(1, 1, 1), QTime(23, 59, 59, 999), QDateTime(QDate(9999, 12, 31), QTime(12, 0, 0, 7)),
                     QStringLiteral("备注\n第二行"), QByteArray("\x00\x01\xff", 3)});
    ds.appendRecord({});
    ds.appendRecord({QString(), QString(), 0, 0, 0, 0.0, 0.0, QVariant::fromValue(Decimal(-5, 4)), false,
                     QDate(2024, 2, 29), QTime(0, 0), QDateTime(QDate(2024, 2, 29), QTime(0, 0)), QString(), QByteArray()});
}

QList<QVariantList> rowsOf(Dataset& ds)
{
    QList<QVariantList> out;
    for (ds.first(); !ds.eof(); ds.next()) {
        QVariantList r;
        for (Field* f : ds.fields())
            r << f->value();
        out << r;
    }
    return out;
}

bool sameRows(const QList<QVariantList>& a, const QList<QVariantList>& b)
{
    // Both lists must come from datasets with the same columns: only the row counts are checked
    // before b is indexed by a's column numbers.
    if (a.size() != b.size())
        return false;
    for (int i = 0; i < a.size(); ++i)
        for (int j = 0; j < a[i].size(); ++j) {
            const QVariant& x = a[i][j];
            const QVariant& y = b[i][j];
            if (x.isValid() != y.isValid())
                return false;
            // Scale is checked besides the value, so 1.0 at scale 1 and 1.00 at scale 2 count as
            // different.
            if (x.metaType() == QMetaType::fromType<Decimal>()) {
                if (!(x.value<Decimal>() == y.value<Decimal>()) || x.value<Decimal>().scale != y.value<Decimal>().scale)
                    return false;
            } else if (x != y) {
                return false;
            }
        }
    return true;
}

TEST(Packets, EveryTypeWithNullsAndAChangeLogRoundTrips)
{
    ClientDataset ds;
    fillAllTypes(ds);
    // Makes the three filled rows the baseline. Without it their inserts would still be in the
    // log, and the count of 3 below would not stand for one edit, one delete and one insert.
    ds.mergeChangeLog();
    ds.fieldByName(QStringLiteral("N"))->setDisplayLabel(QStringLiteral("数量"));
    ds.fieldByName(QStringLiteral("S"))->setProviderFlags(ProviderFlag::InKey | ProviderFlag::InWhere);
    ds.fieldByName(QStringLiteral("BL"))->setVisible(false);
    // a change log of all three kinds
    ds.first();
    ds.edit();
    ds.fieldByName(QStringLiteral("S"))->setValue(QStringLiteral("改过"));
    ds.post();
    ds.next();
    ds.deleteRecord();
    ds.appendRecord({QStringLiteral("新"), QVariant(), 7});
    ASSERT_EQ(ds.changeCount(), 3);

    const QByteArray bytes = ds.saveToBytes();
    ASSERT_EQ(bytes.left(4), QByteArray("RVDP"));
    ClientDataset back;
    back.loadFromBytes(bytes);
    EXPECT_TRUE(sameRows(rowsOf(ds), rowsOf(back)));
    EXPECT_EQ(back.changeCount(), 3);
    // rowsOf left the cursor on the inserted row, whose second value was given as null and so
    // reads as empty text.
    EXPECT_EQ(back.fieldByName(QStringLiteral("C"))->asString(), QString()); // last row
    back.first();
    EXPECT_EQ(back.fieldByName(QStringLiteral("C"))->asString(), QStringLiteral("ab    "));
    EXPECT_EQ(back.fieldByName(QStringLiteral("S"))->oldValue().toString(), QStringLiteral("中文文本 ok"));
    EXPECT_EQ(back.fieldByName(QStringLiteral("S"))->providerFlags(), ProviderFlag::InKey | ProviderFlag::InWhere);
    EXPECT_FALSE(back.fieldByName(QStringLiteral("BL"))->visible());
    for (int i = 0; i < ds.fieldCount(); ++i) {
        EXPECT_EQ(back.field(i)->fieldName(), ds.field(i)->fieldName());
        EXPECT_EQ(back.field(i)->dataType(), ds.field(i)->dataType());
        EXPECT_EQ(back.field(i)->size(), ds.field(i)->size());
        EXPECT_EQ(back.field(i)->scale(), ds.field(i)->scale());
    }
    // the deltas agree, and undoing the log gives the original rows
    EXPECT_EQ(back.delta().toBytes(), ds.delta().toBytes());
    back.cancelUpdates();
    ds.cancelUpdates();
    EXPECT_TRUE(sameRows(rowsOf(ds), rowsOf(back)));
    EXPECT_EQ(back.recordCount(), 3);

    // without the change log only the current rows travel
    ds.first();
    ds.deleteRecord();
    ClientDataset plain;
    QBuffer buf;
    buf.open(QIODevice::ReadWrite);
    ds.saveToStream(buf, false);
    // Writing left the buffer's position at its end, and loading reads from the current position.
    buf.seek(0);
    plain.loadFromStream(buf);
    EXPECT_EQ(plain.recordCount(), 2);
    EXPECT_EQ(plain.changeCount(), 0);
    EXPECT_TRUE(sameRows(rowsOf(ds), rowsOf(plain)));
}

TEST(Packets, ForeignTruncatedAndRandomBytesAreRefused)
{
    ClientDataset ds;
    fillAllTypes(ds);
    ds.first();
    ds.edit();
    ds.fieldByName(QStringLiteral("I"))->setValue(1);
    ds.post();
    const QByteArray good = ds.saveToBytes();

    ClientDataset target;
    // Gives the error message, or an empty string when the bytes were accepted. Qt treats null and
    // empty strings as equal, so comparing with QString() also catches an error without text.
    auto refuse = [&](const QByteArray& b) { return errorOf([&] { target.loadFromBytes(b); }); };

    EXPECT_TRUE(refuse(QByteArray()).contains(QStringLiteral("不是本系统的数据包")));
    EXPECT_TRUE(refuse(QByteArray("PK\x03\x04 not ours at all")).contains(QStringLiteral("不是本系统的数据包")));
    QByteArray wrongVersion = good;
    wrongVersion[4] = 9;
    EXPECT_TRUE(refuse(wrongVersion).contains(QStringLiteral("版本 9")));
    // every truncation is refused
    for (qsizetype n = 0; n < good.size(); ++n)
        EXPECT_NE(refuse(good.left(n)), QString()) << n;
    EXPECT_TRUE(refuse(good + QByteArray("x")).contains(QStringLiteral("多余")));
    // a length running past the end: the first text length of the first row
    QByteArray longLen = good;
    // The text is stored as UTF-8, where its first character takes three bytes; the four bytes
    // before it hold the length. If the text is not found, indexOf gives -1 and at becomes -5,
    // which the assertion stops before anything is written.
    const qsizetype at = longLen.indexOf(QByteArray("中文文本").left(3)) - 4;
    ASSERT_GT(at, 0);
    // In little-endian order this is the high byte, so the length claimed is over two billion.
    longLen[at + 3] = char(0x7f);
    EXPECT_TRUE(refuse(longLen).contains(QStringLiteral("超出")));
    // huge counts
    QByteArray manyFields = good;
    manyFields[8] = char(0xff);
    manyFields[9] = char(0xff);
    EXPECT_NE(refuse(manyFields), QString());

    // random bytes, and random damage to a good packet: refused or read, never a crash
    QRandomGenerator rng(20240601);
    for (int i = 0; i < 2000; ++i) {
        QByteArray b(int(rng.bounded(1, 200)), '\0');
        for (auto& c : b)
            c = char(rng.bounded(256));
        // Every second input gets a valid signature and version, so that reading goes on into the
        // random content instead of stopping at the header.
        if (i % 2 == 0)
            b.replace(0, 6, QByteArray("RVDP\x01\x00", 6));
        EXPECT_NE(refuse(b), QString());
    }
    for (int i = 0; i < 3000; ++i) {
        QByteArray b = good;
        const int hits = int(rng.bounded(1, 4));
        // Changes one to three bytes, since the upper bound is exclusive, and leaves the first
        // eight alone. A hit may write the value already there or alter only data, so the packet
        // can still be readable and both outcomes are accepted.
        for (int h = 0; h < hits; ++h)
            b[qsizetype(rng.bounded(quint32(8), quint32(b.size())))] = char(rng.bounded(256));
        try {
            target.loadFromBytes(b);
            EXPECT_TRUE(target.active());
        } catch (const DataError& e) {
            EXPECT_FALSE(e.message().isEmpty()); // the dataset keeps what it held
        }
    }
}

} // namespace
