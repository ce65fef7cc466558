#include "platform/grid/grid_export.h"

#include "platform/grid/grid_view.h"

#include "platform/data/excel_format.h"
#include "platform/data/field.h"
#include "platform/sys/file_put.h"
#include "platform/sys/long_step.h"
#include "platform/sys/process.h"
#include "platform/sys/sheet_text.h"

#include <QDir>
#include <QFile>

#include <xlsxwriter.h>

#include <cmath>
#include <map>

namespace rv {

namespace {

constexpr int kRowsBetweenProgress = 1024;

QByteArray numberFormat(int scale)
{
    return scale <= 0 ? QByteArray("0") : QByteArray("0.") + QByteArray(scale, '0');
}

// The number a cell's shown text stands for: the text without its
// thousands separators read as a number.
bool shownNumber(const QString& text, double* out)
{
    QString t = text.trimmed();
    t.remove(u',');
    bool ok = false;
    *out = t.toDouble(&ok);
    return ok;
}

// A spreadsheet's number keeps fifteen significant digits: an exact value
// with more (a large amount with its decimals, a long integer) would come
// out as another number. Trailing zeros are no digits of their own.
bool fits_sheet_number(qint64 digits)
{
    if (digits == 0)
        return true;
    while (digits % 10 == 0)
        digits /= 10;
    constexpr qint64 most = 999999999999999; // fifteen nines
    return digits >= -most && digits <= most;
}

// The spreadsheet cannot hold days before 1900-01-01 (they would be negative
// serial numbers): such dates go in as their text.
bool sheetDate(const QDate& d)
{
    return d.isValid() && d >= QDate(1900, 1, 1);
}

// A text as the library is to write it: it escapes the control characters
// itself (a carriage return becomes _x000D_), but not an underscore that a
// reader would take for the start of such a sequence.
QByteArray cell_text(const QString& text)
{
    return sheet_text_escape(text, false).toUtf8();
}

} // namespace

bool export_grid_xlsx(const GridView& view, const QString& path, QString* error, const ExportProgress& progress)
{
    auto fail = [&](const QString& text) {
        if (error)
            *error = text;
        return false;
    };
    if (error)
        error->clear();
    // The workbook is packed under a name of its own beside the target and
    // takes the target's name once whole: a file of that name that was there
    // before stays until then, and stays for good when the export is
    // stopped or fails.
    const QString part = path + QStringLiteral(".part");
    const QByteArray file = QFile::encodeName(part);
    // Rows go to a temporary file as each is finished instead of staying in
    // memory until the end (strings are then stored in their cells, not in a
    // shared table); the rows must come in order, which they do.
    QByteArray tmpdir = QFile::encodeName(QDir::tempPath());
    lxw_workbook_options options{};
    options.constant_memory = LXW_TRUE;
    options.tmpdir = tmpdir.data();
    lxw_workbook* book = workbook_new_opt(file.constData(), &options);
    if (!book)
        return fail(QStringLiteral("无法创建文件:") + path);
    // What the writer and the row texts took goes back to the system at the
    // end, however the export ends.
    struct Trim {
        ~Trim() { give_back_free_memory(); }
    } trim;
    lxw_worksheet* sheet = workbook_add_worksheet(book, nullptr);
    lxw_format* header = workbook_add_format(book);
    format_set_bold(header);
    std::map<QByteArray, lxw_format*> formats;
    auto formatFor = [&](const QByteArray& code) -> lxw_format* {
        if (code.isEmpty())
            return nullptr;
        auto it = formats.find(code);
        if (it != formats.end())
            return it->second;
        lxw_format* f = workbook_add_format(book);
        format_set_num_format(f, code.constData());
        formats[code] = f;
        return f;
    };

    std::vector<GridColumn*> cols;
    for (GridColumn* c : view.orderedColumns())
        if (c->visible && (!c->band || c->band->visible) && c->editor != EditorKind::Image)
            cols.push_back(c);
    DatasetGridModel* model = view.model();
    for (size_t i = 0; i < cols.size(); ++i) {
        const QByteArray caption = cell_text(cols[i]->caption);
        worksheet_write_string(sheet, 0, lxw_col_t(i), caption.constData(), header);
        worksheet_set_column(sheet, lxw_col_t(i), lxw_col_t(i), std::max(8.0, cols[i]->width / 7.0), nullptr);
    }
    std::vector<int> logical(cols.size());
    for (size_t i = 0; i < cols.size(); ++i)
        logical[i] = int(std::find(view.columns().begin(), view.columns().end(), cols[i]) - view.columns().begin());
    // The format the grid shows a column's values in, as a spreadsheet code.
    auto shownFormat = [](const GridColumn* c, const Field* f) {
        QString fmt = c->displayFormat.isEmpty() ? f->displayFormat() : c->displayFormat;
        if (fmt.isEmpty() && c->editor == EditorKind::Currency)
            fmt = QStringLiteral("#,##0.000000");
        return excel_format(fmt).toUtf8();
    };
    const int rows = model->rowCount();
    if (progress && !progress(0, rows)) {
        lxw_workbook_free(book);
        return false;
    }
    for (int r = 0; r < rows; ++r) {
        if (progress && r > 0 && r % kRowsBetweenProgress == 0) {
            if (!progress(r, rows)) {
                lxw_workbook_free(book);
                return false;
            }
        }
        const lxw_row_t xr = lxw_row_t(r + 1);
        for (size_t i = 0; i < cols.size(); ++i) {
            GridColumn* c = cols[i];
            const lxw_col_t xc = lxw_col_t(i);
            Field* f = model->fieldOf(c);
            const QVariant v = model->rawValue(r, logical[i]);
            // What the grid shows: hidden values, list texts and check marks
            // stay texts; numbers and dates keep their type with the
            // column's format.
            const bool typed = f && c->displayFormat != QLatin1String("*") && c->editor != EditorKind::List
                            && c->editor != EditorKind::Check;
            const QString shown = model->displayText(r, logical[i]);
            if (typed && v.isValid() && !v.isNull()) {
                const FieldType type = f->dataType();
                if (isNumericType(type)) {
                    double x = 0;
                    if (f->onGetText) {
                        // A text hook decides what shows: nothing, another
                        // text, or the number in its own form.
                        if (shown.trimmed().isEmpty())
                            continue;
                        if (!shownNumber(shown, &x)) {
                            worksheet_write_string(sheet, xr, xc, cell_text(shown).constData(), nullptr);
                            continue;
                        }
                    }
                    // Digits the number cannot keep go in as the exact text.
                    if (type == FieldType::Decimal && !fits_sheet_number(v.value<Decimal>().value)) {
                        worksheet_write_string(sheet, xr, xc, v.value<Decimal>().toString().toUtf8().constData(), nullptr);
                        continue;
                    }
                    if (type == FieldType::BigInt && !fits_sheet_number(v.toLongLong())) {
                        worksheet_write_string(sheet, xr, xc, QByteArray::number(v.toLongLong()).constData(), nullptr);
                        continue;
                    }
                    x = type == FieldType::Decimal ? v.value<Decimal>().toDouble() : v.toDouble();
                    QByteArray code = shownFormat(c, f);
                    if (code.isEmpty() && type == FieldType::Decimal)
                        code = numberFormat(v.value<Decimal>().scale);
                    else if (code.isEmpty() && type != FieldType::Float && type != FieldType::Double)
                        code = numberFormat(0);
                    worksheet_write_number(sheet, xr, xc, x, formatFor(code));
                    continue;
                }
                if (type == FieldType::Date || type == FieldType::DateTime) {
                    const QDateTime t = type == FieldType::Date ? v.toDate().startOfDay() : v.toDateTime();
                    if (f->onGetText && shown.trimmed().isEmpty())
                        continue;
                    if (sheetDate(t.date())) {
                        QByteArray code = shownFormat(c, f);
                        if (code.isEmpty())
                            code = type == FieldType::Date || t.time() == QTime(0, 0) ? QByteArray("yyyy-mm-dd")
                                                                                       : QByteArray("yyyy-mm-dd hh:mm:ss");
                        lxw_datetime dt{t.date().year(), t.date().month(), t.date().day(), t.time().hour(),
                                        t.time().minute(), t.time().second() + t.time().msec() / 1000.0};
                        worksheet_write_datetime(sheet, xr, xc, &dt, formatFor(code));
                        continue;
                    }
                }
            }
            QString text = shown;
            if (c->editor == EditorKind::Check)
                text = v.toString();
            else if (f && !f->onGetText && c->displayFormat != QLatin1String("*")) {
                // Memo texts, not their placeholder; fixed-width texts without
                // the blanks that fill them.
                if (f->dataType() == FieldType::Memo)
                    text = v.toString();
                else if (f->dataType() == FieldType::FixedChar)
                    while (text.endsWith(u' '))
                        text.chop(1);
            }
            if (!text.isEmpty())
                worksheet_write_string(sheet, xr, xc, cell_text(text).constData(), nullptr);
        }
    }
    // Closing packs the rows written into the workbook: at a million rows
    // that takes as long as a good part of the writing, with nothing to
    // report. It runs beside the window, which shows the step meanwhile; a
    // stop asked for then cannot cut it short, but its file goes (the last
    // word on the rows comes after it for that reason).
    // The bar turns busy meanwhile, so that it does not stand still at the
    // last row count.
    long_step_progress(0);
    lxw_error rc = LXW_NO_ERROR;
    LongStep::run([&] { rc = workbook_close(book); });
    if (rc != LXW_NO_ERROR) {
        QFile::remove(part);
        return fail(QStringLiteral("导出文件失败:") + path + QStringLiteral("\r\n") + QString::fromUtf8(lxw_strerror(rc)));
    }
    if (progress && !progress(rows, rows)) {
        QFile::remove(part);
        return false;
    }
    if (!put_in_place(part, path))
        return fail((QFile::exists(path) ? QStringLiteral("无法替换文件:") : QStringLiteral("导出文件失败:")) + path);
    return true;
}

} // namespace rv
