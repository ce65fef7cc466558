#pragma once
// Writes a zip file (the container of .xlsx workbooks) through zlib: every
// entry deflated, names in UTF-8; zip64 records where the plain ones cannot
// hold the entries' count, sizes or places.
//
// Entries are deflated into the file as their bytes come, so a sheet of a
// hundred megabytes is never held whole. The file is written beside the
// target and put in its place by commit(): a copy that fails half way
// leaves nothing, and an older file of that name stays.

#include <QByteArray>
#include <QByteArrayView>
#include <QIODevice>
#include <QList>
#include <QSaveFile>
#include <QString>

#include <memory>

namespace rv::sheet {

// What the directory says of one entry.
struct ZipEntryHead {
    QByteArray name;
    quint32 crc = 0;
    quint64 packed = 0;
    quint64 size = 0;
    quint64 local = 0; // where its local head is
    quint16 method = 8;
};

// An entry's record in the directory, and the records that end the file
// after a directory of that many entries, at that place, of that size:
// zip64 fields and records where the plain ones fall short.
QByteArray zip_directory_record(const ZipEntryHead& e);
QByteArray zip_end_records(quint64 entries, quint64 directory_at, quint64 directory_size);

class ZipWriter {
public:
    explicit ZipWriter(const QString& path);
    ~ZipWriter();
    ZipWriter(const ZipWriter&) = delete;
    ZipWriter& operator=(const ZipWriter&) = delete;

    // False when the file cannot be made.
    bool open();
    // Starts an entry. The directory lists the entries by order, those of
    // one order as they were begun: an entry whose bytes are known only at
    // the end can still be listed where it was in the source.
    bool begin(const QString& name, int order);
    bool write(const char* data, qint64 size);
    bool write(const QByteArray& data) { return write(data.constData(), data.size()); }
    bool end();
    // Adds an entry as another zip holds it, packed: a part the copy does
    // not change is never inflated. method is the zip's (0 stored, 8
    // deflated, or whichever other the entry came with), crc and size
    // those of its bytes once unpacked.
    // The packed bytes are read from in, length of them.
    bool copy_packed(const QString& name, int order, quint16 method, quint32 crc, quint64 size, QIODevice& in,
                     qint64 length);
    // Writes the directory and puts the file in place; false when any step
    // before failed or the file cannot be written.
    bool commit();

private:
    struct Entry : ZipEntryHead {
        int order = 0;
    };
    bool put_out(const char* data, qint64 size);
    // Writes the entry's local head where the file now is.
    bool put_head(Entry& e);
    bool deflate_some(int flush);
    struct Deflate;
    QSaveFile m_file;
    QList<Entry> m_entries;
    std::unique_ptr<Deflate> m_z;
    QByteArray m_buffer;
    bool m_in_entry = false;
    bool m_failed = false;
};

} // namespace rv::sheet
