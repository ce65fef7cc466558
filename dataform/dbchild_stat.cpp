// TF_dbchild: the statistics level of the master grid ("汇总" beside
// "明细"): the chosen summary's query over the form's own select text, shown
// with columns, bands and footer sums from the field records.

#include "dataform/dbchild.h"
#include "dataform/grid_rules.h"
#include "dataform/stat_sql.h"

#include "core/dm_data.h"
#include "core/helpers.h"
#include "core/helpers_params.h"
#include "core/login_checks.h"

#include "platform/data/column_text.h"
#include "platform/data/rowstore.h"
#include "platform/grid/grid_control.h"
#include "platform/sys/error.h"
#include "platform/sys/messages.h"
#include "platform/sys/text_util.h"

#include <QFontMetrics>

namespace {

QString stat_list(const std::unique_ptr<QStringList>& list, const QString& key)
{
    // A list the program does not have reads like a list without this key, so callers need no null
    // test.
    return list ? list_value(*list, key) : QString();
}

} // namespace

void TF_dbchild::refresh_stat_views()
{
    if (!table_props || stat_prefix.isEmpty())
        return;
    for (const auto& t : *table_props) {
        auto* grid = qobject_cast<rv::GridControl*>(t->grid);
        // Only a summary level that already exists is rebuilt; a table showing just its details is
        // left alone.
        if (!grid || t->stat_key.isEmpty() || grid->levelCount() < 2 || !grid->level(1))
            continue;
        // Level and row are noted first because build_stat_view activates the summary level and
        // reopens dbc_rpt.
        const int level = grid->activeLevel();
        const int row = dbc_rpt && dbc_rpt->active() ? dbc_rpt->recNo() : 0;
        build_stat_view(t.get());
        // A failed build removes the summary level, so a saved level 1 is restored only if the
        // grid still has it.
        if (grid->levelCount() > level)
            grid->setActiveLevel(level);
        // The row is restored by position, not by key: after a change in the data it may hold
        // another group. Row 1 needs no move.
        if (row > 1 && dbc_rpt && dbc_rpt->active() && row <= dbc_rpt->recordCount())
            dbc_rpt->setRecNo(row);
    }
}

void TF_dbchild::build_stat_view(Ttable_property_rec* table)
{
    // The steps depend on each other: the lists and the size translation shape the plan, the cross
    // query supplies the values the main query is built from, and the columns are made from the
    // opened result. The view is made before the queries run, so a failure has to take it away
    // again.
    auto* grid = table ? qobject_cast<rv::GridControl*>(table->grid) : nullptr;
    if (!grid || !program || !Dm_Data)
        return;
    const QString key = table->stat_key;
    // A query without a summary takes the summary level's view away.
    if (key.isEmpty()) {
        if (grid->levelCount() > 1) {
            grid->freeLevelView(1);
            grid->setActiveLevel(0);
        }
        return;
    }
    // Without the form's select text there is nothing to summarise, and a level built earlier
    // stays as it is.
    if (stat_prefix.isEmpty())
        return;

    Tstat_lists lists;
    lists.groups = stat_list(program->sum_groups, key);
    lists.items = stat_list(program->sum_types, key);
    lists.orders = stat_list(program->sum_orders, key);
    lists.cross = stat_list(program->sum_columns, key);
    lists.cross_order = stat_list(program->sum_column_orders, key);
    lists.sides = stat_list(program->sum_dst_fields, key);
    lists.distincts = stat_list(program->sum_dsts, key);
    lists.totals = stat_list(program->sum_total_fields, key);

    // Size translation: the form's size system (the query's parameters),
    // else the bill's.
    QString series, type, size_column;
    bool translating = false;
    const TField_property_rec* size_rec = size_field();
    if (tran_size_column) {
        auto bill_value = [](const TField_property_rec* r) {
            return r && r->tfield ? r->tfield->asString().trimmed() : QString();
        };
        // Type and series fall back to the bill separately, so one may come from the form and the
        // other from the bill. Codes are translated only when both are known.
        type = size_type.trimmed();
        if (type.isEmpty())
            type = bill_value(size_type_field());
        series = size_series.trimmed();
        if (series.isEmpty())
            series = bill_value(series_field());
        translating = !type.isEmpty() && !series.isEmpty();
    }
    // The first cross field that is a size wins and later ones are not looked at. With "a;b" and
    // only b marked is_size, size_column becomes "b".
    if (translating)
        for (const QString& c : lists.cross.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
            const TField_property_rec* rec = get_field_property(table->table_no, c.trimmed());
            const rv::Field* f = table->dataset ? table->dataset->findField(c.trimmed()) : nullptr;
            if ((rec && rv::yes_no(rec->option(QStringLiteral("is_size")), Qt::CaseInsensitive))
                || (f && size_rec && same_text(f->fieldName(), size_rec->field_no))) {
                size_column = c.trimmed();
                break;
            }
        }
    // A size reads as elsewhere, "*" and its code when the series has no
    // text for it; any other cross value keeps its own text unless the
    // size table knows it.
    const QString missing = QStringLiteral("*");
    // Captures series and type by reference, which is enough for calls made while this method
    // runs; the field handlers set further down take copies.
    auto translate = [&](const QString& value) { return convert_size_text(series, type, missing, value); };
    auto translate_other = [&](const QString& value) {
        const QString text = translate(value);
        // A failed lookup is recognised by its mark: "Red" comes back as "*Red", equals the mark
        // plus the value, and is returned as plain "Red".
        return text == missing + value.trimmed() ? value : text;
    };

    // The level: its view made anew, its data source kept.
    const bool banded = !lists.cross.trimmed().isEmpty() && !lists.cross.split(QLatin1Char(';'), Qt::SkipEmptyParts).isEmpty();
    // A cross list made only of separators, such as ";", counts as empty and gives a plain table.
    const rv::ViewKind kind = banded ? rv::ViewKind::Banded : rv::ViewKind::Table;
    const QString view_name = grid->objectName() + (banded ? QStringLiteral("DBBandedTableView2")
                                                           : QStringLiteral("DBTableView2"));
    // The first build adds the level, later ones replace its view, so the grid keeps one summary
    // level.
    rv::GridView* view = grid->levelCount() == 1 ? grid->addLevel(kind, view_name)
                                                 : grid->replaceLevelView(1, kind, view_name);
    // Made once and owned by the form; rebuilt views are attached to the same source.
    if (!dsr_stat) {
        dsr_stat = new rv::DataSource(this);
        dsr_stat->setObjectName(QStringLiteral("dsr_stat"));
    }
    view->setDataSource(dsr_stat);
    // Band 0 must exist before the columns are made, since the leading columns go into
    // view->band(0).
    if (banded && view->bandCount() == 0)
        view->addBand(QString());
    grid->setActiveLevel(1);
    grid->setLevelCaption(0, QStringLiteral("明细"));
    grid->setLevelCaption(1, QStringLiteral("汇总"));
    grid->setTabsOnTop(true);
    dsr_stat->setDataset(dbc_rpt);

    // The queries.
    const Tstat_plan plan = stat_prepare(lists, program->program_no, size_column);
    std::vector<Tstat_cross_row> rows;
    Tstat_query query;
    // This dataset belongs to Dm_Data, not to the form, so it is closed before its command is
    // changed and again once its rows are copied out.
    rv::ClientDataset& dbs = Dm_Data->dbs;
    try {
        if (!plan.cross.isEmpty()) {
            dbs.close();
            dbs.setCommandText(stat_cross_sql(stat_prefix, plan));
            dbs.fetchParams();
            // The master's parameter values are copied first and only what is still unassigned
            // becomes null; the other order would leave nothing for the null step to tell apart.
            if (dbc_m)
                params_copy(dbc_m->params(), dbs.params());
            params_null_unassigned(dbs.params());
            dbs.open();
            // The cross query is read by position: field 1 is the value, field 2 its size code
            // when there is a size column. The order of rows becomes the order of the bands.
            const QList<rv::Field*> f = dbs.fields();
            for (dbs.first(); !dbs.eof(); dbs.next())
                rows.push_back({f.size() > 1 ? f[1]->asString() : QString(),
                                !size_column.isEmpty() && f.size() > 2 ? f[2]->asString() : QString()});
            dbs.close();
        }
        // The callback fills in a summary kind only where the record has none, so a configured
        // kind is kept. The kind stays on the record and decides the footer further down.
        query = stat_query(
            stat_prefix, plan, rows,
            [&](const QString& field, const QString& type) {
                if (TField_property_rec* rec = get_field_property(table->table_no, field))
                    if (rec->sum_kind.isEmpty())
                        rec->sum_kind = type;
            },
            translate);
        // Both datasets are closed before the statement and the field lists change.
        dbc_rpt->close();
        dbs_rpt->close();
        dbs_rpt->setSql(query.sql);
        recreate_stat_fields(dbs_rpt, false);
        dbc_rpt->setCommandText(QString());
        recreate_stat_fields(dbc_rpt, false);
        dbc_rpt->fetchParams();
        if (dbc_m)
            params_copy(dbc_m->params(), dbc_rpt->params());
        // Set after the master's values, so a bind wins over a master parameter of the same name,
        // and before the null step. The inner loop has no break: a name occurring twice in the
        // statement gets its value in both places.
        for (const auto& [name, value] : query.binds)
            for (rv::db::Param& p : dbc_rpt->params())
                if (same_text(p.name, name)) {
                    p.type = rv::FieldType::String;
                    p.size = int(value.size());
                    p.setValue(value);
                }
        params_null_unassigned(dbc_rpt->params());
        dbc_rpt->open();
        // Take field pointers only after this last rebuild of the list, as the column loop below
        // does.
        recreate_stat_fields(dbc_rpt, false);
    } catch (const std::exception& e) {
        // The new view is gone after freeLevelView, so the method must return here without
        // touching it.
        dbs.close();
        grid->freeLevelView(1);
        rv::msg::error(rv::error_text(e));
        return;
    }

    // The columns.
    const int w = QFontMetrics(font()).horizontalAdvance(QLatin1Char('w'));
    // The number of leading fields is the border in a banded view: with three of them, fields 0 to
    // 2 are groups, totals or the remark, and cross columns start at field 3.
    const QStringList& leading = query.leading;
    const QStringList& captions = program->sum_captions ? *program->sum_captions : QStringList();
    rv::GridBand* total_band = nullptr;
    rv::GridBand* cross_band = nullptr;
    // The band holding the first cross value: 1 directly after the leading band, 2 once a subtotal
    // band stands between. fill_group_text starts from it.
    int first_band = 1;
    int position = 0; // of the column among its cross value's items
    // Moves on once per cross band, not per column, and so keeps the bands in step with rows.
    size_t row_at = 0;
    const QList<rv::Field*> fields = dbc_rpt->fields();
    // Columns go in one by one (no batched update): each is placed into its
    // band as it comes, which a batch would leave unarranged.
    for (int i = 0; i < fields.size(); ++i) {
        rv::Field* fld = fields[i];
        const QString name = fld->fieldName();
        const bool cross_column = banded && i >= leading.size();
        TField_property_rec* rec = get_field_property(table->table_no, name);
        if (!rec && banded) {
            // A cross column's name ends in its item's field: "12_qty" leads to the record of
            // "qty". For "A_1_qty" the part after the first bar, "1_qty", finds nothing, and the
            // search by ending below finds "qty".
            const qsizetype bar = name.indexOf(QLatin1Char('_'));
            if (bar >= 0)
                rec = get_field_property(table->table_no, name.mid(bar + 1));
            // A cross value holding "_" still names its item at the end.
            if (!rec && cross_column)
                for (const Tstat_item& item : plan.items)
                    if (name.endsWith(QLatin1Char('_') + item.field, Qt::CaseInsensitive))
                        rec = get_field_property(table->table_no, item.field);
        }
        // The band first: a column joins its band as it is made.
        const bool remark = banded && !plan.remark.isEmpty() && same_text(name, plan.remark);
        // The totals are compared in lower case, so the field number is lowered before the test.
        const bool total = banded && !cross_column && rec && plan.totals.contains(rec->field_no.toLower());
        rv::GridBand* band = banded ? view->band(0) : nullptr;
        if (remark || total) {
            // Subtotals and the remark share one band, made when the first of them turns up.
            if (!total_band) {
                total_band = view->addBand(QStringLiteral("小计"));
                first_band = 2;
            }
            band = total_band;
        } else if (cross_column) {
            // Position 0 starts a new cross value. With two items the positions run 0, 1, 0, 1, so
            // each band takes two columns.
            if (position == 0) {
                // If there are more bands than cross rows, the band gets an empty caption instead
                // of an index past the end.
                const Tstat_cross_row row = row_at < rows.size() ? rows[row_at] : Tstat_cross_row();
                QString band_caption = row.value.trimmed();
                if (translating) {
                    if (!size_column.isEmpty()) {
                        // A value that is just the size is replaced whole; in a combined value
                        // only the first occurrence of the code is. With size "M" shown as "38",
                        // "Red-M" becomes "Red-38".
                        const QString text = translate(row.size);
                        if (row.size == band_caption) {
                            band_caption = text;
                        } else if (!row.size.isEmpty()) {
                            const qsizetype at = band_caption.indexOf(row.size);
                            if (at >= 0)
                                band_caption.replace(at, row.size.size(), text);
                        }
                    } else {
                        band_caption = translate_other(band_caption);
                    }
                }
                cross_band = view->addBand(band_caption);
                ++row_at;
            }
            band = cross_band;
        }
        rv::GridColumn* c = nullptr;
        if (banded) {
            c = view->addColumn(QString(), QString(), band);
            setup_column(c, rec, rec ? rec->field_nm : QString(), false);
            view->setColumnWidth(c, c->width);
        } else {
            c = add_table_column(rec, view);
        }
        // The column is bound to the query's field name, which for a cross column is longer than
        // the name in the record.
        c->fieldName = name;
        view->setColumnVisible(c, true);
        QString caption;
        if (rec) {
            const bool shows_size = (size_rec && same_text(rec->field_no, size_rec->field_no))
                || rv::yes_no(rec->option(QStringLiteral("is_size")), Qt::CaseInsensitive);
            // Marks the record for get_field_value_at, which then checks the displayed text
            // against a direct translation.
            if (rv::yes_no(rec->option(QStringLiteral("is_size")), Qt::CaseInsensitive))
                rec->is_size_text = true;
            // Series and type are copied into the handler because it is called long after this
            // method has ended.
            if (shows_size && translating)
                fld->onGetText = [this, series, type](rv::Field& f, QString& text, bool) {
                    text = convert_size_text(series, type, QStringLiteral("*"), f.asString());
                };
            // Set after the size handler and replacing it, so a field the user may not see stays
            // hidden even when it is a size.
            if (!rec->can_show)
                fld->onGetText = [this](rv::Field& f, QString& text, bool display) { field_hideText(f, text, display); };
            // A caption for this summary goes first, under a key such as "S1_QTY" for summary S1.
            // Otherwise the field's name is used, in a banded view only its part after the last
            // "|": "Order|Qty" gives "Qty".
            caption = list_value(captions, key + QLatin1Char('_') + rec->field_no);
            if (caption.isEmpty())
                caption = banded ? rec->field_nm.section(QLatin1Char('|'), -1) : rec->field_nm;
            const QString format = rec->option(QStringLiteral("format"));
            if (!format.isEmpty() && rv::isNumericType(fld->dataType())) {
                fld->setDisplayFormat(format);
                fld->setEditMask(format);
            }
        } else {
            caption = list_value(captions, key + QLatin1Char('_') + name);
        }
        if (remark)
            caption = QStringLiteral("统计说明");
        if (cross_column) {
            // Advanced only after the band has been chosen. A zero item count keeps it at 0, so
            // each cross column then opens its own band.
            position = query.item_count > 0 ? (position + 1) % query.item_count : 0;
            // With a single item the band's caption already names the column, so a second caption
            // would say nothing more.
            if (query.item_count == 1)
                caption.clear();
            else if (caption.isEmpty() && rec)
                caption = rec->field_nm.section(QLatin1Char('|'), -1);
        }
        c->caption = caption;
        // A width in the record wins; a record without one keeps the width from the column's
        // setup, and a column without a record is sized to its caption.
        if (rec && rec->col_width > 0)
            view->setColumnWidth(c, rec->col_width);
        else if (!rec)
            view->setColumnWidth(c, caption_width(caption, w));
        // Footer sums of what the user may see.
        c->summary = rv::ColumnSummary();
        // A field the user may not see gets no footer either, since its total would give away what
        // the cells hide.
        if (rec && !rec->sum_kind.trimmed().isEmpty() && rec->can_show) {
            const QString kind = rec->sum_kind.trimmed().toLower();
            // A count's column holds the rows each summary row counts: its
            // footer adds them up (counting the summary's rows would give the
            // number of groups), and a count is a number whatever it counts.
            const bool count = kind == QLatin1String("count");
            c->summary.present = true;
            c->summary.fieldName = name;
            c->summary.format = count || (rec->tfield && rv::isNumericType(rec->tfield->dataType()))
                                    ? QStringLiteral("#.####")
                                    : QString();
            // The record's own format replaces the default chosen above, for counts too.
            const QString format = rec->option(QStringLiteral("format"));
            if (!format.isEmpty())
                c->summary.format = format;
            // An unrecognised kind gives None, while the footer row is still shown.
            c->summary.kind = kind == QLatin1String("sum") || count ? rv::SummaryKind::Sum
                            : kind == QLatin1String("avg")          ? rv::SummaryKind::Average
                            : kind == QLatin1String("max")          ? rv::SummaryKind::Max
                            : kind == QLatin1String("min")          ? rv::SummaryKind::Min
                                                                     : rv::SummaryKind::None;
            view->setFooterVisible(true);
        }
        // Announced once all the column's properties are set, so the view takes them in together.
        view->columnChanged(c);
    }
    // Bands are only widened, until the caption fits. Band 0 has no caption and is skipped.
    if (banded)
        for (int b = 1; b < view->bandCount(); ++b) {
            rv::GridBand* band = view->band(b);
            const int least = caption_width(band->caption, w);
            if (view->bandWidth(band) < least)
                view->setBandWidth(band, least);
        }
    set_grid_view_options(grid, table, 0, 1);
    // Summaries are read, never typed into.
    view->setEditing(false);
    // Comes after the widths set above, so the ones loaded here take precedence.
    load_column_widths(grid, 1);
    // Done last, because the text is put together from the finished bands' captions and checked
    // against the number of columns.
    if (!plan.remark.isEmpty())
        if (rv::Field* target = dbc_rpt->findField(plan.remark))
            fill_group_text(dbc_rpt, view, target, query.item_count, first_band, int(leading.size()));
}

void TF_dbchild::fill_group_text(rv::Dataset* dataset, rv::GridView* view, rv::Field* target, int group_size,
                                 int first_band, int first_column)
{
    // A group size of zero would never complete a group, so it is turned away with the missing
    // objects.
    if (!dataset || !view || !target || group_size <= 0)
        return;
    // Keeps the grid from following the walk through the rows; both the normal end and the catch
    // block switch the controls on again.
    dataset->disableControls();
    try {
        const QList<rv::Field*> fields = dataset->fields();
        // Builds one line of text per row. With two items, band "Red" holding 5 and 0 and band
        // "Blue" holding 0 and 0, the text is "Red(5,0)": Blue has nothing to report and is left
        // out.
        for (dataset->first(); !dataset->eof(); dataset->next()) {
            QString text, part;
            int band = first_band, taken = 0;
            bool counted = false;
            for (int i = first_column; i < fields.size(); ++i) {
                // Fields and columns are made one for one in the same order; fewer columns than
                // fields means the bands would no longer match the values.
                if (i >= view->columnCount())
                    throw rv::DataError(QStringLiteral("数据表栏位与字段栏位不一致！"));
                if (taken == 0) {
                    const rv::GridBand* b = view->band(band);
                    part = (b ? b->caption : QString()) + QLatin1Char('(');
                    counted = false;
                } else {
                    part += QLatin1Char(',');
                }
                const rv::Field* f = fields[i];
                part += f->asString().trimmed();
                // A number counts when it is neither null nor zero, other types when not blank.
                // One such item is enough to keep its whole group, zeros included.
                if (rv::isNumericType(f->dataType()))
                    counted = counted || (!f->isNull() && f->asFloat() != 0);
                else
                    counted = counted || !f->asString().trimmed().isEmpty();
                if (++taken == group_size) {
                    if (counted) {
                        if (!text.isEmpty())
                            text += QLatin1Char(' ');
                        text += part + QLatin1Char(')');
                    }
                    // Moves on even when the group was left out, so the next values still meet
                    // their own band.
                    taken = 0;
                    ++band;
                }
            }
            // Fields left over after the last full group, such as the fifth of five with two per
            // group, go on a line of their own.
            if (taken > 0 && counted)
                text += QStringLiteral("\r\n") + part + QLatin1Char(')');
            dataset->edit();
            target->setAsString(text);
            dataset->post();
        }
        // Merging the change log keeps the texts written here from standing as pending changes of
        // the report.
        if (auto* cds = qobject_cast<rv::ClientDataset*>(dataset))
            cds->mergeChangeLog();
    } catch (...) {
        // Rows filled before the error keep their text; the cursor and the controls are restored
        // before the error goes on to the caller.
        dataset->first();
        dataset->enableControls();
        throw;
    }
    dataset->first();
    dataset->enableControls();
}
