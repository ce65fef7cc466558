#pragma once
// A dataset's data as one value: field definitions, rows and, optionally, the
// change log. Rows are shared with the dataset they came from (no copy).
//
// Binary form (all integers little-endian):
//   "RVDP" | u16 version (2; 1 is read, its DateTime in ms) | u16 flags (1: change log, 2: delta)
//   u32 field count, per field: u16 name bytes + UTF-8 name, u8 type,
//       i32 size, i16 scale, u8 attributes (1 required, 2 read-only,
//       4 hidden), u8 provider flags
//   u32 row count, per row: [with change log or delta: u8 status, u32 sequence,
//       u8 has-original] values [original values when has-original]
//   values: null bitmap (one bit per field, set = null), then each non-null
//       value: SmallInt i16, Integer i32, BigInt i64, Float f32, Double f64,
//       Decimal i64 (scaled by the field's scale), Boolean u8, Date i32 (Julian
//       day), Time i32 (ms of day), DateTime i64 (Julian day * 864000000 +
//       tenths of a ms),
//       text u32 bytes + UTF-8, blob u32 bytes + bytes.

#include "platform/data/rowstore.h"
#include "platform/value/value.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QIODevice>
#include <vector>

namespace rv {

enum class UpdateStatus : std::uint8_t;

struct PacketField {
    FieldDef def;
    bool readOnly = false;
    bool hidden = false;
    std::uint8_t providerFlags = 0x3; // InUpdate | InWhere
};

class DataPacket {
public:
    struct Row {
        RowRef row;
        RowRef original; // Modified/Deleted rows: the row as fetched
        std::uint32_t seq = 0;
        std::uint8_t status = 0; // rv::UpdateStatus
    };

    std::vector<PacketField> fields;
    std::vector<Row> rows;
    bool changeLog = false; // statuses and originals are meaningful
    bool delta = false;     // a change set: every row is shown, deleted ones too

    std::vector<FieldDef> fieldDefs() const;
    RowLayout layout() const { return RowLayout(fieldDefs()); }
    bool isEmpty() const { return fields.empty(); }

    // The most memory the rows of a packet read may take once built.
    static constexpr qint64 maxBuiltBytes = qint64(256) << 20;
    // A packet's field definitions and row count, read without building a
    // row, and the memory its rows would take (at most).
    struct Head {
        std::vector<PacketField> fields;
        quint32 rows = 0;
        qint64 builtBytes = 0;
    };
    static Head headOf(QByteArrayView bytes);

    QByteArray toBytes() const;
    // Raises DataError with a Chinese message on anything that is not a
    // well-formed packet of ours, or whose rows would take more than
    // maxBuiltBytes; never reads outside the given bytes.
    static DataPacket fromBytes(QByteArrayView bytes);
};

} // namespace rv
