#include "platform/grid/grid_export.h"

#include "platform/grid/grid_view.h"

#include "platform/data/field.h"

#include <QFile>

#include <xlsxwriter.h>

#include <cmath>
#include <map>

namespace rv {

namespace {

// A decimal fits a double when printing the double back gives its digits.
bool exactAsDouble(const Decimal& d, double* out)
{
    const double v = d.toDouble();
    const QString back = QString::number(v, 'f', d.scale);
    *out = v;
    return back == d.toString() && std::fabs(v) < 9.0e15;
}

QByteArray numberFormat(int scale)
{
    return scale <= 0 ? QByteArray("0") : QByteArray("0.") + QByteArray(scale, '0');
}

} // namespace

bool export_grid_xlsx(const GridView& view, const QString& path, QString* error)
{
    auto fail = [&](const QString& text) {
        if (error)
            *error = text;
        return false;
    };
    const QByteArray file = QFile::encodeName(path);
    lxw_workbook* book = workbook_new(file.constData());
    if (!book)
        return fail(QStringLiteral("无法创建文件:") + path);
    lxw_worksheet* sheet = workbook_add_worksheet(book, nullptr);
    lxw_format* header = workbook_add_format(book);
    format_set_bold(header);
    std::map<int, lxw_format*> scaled;
    auto formatFor = [&](int scale) {
        auto it = scaled.find(scale);
        if (it != scaled.end())
            return it->second;
        lxw_format* f = workbook_add_format(book);
        format_set_num_format(f, numberFormat(scale).constData());
        scaled[scale] = f;
        return f;
    };
    lxw_format* dateFormat = workbook_add_format(book);
    format_set_num_format(dateFormat, "yyyy-mm-dd");
    lxw_format* stampFormat = workbook_add_format(book);
    format_set_num_format(stampFormat, "yyyy-mm-dd hh:mm:ss");

    std::vector<GridColumn*> cols;
    for (GridColumn* c : view.orderedColumns())
        if (c->visible && (!c->band || c->band->visible) && c->editor != EditorKind::Image)
            cols.push_back(c);
    DatasetGridModel* model = view.model();
    for (size_t i = 0; i < cols.size(); ++i) {
        const QByteArray caption = cols[i]->caption.toUtf8();
        worksheet_write_string(sheet, 0, lxw_col_t(i), caption.constData(), header);
        worksheet_set_column(sheet, lxw_col_t(i), lxw_col_t(i), std::max(8.0, cols[i]->width / 7.0), nullptr);
    }
    std::vector<int> logical(cols.size());
    for (size_t i = 0; i < cols.size(); ++i)
        logical[i] = int(std::find(view.columns().begin(), view.columns().end(), cols[i]) - view.columns().begin());
    const int rows = model->rowCount();
    for (int r = 0; r < rows; ++r) {
        const lxw_row_t xr = lxw_row_t(r + 1);
        for (size_t i = 0; i < cols.size(); ++i) {
            GridColumn* c = cols[i];
            const lxw_col_t xc = lxw_col_t(i);
            Field* f = model->fieldOf(c);
            const QVariant v = model->rawValue(r, logical[i]);
            const bool plainValue = f && !f->onGetText && c->displayFormat != QLatin1String("*")
                                 && c->editor != EditorKind::List && c->editor != EditorKind::Check;
            if (plainValue && v.isValid() && !v.isNull()) {
                switch (f->dataType()) {
                case FieldType::Decimal: {
                    const Decimal d = v.value<Decimal>();
                    double x = 0;
                    if (exactAsDouble(d, &x))
                        worksheet_write_number(sheet, xr, xc, x, formatFor(d.scale));
                    else
                        worksheet_write_string(sheet, xr, xc, d.toString().toUtf8().constData(), nullptr);
                    continue;
                }
                case FieldType::SmallInt:
                case FieldType::Integer:
                case FieldType::BigInt: {
                    const qint64 n = v.toLongLong();
                    if (std::llabs(n) < (qint64(1) << 53))
                        worksheet_write_number(sheet, xr, xc, double(n), formatFor(0));
                    else
                        worksheet_write_string(sheet, xr, xc, QByteArray::number(n).constData(), nullptr);
                    continue;
                }
                case FieldType::Float:
                case FieldType::Double:
                    worksheet_write_number(sheet, xr, xc, v.toDouble(), nullptr);
                    continue;
                case FieldType::Date: {
                    const QDate d = v.toDate();
                    lxw_datetime dt{d.year(), d.month(), d.day(), 0, 0, 0};
                    worksheet_write_datetime(sheet, xr, xc, &dt, dateFormat);
                    continue;
                }
                case FieldType::DateTime: {
                    const QDateTime t = v.toDateTime();
                    lxw_datetime dt{t.date().year(), t.date().month(), t.date().day(), t.time().hour(),
                                    t.time().minute(), t.time().second() + t.time().msec() / 1000.0};
                    worksheet_write_datetime(sheet, xr, xc, &dt, stampFormat);
                    continue;
                }
                default:
                    break;
                }
            }
            QString text = model->displayText(r, logical[i]);
            if (c->editor == EditorKind::Check)
                text = v.toString();
            if (!text.isEmpty())
                worksheet_write_string(sheet, xr, xc, text.toUtf8().constData(), nullptr);
        }
    }
    const lxw_error rc = workbook_close(book);
    if (rc != LXW_NO_ERROR)
        return fail(QStringLiteral("导出文件失败:") + path + QStringLiteral("\r\n") + QString::fromUtf8(lxw_strerror(rc)));
    return true;
}

} // namespace rv
