// Stands in for the .xls cell reader in the fuzz target of the program's own
// workbook code: the third-party library behind it has faults of its own,
// which the reader child contains, and would stop every run within seconds.
// .xls files are refused here; fuzz_sheet_xls fuzzes that path.

#include "platform/sheet/workbook_p.h"

namespace rv::sheet {

namespace {

struct AbsentXlsReader : Workbook::Reader {
    bool open(const QString& path, QString& error) override
    {
        error = QStringLiteral("工作簿文件已损坏:") + path;
        return false;
    }
    bool read(int, Sheet&, QString&) override { return false; }
};

} // namespace

std::unique_ptr<Workbook::Reader> make_xls_reader()
{
    return std::make_unique<AbsentXlsReader>();
}

} // namespace rv::sheet
