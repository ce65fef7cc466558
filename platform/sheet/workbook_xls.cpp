// .xls files: a BIFF8 file (Excel 97 and later) by the program's own reader,
// which reads it or refuses it; older kinds through freexl; the active tab,
// which freexl does not report, from the workbook stream's window record.

#include "platform/sheet/workbook_p.h"

#include <QFile>

#include <freexl.h>

namespace rv::sheet {

namespace {

struct XlsReader : Workbook::Reader {
    const void* handle = nullptr;
    // A BIFF8 workbook (Excel 97 and later) is read by the program's own
    // reader; freexl reads the older kinds.
    BiffBook biff;
    bool own_cells = false;
    QString file_path;

    ~XlsReader() override
    {
        if (handle)
            freexl_close(handle);
    }

    bool open(const QString& path, QString& error) override
    {
        // The file's own structure first: a chain of sectors that loops is
        // damage, whatever the cell reader would make of it.
        BiffTabs tabs;
        QFile file(path);
        QByteArray bytes;
        if (file.open(QIODevice::ReadOnly))
            bytes = file.readAll();
        file.close();
        tabs = biff_tabs(bytes);
        if (tabs.damaged) {
            error = QStringLiteral("工作簿文件已损坏:") + path;
            return false;
        }
        file_path = path;
        // A BIFF8 workbook is this reader's or refused: the other reader
        // would give its formulas, booleans and errors wrong, and has lost
        // rows without a word where this one finds the file damaged.
        switch (biff.load(bytes)) {
        case BiffBook::Load::Read:
            own_cells = true;
            names = biff.names();
            break;
        case BiffBook::Load::Protected:
            error = QStringLiteral("工作簿文件受密码保护,无法读取,请在电子表格程序中取消密码后再打开:") + path;
            return false;
        case BiffBook::Load::Damaged:
            error = QStringLiteral("工作簿文件已损坏:") + path;
            return false;
        case BiffBook::Load::Other:
            if (!open_other(path, error))
                return false;
            break;
        }
        active = 0;
        if (tabs.active_tab >= 0 && tabs.active_tab < tabs.sheet_kinds.size()) {
            if (tabs.sheet_kinds.size() == names.size()) {
                active = tabs.active_tab;
            } else if (tabs.sheet_kinds[tabs.active_tab] == 0) {
                // Worksheets only are listed.
                active = 0;
                for (int i = 0; i < tabs.active_tab; ++i)
                    if (tabs.sheet_kinds[i] == 0)
                        ++active;
            }
        }
        return true;
    }

    // An older kind of file, through freexl.
    bool open_other(const QString& path, QString& error)
    {
        const QByteArray local = QFile::encodeName(path);
        if (freexl_open(local.constData(), &handle) != FREEXL_OK) {
            if (handle)
                freexl_close(handle);
            handle = nullptr;
            error = QStringLiteral("工作簿文件已损坏:") + path;
            return false;
        }
        unsigned int count = 0;
        if (freexl_get_info(handle, FREEXL_BIFF_SHEET_COUNT, &count) != FREEXL_OK) {
            error = QStringLiteral("工作簿文件已损坏:") + path;
            return false;
        }
        for (unsigned int i = 0; i < count; ++i) {
            const char* name = nullptr;
            if (freexl_get_worksheet_name(handle, (unsigned short)i, &name) != FREEXL_OK || !name)
                names << QString();
            else
                names << QString::fromUtf8(name);
        }
        return true;
    }

    bool read(int index, Sheet& sheet, QString& error) override
    {
        if (own_cells) {
            bool damaged = false;
            if (biff.read(index, sheet, damaged))
                return true;
            error = damaged ? QStringLiteral("工作簿文件已损坏:") + file_path
                            : QStringLiteral("工作表无法读取:") + names.value(index);
            return false;
        }
        if (freexl_select_active_worksheet(handle, (unsigned short)index) != FREEXL_OK) {
            error = QStringLiteral("工作表无法读取:") + names.value(index);
            return false;
        }
        unsigned int rows = 0;
        unsigned short columns = 0;
        if (freexl_worksheet_dimensions(handle, &rows, &columns) != FREEXL_OK) {
            error = QStringLiteral("工作表无法读取:") + names.value(index);
            return false;
        }
        // The sizes the file claims, up to what a sheet can have.
        const unsigned int last_row = qMin<unsigned int>(rows, Sheet::max_rows);
        const unsigned int last_column = qMin<unsigned int>(columns, Sheet::max_columns);
        for (unsigned int r = 0; r < last_row; ++r) {
            for (unsigned int c = 0; c < last_column; ++c) {
                FreeXL_CellValue v;
                if (freexl_get_cell_value(handle, r, (unsigned short)c, &v) != FREEXL_OK)
                    continue;
                QString text;
                switch (v.type) {
                case FREEXL_CELL_INT:
                    text = QString::number(v.value.int_value);
                    break;
                case FREEXL_CELL_DOUBLE:
                    text = Workbook::number_text(v.value.double_value);
                    break;
                case FREEXL_CELL_TEXT:
                case FREEXL_CELL_SST_TEXT:
                    text = QString::fromUtf8(v.value.text_value);
                    break;
                case FREEXL_CELL_DATE:
                    text = QString::fromUtf8(v.value.text_value).left(10);
                    break;
                case FREEXL_CELL_DATETIME:
                    text = QString::fromUtf8(v.value.text_value).left(16);
                    break;
                case FREEXL_CELL_TIME:
                    text = QString::fromUtf8(v.value.text_value).left(5);
                    break;
                default:
                    break;
                }
                sheet.set_cell(int(r) + 1, int(c) + 1, text);
            }
        }
        return true;
    }
};

} // namespace

std::unique_ptr<Workbook::Reader> make_xls_reader()
{
    return std::make_unique<XlsReader>();
}

} // namespace rv::sheet
