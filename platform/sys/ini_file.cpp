#include "platform/sys/ini_file.h"

#include "platform/sys/text_codec.h"

#include <QFile>
#include <QSaveFile>

#include <climits>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace rv {

namespace {

const QByteArray utf8Bom("\xEF\xBB\xBF");

bool parseHeader(const QString& line, QString* name)
{
    const QString t = line.trimmed();
    if (!t.startsWith(u'['))
        return false;
    const qsizetype close = t.indexOf(u']');
    if (close < 0)
        return false;
    *name = t.mid(1, close - 1).trimmed();
    return true;
}

bool parseKeyLine(const QString& line, QString* key, QString* value)
{
    const QString t = line.trimmed();
    if (t.isEmpty() || t.startsWith(u';'))
        return false;
    const qsizetype eq = t.indexOf(u'=');
    if (eq < 0)
        return false;
    *key = t.left(eq).trimmed();
    if (key->isEmpty())
        return false;
    QString v = t.mid(eq + 1).trimmed();
    if (v.size() >= 2 && (v.front() == u'"' || v.front() == u'\'') && v.back() == v.front())
        v = v.mid(1, v.size() - 2);
    *value = v;
    return true;
}

bool same(const QString& a, const QString& b)
{
    return QString::compare(a, b, Qt::CaseInsensitive) == 0;
}

} // namespace

IniFile::IniFile(const QString& fileName) : m_fileName(fileName) {}

IniFile::Stamp IniFile::currentStamp() const
{
    Stamp s;
    struct stat st;
    if (::stat(QFile::encodeName(m_fileName).constData(), &st) != 0)
        return s;
    s.exists = true;
    s.size = st.st_size;
    s.mtimeNs = qint64(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
    s.inode = st.st_ino;
    return s;
}

void IniFile::refresh() const
{
    const Stamp now = currentStamp();
    if (m_loaded && now == m_stamp)
        return;
    m_loaded = true;
    m_stamp = now;
    m_lines.clear();
    m_encoding = Encoding::Utf8;
    m_crlf = false;
    if (!now.exists)
        return;
    QFile f(m_fileName);
    if (!f.open(QIODevice::ReadOnly))
        return;
    QByteArray bytes = f.readAll();
    QString text;
    if (bytes.startsWith(utf8Bom) && is_valid_utf8(bytes.mid(utf8Bom.size()))) {
        m_encoding = Encoding::Utf8Bom;
        text = QString::fromUtf8(bytes.mid(utf8Bom.size()));
    } else if (is_valid_utf8(bytes)) {
        text = QString::fromUtf8(bytes);
    } else {
        m_encoding = Encoding::Gb18030;
        text = from_gb18030(bytes);
    }
    m_crlf = text.contains(QLatin1String("\r\n"));
    text.remove(u'\r');
    m_lines = text.split(u'\n');
    // A final line break leaves one empty piece behind; it is not a line.
    if (!m_lines.isEmpty() && m_lines.back().isEmpty())
        m_lines.removeLast();
}

bool IniFile::save()
{
    const QString eol = m_crlf ? QStringLiteral("\r\n") : QStringLiteral("\n");
    QString text;
    for (const QString& line : std::as_const(m_lines)) {
        text += line;
        text += eol;
    }
    QByteArray bytes;
    switch (m_encoding) {
    case Encoding::Utf8:
        bytes = text.toUtf8();
        break;
    case Encoding::Utf8Bom:
        bytes = utf8Bom + text.toUtf8();
        break;
    case Encoding::Gb18030:
        bytes = to_gb18030(text);
        break;
    }
    // Configuration files hold enciphered secrets under a key anyone can
    // read in the documentation: a new one is made for its owner alone. The
    // replacement written below keeps the mode of the file it replaces.
    const QByteArray native = QFile::encodeName(m_fileName);
    bool created = false;
    if (const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600); fd >= 0) {
        ::close(fd);
        created = true;
    }
    QSaveFile f(m_fileName);
    f.setDirectWriteFallback(true);
    bool ok = f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size() && f.commit();
    if (!ok) {
        f.cancelWriting();
        if (created)
            ::unlink(native.constData());
    }
    // Whatever happened, the next read looks at the file again.
    m_loaded = false;
    return ok;
}

IniFile::Encoding IniFile::encoding() const
{
    refresh();
    return m_encoding;
}

int IniFile::findSection(const QString& section) const
{
    QString name;
    for (int i = 0; i < m_lines.size(); ++i) {
        if (parseHeader(m_lines[i], &name) && same(name, section))
            return i;
    }
    return -1;
}

int IniFile::sectionEnd(int header) const
{
    QString name;
    int i = header + 1;
    while (i < m_lines.size() && !parseHeader(m_lines[i], &name))
        ++i;
    return i;
}

QList<IniFile::Entry> IniFile::entries(int header) const
{
    QList<Entry> out;
    if (header < 0)
        return out;
    const int end = sectionEnd(header);
    QString key, value;
    for (int i = header + 1; i < end; ++i) {
        if (parseKeyLine(m_lines[i], &key, &value))
            out.append(Entry{i, key, value});
    }
    return out;
}

QString IniFile::readString(const QString& section, const QString& key, const QString& def) const
{
    refresh();
    for (const Entry& e : entries(findSection(section))) {
        if (same(e.key, key))
            return e.value;
    }
    return def;
}

int IniFile::readInteger(const QString& section, const QString& key, int def) const
{
    const QString text = readString(section, key);
    if (text.isEmpty())
        return def;
    QStringView digits(text);
    bool negative = false;
    if (digits.startsWith(u'-') || digits.startsWith(u'+')) {
        negative = digits.startsWith(u'-');
        digits = digits.mid(1);
    }
    int base = 10;
    if (digits.startsWith(u'$')) {
        base = 16;
        digits = digits.mid(1);
    } else if (digits.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) {
        base = 16;
        digits = digits.mid(2);
    }
    // Only the one sign in front; the magnitude is read unsigned and checked
    // against the range of int before the sign is applied, so "-$-80000000"
    // or "2147483648" give def, never a wrapped value.
    if (digits.isEmpty() || digits.startsWith(u'-') || digits.startsWith(u'+'))
        return def;
    bool ok = false;
    const qulonglong magnitude = digits.toULongLong(&ok, base);
    const qulonglong limit = negative ? qulonglong(INT_MAX) + 1 : qulonglong(INT_MAX);
    if (!ok || magnitude > limit)
        return def;
    return negative ? int(-qint64(magnitude)) : int(magnitude);
}

bool IniFile::readBool(const QString& section, const QString& key, bool def) const
{
    const QString text = readString(section, key);
    if (text.isEmpty())
        return def;
    bool ok = false;
    const int n = text.toInt(&ok);
    if (ok)
        return n != 0;
    if (same(text, QStringLiteral("true")) || same(text, QStringLiteral("yes")))
        return true;
    if (same(text, QStringLiteral("false")) || same(text, QStringLiteral("no")))
        return false;
    return def;
}

void IniFile::setLine(const QString& section, const QString& key, const QString& value)
{
    const QString line = key + u'=' + value;
    const int header = findSection(section);
    if (header < 0) {
        m_lines.append(u'[' + section + u']');
        m_lines.append(line);
        return;
    }
    for (const Entry& e : entries(header)) {
        if (same(e.key, key)) {
            // The key keeps the spelling it already has in the file.
            m_lines[e.line] = e.key + u'=' + value;
            return;
        }
    }
    // New key: after the section's last non-blank line, so blank lines that
    // separate it from the next section stay where they are.
    int at = sectionEnd(header);
    while (at > header + 1 && m_lines[at - 1].trimmed().isEmpty())
        --at;
    m_lines.insert(at, line);
}

bool IniFile::writeString(const QString& section, const QString& key, const QString& value)
{
    refresh();
    setLine(section, key, value);
    return save();
}

bool IniFile::writeStrings(const QString& section, const QList<std::pair<QString, QString>>& values)
{
    refresh();
    for (const auto& [key, value] : values)
        setLine(section, key, value);
    return save();
}

bool IniFile::writeInteger(const QString& section, const QString& key, int value)
{
    return writeString(section, key, QString::number(value));
}

bool IniFile::writeBool(const QString& section, const QString& key, bool value)
{
    return writeString(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

QStringList IniFile::readSections() const
{
    refresh();
    QStringList out;
    QString name;
    for (const QString& line : std::as_const(m_lines)) {
        if (parseHeader(line, &name) && !out.contains(name, Qt::CaseInsensitive))
            out.append(name);
    }
    return out;
}

QStringList IniFile::readSection(const QString& section) const
{
    refresh();
    QStringList out;
    for (const Entry& e : entries(findSection(section))) {
        if (!out.contains(e.key, Qt::CaseInsensitive))
            out.append(e.key);
    }
    return out;
}

QStringList IniFile::readSectionValues(const QString& section) const
{
    refresh();
    QStringList keys;
    QStringList out;
    for (const Entry& e : entries(findSection(section))) {
        if (keys.contains(e.key, Qt::CaseInsensitive))
            continue; // the first line of a key is the one that counts
        keys.append(e.key);
        out.append(e.key + u'=' + e.value);
    }
    return out;
}

bool IniFile::sectionExists(const QString& section) const
{
    refresh();
    return findSection(section) >= 0;
}

bool IniFile::valueExists(const QString& section, const QString& key) const
{
    refresh();
    for (const Entry& e : entries(findSection(section))) {
        if (same(e.key, key))
            return true;
    }
    return false;
}

bool IniFile::eraseSection(const QString& section)
{
    refresh();
    int header = findSection(section);
    if (header < 0)
        return true;
    // Every section of that name goes.
    while (header >= 0) {
        m_lines.remove(header, sectionEnd(header) - header);
        header = findSection(section);
    }
    return save();
}

bool IniFile::deleteKey(const QString& section, const QString& key)
{
    refresh();
    const QList<Entry> list = entries(findSection(section));
    QList<int> doomed;
    for (const Entry& e : list) {
        if (same(e.key, key))
            doomed.prepend(e.line);
    }
    if (doomed.isEmpty())
        return true;
    for (int line : std::as_const(doomed))
        m_lines.removeAt(line);
    return save();
}

} // namespace rv
