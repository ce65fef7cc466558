#pragma once
// Ini files as the program has always kept them: "[section]" headers and
// "key=value" lines, sections and keys compared without regard to case, the
// file's own order and comments kept, and every write reaching the file at
// once. Reads see changes made by other objects or processes since the last
// look at the file.
//
// A file is read as UTF-8 when it is valid UTF-8, else as GB18030 (the files
// of older installations), and is written back in the encoding it was read in.
// A file that does not exist yet is written as UTF-8.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <utility>

namespace rv {

class IniFile {
public:
    enum class Encoding { Utf8, Utf8Bom, Gb18030 };

    explicit IniFile(const QString& fileName);

    QString fileName() const { return m_fileName; }
    Encoding encoding() const;

    // Values are trimmed; one pair of matching quotes around a value is removed.
    QString readString(const QString& section, const QString& key, const QString& def = QString()) const;
    // Decimal or hexadecimal ("0x1F", "$1F"); anything else gives def.
    int readInteger(const QString& section, const QString& key, int def) const;
    // An integer value is true when it is not 0; "true"/"false" and "yes"/"no"
    // are understood too; anything else gives def.
    bool readBool(const QString& section, const QString& key, bool def) const;

    // Each write returns false when the file could not be written; the file
    // is then exactly as it was before the write.
    bool writeString(const QString& section, const QString& key, const QString& value);
    // Several keys of one section in one write of the file: another process
    // reading it meanwhile sees all of them or none (a password and the mark
    // that says it is enciphered).
    bool writeStrings(const QString& section, const QList<std::pair<QString, QString>>& values);
    bool writeInteger(const QString& section, const QString& key, int value);
    bool writeBool(const QString& section, const QString& key, bool value); // "1" / "0"

    QStringList readSections() const;                             // in file order
    QStringList readSection(const QString& section) const;        // the section's keys in file order
    QStringList readSectionValues(const QString& section) const;  // "key=value" lines in file order
    bool sectionExists(const QString& section) const;
    bool valueExists(const QString& section, const QString& key) const;

    bool eraseSection(const QString& section);
    bool deleteKey(const QString& section, const QString& key);

    // Why the last write failed, for the user: "无法写入配置文件:" with the
    // file and the reason; empty after a write that succeeded.
    QString failureText() const;

private:
    struct Stamp {
        bool exists = false;
        qint64 size = 0;
        qint64 mtimeNs = 0;
        quint64 inode = 0;
        bool operator==(const Stamp&) const = default;
    };
    struct Entry {
        int line; // index into m_lines
        QString key;
        QString value;
    };

    // Replaces the file named by a whole new copy holding bytes (written
    // beside it, flushed to the disk and renamed over it); 0, else the
    // error number, the old file left untouched.
    static int replace_whole(const QString& fileName, const QByteArray& bytes);
    Stamp currentStamp() const;
    void refresh() const;
    bool save();
    // Sets a key's line in the lines held, without writing the file.
    void setLine(const QString& section, const QString& key, const QString& value);
    // Index of the header line of the first section with that name, -1 when none.
    int findSection(const QString& section) const;
    // One past the last line that belongs to the section whose header is at `header`.
    int sectionEnd(int header) const;
    QList<Entry> entries(int header) const;

    QString m_fileName;
    mutable QStringList m_lines;
    mutable Encoding m_encoding = Encoding::Utf8;
    mutable bool m_crlf = false;
    mutable Stamp m_stamp;
    mutable bool m_loaded = false;
    int m_error = 0;
};

} // namespace rv
