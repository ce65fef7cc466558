#pragma once
// Writes a zip file (the container of .xlsx workbooks) through zlib: every
// entry deflated, names in UTF-8. Enough for a workbook, not for files of
// 4 GiB or more.

#include <QByteArray>
#include <QList>
#include <QString>

namespace rv::sheet {

class ZipWriter {
public:
    void add(const QString& name, const QByteArray& data);
    // False when the file cannot be written.
    bool write(const QString& path) const;

private:
    struct Entry {
        QByteArray name;
        QByteArray packed;
        quint32 crc = 0;
        quint32 size = 0;
    };
    QList<Entry> m_entries;
};

} // namespace rv::sheet
