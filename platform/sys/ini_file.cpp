#include "platform/sys/ini_file.h"

#include "platform/sys/text_codec.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <climits>
#include <cstdlib>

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
    // Whatever happens, the next read looks at the file again.
    m_loaded = false;
    m_error = replace_whole(m_fileName, bytes);
    return m_error == 0;
}

int IniFile::replace_whole(const QString& fileName, const QByteArray& bytes)
{
    // The file is only ever replaced by a whole new copy renamed over it:
    // a disk that fills, a folder that takes no new file or a crash leaves
    // the old file exactly as it was, never an empty or half-written one.
    // Writing in place is never a fallback: that is how the settings went.
    QString target = fileName;
    if (const QFileInfo info(fileName); info.isSymLink()) {
        // The link stays; the file it leads to is replaced.
        const QString real = info.canonicalFilePath();
        if (!real.isEmpty())
            target = real;
    }
    const QByteArray native = QFile::encodeName(target);
    // Configuration files hold enciphered secrets under a key anyone can
    // read in the documentation: a new one is for its owner alone, a
    // replacement keeps the mode and owner of the file it replaces.
    struct stat old;
    const bool existed = ::stat(native.constData(), &old) == 0;
    const QByteArray folder = QFile::encodeName(QFileInfo(target).absolutePath());
    QByteArray temp = folder + "/." + QFile::encodeName(QFileInfo(target).fileName()) + ".XXXXXX";
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0)
        return errno ? errno : EIO;
    int error = 0;
    if (existed) {
        if (::fchmod(fd, old.st_mode & 07777) != 0)
            error = errno;
        // Only root can give the file away; anyone else makes it their own.
        if (::fchown(fd, old.st_uid, old.st_gid) != 0 && errno != EPERM)
            error = error ? error : errno;
    }
    for (qsizetype done = 0; !error && done < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n > 0)
            done += n;
        else if (n < 0 && errno == EINTR)
            continue;
        else
            error = n < 0 ? errno : EIO;
    }
    // Space a file system hands out late shows up here, not in the writes.
    if (!error && ::fsync(fd) != 0)
        error = errno;
    if (::close(fd) != 0 && !error && errno != EINTR)
        error = errno;
    if (!error && ::rename(temp.constData(), native.constData()) != 0)
        error = errno;
    if (error) {
        ::unlink(temp.constData());
        return error;
    }
    // The rename itself reaches the disk with the folder.
    if (const int dir = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return 0;
}

QString IniFile::failureText() const
{
    QString reason;
    switch (m_error) {
    case 0:
        return QString();
    case ENOSPC:
    case EDQUOT:
        reason = QStringLiteral("磁盘已满");
        break;
    case EFBIG:
        reason = QStringLiteral("文件超出允许的大小");
        break;
    case EACCES:
    case EPERM:
    case EROFS:
        reason = QStringLiteral("没有写入权限");
        break;
    default:
        reason = QStringLiteral("系统错误 %1").arg(m_error);
        break;
    }
    return QStringLiteral("无法写入配置文件:") + m_fileName + QStringLiteral("(") + reason + QStringLiteral(")");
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
