#pragma once
// Data exchange files (.xbt) made from one the program exported: its header
// and table section kept or emptied, its blocks replaced by packets of many
// fields and rows in which (nearly) every value is null, a few megabytes of
// file for rows that take hundreds of megabytes once built.

#include "platform/data/datapacket.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QtEndian>

namespace testsupport {

// `names` and more of the names "X0000", "X0001" ... up to `count`.
inline QStringList padded_to(QStringList names, qsizetype count)
{
    for (int i = 0; names.size() < count; ++i)
        names << QStringLiteral("X%1").arg(i, 4, 10, QLatin1Char('0'));
    return names;
}

// A packet of text fields of the given names and `rows` rows in which every
// value is null (a null bitmap per row, nothing else) but those of the
// fields `numbered`: "W" and the row's number from `first`.
inline QByteArray wide_packet(const QStringList& names, quint32 rows, const QStringList& numbered = {},
                              int first = 0)
{
    QByteArray b("RVDP");
    const auto put = [&b](auto v) {
        const auto le = qToLittleEndian(v);
        b.append(reinterpret_cast<const char*>(&le), sizeof le);
    };
    put(quint16(2));
    put(quint16(0));
    put(quint32(names.size()));
    for (const QString& name : names) {
        const QByteArray n = name.toUtf8();
        put(quint16(n.size()));
        b.append(n);
        put(quint8(rv::FieldType::String));
        put(qint32(20));
        put(qint16(0));
        put(quint8(0));
        put(quint8(3));
    }
    put(rows);
    QList<qsizetype> valued;
    for (const QString& n : numbered)
        valued << names.indexOf(n);
    std::sort(valued.begin(), valued.end());
    QByteArray nulls((names.size() + 7) / 8, '\0');
    for (qsizetype i = 0; i < names.size(); ++i)
        if (!valued.contains(i))
            nulls[i >> 3] = char(nulls[i >> 3] | (1 << (i & 7)));
    b.reserve(b.size() + qsizetype(rows) * (nulls.size() + 11 * valued.size()));
    for (quint32 r = 0; r < rows; ++r) {
        b.append(nulls);
        const QByteArray text = "W" + QByteArray::number(first + qint64(r)).rightJustified(6, '0');
        for (qsizetype k = 0; k < valued.size(); ++k) {
            put(quint32(text.size()));
            b.append(text);
        }
    }
    return b;
}

// An exported file taken apart: its header, its table section and the
// packet of its first block (of table "01"), to build other files from.
struct ExchangeParts {
    QByteArray head;    // up to the table count
    QByteArray entries; // the table section after its count
    qint64 tables = 0;
    QByteArray packet;  // the first block's packet
    QByteArray tail;    // what follows the first block

    explicit ExchangeParts(const QByteArray& bytes)
    {
        const qint64 u = qFromLittleEndian<qint64>(bytes.constData() + 20);
        const qint64 h = qFromLittleEndian<qint64>(bytes.constData() + 28 + u);
        const qint64 count_at = 36 + u + h;
        tables = qFromLittleEndian<qint64>(bytes.constData() + count_at);
        qint64 block = count_at + 8;
        for (qint64 i = 0; i < tables; ++i) {
            block += 5;
            for (int k = 0; k < 3; ++k)
                block += 8 + 3 + qFromLittleEndian<qint64>(bytes.constData() + block) + 3;
        }
        head = bytes.left(count_at);
        entries = bytes.mid(count_at + 8, block - count_at - 8);
        EXPECT_EQ(bytes.mid(block, 5), QByteArray("01^&^"));
        const qint64 size = qFromLittleEndian<qint64>(bytes.constData() + block + 5);
        packet = bytes.mid(block + 16, size);
        tail = bytes.mid(block + 16 + size + 3);
    }

    // The field names of the first block.
    QStringList fields() const
    {
        QStringList out;
        for (const rv::PacketField& f : rv::DataPacket::headOf(packet).fields)
            out << f.def.name;
        return out;
    }

    // One block of table "01".
    static QByteArray block(const QByteArray& packet)
    {
        QByteArray b("01^&^");
        const qint64 le = qToLittleEndian<qint64>(packet.size());
        b.append(reinterpret_cast<const char*>(&le), 8);
        return b + "^&^" + packet + "^&^";
    }

    // The header, the table section (listing the file's tables, or none)
    // and blocks of table "01" holding the packets given.
    QByteArray file(bool listed, const QList<QByteArray>& packets) const
    {
        QByteArray b = head;
        const qint64 n = qToLittleEndian<qint64>(listed ? tables : 0);
        b.append(reinterpret_cast<const char*>(&n), 8);
        if (listed)
            b += entries;
        for (const QByteArray& p : packets)
            b += block(p);
        return b;
    }
};

} // namespace testsupport
