#include "script/debugger/xlsx_export.h"

#include "script/debugger/dataset_model.h"

#include "platform/data/field.h"

#include <QAbstractItemModel>
#include <QFile>
#include <QFileInfo>

#include <xlsxwriter.h>

namespace rvs {

QString export_file_name(const QString& chosen)
{
    const QString suffix = QFileInfo(chosen).suffix();
    if (suffix.isEmpty())
        return chosen + QStringLiteral(".xlsx");
    if (suffix.compare(QStringLiteral("xls"), Qt::CaseInsensitive) == 0)
        return chosen + QStringLiteral("x");
    return chosen;
}

namespace {

bool numeric_field(const rv::Field* f)
{
    if (!f)
        return false;
    switch (f->dataType()) {
    case rv::FieldType::SmallInt:
    case rv::FieldType::Integer:
    case rv::FieldType::BigInt:
    case rv::FieldType::Float:
    case rv::FieldType::Double:
    case rv::FieldType::Decimal:
        return true;
    default:
        return false;
    }
}

} // namespace

bool write_xlsx(const QAbstractItemModel& model, const QString& file, QString* error)
{
    const QByteArray path = QFile::encodeName(file);
    lxw_workbook* wb = workbook_new(path.constData());
    if (!wb) {
        *error = QStringLiteral("无法创建文件:") + file;
        return false;
    }
    lxw_worksheet* ws = workbook_add_worksheet(wb, nullptr);
    const auto* dm = qobject_cast<const DatasetModel*>(&model);
    const int columns = model.columnCount();
    for (int c = 0; c < columns; ++c)
        worksheet_write_string(ws, 0, lxw_col_t(c), model.headerData(c, Qt::Horizontal).toString().toUtf8().constData(),
                               nullptr);
    for (int r = 0; r < model.rowCount(); ++r) {
        for (int c = 0; c < columns; ++c) {
            const QString text = model.data(model.index(r, c)).toString();
            if (text.isEmpty())
                continue;
            bool ok = false;
            const double x = text.toDouble(&ok);
            if (dm && numeric_field(dm->fieldOfColumn(c)) && ok)
                worksheet_write_number(ws, lxw_row_t(r + 1), lxw_col_t(c), x, nullptr);
            else
                worksheet_write_string(ws, lxw_row_t(r + 1), lxw_col_t(c), text.toUtf8().constData(), nullptr);
        }
    }
    const lxw_error rc = workbook_close(wb);
    if (rc != LXW_NO_ERROR) {
        *error = QStringLiteral("导出失败:") + QString::fromUtf8(lxw_strerror(rc));
        return false;
    }
    return true;
}

} // namespace rvs
