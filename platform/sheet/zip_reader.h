#pragma once
// The parts of a zip file (the container of .xlsx workbooks), read through
// zlib. Only what a workbook needs: stored and deflated entries, zip64
// sizes, every entry's checksum checked.
//
// Not QuaZip: it exports its own copy of minizip's functions under minizip's
// names, so in a process that also links the spreadsheet writer (which uses
// the system's minizip) one library's calls land in the other's copy.

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

namespace rv::sheet {

class ZipReader {
public:
    // Reads the file's directory; false when it is not a readable zip file.
    bool open(const QString& path);
    // The entry's bytes, looked up without regard to case; false when the
    // entry is missing, damaged or larger than the limit.
    bool read(const QString& name, QByteArray& data) const;

    // The directory lists the entry, whether or not its bytes can be read.
    bool contains(const QString& name) const { return m_entries.contains(name.toLower()); }

    // Where the entry's bytes lie in the file, -1 when it is missing: names
    // that lead to one place hold the same bytes.
    qint64 place(const QString& name) const;

    // The entries' names as the file spells them, in the directory's order.
    QStringList names() const { return m_names; }

    // What an entry may inflate to: a crafted entry of a few hundred
    // kilobytes can claim gigabytes. Sheets compress about 10 to 1, so a
    // hundred times the packed size (at least a few megabytes) is far more
    // than a real workbook needs; above the absolute limit nothing is read.
    static constexpr qint64 max_entry_size = qint64(128) << 20;
    static constexpr qint64 max_ratio = 100;
    static constexpr qint64 ratio_floor = qint64(4) << 20;
    static bool size_allowed(qint64 packed, qint64 size);

private:
    struct Entry {
        quint16 method = 0;
        quint32 crc = 0;
        qint64 packed = 0;
        qint64 size = 0;
        qint64 local = 0;
    };
    QByteArray m_file;
    QHash<QString, Entry> m_entries; // by lower-case name
    QStringList m_names;
};

} // namespace rv::sheet
