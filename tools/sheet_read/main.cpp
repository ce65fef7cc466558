// rv_sheet_read <file> <sheet>: opens a workbook and writes its list of
// sheets and, for a sheet index of 0 or more, that sheet's cells to standard
// output in the form ChildWorkbook reads (see platform/sheet/child_workbook.h).
// rv_sheet_read <file> copy <target>: writes a copy of the workbook with the
// texts given on standard input put into their cells.
// The client limits this process's memory and time; whatever goes wrong here
// ends this process only.

#include "platform/sheet/child_workbook.h"
#include "platform/sheet/workbook.h"

#include <QCoreApplication>
#include <QDataStream>
#include <QFile>

#include <cstdio>
#include <exception>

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

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const bool copy = argc == 4 && qstrcmp(argv[2], "copy") == 0;
    if (argc != 3 && !copy)
        return 2;
    QFile out;
    if (!out.open(stdout, QIODevice::WriteOnly))
        return 2;
    QDataStream s(&out);
    s.setVersion(rv::sheet::ChildWorkbook::stream_version);
    s << rv::sheet::ChildWorkbook::magic;
    try {
        rv::sheet::Workbook book;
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
            const bool written = book.write_copy_with_texts(target, texts);
            s << written << (written ? QString() : book.error_text());
            out.flush();
            return written && s.status() == QDataStream::Ok ? 0 : 1;
        }
        bool index_ok = false;
        const int index = QString::fromLocal8Bit(argv[2]).toInt(&index_ok);
        if (!index_ok || index < 0)
            return 0;
        rv::sheet::Sheet sheet;
        if (!book.read_sheet(index, sheet)) {
            s << false << book.error_text();
            return 1;
        }
        s << true << sheet.name;
        sheet.for_each_cell([&s](int row, int column, QStringView text) {
            s << qint32(row) << qint32(column) << text.toString();
        });
        s << qint32(0);
    } catch (const std::exception&) {
        // Out of memory under the client's limit: the client sees the
        // stream end early.
        return 3;
    }
    out.flush();
    return s.status() == QDataStream::Ok ? 0 : 1;
}
