// Stands in for the .xls reader in the fuzz target of the program's own
// workbook code: a BIFF8 file (Excel 97 and later) is read by the program's
// own reader as in the real one; older kinds, which the real reader hands to
// a third-party library with faults of its own (contained by the reader
// child), are refused here, so those faults do not stop every run within
// seconds. fuzz_sheet_xls fuzzes that path.

#include "platform/sheet/workbook_p.h"

#include <QFile>

namespace rv::sheet {

namespace {

struct AbsentXlsReader : Workbook::Reader {
    BiffBook biff;

    bool open(const QString& path, QString& error) override
    {
        QFile file(path);
        const QByteArray bytes = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        if (biff_tabs(bytes).damaged || biff.load(bytes) != BiffBook::Load::Read) {
            error = QStringLiteral("工作簿文件已损坏:") + path;
            return false;
        }
        names = biff.names();
        return true;
    }
    bool read(int index, Sheet& sheet, QString&) override
    {
        bool damaged = false;
        return biff.read(index, sheet, damaged);
    }
};

} // namespace

std::unique_ptr<Workbook::Reader> make_xls_reader()
{
    return std::make_unique<AbsentXlsReader>();
}

} // namespace rv::sheet
