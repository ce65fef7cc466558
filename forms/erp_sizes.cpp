// The size runs of the purchase and manufacturing orders as report
// variables, the schedule's row total and the BOM form with its first two
// tables stacked at the left.
//
// A report asks for "prefix:n": the n-th row of the document's size run
// (table "03"), read as a quantity, a pack count or a size text. Quantities
// stay exact decimals from the column to the printed text.

#include "forms/erp_forms.h"
#include "forms/float_forms.h"

#include "core/dates.h"
#include "core/dm_data.h"
#include "dataform/bill_amounts.h"
#include "platform/data/clientdataset.h"
#include "platform/report/report.h"
#include "platform/sys/error.h"
#include "platform/sys/messages.h"
#include "platform/sys/text_util.h"

#include <QSplitter>
#include <QTabWidget>

#include <algorithm>
#include <limits>

namespace {

// A number as a report prints it: exact, without trailing zeros ("460",
// "12.5", "0").
QString number_text(const rv::Decimal& d)
{
    const QString t = decimal_plain_text(d);
    return t == QLatin1String("-0") ? QStringLiteral("0") : t;
}

// A column's value as text; exact decimals as number texts.
QString column_text(const rv::Field* f)
{
    if (!f || f->isNull())
        return QString();
    if (f->dataType() == rv::FieldType::Decimal)
        return number_text(f->asDecimal());
    return f->asString();
}

// The quantity of a size row divided into packs of 100, at most 5.
QString pack_count(const rv::Field* f)
{
    qint64 q = f ? field_decimal(f).rescaled(0).value : 0;
    q = std::clamp<qint64>(q, std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
    return QString::number(qint64(round_div_100_max5(int(q))));
}

// Where a form keeps its size run and what it answers besides.
struct Tsize_run {
    const char* size;   // size column of table "03"
    const char* qty;    // quantity column
    bool qty2;          // "qty2" answers the pack count (else an empty text)
    bool any_column;    // other prefixes answer the column of that name
};

constexpr Tsize_run purtc_run{"tt004", "tt005", true, false};
constexpr Tsize_run mocta_run{"ts003", "ts005", true, true};
constexpr Tsize_run moctr_run{"tf003", "tf004", false, false};

// The row number after the colon of a variable name; 0 without one.
int row_number(const QString& name, QString& prefix)
{
    const int colon = name.indexOf(u':');
    if (colon < 0)
        return 0;
    prefix = name.left(colon);
    bool ok = false;
    const int n = name.mid(colon + 1, 255).toInt(&ok);
    return ok ? n : 0;
}

// The size run's dataset at row n of a variable "prefix:n"; nullptr when the
// name is not such a variable, and then found is left alone. With fewer
// rows than n found is set and nullptr given back too.
rv::ClientDataset* size_row(TF_dbchild* form, const QString& name, bool& found, QString& prefix)
{
    const int n = row_number(name, prefix);
    if (n <= 0)
        return nullptr;
    Ttable_property_rec* run = form->get_table_property(QStringLiteral("03"));
    if (!run)
        return nullptr;
    found = true;
    rv::ClientDataset* ds = run->dataset;
    if (!ds || !ds->active() || ds->recordCount() < n)
        return nullptr;
    ds->setRecNo(n);
    return ds;
}

// The rules the three forms share; false when the prefix is none of them.
bool size_run_value(rv::ClientDataset* ds, const Tsize_run& run, const QString& prefix, QString& value)
{
    if (prefix == QLatin1String("qty1")) {
        value = column_text(ds->findField(QString::fromLatin1(run.qty)));
        return true;
    }
    if (prefix == QLatin1String("qty2")) {
        value = run.qty2 ? pack_count(ds->findField(QString::fromLatin1(run.qty))) : QString();
        return true;
    }
    if (prefix == QLatin1String("size")) {
        const rv::Field* f = ds->findField(QString::fromLatin1(run.size));
        const QString text = f ? f->displayText().trimmed() : QString();
        value = text.isEmpty() ? text : text + u'#';
        return true;
    }
    if (run.any_column)
        if (const rv::Field* f = ds->findField(prefix)) {
            value = column_text(f);
            return true;
        }
    return false;
}

QString text_of(Ttable_property_rec* table, const char* column)
{
    if (!table || !table->dataset || !table->dataset->active())
        return QString();
    const rv::Field* f = table->dataset->findField(QString::fromLatin1(column));
    return f ? f->asString() : QString();
}

} // namespace

// --- size-run report variables --------------------------------------------------------------

void TF_PURTC::get_report_value(const QString& name, bool& found, QString& value)
{
    TF_multi_ext3::get_report_value(name, found, value);
    QString prefix;
    if (rv::ClientDataset* ds = size_row(this, name, found, prefix))
        size_run_value(ds, purtc_run, prefix, value);
}

void TF_MOCTA::get_report_value(const QString& name, bool& found, QString& value)
{
    TF_multi_ext3::get_report_value(name, found, value);
    QString prefix;
    if (rv::ClientDataset* ds = size_row(this, name, found, prefix))
        size_run_value(ds, mocta_run, prefix, value);
}

void TF_MOCTR::get_report_value(const QString& name, bool& found, QString& value)
{
    TF_multi_ext3::get_report_value(name, found, value);
    QString prefix;
    rv::ClientDataset* ds = size_row(this, name, found, prefix);
    if (!ds)
        return;
    if (prefix != QLatin1String("qty3")) {
        size_run_value(ds, moctr_run, prefix, value);
        return;
    }

    // The BOM's quantity for the row's size, scaled by the row's quantity
    // and cut to two places. Every value is bound; the quantity is given a
    // type, which the engine cannot infer from a product.
    const rv::Decimal qty = field_decimal(ds->findField(QString::fromLatin1(moctr_run.qty)));
    const QString size = ds->findField(QString::fromLatin1(moctr_run.size))
                             ? ds->findField(QString::fromLatin1(moctr_run.size))->asString().trimmed()
                             : QString();
    Ttable_property_rec* master = get_table_property(QStringLiteral("01"));
    Ttable_property_rec* lines = get_table_property(QStringLiteral("02"));
    const QString bom_no = text_of(master, "bom_no");
    const QString bom_ver = text_of(master, "bom_ver");
    const QString rec_id = text_of(lines, "tb025");
    if (bom_ver.isEmpty()) {
        // Every size of every row asks: one message for the whole run.
        const quint64 run = rv::report::TRMReport::runNumber() + 1;
        if (bom_ver_warned_run != run) {
            bom_ver_warned_run = run;
            rv::msg::error(S("未指定ＢＯＭ版本"));
        }
        return;
    }
    if (!Dm_Data)
        return;
    rv::ClientDataset& q = Dm_Data->dbs1;
    q.close();
    q.setCommandText(QStringLiteral("SELECT TRUNC(AMOUNT * CAST(:qty AS NUMERIC(18,4)), 2) FROM V_BOMMQ WHERE BOM_NO = :bom_no "
                                    "AND REC_ID = :rec_id AND SIZE = :size AND ver_num = :bom_ver"));
    q.params().setValue(QStringLiteral("qty"), QVariant::fromValue(qty));
    q.params().setValue(QStringLiteral("bom_no"), bom_no);
    q.params().setValue(QStringLiteral("rec_id"), rec_id);
    q.params().setValue(QStringLiteral("size"), size);
    q.params().setValue(QStringLiteral("bom_ver"), bom_ver.trimmed());
    q.open();
    value = q.recordCount() == 1 ? column_text(q.fields().value(0)) : QString();
    q.close();
}

// --- schedule total --------------------------------------------------------------------------

void TF_MPSTE::on_calculate_field_change(TField_property_rec* /*source*/)
{
    Ttable_property_rec* lines = get_table_property(QStringLiteral("02"));
    rv::ClientDataset* ds = lines ? lines->dataset : nullptr;
    // Only a row being entered or changed is totalled.
    if (!ds || (ds->state() != rv::DatasetState::Edit && ds->state() != rv::DatasetState::Insert))
        return;
    rv::Field* total = ds->findField(QStringLiteral("tf031"));
    if (!total)
        return;
    // tf004..tf030 and tf040..tf067, added exactly at the finest scale.
    rv::Decimal sum(0, 0);
    for (int c = 4; c <= 67; ++c) {
        if (c > 30 && c < 40)
            continue;
        const rv::Decimal d = field_decimal(ds->findField(QStringLiteral("tf%1").arg(c, 3, 10, QChar(u'0'))));
        const int scale = std::max(sum.scale, d.scale);
        bool ok_a = true, ok_b = true;
        const qint64 a = sum.rescaled(scale, &ok_a).value, b = d.rescaled(scale, &ok_b).value;
        qint64 r = 0;
        if (!ok_a || !ok_b || __builtin_add_overflow(a, b, &r))
            throw rv::Error(S("数量合计超出范围"));
        sum = rv::Decimal(r, scale);
    }
    if (!total->isNull() && field_decimal(total) == sum)
        return;
    const bool was_read_only = ds->readOnly();
    const bool field_read_only = total->readOnly();
    ds->setReadOnly(false);
    total->setReadOnly(false);
    try {
        total->setValue(QVariant::fromValue(sum));
    } catch (...) {
        ds->setReadOnly(was_read_only);
        total->setReadOnly(field_read_only);
        throw;
    }
    ds->setReadOnly(was_read_only);
    total->setReadOnly(field_read_only);
}

// --- the BOM tree layout -----------------------------------------------------------------

void TF_BOMMC_TREE::create_table_container(rv::Dataset* /*cache*/, Ttable_property_rec* table)
{
    const QString nn = table->table_no;
    table->edit_panel = nullptr;
    if (nn == QLatin1String("01")) {
        table->grid_host = pnl_left->findChild<QWidget*>(QStringLiteral("Panel1"));
        return;
    }
    if (nn == QLatin1String("02")) {
        table->grid_host = pnl_left->findChild<QWidget*>(QStringLiteral("Panel2"));
        table->edit_panel = pnl_M;
        return;
    }
    if (nn < QLatin1String("03")) {
        table->grid_host = nullptr;
        return;
    }
    if (!table_props || table_props->size() < 4) {
        // One table below the lines: its grid fills the page control.
        table->grid_host = pgctrl_D;
        pgctrl_D->setProperty("tag", nn.toInt());
        return;
    }
    const QString name = QStringLiteral("tab_") + nn;
    QWidget* page = pgctrl_D->findChild<QWidget*>(name);
    if (!page) {
        page = new QWidget(this);
        page->setObjectName(name);
        page->setProperty("tag", nn.toInt());
        const QSignalBlocker quiet(pgctrl_D);
        pgctrl_D->addTab(page, table->table_desc);
    }
    table->grid_host = page;
}
