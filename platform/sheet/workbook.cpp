#include "platform/sheet/workbook.h"
#include "platform/sheet/workbook_p.h"

#include <QDate>
#include <QDateTime>
#include <QFile>
#include <QTime>

#include <algorithm>
#include <cmath>
#include <new>

namespace rv::sheet {

// ---------------------------------------------------------------------------
// Sheet

namespace {

// Texts up to this length are stored once per sheet, up to this many of them.
constexpr qsizetype short_text = 8;
constexpr qsizetype short_texts = 4096;

} // namespace

quint32 Sheet::store(const QString& text)
{
    if (text.size() <= short_text) {
        const auto it = m_short.constFind(text);
        if (it != m_short.cend())
            return *it;
    }
    // Offsets are 32 bits: past them the sheet is refused as too large,
    // as when memory runs out.
    if (m_texts.size() > qsizetype(shared_bit - 1) - 2 - text.size())
        throw std::bad_alloc();
    const auto at = quint32(m_texts.size());
    const auto length = quint32(text.size());
    m_texts.append(QChar(char16_t(length & 0xFFFF)));
    m_texts.append(QChar(char16_t(length >> 16)));
    m_texts.append(text);
    if (text.size() <= short_text && m_short.size() < short_texts)
        m_short.insert(text, at);
    return at;
}

QString Sheet::cell(int row, int column) const
{
    if (row < 1 || column < 1 || size_t(row) > m_rows.size())
        return QString();
    const auto& r = m_rows[size_t(row) - 1];
    const auto it = std::lower_bound(r.begin(), r.end(), column,
                                     [](const Cell& cell, int c) { return cell.column < c; });
    if (it == r.end() || it->column != column)
        return QString();
    if (it->text & shared_bit)
        return m_shared[it->text & ~shared_bit];
    return text_at(it->text).toString();
}

QStringView Sheet::text_at(quint32 at) const
{
    if (at & shared_bit)
        return m_shared[at & ~shared_bit];
    const QChar* p = m_texts.constData() + at;
    const qsizetype length = qsizetype(p[0].unicode()) | qsizetype(p[1].unicode()) << 16;
    return QStringView(p + 2, length);
}

void Sheet::set_cell(int row, int column, const QString& text)
{
    if (row < 1 || column < 1 || row > max_rows || column > max_columns || text.isEmpty())
        return;
    place(row, column, store(text));
}

void Sheet::set_cell(int row, int column, QStringView text, qint64 key)
{
    if (row < 1 || column < 1 || row > max_rows || column > max_columns || text.isEmpty())
        return;
    auto it = m_keyed.find(key);
    if (it == m_keyed.end())
        it = m_keyed.insert(key, store(text.toString()));
    place(row, column, *it);
}

int Sheet::share(const QString& text)
{
    if (m_shared.size() >= shared_bit)
        throw std::bad_alloc();
    m_shared.push_back(text);
    m_shared_chars += text.size();
    return int(m_shared.size() - 1);
}

void Sheet::set_shared_cell(int row, int column, int shared)
{
    if (row < 1 || column < 1 || row > max_rows || column > max_columns || shared < 0
        || size_t(shared) >= m_shared.size() || m_shared[size_t(shared)].isEmpty())
        return;
    place(row, column, quint32(shared) | shared_bit);
}

qint64 Sheet::held_bytes() const
{
    // A QString's header and the allocator's share: about 32 bytes.
    qint64 bytes = qint64(m_texts.capacity()) * 2 + m_shared_chars * 2 + qint64(m_shared.capacity()) * 32
                   + qint64(m_rows.capacity()) * qint64(sizeof(std::vector<Cell>)) + m_cells * qint64(sizeof(Cell));
    return bytes;
}

void Sheet::place(int row, int column, quint32 text)
{
    if (m_rows.size() < size_t(row)) {
        // Grown by doubling as a vector does, but never past the rows a
        // sheet can have: a few cells far down must not hold room for
        // twice as many rows as there can be.
        if (m_rows.capacity() < size_t(row))
            m_rows.reserve(std::min(std::max(m_rows.capacity() * 2, size_t(row)), size_t(max_rows)));
        m_rows.resize(size_t(row));
    }
    auto& r = m_rows[size_t(row) - 1];
    const Cell cell{column, text};
    // Cells mostly come in column order: then this is an append.
    if (r.empty() || r.back().column < column) {
        r.push_back(cell);
        ++m_cells;
    } else {
        const auto it = std::lower_bound(r.begin(), r.end(), column,
                                         [](const Cell& c, int col) { return c.column < col; });
        if (it != r.end() && it->column == column)
            *it = cell;
        else {
            r.insert(it, cell);
            ++m_cells;
        }
    }
    row_count = qMax(row_count, row);
    column_count = qMax(column_count, column);
}

// ---------------------------------------------------------------------------
// Texts of values

QString Workbook::number_text(double value)
{
    if (!std::isfinite(value))
        return QStringLiteral("#NUM!");
    if (value == std::floor(value) && std::fabs(value) < 1e15)
        return QString::number(qint64(value));
    // The 15 significant digits a spreadsheet keeps, always in plain decimal
    // form: a numeric field takes "0.00001" but refuses "1e-05".
    const QString g = QString::number(value, 'e', 14); // d.dddddddddddddde[+-]xx
    const qsizetype e = g.indexOf(u'e');
    const bool negative = g.startsWith(u'-');
    QString digits = g.left(e).remove(u'-').remove(u'.');
    const int exponent = g.mid(e + 1).toInt();
    while (digits.size() > 1 && digits.endsWith(u'0'))
        digits.chop(1);
    // The decimal point goes after digit number exponent + 1.
    const int point = exponent + 1;
    QString text;
    if (point <= 0)
        text = QStringLiteral("0.") + QString(-point, u'0') + digits;
    else if (point >= digits.size())
        text = digits + QString(point - digits.size(), u'0');
    else
        text = digits.left(point) + u'.' + digits.mid(point);
    return negative ? u'-' + text : text;
}

QString Workbook::serial_text(double serial, DateShows shows, bool date1904)
{
    // A spreadsheet's dates run from day 0 to 9999-12-31; it shows no date
    // for a number outside them (nor for one that is no number at all), so
    // the number itself is shown.
    const double after_last = date1904 ? 2957004.0 : 2958466.0;
    if (!std::isfinite(serial) || serial < 0 || serial >= after_last)
        return number_text(serial);
    // Whole seconds, so 08:05 stored as 0.336805555... does not show 08:04.
    qint64 seconds = qint64(std::llround(serial * 86400.0));
    if (seconds >= qint64(after_last) * 86400)
        return number_text(serial);
    qint64 days = seconds / 86400;
    qint64 rest = seconds % 86400;
    if (rest < 0) {
        rest += 86400;
        --days;
    }
    // The 1900 date system counts a 29 February 1900 that never was (day
    // 60): days 1 to 59 lie one day later than the count from 1899-12-30
    // gives, and day 60 is that leap day.
    QDate base = date1904 ? QDate(1904, 1, 1) : QDate(1899, 12, 30);
    bool leap_day = false;
    if (!date1904 && days >= 1 && days < 60)
        base = QDate(1899, 12, 31);
    else if (!date1904 && days == 60)
        leap_day = true;
    const QDate date = base.addDays(days);
    const QString date_text = leap_day ? QStringLiteral("1900-02-29") : date.toString(QStringLiteral("yyyy-MM-dd"));
    const QTime time = QTime(0, 0).addSecs(int(rest));
    const QString minutes = time.toString(QStringLiteral("hh:mm"));
    const QString with_seconds = time.toString(QStringLiteral("hh:mm:ss"));
    switch (shows) {
    case DateShows::Date:
        return date_text;
    case DateShows::Time:
        return minutes;
    case DateShows::TimeSeconds:
        return with_seconds;
    case DateShows::DateTimeSeconds:
        return date_text + u' ' + with_seconds;
    case DateShows::DateTime:
        break;
    }
    return date_text + u' ' + minutes;
}

// ---------------------------------------------------------------------------
// Workbook

Workbook::Reader::~Reader() = default;

Workbook::Workbook() = default;
Workbook::~Workbook() = default;

bool Workbook::open(const QString& path)
{
    close();
    m_error.clear();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        m_error = QStringLiteral("无法读取文件:") + path;
        return false;
    }
    const QByteArray head = file.read(8);
    file.close();
    std::unique_ptr<Reader> reader;
    if (head.startsWith(QByteArray("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8)))
        reader = make_xls_reader();
    else if (head.startsWith("PK"))
        reader = make_xlsx_reader();
    else {
        m_error = QStringLiteral("不是可以读取的工作簿文件:") + path;
        return false;
    }
    QString error;
    bool opened = false;
    // The workbook's own parts can take long too.
    reader->progress = m_progress;
    try {
        opened = reader->open(path, error);
    } catch (const std::bad_alloc&) {
        // A crafted file can still ask for more than the process may have.
        error.clear();
    }
    if (!opened) {
        m_error = error.isEmpty() ? QStringLiteral("工作簿文件已损坏:") + path : error;
        return false;
    }
    m_reader = std::move(reader);
    m_reader->progress = m_progress;
    m_path = path;
    return true;
}

void Workbook::set_progress(Progress f)
{
    m_progress = std::move(f);
    if (m_reader)
        m_reader->progress = m_progress;
}

void Workbook::close()
{
    m_reader.reset();
}

bool Workbook::is_open() const
{
    return m_reader != nullptr;
}

int Workbook::sheet_count() const
{
    return m_reader ? int(m_reader->names.size()) : 0;
}

QStringList Workbook::sheet_names() const
{
    return m_reader ? m_reader->names : QStringList();
}

int Workbook::active_sheet() const
{
    if (!m_reader || m_reader->names.isEmpty())
        return -1;
    const int a = m_reader->active;
    return a >= 0 && a < m_reader->names.size() ? a : 0;
}

bool Workbook::read_sheet(int index, Sheet& sheet, int last_row)
{
    m_error.clear();
    sheet = Sheet();
    if (!m_reader) {
        m_error = QStringLiteral("工作簿没有打开");
        return false;
    }
    if (index < 0 || index >= m_reader->names.size()) {
        m_error = QStringLiteral("工作表不存在:") + QString::number(index + 1);
        return false;
    }
    sheet.name = m_reader->names[index];
    QString error;
    bool read = false;
    m_reader->last_row = last_row;
    try {
        read = m_reader->read(index, sheet, error);
    } catch (const std::bad_alloc&) {
        // A limit of this process, not damage: told so.
        error = QStringLiteral("工作表%1超过本程序可用的内存,本程序无法读取").arg(sheet.name);
    }
    if (!read) {
        m_error = error.isEmpty() ? QStringLiteral("工作表无法读取:") + sheet.name : error;
        const QString name = sheet.name;
        sheet = Sheet();
        sheet.name = name;
        return false;
    }
    return true;
}

} // namespace rv::sheet
