#pragma once
// The parts of a zip file (the container of .xlsx workbooks), read through
// zlib. Only what a workbook needs: stored and deflated entries, zip64
// sizes, every entry's checksum checked.
//
// Not QuaZip: it exports its own copy of minizip's functions under minizip's
// names, so in a process that also links the spreadsheet writer (which uses
// the system's minizip) one library's calls land in the other's copy.

#include <QByteArray>
#include <QByteArrayView>
#include <QFile>
#include <QHash>
#include <QIODevice>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace rv::sheet {

// An entry's bytes inflated as they are read: a sheet of a million rows is
// over a hundred megabytes of text from a file of a few, and is parsed
// without ever being held whole.
class ZipStream : public QIODevice {
public:
    ~ZipStream() override;
    bool isSequential() const override { return true; }
    // Reads what is left of the entry: true when all of it was there, of
    // the size and the checksum its directory gives, its deflate stream
    // ending where its packed bytes end. Until then a stream cut short or
    // running past its size fails the read where that shows.
    bool finish();
    // How much of the entry has been read, of its size: what a wait box
    // shows of a long read.
    qint64 read_so_far() const { return m_out; }
    qint64 entry_size() const { return m_size; }
    // Told how much of the entry has been read, of its size, after each
    // megabyte: inside a read, so that a long one (a run of blanks the XML
    // reader takes as one text) is seen to move too.
    using Progress = std::function<void(qint64 done, qint64 total)>;

protected:
    qint64 readData(char* data, qint64 max_size) override;
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    friend class ZipReader;
    struct Inflate;
    ZipStream(const QString& path, qint64 start, qint64 packed, qint64 size, quint32 crc, bool deflated);
    // Gives the inflater the next packed bytes when it has taken all it had.
    bool refill();
    QFile m_source;      // the file, read from the entry's packed bytes on
    qint64 m_file_left;  // packed bytes not yet read from it
    QByteArray m_in;     // packed bytes read, for the inflater
    qint64 m_size;
    qint64 m_out = 0;
    quint32 m_crc_expected;
    quint32 m_crc;
    bool m_deflated;
    bool m_ended = false;
    bool m_failed = false;
    std::unique_ptr<Inflate> m_z;
    Progress m_progress;
    qint64 m_told = 0;
};

class ZipReader {
public:
    // Reads the file's directory; false when it is not a readable zip file.
    bool open(const QString& path);
    // The entry's bytes, looked up without regard to case; false when the
    // entry is missing, damaged or larger than the limit.
    bool read(const QString& name, QByteArray& data) const;
    // The entry's bytes as a stream, opened for reading; null when the entry
    // is missing, its head is damaged or it claims more than
    // max_streamed_size or the budget left. Not bounded by max_entry_size:
    // a stream is never held whole.
    std::unique_ptr<ZipStream> stream(const QString& name) const;
    // The same under a lower limit than max_streamed_size: a part whose
    // parsed form is held whole (the shared strings) is read as a stream
    // only so that its reading is seen to move.
    std::unique_ptr<ZipStream> stream(const QString& name, qint64 most) const;
    // Given to every stream opened from now on.
    void set_progress(ZipStream::Progress f) { m_progress = std::move(f); }

    // An entry's bytes as the file holds them, packed, for a copy that
    // passes the entry on unread; false when the entry is missing or its
    // head or its bytes do not lie in the file. Nothing is inflated, so no
    // limit applies and the checksum is not checked.
    struct Packed {
        quint16 method = 0;
        quint32 crc = 0;
        qint64 size = 0;
        qint64 start = 0;  // where the packed bytes lie in the file
        qint64 length = 0; // and how many
    };
    bool packed(const QString& name, Packed& out) const;
    // The file, open at the entry's packed bytes; null when it cannot be
    // read there.
    std::unique_ptr<QIODevice> packed_bytes(const Packed& packed) const;

    // The size the directory gives an entry once inflated, -1 when the
    // entry is missing: a part past a limit is told as such.
    qint64 size(const QString& name) const;

    // The directory lists the entry, whether or not its bytes can be read.
    bool contains(const QString& name) const { return m_entries.contains(name.toLower()); }

    // Where the entry's bytes lie in the file, -1 when it is missing: names
    // that lead to one place hold the same bytes.
    qint64 place(const QString& name) const;

    // The entries' names as the file spells them, in the directory's order.
    QStringList names() const { return m_names; }

    // What an entry may inflate to. How well a part packs says nothing of
    // what it costs: a sheet is parsed as it inflates, and a sound one of
    // long repeated texts packs past a thousand to one. What bounds a
    // crafted one is what is inflated in all (the budget, charged with each
    // entry's size as it is opened, an entry never giving more than its
    // size) and the reader's time; an entry read whole is held, so it has
    // a lower limit of its own.
    static constexpr qint64 max_entry_size = qint64(128) << 20;
    static constexpr qint64 max_streamed_size = qint64(1) << 30;
    static constexpr qint64 max_total_size = qint64(1) << 30;
    // What may still be inflated; the reader sets it back to what was left
    // after the workbook's own parts before each sheet, so that each
    // reading of a sheet has the same.
    qint64 budget() const { return m_budget; }
    void set_budget(qint64 bytes) { m_budget = bytes; }

private:
    struct Entry {
        quint16 method = 0;
        quint32 crc = 0;
        qint64 packed = 0;
        qint64 size = 0;
        qint64 local = 0;
    };
    // Where the entry's packed bytes start in the file, -1 when its head is
    // damaged or its size is more than most or the budget allow.
    qint64 data_start(const Entry& e, qint64 most) const;
    // The same without the limits and without charging the budget; with
    // any_method for bytes passed on as they are, packed by a method this
    // reader need not know.
    qint64 packed_start(const Entry& e, bool any_method = false) const;
    std::unique_ptr<ZipStream> open_stream(const Entry& e, qint64 most) const;
    // The file is read where needed, never whole: a workbook of gigabytes
    // opens in the memory of its directory.
    QString m_path;
    std::unique_ptr<QFile> m_source;
    qint64 m_size = 0;
    QHash<QString, Entry> m_entries; // by lower-case name
    QStringList m_names;
    mutable qint64 m_budget = max_total_size;
    ZipStream::Progress m_progress;
};

} // namespace rv::sheet
