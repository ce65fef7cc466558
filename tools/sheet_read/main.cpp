// rv_sheet_read <file> <sheet> [<first row> <last row> <columns>]: opens a
// workbook and writes its list of sheets and, for a sheet index of 0 or
// more, that sheet's cells (those of the rows and columns asked for) to
// standard output in the form ChildWorkbook reads (see
// platform/sheet/child_workbook.h).
// rv_sheet_read <file> copy <target>: writes a copy of the workbook with the
// texts given on standard input put into their cells; the copy of an .xls is
// a new .xlsx of every sheet's cell texts.
// The client limits this process's memory and time; whatever goes wrong here
// ends this process only.

#include "platform/sheet/child_workbook.h"
#include "platform/sheet/workbook.h"
#include "platform/sys/sheet_text.h"

#include <QCoreApplication>
#include <QDataStream>
#include <QFile>
#include <QHash>

#include <xlsxwriter.h>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <vector>

namespace {

// The texts for the copy as the client writes them; false when they are cut
// short or out of range.
bool read_texts(rv::sheet::Workbook::CellTexts& texts)
{
    QFile file;
    if (!file.open(stdin, QIODevice::ReadOnly))
        return false;
    QDataStream in(&file);
    in.setVersion(rv::sheet::ChildWorkbook::stream_version);
    qint32 sheets = 0;
    in >> sheets;
    for (qint32 s = 0; s < sheets && in.status() == QDataStream::Ok; ++s) {
        qint32 index = -1, count = 0;
        in >> index >> count;
        if (index < 0)
            return false;
        auto& cells = texts[index];
        for (qint32 c = 0; c < count && in.status() == QDataStream::Ok; ++c) {
            qint32 row = 0, column = 0;
            QString text;
            in >> row >> column >> text;
            cells[{row, column}] = text;
        }
    }
    return in.status() == QDataStream::Ok;
}

// The part of the sheet asked for by the last three arguments, if given;
// false when they are not numbers in range.
bool read_part(int argc, char** argv, rv::sheet::SheetPart& part)
{
    using rv::sheet::Sheet;
    if (argc == 3)
        return true;
    bool first_ok = false, last_ok = false;
    part.first_row = QByteArray(argv[3]).toInt(&first_ok);
    part.last_row = QByteArray(argv[4]).toInt(&last_ok);
    if (!first_ok || !last_ok || part.first_row < 1 || part.last_row > Sheet::max_rows)
        return false;
    const QByteArray columns(argv[5]);
    if (columns.isEmpty())
        return true;
    for (const QByteArray& c : columns.split(',')) {
        bool ok = false;
        const int column = c.toInt(&ok);
        if (!ok || column < 1 || column > Sheet::max_columns)
            return false;
        part.columns << column;
    }
    return true;
}

// The copy of an .xls: a new .xlsx holding every sheet's cell texts with the
// texts given put into their cells.
bool write_xls_copy(rv::sheet::Workbook& book, const QString& target, const rv::sheet::Workbook::CellTexts& texts,
                    QString& error)
{
    error = QStringLiteral("创建文件失败:") + target;
    lxw_workbook* copy = workbook_new(QFile::encodeName(target).constData());
    if (!copy)
        return false;
    const QStringList names = book.sheet_names();
    for (int i = 0; i < book.sheet_count(); ++i) {
        rv::sheet::Sheet sheet;
        if (!book.read_sheet(i, sheet))
            continue;
        lxw_worksheet* ws = workbook_add_worksheet(copy, names.value(i).left(31).toUtf8().constData());
        if (!ws)
            ws = workbook_add_worksheet(copy, nullptr);
        // The library escapes control characters itself, not an underscore
        // a reader would take for such an escape.
        const auto put = [ws](int row, int column, QStringView text) {
            worksheet_write_string(ws, lxw_row_t(row - 1), lxw_col_t(column - 1),
                                   rv::sheet_text_escape(text.toString(), false).toUtf8().constData(), nullptr);
        };
        sheet.for_each_cell(put);
        auto it = texts.find(i);
        if (it != texts.end())
            for (const auto& [cell, text] : it->second)
                put(cell.first, cell.second, text);
    }
    if (workbook_close(copy) != LXW_NO_ERROR)
        return false;
    error.clear();
    return true;
}

// The cells of the part, a text that several of them hold given once with
// the first and named by the others (the reply's form in child_workbook.h).
void write_cells(QDataStream& s, const rv::sheet::Sheet& sheet, const rv::sheet::SheetPart& part)
{
    // Where each cell's text is kept: one place, one text.
    std::vector<quint32> places;
    sheet.for_each_kept_cell([&](int row, int column, quint32 place, QStringView) {
        if (part.holds(row, column))
            places.push_back(place);
    });
    std::sort(places.begin(), places.end());
    const auto repeated = [&places](quint32 place) {
        const auto at = std::lower_bound(places.begin(), places.end(), place);
        return at != places.end() && at + 1 != places.end() && at[1] == place;
    };
    QHash<quint32, qint32> numbers; // place of a repeated text -> its number, once given
    sheet.for_each_kept_cell([&](int row, int column, quint32 place, QStringView text) {
        if (!part.holds(row, column))
            return;
        s << qint32(row) << qint32(column);
        if (!repeated(place)) {
            s << qint32(-1) << text.toString();
            return;
        }
        const auto it = numbers.constFind(place);
        if (it != numbers.cend()) {
            s << *it;
            return;
        }
        const auto number = qint32(numbers.size());
        numbers.insert(place, number);
        s << number << text.toString();
    });
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const bool copy = argc == 4 && qstrcmp(argv[2], "copy") == 0;
    rv::sheet::SheetPart part;
    if ((argc != 3 && argc != 6 && !copy) || (!copy && !read_part(argc, argv, part)))
        return 2;
    QFile out;
    if (!out.open(stdout, QIODevice::WriteOnly))
        return 2;
    QDataStream s(&out);
    s.setVersion(rv::sheet::ChildWorkbook::stream_version);
    s << rv::sheet::ChildWorkbook::magic;
    try {
        rv::sheet::Workbook book;
        // The client shows how far the reading is, so a long one is seen to
        // move: the workbook's texts and styles as they are read, then the
        // sheet.
        book.set_progress([&](qint64 done, qint64 total) {
            s << rv::sheet::ChildReply::progress_kind << done << total;
            out.flush();
        });
        if (!book.open(QString::fromLocal8Bit(argv[1]))) {
            s << false << book.error_text();
            return 1;
        }
        s << true << qint32(book.sheet_count()) << qint32(book.active_sheet()) << book.is_xlsx()
          << book.sheet_names();
        if (copy) {
            rv::sheet::Workbook::CellTexts texts;
            const QString target = QString::fromLocal8Bit(argv[3]);
            if (!read_texts(texts)) {
                s << false << QStringLiteral("创建文件失败:") + target;
                return 1;
            }
            QString error;
            const bool written = book.is_xlsx() ? book.write_copy_with_texts(target, texts)
                                                : write_xls_copy(book, target, texts, error);
            // Written: the results that were not put in, each naming its cell.
            s << written
              << (written ? book.copy_notes().join(u'\n') : book.is_xlsx() ? book.error_text() : error);
            out.flush();
            return written && s.status() == QDataStream::Ok ? 0 : 1;
        }
        bool index_ok = false;
        const int index = QString::fromLocal8Bit(argv[2]).toInt(&index_ok);
        if (!index_ok || index < 0)
            return 0;
        rv::sheet::Sheet sheet;
        if (!book.read_sheet(index, sheet, part.last_row)) {
            s << false << book.error_text();
            return 1;
        }
        // Read whole, the sheet's last row: where an import of it ends.
        if (part.last_row >= rv::sheet::Sheet::max_rows)
            s << rv::sheet::ChildReply::rows_kind << qint32(sheet.row_count);
        s << true << sheet.name;
        write_cells(s, sheet, part);
        s << qint32(0);
    } catch (const std::exception&) {
        // Out of memory under the client's limit: the client sees the
        // stream end early.
        return 3;
    }
    out.flush();
    return s.status() == QDataStream::Ok ? 0 : 1;
}
