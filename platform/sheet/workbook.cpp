#include "platform/sheet/workbook.h"
#include "platform/sheet/workbook_p.h"

#include <QDate>
#include <QDateTime>
#include <QFile>
#include <QTime>

#include <algorithm>
#include <cmath>

namespace rv::sheet {

// ---------------------------------------------------------------------------
// Sheet

namespace {

bool before_column(const std::pair<int, QString>& cell, int column) { return cell.first < column; }

} // namespace

QString Sheet::cell(int row, int column) const
{
    if (row < 1 || column < 1 || size_t(row) > m_rows.size())
        return QString();
    const auto& r = m_rows[size_t(row) - 1];
    const auto it = std::lower_bound(r.begin(), r.end(), column, before_column);
    return it != r.end() && it->first == column ? it->second : QString();
}

void Sheet::set_cell(int row, int column, const QString& text)
{
    if (row < 1 || column < 1 || row > max_rows || column > max_columns || text.isEmpty())
        return;
    if (m_rows.size() < size_t(row))
        m_rows.resize(size_t(row));
    auto& r = m_rows[size_t(row) - 1];
    // Cells mostly come in column order: then this is an append.
    if (r.empty() || r.back().first < column) {
        r.emplace_back(column, text);
    } else {
        const auto it = std::lower_bound(r.begin(), r.end(), column, before_column);
        if (it != r.end() && it->first == column)
            it->second = text;
        else
            r.emplace(it, column, text);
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
    // Whole seconds, so 08:05 stored as 0.336805555... does not show 08:04.
    qint64 seconds = qint64(std::llround(serial * 86400.0));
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
    switch (shows) {
    case DateShows::Date:
        return date_text;
    case DateShows::Time:
        return time.toString(QStringLiteral("hh:mm"));
    case DateShows::DateTime:
        break;
    }
    return date_text + u' ' + time.toString(QStringLiteral("hh:mm"));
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
    if (!reader->open(path, error)) {
        m_error = error.isEmpty() ? QStringLiteral("工作簿文件已损坏:") + path : error;
        return false;
    }
    m_reader = std::move(reader);
    m_path = path;
    return true;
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

bool Workbook::read_sheet(int index, Sheet& sheet)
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
    if (!m_reader->read(index, sheet, error)) {
        m_error = error.isEmpty() ? QStringLiteral("工作表无法读取:") + sheet.name : error;
        const QString name = sheet.name;
        sheet = Sheet();
        sheet.name = name;
        return false;
    }
    return true;
}

} // namespace rv::sheet
