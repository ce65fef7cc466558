#pragma once
// The byte layouts of the navigation map files and of the local mail store
// (emaili, emaila, emaild): little-endian records with short strings in the
// Chinese code page (GB18030). Readers check every length, count and address
// against the data they have before using it, so that damaged or hostile
// bytes are refused instead of read past; they never touch widgets.

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

class QIODevice;

// ---------------------------------------------------------------------------
// Short strings and numbers

// The text's GB18030 bytes, cut at the last character boundary that keeps at
// most max_bytes (a two- or four-byte character is never split).
QByteArray gb_cut(const QString& text, int max_bytes);
// Writes a short string (length byte, then at most max characters' bytes)
// into the field at `offset` of `record`; unused bytes become 0.
void put_short_string(QByteArray& record, int offset, int max, const QString& text);
// Reads the short string of a field; false when its length byte passes the
// field's maximum.
bool get_short_string(const QByteArray& record, int offset, int max, QString& text);

void put_i32(QByteArray& b, int offset, qint32 v);
void put_u32(QByteArray& b, int offset, quint32 v);
void put_u16(QByteArray& b, int offset, quint16 v);
qint32 get_i32(const QByteArray& b, int offset);
quint32 get_u32(const QByteArray& b, int offset);
quint16 get_u16(const QByteArray& b, int offset);

// Date-times as a day count since 1899-12-30 with the time of day as the
// fraction (before that day the fraction still counts forward from midnight).
// A null date-time is 0. from_day_count gives false for a value that is no
// number or lies outside the years 1 to 9999.
double to_day_count(const QDateTime& at);
bool from_day_count(double days, QDateTime& at);

// ---------------------------------------------------------------------------
// Navigation map files

struct Tmap_header_rec {
    qint32 picture_size = 0;
    qint32 panel_color = 0;
    qint32 panel_width = 0;
    qint32 panel_height = 0;
};
inline constexpr int map_header_size = 16;

struct Tmap_item_rec {
    QString kind;       // "image" or "label"
    QString caption;
    qint32 top = 0;
    qint32 left = 0;
    qint32 width = 0;
    qint32 height = 0;
    qint32 alignment = 0; // label: text alignment; image: arrow kind
    qint32 align = 0;
    qint32 layout = 0;
    qint32 color = 0;
    qint32 transparent = 0;
    qint32 font_size = 0;
    qint32 font_color = 0;
    QString font_name;
    QString font_style;
    qint32 picture_flag = 0;
    qint32 pen_width = 0;
    qint32 pen_color = 0;
    qint32 pen_style = 0;
    QString link;
};
inline constexpr int map_item_size = 308;

QByteArray encode_map_item(const Tmap_item_rec& item);
// False when a short string's length passes its field (the record is damaged).
bool decode_map_item(const QByteArray& bytes, Tmap_item_rec& item);

// A whole map file as read. Reading stops at the first damage: `damaged` is
// set and what came before is kept. Picture entries are read one after the
// other as the items ask for them; a damaged entry is only reported when an
// item reaches it (pictures_damaged marks where the good ones end).
struct Tmap_file {
    bool has_header = false;
    Tmap_header_rec header;
    QList<QByteArray> pictures;
    bool pictures_damaged = false;
    QList<Tmap_item_rec> items;
    bool damaged = false;
};
Tmap_file parse_map(const QByteArray& bytes);
// A map file from its parts (picture_size is worked out from the pictures).
QByteArray write_map(const Tmap_header_rec& header, const QList<QByteArray>& pictures,
                     const QList<Tmap_item_rec>& items);

// ---------------------------------------------------------------------------
// Mail store

struct Temail_index_rec {
    qint32 email_id = 0;
    QString email_type;
    QString email_grade;
    QString has_att = QStringLiteral("N");
    QString send_nm;
    QDateTime create_date;
    QString email_title;
    quint32 user_rec_addr = 0;
    quint32 user_rec_size = 0;
    quint32 user_to_addr = 0;
    quint32 user_to_size = 0;
    quint32 data_addr = 0;
    quint32 data_size = 0;
    quint32 att_addr = 0;
    quint16 att_num = 0;
    quint32 att_size = 0;
    QString user_no;
    char read = 0;
};
inline constexpr int email_index_size = 336;

QByteArray encode_index_record(const Temail_index_rec& rec);
// False when the record is damaged (a short string longer than its field, a
// date that is no date); `rec` is then unusable.
bool decode_index_record(const QByteArray& bytes, Temail_index_rec& rec);
// Empties a record: id 0, strings empty, has_att "N", addresses, sizes and
// counts 0 (read flag and owner too).
void clear_index_record(Temail_index_rec& rec);

// One attachment as stored in emaila.
struct Tattachment_entry {
    QString name;
    char type = '1';   // '1' a file, '2' a picture shown inside the body
    QByteArray data;   // pictures only when read back (files are left in place)
    qint64 data_pos = 0;
    qint64 data_size = 0;
};
QByteArray encode_attachment_block(qint32 email_id, const QList<Tattachment_entry>& attachments);

// Reads the attachment block at [addr, addr + size) of the device. Picture
// data are read, file data only located. Every count and length is checked
// against what is left of the block and of the device. Returns false when the
// block is damaged; `guard_ok` tells whether its first four bytes carried the
// mail's number (false: the attachments are lost, not damaged).
struct Tattachment_block {
    bool guard_ok = false;
    QList<Tattachment_entry> entries;
};
bool read_attachment_block(QIODevice& device, qint64 addr, qint64 size, qint32 email_id,
                           Tattachment_block& block);

// The name an attachment is saved under: its folder part dropped, and a name
// that would still point at a folder ("", ".", "..") replaced by "_".
QString attachment_file_name(const QString& stored_name);
