// The program's own workbook code, without the .xls cell library in the
// process (see xls_absent.cpp): any bytes read as an .xlsx whatever their
// first bytes say, the compound file around an .xls, the workbook as the
// program opens it and the copy it writes with new texts are refused or done
// without a crash, a read past the data or memory out of proportion to the
// file.

#include "fuzz_sheet_common.h"

#include <QTemporaryDir>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const QString path = fuzz::sheet_file(bytes);
    if (path.isEmpty())
        return 0;
    rv::sheet::biff_tabs(bytes);
    fuzz::read_all(*rv::sheet::make_xlsx_reader(), path);
    fuzz::read_book(path);
    rv::sheet::Workbook book;
    if (book.open(path) && book.is_xlsx()) {
        static QTemporaryDir dir;
        rv::sheet::Workbook::CellTexts texts;
        texts[0][{1, 1}] = QStringLiteral("新");
        texts[0][{3, 2}] = QStringLiteral("<&>\"");
        texts[book.sheet_count() - 1][{1048576, 16384}] = QStringLiteral("x");
        book.write_copy_with_texts(dir.filePath(QStringLiteral("copy.xlsx")), texts);
    }
    return 0;
}
