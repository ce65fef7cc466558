/*
 * Lets the user build up a set of key values from one table and turns the ticked ones into a query
 * condition with bound values. The constructor builds the dialog and checks the definition's table
 * and field names against the database, and the result, valid, gates the later database work.
 * Range lines and pasted keys select keys into a temp table, show_rows reads them back into the
 * grid, and OK writes the ticks back and copies the ticked keys under a tag of their own. The list
 * lines runs parallel to clb_rang_fields and row_keys to the grid's rows, so each pair must change
 * together. The outcome is left in condition, condition_binds and result_code.
 */
#include "forms/multi_select.h"

#include "shell/dataset_helpers.h"
#include "shell/records.h"
#include "shell/session_lists.h"

#include "core/dm_data.h"
#include "core/helpers_fields.h"
#include "core/login_checks.h"

#include "platform/data/column_text.h"
#include "platform/data/sqlquery.h"
#include "platform/sys/error.h"
#include "platform/sys/messages.h"
#include "platform/ui/wait_cursor.h"

#include <QEvent>
#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSplitter>
#include <QTableWidget>
#include <QVBoxLayout>

#include <exception>
#include <set>

namespace {

// Rows in this table are told apart by KEY_TABLE: a preview is stored under the upper-case table
// name, a confirmed selection under a tag starting with '#'.
const QString temp_table = QStringLiteral("RV_MSEL_TEMP");

// Table and field names cannot be bound as parameters and are joined into the SQL text, so they
// have to pass here first. "A_1$" passes; "1A", "A B" and an empty name do not.
bool is_identifier(const QString& s)
{
    static const QRegularExpression re(QStringLiteral("^[A-Za-z_][A-Za-z0-9_$]*$"));
    return re.match(s).hasMatch();
}

// Runs a statement on the business connection with its values bound.
int exec_bound(const QString& sql, const std::vector<std::pair<QString, QVariant>>& binds)
{
    // The values travel as parameters, so a quote inside one cannot end the statement. A database
    // error leaves as an exception, which the callers catch and show.
    rv::SqlQuery q(&Dm_Data->morvi_erp);
    q.setSql(sql);
    for (const auto& [name, value] : binds)
        q.params().setValue(name, value);
    return q.execSql();
}

} // namespace

TF_multi_select::TF_multi_select(QWidget* owner, Tmulti_select_rec* definition) : QDialog(owner), def(definition)
{
    setObjectName(QStringLiteral("F_multi_select"));
    setWindowTitle(QStringLiteral("多选设置"));
    resize(632, 399);
    auto* root = new QVBoxLayout(this);
    auto* split = new QSplitter(this);
    split->setObjectName(QStringLiteral("Splitter1"));
    auto* left = new QWidget(split);
    left->setObjectName(QStringLiteral("Panel3"));
    auto* ll = new QVBoxLayout(left);
    ll->addWidget(new QLabel(QStringLiteral("范围字段"), left));
    cmb_rang_fields = new QComboBox(left);
    cmb_rang_fields->setObjectName(QStringLiteral("cmb_rang_fields"));
    ll->addWidget(cmb_rang_fields);
    ll->addWidget(new QLabel(QStringLiteral("字段数值"), left));
    auto* vrow = new QHBoxLayout;
    edt_rang_field_value = new QLineEdit(left);
    edt_rang_field_value->setObjectName(QStringLiteral("edt_rang_field_value"));
    cmb_opr = new QComboBox(left);
    cmb_opr->setObjectName(QStringLiteral("cmb_opr"));
    cmb_opr->addItems({QStringLiteral("="), QStringLiteral("<>"), QStringLiteral("like")});
    vrow->addWidget(edt_rang_field_value, 1);
    vrow->addWidget(cmb_opr);
    ll->addLayout(vrow);
    clb_rang_fields = new QListWidget(left);
    clb_rang_fields->setObjectName(QStringLiteral("clb_rang_fields"));
    ll->addWidget(clb_rang_fields, 1);
    lb_key_field_nm = new QLabel(QStringLiteral("关键字段"), left);
    lb_key_field_nm->setObjectName(QStringLiteral("lb_key_field_nm"));
    ll->addWidget(lb_key_field_nm);
    mem_key_field = new QPlainTextEdit(left);
    mem_key_field->setObjectName(QStringLiteral("mem_key_field"));
    ll->addWidget(mem_key_field, 1);
    auto* right = new QWidget(split);
    auto* rl = new QVBoxLayout(right);
    Dgrid_M = new QTableWidget(right);
    Dgrid_M->setObjectName(QStringLiteral("Dgrid_M"));
    Dgrid_M->verticalHeader()->setVisible(false);
    Dgrid_M->setEditTriggers(QAbstractItemView::NoEditTriggers);
    rl->addWidget(Dgrid_M, 1);
    lb_count = new QLabel(right);
    lb_count->setObjectName(QStringLiteral("lb_count"));
    rl->addWidget(lb_count);
    root->addWidget(split, 1);
    auto* bottom = new QHBoxLayout;
    // The "%s" stays in the caption until FormShow replaces it with the key field's caption.
    ck_exclude = new QCheckBox(QStringLiteral("排除输入的%s"), this);
    ck_exclude->setObjectName(QStringLiteral("ck_exclude"));
    cmb_select = new QComboBox(this);
    cmb_select->setObjectName(QStringLiteral("cmb_select"));
    // The positions matter: cmb_selectChange acts on 1, 2 and 3, and the blank entry at 0 is the
    // resting state it returns to.
    cmb_select->addItems({QString(), QStringLiteral("全选"), QStringLiteral("清除"), QStringLiteral("反选")});
    bt_refresh = new QPushButton(QStringLiteral("预览"), this);
    bt_refresh->setObjectName(QStringLiteral("bt_refresh"));
    bt_OK = new QPushButton(QStringLiteral("确定"), this);
    bt_OK->setObjectName(QStringLiteral("bt_OK"));
    bt_close = new QPushButton(QStringLiteral("关闭"), this);
    bt_close->setObjectName(QStringLiteral("bt_close"));
    // Buttons in a QDialog are auto-default unless told otherwise. Return in the value edit would
    // then press one of them as well as add a term.
    for (QPushButton* b : {bt_refresh, bt_OK, bt_close})
        b->setAutoDefault(false);
    bottom->addWidget(ck_exclude);
    bottom->addWidget(cmb_select);
    bottom->addStretch(1);
    bottom->addWidget(bt_refresh);
    bottom->addWidget(bt_OK);
    bottom->addWidget(bt_close);
    root->addLayout(bottom);
    // activated fires only on a choice by the user, so the setCurrentIndex calls in FormShow and
    // cmb_selectChange do not run these handlers.
    connect(cmb_rang_fields, qOverload<int>(&QComboBox::activated), this, [this] { cmb_rang_fieldsChange(); });
    connect(edt_rang_field_value, &QLineEdit::returnPressed, this, [this] { edt_rang_field_valueKeyPress(); });
    connect(cmb_select, qOverload<int>(&QComboBox::activated), this, [this](int i) { cmb_selectChange(i); });
    connect(bt_refresh, &QPushButton::clicked, this, [this] { bt_refreshClick(); });
    connect(bt_OK, &QPushButton::clicked, this, [this] { bt_OKClick(); });
    connect(bt_close, &QPushButton::clicked, this, [this] { bt_closeClick(); });
    // QLineEdit has no double-click signal, so the event filter catches it.
    edt_rang_field_value->installEventFilter(this);
    // Checked here, but a bad definition is reported only when FormShow runs.
    valid = check_definition();
}

// Reads the table's columns from the system tables and requires each show, key and range field to
// be among them. On the way it fills show_fields and text_lengths, which the later methods rely
// on. A missing definition, a database error or an unknown name gives false.
bool TF_multi_select::check_definition()
{
    if (!def || !Dm_Data)
        return false;
    show_fields.clear();
    for (const QString& f : def->show_fields.split(u',', Qt::SkipEmptyParts))
        show_fields << f.trimmed().toUpper();
    QStringList wanted = show_fields;
    wanted << def->key_field_no.trimmed().toUpper();
    // A range entry is a column name, then optionally a space and a caption: "ITEM_NO Item number"
    // gives ITEM_NO.
    for (const QString& r : def->rang_fields.split(u',', Qt::SkipEmptyParts))
        wanted << r.trimmed().section(u' ', 0, 0).toUpper();
    const QString table = def->key_table.trimmed().toUpper();
    if (!is_identifier(table))
        return false;
    std::set<QString> columns;
    try {
        rv::SqlQuery q(&Dm_Data->morvi_erp);
        q.setSql(QStringLiteral("select trim(r.rdb$field_name), f.rdb$character_length from rdb$relation_fields r "
                                "join rdb$fields f on f.rdb$field_name=r.rdb$field_source where r.rdb$relation_name=:t"));
        // Unquoted names are stored in upper case, hence the upper-case table name here and the
        // upper-case comparison of columns.
        q.params().setValue(QStringLiteral("t"), table);
        q.open();
        for (q.first(); !q.eof(); q.next()) {
            const QString column = q.field(0)->asString().trimmed().toUpper();
            columns.insert(column);
            // A column without a character length gets no entry, and fits_column then accepts a
            // value of any length for it.
            if (!q.field(1)->isNull())
                text_lengths[column] = q.field(1)->asInteger();
        }
        q.close();
    } catch (const std::exception&) {
        return false;
    }
    // An unknown table gives no rows and so an empty set, which fails here because the key field
    // is among the wanted names.
    for (const QString& w : wanted)
        if (!is_identifier(w) || !columns.count(w))
            return false;
    // Without a show field the column list in show_rows would end in a comma.
    return !show_fields.isEmpty();
}

// FormShow runs on the first showing only, so hiding and showing the dialog again keeps the
// entered range lines.
void TF_multi_select::showEvent(QShowEvent* event)
{
    if (!shown)
        FormShow();
    QDialog::showEvent(event);
}

void TF_multi_select::FormShow()
{
    shown = true;
    cmb_rang_fields->clear();
    if (def)
        for (const QString& r : def->rang_fields.split(u',', Qt::SkipEmptyParts))
            cmb_rang_fields->addItem(r.trimmed());
    if (cmb_rang_fields->count() > 0) {
        cmb_rang_fields->setCurrentIndex(0);
        // setCurrentIndex does not trigger cmb_rang_fieldsChange, so the flag for the first entry
        // is set by hand.
        new_line = true;
    }
    if (def) {
        lb_key_field_nm->setText(def->key_field_nm);
        ck_exclude->setText(ck_exclude->text().replace(QLatin1String("%s"), def->key_field_nm));
    }
    if (!valid) {
        rv::msg::error(QStringLiteral("多选定义的表或字段无效!"));
        return;
    }
    // Rows the temp table already holds for this key table appear at once, with their stored
    // ticks.
    show_rows();
}

// Refills the grid from the temp table joined to the key table, so a stored key without a row in
// the key table is not shown. row_keys is rebuilt in the same loop, which ties its index to the
// grid row.
void TF_multi_select::show_rows()
{
    if (!valid)
        return;
    const QString table = def->key_table.trimmed().toUpper();
    const QString key = def->key_field_no.trimmed().toUpper();
    QStringList cols;
    for (const QString& f : show_fields)
        cols << QStringLiteral("k.") + f;
    const QString sql = QStringLiteral("select t.SEL, t.KEY_VAL, ") + cols.join(QStringLiteral(", ")) + QStringLiteral(" from ")
        + temp_table + QStringLiteral(" t join ") + table + QStringLiteral(" k on k.") + key
        + QStringLiteral("=t.KEY_VAL where t.KEY_TABLE=:KT order by k.") + key;
    // Empty captions are kept so that the positions still match. With three fields and the
    // captions "x,y", the third column is headed by its field name.
    const QStringList captions = def->show_fields_nm.split(u',');
    Dgrid_M->clear();
    row_keys.clear();
    Dgrid_M->setColumnCount(1 + show_fields.size());
    QStringList headers{QStringLiteral("选择")};
    for (int i = 0; i < show_fields.size(); ++i)
        headers << (i < captions.size() ? captions[i].trimmed() : show_fields[i]);
    Dgrid_M->setHorizontalHeaderLabels(headers);
    try {
        rv::SqlQuery q(&Dm_Data->morvi_erp);
        q.setSql(sql);
        q.params().setValue(QStringLiteral("KT"), table);
        q.open();
        int row = 0;
        Dgrid_M->setRowCount(q.recordCount());
        for (q.first(); !q.eof(); q.next(), ++row) {
            auto* tick = new QTableWidgetItem(QStringLiteral(""));
            tick->setFlags(Qt::ItemIsUserCheckable | Qt::ItemIsEnabled | Qt::ItemIsSelectable);
            tick->setCheckState(rv::yes_no(q.field(0)->asString()) ? Qt::Checked : Qt::Unchecked);
            Dgrid_M->setItem(row, 0, tick);
            // Kept as read, while the visible cells are trimmed, because bt_OKClick finds the row
            // again by this value.
            row_keys << q.field(1)->asString();
            for (int c = 0; c < show_fields.size(); ++c) {
                auto* item = new QTableWidgetItem(q.field(2 + c)->asString().trimmed());
                item->setBackground(QColor(0xFF, 0xFF, 0x80)); // 8454143, light yellow
                Dgrid_M->setItem(row, 1 + c, item);
            }
        }
        q.close();
    } catch (const std::exception& e) {
        rv::msg::error(rv::error_text(e));
    }
    for (int c = 0; c < Dgrid_M->columnCount(); ++c)
        Dgrid_M->setColumnWidth(c, std::max(45, Dgrid_M->columnWidth(c)));
    lb_count->setText(QString::number(Dgrid_M->rowCount()));
}

// Shows the message itself, so a caller only has to stop on false. With a column length of 10, a
// text of length 10 passes and one of 11 is refused.
bool TF_multi_select::fits_column(const QString& column, const QString& caption, const QString& value) const
{
    const auto it = text_lengths.find(column.toUpper());
    if (it == text_lengths.end() || it->second <= 0 || text_length(value) <= it->second)
        return true;
    rv::msg::error(too_long_text(caption, it->second));
    return false;
}

void TF_multi_select::cmb_rang_fieldsChange()
{
    // The first field in the list starts a new line with each entry; the others extend the
    // selected line. Lines are joined with "or", the terms inside a line with "and".
    new_line = cmb_rang_fields->currentIndex() == 0;
}

// Adds one term in two forms: a readable text for the list and a Term for the query. The text is
// for display only, since bt_refreshClick builds its condition from lines.
void TF_multi_select::edt_rang_field_valueKeyPress()
{
    const QString field = cmb_rang_fields->currentText().section(u' ', 0, 0).trimmed();
    if (field.isEmpty())
        return;
    const QString op = cmb_opr->currentText();
    const QString value = edt_rang_field_value->text();
    const QString caption = cmb_rang_fields->currentText().section(u' ', 1).trimmed();
    if (!fits_column(field, caption.isEmpty() ? field : caption, value))
        return;
    const QString part = op == QLatin1String("like")
        ? field + QStringLiteral(" like ") + shell_data::filter_literal(u'%' + value + u'%')
        : field + op + shell_data::filter_literal(value);
    // The wildcards are added after the length check, so they do not count against the column's
    // length.
    const Term term{field.toUpper(), op, op == QLatin1String("like") ? u'%' + value + u'%' : value};
    if (new_line || clb_rang_fields->count() == 0) {
        auto* item = new QListWidgetItem(part, clb_rang_fields);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Checked);
        clb_rang_fields->setCurrentItem(item);
        // Added together with the list item, so that row n of the list remains entry n of lines.
        lines.push_back({term});
        return;
    }
    const int at = clb_rang_fields->currentRow();
    if (at < 0) {
        rv::msg::info(QStringLiteral("选择编辑行"));
        return;
    }
    clb_rang_fields->item(at)->setText(clb_rang_fields->item(at)->text() + QStringLiteral(" and ") + part);
    lines[size_t(at)].push_back(term);
}

void TF_multi_select::edt_rang_field_valueDblClick()
{
    const QString text = cmb_rang_fields->currentText();
    // An entry without a caption has no space and gets no lookup.
    if (!text.contains(u' '))
        return;
    const QString field = text.section(u' ', 0, 0);
    QString value;
    run_select(edt_rang_field_value, field, value, edt_rang_field_value->text(), field);
    if (!value.isEmpty())
        edt_rang_field_value->setText(value);
}

bool TF_multi_select::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == edt_rang_field_value && event->type() == QEvent::MouseButtonDblClick) {
        edt_rang_field_valueDblClick();
        // Swallowing the event keeps the edit from also selecting the word under the mouse.
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

// Builds the condition and replaces this table's preview rows with the keys it finds. With the
// ticked line A = x, B like %y% and the keys 7 and 8, it becomes ((A = :RV_M1 and B like
// cast(:RV_M2 as varchar(8191)))) and K in (:RV_M3,:RV_M4). It returns false when a key is too
// long, no condition is given or the database reports an error.
bool TF_multi_select::bt_refreshClick()
{
    if (!valid)
        return false;
    std::vector<std::pair<QString, QVariant>> binds;
    // Stores the value and returns its placeholder. The number comes from the count so far, so
    // each name is unique within the statement.
    auto bind = [&](const QVariant& v) {
        const QString name = QStringLiteral("RV_M") + QString::number(binds.size() + 1);
        binds.emplace_back(name, v);
        return u':' + name;
    };
    QStringList ranges;
    for (int i = 0; i < clb_rang_fields->count() && size_t(i) < lines.size(); ++i) {
        if (clb_rang_fields->item(i)->checkState() != Qt::Checked)
            continue;
        QStringList parts;
        for (const Term& t : lines[size_t(i)])
            // A like pattern is as wide as a text can be: its wildcards
            // may make it longer than the column.
            parts << (t.op == QLatin1String("like")
                          ? t.field + QStringLiteral(" like cast(") + bind(t.value) + QStringLiteral(" as varchar(8191))")
                          : t.field + u' ' + t.op + u' ' + bind(t.value));
        ranges << u'(' + parts.join(QStringLiteral(" and ")) + u')';
    }
    // The outer brackets hold the "or" together when the key part follows with "and".
    QString range_part = ranges.isEmpty() ? QString() : u'(' + ranges.join(QStringLiteral(" or ")) + u')';
    const QString memo = mem_key_field->toPlainText();
    QStringList keys;
    const QString key = def->key_field_no.trimmed().toUpper();
    // One comma anywhere makes commas the separator; otherwise each line is a key. Blank pieces,
    // as after a trailing comma, are dropped.
    for (const QString& k : memo.contains(u',') ? memo.split(u',') : memo.split(u'\n')) {
        if (k.trimmed().isEmpty())
            continue;
        if (!fits_column(key, def->key_field_nm.trimmed().isEmpty() ? key : def->key_field_nm.trimmed(), k.trimmed()))
            return false;
        keys << bind(k.trimmed());
    }
    // The database takes at most 1500 values in one list: longer lists of
    // pasted keys are asked for in several lists.
    QString key_part;
    constexpr int per_list = 1000;
    QStringList lists;
    // 2500 keys give lists of 1000, 1000 and 500.
    for (int at = 0; at < keys.size(); at += per_list)
        lists << key + (ck_exclude->isChecked() ? QStringLiteral(" not in (") : QStringLiteral(" in ("))
                + keys.mid(at, per_list).join(u',') + u')';
    // Several "not in" lists need "and": with "or", a key named in one list would pass because it
    // is absent from another.
    if (lists.size() == 1)
        key_part = lists.first();
    else if (lists.size() > 1)
        key_part = u'(' + lists.join(ck_exclude->isChecked() ? QStringLiteral(" and ") : QStringLiteral(" or ")) + u')';
    QString cond = range_part;
    if (!key_part.isEmpty())
        cond = cond.isEmpty() ? key_part : cond + QStringLiteral(" and ") + key_part;
    if (cond.isEmpty()) {
        rv::msg::info(QStringLiteral("请选择条件!"));
        return false;
    }
    const QString table = def->key_table.trimmed().toUpper();
    try {
        // Removes only the earlier preview of this table. Confirmed copies have a tag in KEY_TABLE
        // and stay.
        exec_bound(QStringLiteral("delete from ") + temp_table + QStringLiteral(" where KEY_TABLE=:KT"),
                   {{QStringLiteral("KT"), table}});
        binds.emplace_back(QStringLiteral("KT"), table);
        // Every key found starts out ticked.
        exec_bound(QStringLiteral("insert into ") + temp_table + QStringLiteral(" (KEY_TABLE, KEY_VAL, SEL) select :KT, ")
                       + key + QStringLiteral(", 'Y' from ") + table + QStringLiteral(" where ") + cond,
                   binds);
    } catch (const std::exception& e) {
        rv::msg::error(rv::error_text(e));
        return false;
    }
    show_rows();
    return true;
}

// Changes the ticks in the grid only; they reach the temp table when the user presses OK.
void TF_multi_select::cmb_selectChange(int index)
{
    if (index <= 0)
        return;
    rv::WaitCursor busy;
    Dgrid_M->setUpdatesEnabled(false);
    for (int r = 0; r < Dgrid_M->rowCount(); ++r) {
        QTableWidgetItem* item = Dgrid_M->item(r, 0);
        if (!item)
            continue;
        if (index == 1)
            item->setCheckState(Qt::Checked);
        else if (index == 2)
            item->setCheckState(Qt::Unchecked);
        else
            item->setCheckState(item->checkState() == Qt::Checked ? Qt::Unchecked : Qt::Checked);
    }
    Dgrid_M->setUpdatesEnabled(true);
    cmb_select->setCurrentIndex(0);
}

// Stores the ticks, copies the ticked keys under a new tag and then sets the condition. An error
// in either database step leaves the dialog open with condition unchanged. If no row is ticked the
// copy is empty, and the condition matches nothing.
void TF_multi_select::bt_OKClick()
{
    if (!valid || Dgrid_M->rowCount() == 0) {
        rv::msg::warning(QStringLiteral("没有数据，请重新刷选，或单击[预览]查询!"));
        return;
    }
    const QString table = def->key_table.trimmed().toUpper();
    try {
        for (int r = 0; r < Dgrid_M->rowCount() && r < row_keys.size(); ++r)
            exec_bound(QStringLiteral("update ") + temp_table
                           + QStringLiteral(" set SEL=:S where KEY_TABLE=:KT and KEY_VAL=:KV"),
                       {{QStringLiteral("S"), Dgrid_M->item(r, 0)->checkState() == Qt::Checked ? QStringLiteral("Y")
                                                                                                 : QStringLiteral("N")},
                        {QStringLiteral("KT"), table},
                        {QStringLiteral("KV"), row_keys[r]}});
    } catch (const std::exception& e) {
        rv::msg::error(rv::error_text(e));
        return;
    }
    // The condition reads a copy of the ticked keys made for it alone: the
    // previewed rows are emptied by the next preview, also one the user then
    // closes or one of another form's dialog, while the query keeps this
    // condition for every later reopening of its tables.
    static int confirmed = 0;
    // For a table ITEMS the first tag is "#1 ITEMS". No identifier starts with '#', so a tag
    // cannot equal a table name, and with the number in front the cut to 63 characters takes only
    // from the name.
    const QString tag = (u'#' + QString::number(++confirmed) + u' ' + table).left(63);
    try {
        exec_bound(QStringLiteral("insert into ") + temp_table + QStringLiteral(" (KEY_TABLE, KEY_VAL, SEL) select :TAG, KEY_VAL, SEL from ")
                       + temp_table + QStringLiteral(" where KEY_TABLE=:KT and coalesce(SEL,'')='Y'"),
                   {{QStringLiteral("TAG"), tag}, {QStringLiteral("KT"), table}});
    } catch (const std::exception& e) {
        rv::msg::error(rv::error_text(e));
        return;
    }
    const QString key = def->key_field_no.trimmed().toUpper();
    condition = key + QStringLiteral(" in (select KEY_VAL from ") + temp_table
        + QStringLiteral(" where KEY_TABLE=:RV_M1 and coalesce(SEL,'')=:RV_M2 )");
    // The condition's text names only the placeholders, so it has to be used together with these
    // values.
    condition_binds = {{QStringLiteral("RV_M1"), tag}, {QStringLiteral("RV_M2"), QStringLiteral("Y")}};
    result_code = 1;
    done(1);
}

void TF_multi_select::bt_closeClick()
{
    // condition keeps whatever it held before, so result_code is what tells a closed dialog from a
    // confirmed one.
    result_code = -1;
    done(0);
}

#include "moc_multi_select.cpp"
