#include "forms/import.h"

#include "dataform/ctrl_classes.h"
#include "dataform/dbchild.h"
#include "dataform/exchange_file.h"

#include "core/dates.h"
#include "core/dm_data.h"
#include "core/globals.h"
#include "core/helpers.h"
#include "core/sys_data.h"
#include "platform/data/column_text.h"
#include "platform/data/sqlquery.h"
#include "platform/db/connection.h"
#include "platform/sys/long_step.h"
#include "platform/sys/messages.h"
#include "platform/sys/process.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QHideEvent>
#include <QLabel>
#include <QListView>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <limits>
#include <exception>


namespace {

const QString sheet_no_item = QStringLiteral("@页序");

// A time of day written hhmm, from a text that reads as one (value above 0).
bool time_value(const QString& text, QTime& time)
{
    const QString t = text.trimmed();
    for (const char* f : {"h:m", "h:m:s", "hh:mm", "hh:mm:ss", "h:mm", "h:mm:ss"}) {
        const QTime q = QTime::fromString(t, QString::fromLatin1(f));
        if (q.isValid()) {
            time = q;
            return q.msecsSinceStartOfDay() > 0;
        }
    }
    const QDateTime d = str_to_date(t, false, sys_format_settings);
    if (d.isValid() && d.date() > QDate(1899, 12, 30)) {
        time = d.time();
        return true;
    }
    return false;
}

// The code of a coded list item whose shown text ("code:name") the cell
// holds; any other text as it is.
QString list_code_of_shown(const TField_property_rec* rec, const QString& text)
{
    if (!rec || !rec->items_coded || !rec->items)
        return text;
    const QString t = text.trimmed();
    const qsizetype colon = t.indexOf(u':');
    if (colon <= 0)
        return text;
    const QString code = t.left(colon).trimmed();
    const int at = list_index_of_name(*rec->items, code);
    if (at < 0 || list_value_at(*rec->items, at).trimmed() != t.mid(colon + 1).trimmed())
        return text;
    return code;
}

} // namespace

QString import_mask_text(const QString& mask, const QString& text, bool* ok, QString* what)
{
    *ok = true;
    if (mask == QLatin1String("9999-99-99")) {
        const QDateTime d = str_to_date(text.trimmed(), false, sys_format_settings);
        if (d.isValid())
            return d.date().toString(QStringLiteral("yyyy-MM-dd"));
        *ok = false;
        if (what)
            *what = QStringLiteral("无效日期格式");
        return text;
    }
    if (mask == QLatin1String("9999-99")) {
        const QDateTime d = str_to_date(text.trimmed(), true, sys_format_settings);
        if (d.isValid())
            return d.date().toString(QStringLiteral("yyyy-MM"));
        *ok = false;
        if (what)
            *what = QStringLiteral("无效月份格式");
        return text;
    }
    if (mask == QLatin1String("9999")) {
        QTime t;
        if (time_value(text, t))
            return t.toString(QStringLiteral("hhmm"));
        const qsizetype colon = text.indexOf(u':');
        if (colon == 1) {
            const QString s = text + QStringLiteral("00");
            return s.left(1) + s.mid(2, 2);
        }
        if (colon == 2) {
            const QString s = text + QStringLiteral("00");
            return s.left(2) + s.mid(3, 2);
        }
        if (colon < 0) {
            const QTime q = QTime::fromString(text.left(2) + u':' + text.mid(2, 2), QStringLiteral("hh:mm"));
            if (q.isValid() && q.msecsSinceStartOfDay() > 0)
                return (text + QStringLiteral("0000")).left(4);
        }
        *ok = false;
        if (what)
            *what = QStringLiteral("无效时间格式");
        return text;
    }
    return text;
}

std::function<QString(QWidget*, bool*)>& TF_import::choose_file()
{
    static std::function<QString(QWidget*, bool*)> hook = [](QWidget* parent, bool* exchange) {
        const QString excel = QStringLiteral("EXCEL文件 (*.XLS *.XLSX *.xls *.xlsx)");
        const QString binary = QStringLiteral("二进制文件 (*.XBT *.xbt)");
        QString selected;
        const QString file = QFileDialog::getOpenFileName(parent, QString(), QString(),
                                                          excel + QStringLiteral(";;") + binary, &selected);
        *exchange = selected == binary;
        return file;
    };
    return hook;
}

TF_import::TF_import(QWidget* owner, TF_dbchild* target_form) : QDialog(owner), target(target_form)
{
    setObjectName(QStringLiteral("F_import"));
    setWindowTitle(QStringLiteral("数据导入"));
    resize(760, 520);
    // The reader runs in the long step of what reads (the opening, the
    // import, the copy with the results): the step shows how far through
    // the sheet it is, and its stop ends the reader.
    workbook.keep_going = [this](qint64 elapsed_ms) {
        if (elapsed_ms < 0)
            return true;
        if (importing)
            return keep_importing(-1, -1);
        const int permille = workbook.progress_permille();
        return rv::long_step_progress(qMax(permille, 0), permille >= 0 ? 1000 : -1);
    };
    auto* column = new QVBoxLayout(this);

    dgrid_import = new QTableWidget(0, 4, this);
    dgrid_import->setObjectName(QStringLiteral("dgrid_import"));
    dgrid_import->setHorizontalHeaderLabels(
        {QStringLiteral("字段代号"), QStringLiteral("字段名称"), QStringLiteral("xls栏位名称"),
         QStringLiteral("xls栏位序号")});
    dgrid_import->setColumnHidden(0, true);
    dgrid_import->horizontalHeader()->setStretchLastSection(true);
    dgrid_import->verticalHeader()->setVisible(false);
    dgrid_import->setColumnWidth(1, 200);
    dgrid_import->setColumnWidth(2, 220);
    column->addWidget(dgrid_import, 3);

    mem_msg = new QPlainTextEdit(this);
    mem_msg->setObjectName(QStringLiteral("mem_msg"));
    mem_msg->setReadOnly(true);
    column->addWidget(mem_msg, 1);

    auto* pnl_bottom = new QWidget(this);
    pnl_bottom->setObjectName(QStringLiteral("pnl_bottom"));
    auto* grid = new QGridLayout(pnl_bottom);
    const auto spin = [&](const char* name, int lo, int hi) {
        auto* s = new QSpinBox(pnl_bottom);
        s->setObjectName(QString::fromLatin1(name));
        s->setRange(lo, hi);
        return s;
    };
    const auto label = [&](const char* text) { return new QLabel(QString::fromUtf8(text), pnl_bottom); };
    edt_beg_line = spin("edt_beg_line", 1, 5666);
    sp_result_column = spin("sp_result_column", 0, 5666);
    cmb_type = new QComboBox(pnl_bottom);
    cmb_type->setObjectName(QStringLiteral("cmb_type"));
    cmb_type->addItems({QStringLiteral("增加"), QStringLiteral("修改"), QStringLiteral("全部")});
    cmb_type->setCurrentIndex(-1);
    ck_auto_save = new QCheckBox(QStringLiteral("自动保存"), pnl_bottom);
    ck_auto_save->setObjectName(QStringLiteral("ck_auto_save"));
    ck_rang = new QCheckBox(QStringLiteral("范围导入 :"), pnl_bottom);
    ck_rang->setObjectName(QStringLiteral("ck_rang"));
    // Every row a sheet can hold, so that an import stopped on the way can
    // go on from the row it names.
    edt_beg = spin("edt_beg", 1, rv::sheet::Sheet::max_rows);
    edt_end = spin("edt_end", 1, rv::sheet::Sheet::max_rows);
    ck_all_sheet = new QCheckBox(QStringLiteral("逐页导入:"), pnl_bottom);
    ck_all_sheet->setObjectName(QStringLiteral("ck_all_sheet"));
    edt_beg_sheet = spin("edt_beg_sheet", 1, 1000);
    ck_tran_per_no = new QCheckBox(QStringLiteral("转换工号"), pnl_bottom);
    ck_tran_per_no->setObjectName(QStringLiteral("ck_tran_per_no"));
    lb_step = new QLabel(pnl_bottom);
    lb_step->setObjectName(QStringLiteral("lb_step"));
    lb_step->hide();
    ProgressBar1 = new QProgressBar(pnl_bottom);
    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    ProgressBar1->hide();
    // Takes clicks while the rest of the dialog waits for the step, and no
    // focus: Esc on it would close the dialog under the step.
    bt_stop = new QPushButton(QStringLiteral("取消"), pnl_bottom);
    bt_stop->setObjectName(QStringLiteral("bt_stop"));
    bt_stop->setToolTip(QStringLiteral("停止正在进行的操作(Esc)"));
    bt_stop->setFocusPolicy(Qt::NoFocus);
    bt_stop->setAutoDefault(false);
    bt_stop->setProperty(rv::long_step_input_property, true);
    bt_stop->hide();
    connect(bt_stop, &QPushButton::clicked, this, [] { rv::LongStep::request_stop(); });
    lb_num = new QLabel(pnl_bottom);
    lb_num->setObjectName(QStringLiteral("lb_num"));
    lb_num->hide();
    bt_open = new QPushButton(QStringLiteral("打开"), pnl_bottom);
    bt_open->setObjectName(QStringLiteral("bt_open"));
    bt_import = new QPushButton(QStringLiteral("导入"), pnl_bottom);
    bt_import->setObjectName(QStringLiteral("bt_import"));
    bt_close = new QPushButton(QStringLiteral("关闭"), pnl_bottom);
    bt_close->setObjectName(QStringLiteral("bt_close"));

    grid->addWidget(label("起始行"), 0, 0);
    grid->addWidget(edt_beg_line, 0, 1);
    grid->addWidget(label("返回行"), 0, 2);
    grid->addWidget(sp_result_column, 0, 3);
    grid->addWidget(label("方式"), 0, 4);
    grid->addWidget(cmb_type, 0, 5);
    grid->addWidget(ck_auto_save, 0, 6);
    grid->addWidget(ck_tran_per_no, 0, 7);
    grid->addWidget(ck_rang, 1, 0);
    grid->addWidget(edt_beg, 1, 1);
    grid->addWidget(edt_end, 1, 2);
    grid->addWidget(ck_all_sheet, 1, 3);
    grid->addWidget(edt_beg_sheet, 1, 4);
    grid->addWidget(lb_num, 1, 5);
    grid->addWidget(lb_step, 3, 0, 1, 5);
    grid->addWidget(ProgressBar1, 3, 5, 1, 2);
    grid->addWidget(bt_stop, 3, 7);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(bt_open);
    buttons->addWidget(bt_import);
    buttons->addWidget(bt_close);
    grid->addLayout(buttons, 2, 0, 1, 8);
    column->addWidget(pnl_bottom);

    edt_beg->setEnabled(false);
    edt_end->setEnabled(false);
    edt_beg_sheet->setEnabled(false);

    connect(bt_open, &QPushButton::clicked, this, [this] { bt_openClick(); });
    connect(bt_import, &QPushButton::clicked, this, [this] { bt_importClick(); });
    connect(bt_close, &QPushButton::clicked, this, [this] { bt_closeClick(); });
    connect(edt_beg_line, &QSpinBox::valueChanged, this, [this] { edt_beg_lineChange(); });
    connect(ck_rang, &QCheckBox::toggled, this, [this] { ck_rangClick(); });
    connect(ck_all_sheet, &QCheckBox::toggled, this, [this] { ck_all_sheetClick(); });
    rv::show_long_steps_in(this, this);
}

TF_import::~TF_import()
{
    if (target && exchange)
        target->close_data_file();
    current_sheet = {};
    results.clear();
    // A large sheet's cells and rows are freed by now: the client shrinks
    // to its size before the import.
    rv::give_back_free_memory();
}

void TF_import::note(const QString& line)
{
    if (notes_listed < max_listed_notes) {
        ++notes_listed;
        mem_msg->appendPlainText(line);
    } else {
        ++notes_left_out;
    }
}

void TF_import::close_notes()
{
    if (notes_left_out > 0)
        mem_msg->appendPlainText(QStringLiteral("……另有 %1 条信息未列出").arg(notes_left_out));
    notes_left_out = 0;
}

qint64& TF_import::memory_limit()
{
    static qint64 bytes = default_memory_limit;
    return bytes;
}

QString TF_import::cancelled_at() const
{
    // As the stop at an empty row: the rows from there on are not in.
    return QStringLiteral("导入已取消,第%1页第%2行及其后的行没有导入").arg(run_sheet).arg(lb_row);
}

bool TF_import::keep_importing(qint64 done, qint64 total)
{
    const qint64 now = run_clock.elapsed();
    if (now - last_pump_ms >= 50) {
        last_pump_ms = now;
        if (run_start_resident >= 0 && !run_out_of_memory) {
            const qint64 resident = rv::resident_bytes();
            if (resident >= 0 && resident - run_start_resident > memory_limit()) {
                run_out_of_memory = true;
                stop_sheet = run_sheet;
                stop_row = lb_row;
            }
        }
        if (total > 0)
            lb_num->setText(QString::number(lb_row));
    }
    if (run_out_of_memory)
        return false;
    if (!run_step)
        return !run_cancelled;
    bool going = true;
    if (total > 0) {
        run_step->set_text(QStringLiteral("正在导入第%1页:%2 / %3 行").arg(run_sheet).arg(done).arg(total));
        going = run_step->progress(qMin(done, total), total);
    } else {
        run_step->set_text(QStringLiteral("正在读取第%1页").arg(run_sheet));
        const int permille = workbook.progress_permille();
        going = run_step->progress(qMax(permille, 0), permille >= 0 ? 1000 : -1);
    }
    if (!going)
        run_cancelled = true;
    return !run_cancelled;
}

void TF_import::end_run()
{
    importing = false;
    run_step.reset();
}

void TF_import::show_step(const QString& what, qint64 done, qint64 total, bool can_stop)
{
    lb_step->setText(what);
    constexpr qint64 most = std::numeric_limits<int>::max();
    if (total > 0) {
        const qint64 scale = total > most ? total / most + 1 : 1;
        ProgressBar1->setRange(0, int(total / scale));
        ProgressBar1->setValue(int(qBound(qint64(0), done, total) / scale));
    } else {
        ProgressBar1->setRange(0, 0); // busy
    }
    lb_step->show();
    ProgressBar1->show();
    bt_stop->setVisible(can_stop);
}

void TF_import::end_step()
{
    lb_step->hide();
    ProgressBar1->hide();
    bt_stop->hide();
}

void TF_import::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (!shown_once) {
        shown_once = true;
        FormShow();
    }
}

void TF_import::closeEvent(QCloseEvent* event)
{
    FormClose();
    QDialog::closeEvent(event);
}

void TF_import::FormClose()
{
    workbook.close();
}

void TF_import::FormShow()
{
    fields.clear();
    has_relations = false;
    if (!target || !target->program || !target->cur_table || !Dm_Data)
        return;
    const QString program_no = target->program->program_no;
    const QString table_no = target->cur_table->table_no;
    rv::db::Connection& sys = Dm_Data->morvi_sys;
    try {
        rv::SqlQuery q(&sys);
        q.setSql(QStringLiteral("select field_no,field_nm,enabled,can_where,can_import_edit,xls_column_nm,"
                                "xls_column_id,ctrl_class from P_field_perpty where sys_id=:sys_id and program_no=:program_no "
                                "and table_no=:table_no and (enabled='Y' or can_where='Y') order by tab_order"));
        q.params().setValue(QStringLiteral("sys_id"), cur_sys_id);
        q.params().setValue(QStringLiteral("program_no"), program_no);
        q.params().setValue(QStringLiteral("table_no"), table_no);
        q.open();
        // A size column is offered under its caption in the form's size
        // system, and not at all when its size is not in the series.
        for (q.first(); !q.eof(); q.next()) {
            if (!rv::yes_no(q.fieldByName(QStringLiteral("enabled"))->asString(), Qt::CaseInsensitive))
                continue;
            // A label of the edit panel holds no column to fill.
            if (ctrl_class_of(q.fieldByName(QStringLiteral("ctrl_class"))->asString()).kind == CtrlKind::Label)
                continue;
            Tfield_row r;
            r.field_no = q.fieldByName(QStringLiteral("field_no"))->asString().trimmed();
            r.field_nm = q.fieldByName(QStringLiteral("field_nm"))->asString().trimmed();
            const auto size = target->size_captions.constFind(r.field_no.toUpper());
            if (size != target->size_captions.constEnd()) {
                if (*size == QLatin1String("N"))
                    continue;
                r.field_nm = *size;
            }
            r.can_where = rv::yes_no(q.fieldByName(QStringLiteral("can_where"))->asString(), Qt::CaseInsensitive);
            r.can_import_edit = q.fieldByName(QStringLiteral("can_import_edit"))->asString().trimmed();
            r.xls_column_nm = q.fieldByName(QStringLiteral("xls_column_nm"))->asString();
            rv::Field* id = q.fieldByName(QStringLiteral("xls_column_id"));
            r.xls_column_id = id->isNull() ? QVariant() : QVariant(id->asInteger());
            fields.push_back(std::move(r));
        }
        q.close();
        rv::db::Params p;
        p.add(QStringLiteral("sys_id")).setValue(cur_sys_id);
        p.add(QStringLiteral("program_no")).setValue(program_no);
        p.add(QStringLiteral("table_no")).setValue(table_no);
        rv::SqlQuery t(&sys);
        t.setSql(QStringLiteral("select xls_beg_line,xls_result_id from P_table_perpty where sys_id=:sys_id and "
                                "program_no=:program_no and table_no=:table_no"));
        t.params() = p;
        t.open();
        bool number = false;
        const int beg = t.eof() ? 0 : t.field(0)->asString().trimmed().toInt(&number);
        edt_beg_line->blockSignals(true);
        edt_beg_line->setValue(number && beg > 0 ? beg : 1);
        edt_beg_line->blockSignals(false);
        const int result = t.eof() ? 0 : t.field(1)->asString().trimmed().toInt(&number);
        sp_result_column->setValue(number ? result : 0);
        t.close();
    } catch (const std::exception& e) {
        rv::msg::error(rv::error_text(e));
    }
    rv::ClientDataset& rel = Dm_Data->part<TDm_sys_data>().dbc_import;
    if (rel.active())
        for (int r = 1; r <= rel.recordCount() && !has_relations; ++r) {
            rel.readAt(r, [&] {
                has_relations = rel.fieldByName(QStringLiteral("sys_id"))->asString().trimmed() == cur_sys_id
                                && rel.fieldByName(QStringLiteral("program_no"))->asString().trimmed() == program_no
                                && rel.fieldByName(QStringLiteral("table_no"))->asString().trimmed() == table_no;
            });
        }
    fill_grid();
}

void TF_import::fill_grid()
{
    dgrid_import->setRowCount(int(fields.size()));
    for (int i = 0; i < int(fields.size()); ++i) {
        const Tfield_row& r = fields[size_t(i)];
        auto item = [](const QString& text) {
            auto* it = new QTableWidgetItem(text);
            it->setFlags(it->flags() & ~Qt::ItemIsEditable);
            return it;
        };
        dgrid_import->setItem(i, 0, item(r.field_no));
        dgrid_import->setItem(i, 1, item(r.field_nm));
        auto* combo = qobject_cast<QComboBox*>(dgrid_import->cellWidget(i, 2));
        if (!combo) {
            combo = new QComboBox(dgrid_import);
            combo->setEditable(true);
            // Every caption is one line: the list is laid out from the
            // first, not by measuring each, which for thousands of long
            // captions holds the window for minutes.
            if (auto* list = qobject_cast<QListView*>(combo->view()))
                list->setUniformItemSizes(true);
            dgrid_import->setCellWidget(i, 2, combo);
            connect(combo, &QComboBox::currentTextChanged, this, [this, i](const QString& text) {
                dgrid_importDBTableView1xls_column_nmPropertiesChange(i, text);
            });
        }
        combo->blockSignals(true);
        combo->clear();
        combo->addItems(column_list);
        combo->setCurrentText(r.xls_column_nm);
        combo->blockSignals(false);
        dgrid_import->setItem(i, 3, item(r.xls_column_id.isNull() ? QString() : r.xls_column_id.toString()));
    }
}

bool TF_import::read_column_list()
{
    column_list.clear();
    // The header row alone comes from the reader; the data rows come when
    // imported, in the columns then mapped.
    const int row = edt_beg_line->value();
    rv::sheet::Sheet header;
    const bool read = workbook.read_sheet(current_index, header, {row, row, {}});
    for (int c = 1; c <= header.column_count; ++c) {
        const QString text = header.cell(row, c).trimmed();
        if (text.isEmpty())
            break;
        column_list << text;
    }
    column_list << sheet_no_item;
    return read;
}

void TF_import::map_fields()
{
    for (Tfield_row& r : fields) {
        QString name = r.xls_column_nm.trimmed();
        if (name.isEmpty())
            name = r.field_nm;
        if (name.isEmpty())
            continue;
        const int at = column_list.indexOf(name);
        if (at >= 0) {
            r.xls_column_nm = column_list[at];
            r.xls_column_id = name == sheet_no_item ? QVariant() : QVariant(at + 1);
        } else {
            r.xls_column_nm.clear();
            r.xls_column_id = QVariant();
        }
    }
}

void TF_import::dgrid_importDBTableView1xls_column_nmPropertiesChange(int row, const QString& text)
{
    if (row < 0 || row >= int(fields.size()))
        return;
    Tfield_row& r = fields[size_t(row)];
    r.xls_column_nm = text;
    const int at = column_list.indexOf(text);
    r.xls_column_id = at >= 0 && text != sheet_no_item ? QVariant(at + 1) : QVariant();
    if (QTableWidgetItem* it = dgrid_import->item(row, 3))
        it->setText(r.xls_column_id.isNull() ? QString() : r.xls_column_id.toString());
}

void TF_import::edt_beg_lineChange()
{
    if (exchange || !workbook.is_open())
        return;
    bool read = false;
    {
        rv::LongStep step(reading_text());
        read = read_column_list();
    }
    if (!read)
        open_failed();
    map_fields();
    fill_grid();
    // The header alone is read here, the rows reaching no further than it:
    // typing the row costs nothing, and the import reads the rows it needs
    // unless those read at the opening hold them.
}

QString TF_import::file_stamp() const
{
    const QFileInfo info(file_name);
    return QStringLiteral("%1 %2").arg(info.size()).arg(info.lastModified().toMSecsSinceEpoch());
}

rv::sheet::SheetPart TF_import::import_part() const
{
    // Only the rows imported, in the columns mapped, come from the reader:
    // a sheet's other cells, however many, never reach this process.
    rv::sheet::SheetPart part{first_import_row(), rv::sheet::Sheet::max_rows, {}};
    if (ck_rang->isChecked())
        part.last_row = edt_end->value();
    for (const Tfield_row& f : fields) {
        const int column = f.xls_column_id.isNull() ? 0 : f.xls_column_id.toInt();
        if (column > 0 && !part.columns.contains(column))
            part.columns << column;
    }
    // No column mapped: no cell is needed (an empty list would ask for all).
    if (part.columns.isEmpty())
        part.last_row = 0;
    return part;
}

bool TF_import::load_rows()
{
    // Every row below the header, whatever range is ticked: the range may
    // be set after, and the whole sheet is read by the reader anyway.
    rv::sheet::SheetPart part{edt_beg_line->value() + 1, rv::sheet::Sheet::max_rows, {}};
    for (const int c : import_part().columns)
        part.columns << c;
    loaded_index = -1;
    current_sheet = {};
    if (part.columns.isEmpty())
        return true;
    const QString stamp = file_stamp();
    rv::sheet::Sheet rows;
    if (!workbook.read_sheet(current_index, rows, part))
        return false;
    current_sheet = std::move(rows);
    loaded_index = current_index;
    loaded_part = part;
    loaded_stamp = stamp;
    // The range ends where the sheet does, so that a range given by its
    // first row alone goes to the end.
    const int last = workbook.sheet_rows() > 0 ? workbook.sheet_rows() : current_sheet.row_count;
    edt_end->setValue(qMax(last, edt_beg_line->value()));
    return true;
}

void TF_import::ck_rangClick()
{
    edt_beg->setEnabled(ck_rang->isChecked());
    edt_end->setEnabled(ck_rang->isChecked());
}

void TF_import::ck_all_sheetClick()
{
    edt_beg_sheet->setEnabled(ck_all_sheet->isChecked());
}

void TF_import::bt_openClick()
{
    bool as_exchange = false;
    const QString path = choose_file()(this, &as_exchange);
    if (path.isEmpty())
        return;
    open_file(path, as_exchange);
}

bool TF_import::open_file(const QString& path, bool as_exchange)
{
    open_start_resident = rv::resident_bytes();
    file_name = path;
    workbook.close();
    if (target)
        target->close_data_file();
    exchange = as_exchange;
    if (exchange) {
        ck_auto_save->setText(QStringLiteral("显示数据"));
        cmb_type->setCurrentIndex(2);
        return true;
    }
    ck_auto_save->setText(QStringLiteral("自动保存"));
    cmb_type->setCurrentIndex(0);
    enum { opened, failed, no_sheet } outcome = opened;
    {
        // The step ends before a message says why the file did not open.
        rv::LongStep step(reading_text());
        if (!workbook.open(path)) {
            outcome = failed;
        } else if ((current_index = workbook.sheet_count() > 0 ? 0 : -1) < 0) {
            outcome = no_sheet;
        } else if (!read_column_list()) {
            // A sheet that is there but cannot be read is a damaged file.
            outcome = failed;
        } else {
            map_fields();
            fill_grid();
            // The rows to import, read now: the import then reads nothing
            // more unless its rows, its columns or the file change.
            if (!load_rows())
                outcome = failed;
        }
    }
    if (outcome == no_sheet)
        rv::msg::error(QStringLiteral("打开excel页出错!\n") + workbook.error_text());
    else if (outcome == failed)
        open_failed();
    if (outcome != opened) {
        workbook.close();
        return false;
    }
    return true;
}

QString TF_import::reading_text() const
{
    return QStringLiteral("正在读取文件:") + QFileInfo(file_name).fileName();
}

void TF_import::open_failed()
{
    // The user's own 取消 needs no word.
    if (workbook.cancelled())
        return;
    rv::msg::error(QStringLiteral("打开文件:") + QFileInfo(file_name).fileName() + QStringLiteral(" 有误!\n")
                   + workbook.error_text());
}

void TF_import::write_result(int index, int row, const QString& text)
{
    const int column = sp_result_column->value();
    if (column <= 0)
        return;
    // Rows refused for one reason share one text.
    results[index][{row, column}] = *result_texts.insert(text);
}

bool TF_import::write_result_copy()
{
    if (results.empty())
        return true;
    const QFileInfo info(file_name);
    const QString copy = info.dir().filePath(info.completeBaseName() + QStringLiteral("_结果.xlsx"));
    // Written by the reader: an .xlsx as it is, cells, formulas, merges and
    // formats, with the result column added; an .xls as a new .xlsx of its
    // cell texts.
    bool written = false;
    {
        rv::LongStep step(QStringLiteral("正在写入文件:") + QFileInfo(copy).fileName());
        written = workbook.write_copy_with_texts(copy, results);
    }
    if (!written) {
        // The rows are in already: only the file of results is missing.
        rv::msg::error(QStringLiteral("导入已完成,只是结果文件%1没有写入:\n").arg(QFileInfo(copy).fileName())
                       + workbook.error_text());
        return false;
    }
    result_file = copy;
    mem_msg->appendPlainText(QStringLiteral("结果已写入:") + copy);
    for (const QString& note : workbook.copy_notes())
        mem_msg->appendPlainText(note);
    return true;
}

void TF_import::bt_importClick()
{
    const int mode = cmb_type->currentIndex();
    if (mode < 0) {
        rv::msg::error(QStringLiteral("[方式]不能为空!"));
        return;
    }
    if (!target)
        return;
    if (exchange) {
        if (ck_auto_save->isChecked() && !target->form_is_empty()) {
            rv::msg::warning(QStringLiteral("当前模块已存在数据,不能勾选[显示数据]项!"));
            return;
        }
        QString header, error;
        if (!target->read_data_file_header(file_name, header, error)) {
            rv::msg::error(error);
            return;
        }
        if (rv::msg::confirm(QStringLiteral("是否导入该文件?\r") + header)) {
            Texchange_outcome done;
            if (!target->import_data_file(ck_auto_save->isChecked(), mode, &done))
                return;
            if (done.stored > 0)
                rv::msg::info(QStringLiteral("导入完成!"));
            else if (done.rows == 0)
                rv::msg::info(QStringLiteral("文件中没有记录,没有导入任何数据!"));
            else
                rv::msg::info(QStringLiteral("没有导入任何数据:文件中的 %1 条记录没有可以[%2]方式导入的栏位!")
                                  .arg(done.rows)
                                  .arg(cmb_type->currentText()));
        } else {
            target->close_data_file();
        }
        return;
    }
    if (!workbook.is_open())
        return;
    if (mode == 2) {
        rv::msg::info(QStringLiteral("系统暂只支持修改或增加两种方式,请重新选择[方式]!"));
        return;
    }
    // Each row goes through the record cycle, which refuses an add or a
    // change without its right and says nothing (its button is grey): the
    // import says which right its mode needs, as the exchange file's does.
    if (mode == 0 && !target->can_insert) {
        rv::msg::error(QStringLiteral("你没有该模块的新增权限,不能以该方式导入!"));
        return;
    }
    if (mode == 1 && !target->can_edit) {
        rv::msg::error(QStringLiteral("你没有该模块的修改权限,不能以该方式导入!"));
        return;
    }
    if (ck_rang->isChecked() && edt_beg->value() > edt_end->value()) {
        rv::msg::warning(QStringLiteral("导入范围为空:起始行%1在结束行%2之后,请重新输入[范围导入]的行号!")
                             .arg(edt_beg->value())
                             .arg(edt_end->value()));
        return;
    }
    // The map is kept for the next time.
    try {
        for (const Tfield_row& r : fields) {
            rv::db::Params p;
            p.add(QStringLiteral("xls_column_nm")).setValue(r.xls_column_nm);
            p.add(QStringLiteral("xls_column_id")).setValue(r.xls_column_id);
            p.add(QStringLiteral("sys_id")).setValue(cur_sys_id);
            p.add(QStringLiteral("program_no")).setValue(target->program->program_no);
            p.add(QStringLiteral("table_no")).setValue(target->cur_table->table_no);
            p.add(QStringLiteral("field_no")).setValue(r.field_no);
            Dm_Data->morvi_sys.execute(
                QStringLiteral("UPDATE P_field_perpty   SET xls_column_nm = :xls_column_nm,xls_column_id = "
                               ":xls_column_id WHERE sys_id= :sys_id AND program_no=:program_no AND "
                               "table_no=:table_no AND field_no=:field_no "),
                p);
        }
    } catch (const std::exception& e) {
        rv::msg::error(rv::error_text(e));
        return;
    }
    bt_import->setEnabled(false);
    // A sheet that could not be read, or whose reading the user cancelled,
    // took no row: the button comes back for another try (the message
    // names the pages already imported).
    bool stopped = false;
    const int state_before = target->edit_state;
    rows_left_unsaved = false;
    notes_listed = 0;
    notes_left_out = 0;
    run_cancelled = false;
    run_out_of_memory = false;
    run_start_resident = rv::resident_bytes();
    run_counts_opening = open_start_resident >= 0 && run_start_resident >= 0;
    if (run_counts_opening)
        run_start_resident = qMin(run_start_resident, open_start_resident);
    open_start_resident = -1;
    importing = true;
    run_clock.start();
    last_pump_ms = 0;
    run_step.emplace(QStringLiteral("正在导入"));
    try {
        if (ck_all_sheet->isChecked()) {
            rv::Dataset* ds = target->cur_table ? target->cur_table->dataset : nullptr;
            if (ds)
                ds->disableControls();
            try {
                // A sheet that cannot be read, or whose reading the user
                // cancelled, ends the pages: the next would start at once,
                // each missing one with a box of its own.
                QStringList imported;
                for (int n = edt_beg_sheet->value(); n <= workbook.sheet_count(); ++n) {
                    // Sheets that read and import quickly still show the run
                    // and let it be cancelled.
                    run_sheet = n;
                    lb_row = first_import_row();
                    if (!keep_importing(-1, -1) || !import_sheet(n, n - 1) || run_out_of_memory) {
                        stopped = true;
                        if (run_out_of_memory)
                            break; // told below, with the row
                        if (run_cancelled || workbook.cancelled())
                            mem_msg->appendPlainText(cancelled_at());
                        mem_msg->appendPlainText(
                            QStringLiteral("第%1页%2,逐页导入已停止;").arg(n).arg(
                                run_cancelled || workbook.cancelled() ? QStringLiteral("已取消")
                                                                      : QStringLiteral("未导入"))
                            + (imported.isEmpty() ? QStringLiteral("没有导入任何页")
                                                  : QStringLiteral("已导入第%1页").arg(imported.join(u'、'))));
                        break;
                    }
                    imported << QString::number(n);
                }
            } catch (...) {
                if (ds)
                    ds->enableControls();
                throw;
            }
            if (ds)
                ds->enableControls();
        } else {
            run_sheet = 1;
            stopped = !import_sheet(1, current_index) || run_out_of_memory;
            if (run_cancelled)
                mem_msg->appendPlainText(cancelled_at());
        }
    } catch (const std::exception& e) {
        end_run();
        lb_num->hide();
        close_notes();
        rv::msg::error(rv::error_text(e));
    }
    end_run();
    close_notes();
    settle_target(state_before);
    write_result_copy();
    if (stopped)
        bt_import->setEnabled(true);
    if (run_out_of_memory) {
        const QString text =
            QStringLiteral("%1已使内存增加超过%2MB,为免内存耗尽,导入已停止:第%3页第%4行起的记录未导入%5。\n"
                           "请先保存已导入的记录,再从该行起导入其余的记录。")
                .arg(run_counts_opening ? QStringLiteral("打开的文件和导入的记录") : QStringLiteral("导入的记录"))
                .arg(memory_limit() >> 20)
                .arg(stop_sheet)
                .arg(stop_row)
                .arg(ck_all_sheet->isChecked() ? QStringLiteral(",以后各页也未导入") : QString());
        mem_msg->appendPlainText(text);
        rv::msg::warning(text);
    }
}

int TF_import::first_import_row() const
{
    return ck_rang->isChecked() ? edt_beg->value() : edt_beg_line->value() + 1;
}

void TF_import::settle_target(int state_before)
{
    if (!target)
        return;
    // A row inserted and refused at its save is gone again: the status
    // line counts the rows that are there, not the one that was tried.
    target->show_record_count(target->current_dataset());
    if (target->edit_state == state_before)
        return;
    if (rows_left_unsaved)
        set_button_state(target, target->edit_state);
    else
        set_edit_state(target, state_before);
}

bool TF_import::import_sheet(int n, int index)
{
    const rv::sheet::SheetPart part = import_part();
    // A run stopped while the sheet is read names its first row.
    lb_row = part.first_row;
    const bool held = index == loaded_index && loaded_part.first_row <= part.first_row
                      && loaded_part.last_row >= part.last_row
                      && std::all_of(part.columns.begin(), part.columns.end(),
                                     [this](int c) { return loaded_part.columns.contains(c); })
                      && file_stamp() == loaded_stamp;
    if (!held) {
        const QString stamp = file_stamp();
        rv::sheet::Sheet next;
        loaded_index = -1;
        current_sheet = {};
        if (!workbook.read_sheet(index, next, part)) {
            open_failed();
            return false;
        }
        current_sheet = std::move(next);
        loaded_index = index;
        loaded_part = part;
        loaded_stamp = stamp;
    }
    current_index = index;
    const int mode = cmb_type->currentIndex();
    added = modified = 0;
    // The rows to go through are known once read: the bar runs over them.
    const int first = part.first_row,
              last = ck_rang->isChecked() ? part.last_row : current_sheet.row_count;
    const int total = qMax(0, qMin(last, current_sheet.row_count) - first + 1);
    if (ck_rang->isChecked() && total == 0)
        mem_msg->appendPlainText(QStringLiteral("第%1页第%2至%3行没有可导入的数据!").arg(n).arg(first).arg(last));
    lb_num->clear();
    lb_num->show();
    Ttable_property_rec* table = target->cur_table;
    rv::ClientDataset* ds = table ? table->dataset : nullptr;
    bool suspended = false;
    const auto finish = [&] {
        mem_msg->appendPlainText(QStringLiteral("第%1页,成功导入:新增(%2)记录,修改(%3)记录!")
                                     .arg(n)
                                     .arg(added)
                                     .arg(modified));
        lb_num->hide();
        if (suspended && ds)
            ds->enableControls();
    };
    if (!ds || !ds->active()) {
        finish();
        return true;
    }
    QStringList key_fields;
    for (const Tfield_row& r : fields)
        if (r.can_where)
            key_fields << r.field_no;
    has_keys = !key_fields.isEmpty();
    if (mode == 1 && !has_keys) {
        rv::msg::error(QStringLiteral("该模模未指定关建字段,不能以修改模式导入!"));
        finish();
        // Every later sheet would be refused the same way.
        return false;
    }
    rv::ClientDataset& relations = Dm_Data->part<TDm_sys_data>().dbc_import;
    try {
        for (int r = first; r <= last; ++r) {
            lb_row = r;
            if (!keep_importing(r - first, total))
                break;
            QString message;
            QMap<QString, QString> values; // field number -> text (an empty one as one blank)
            bool any_cell = false;
            bool missing = false; // a required cell is empty: the row is not imported
            for (const Tfield_row& f : fields) {
                if (mode == 1 && !f.can_where && !rv::yes_no(f.can_import_edit, Qt::CaseInsensitive))
                    continue;
                rv::Field* tf = ds->findField(f.field_no);
                if (!f.xls_column_id.isNull() && f.xls_column_id.toInt() > 0) {
                    QString text = current_sheet.cell(r, f.xls_column_id.toInt());
                    if (!text.trimmed().isEmpty())
                        any_cell = true;
                    if (ck_tran_per_no->isChecked() && f.field_no.trimmed().toLower() == QLatin1String("per_no")) {
                        rv::db::Params p = Dm_Data->morvi_erp.procedureParams(QStringLiteral("prc_get_per_id"));
                        for (rv::db::Param& q : p) {
                            const QString name = q.name.startsWith(u'@') ? q.name.mid(1) : q.name;
                            if (name.compare(QLatin1String("per_id"), Qt::CaseInsensitive) == 0)
                                q.setValue(text);
                            else if (name.compare(QLatin1String("per_no"), Qt::CaseInsensitive) == 0
                                     && q.direction != rv::db::ParamDirection::Output)
                                q.setValue(QString());
                        }
                        Dm_Data->morvi_erp.executeProcedure(QStringLiteral("prc_get_per_id"), p);
                        QString result;
                        for (const rv::db::Param& q : p) {
                            const QString name = q.name.startsWith(u'@') ? q.name.mid(1) : q.name;
                            if (name.compare(QLatin1String("per_no"), Qt::CaseInsensitive) == 0
                                && q.direction != rv::db::ParamDirection::Input)
                                result = q.asString().trimmed();
                        }
                        if (result.isEmpty())
                            throw rv::Error(QStringLiteral("对应工号的ID号末找到:") + text);
                        text = result;
                    }
                    // A list column shows "code:name" and the grid's export
                    // writes what shows; the field takes the code.
                    text = list_code_of_shown(target->get_field_property(table->table_no, f.field_no), text);
                    const QString mask = tf ? tf->editMask() : QString();
                    bool ok = true;
                    QString what;
                    if (!text.trimmed().isEmpty())
                        text = import_mask_text(mask, text.trimmed(), &ok, &what);
                    if (!ok) {
                        message += text + u' ' + what;
                        note(QStringLiteral("行号:%1 ").arg(r) + text + u' ' + what + u'!');
                        break;
                    }
                    if (text.trimmed().isEmpty() && tf && tf->required()) {
                        // Noted once the row is known to hold data: an empty
                        // row ends the data and refuses nothing.
                        message += f.field_no + QStringLiteral(" 不能为空!");
                        missing = true;
                        break;
                    }
                    values[f.field_no] = text.isEmpty() ? QStringLiteral(" ") : text;
                } else if (f.xls_column_nm == sheet_no_item) {
                    values[f.field_no] = QString::number(n);
                } else if (!f.xls_column_nm.trimmed().isEmpty()) {
                    values[f.field_no] = f.xls_column_nm;
                }
            }
            // Only a row whose mapped cells are all empty ends the data; a
            // row whose key cell is empty (the lower part of a merged cell)
            // but that holds other data does not.
            for (const Tfield_row& f : fields) {
                if (any_cell)
                    break;
                if (!f.xls_column_id.isNull() && f.xls_column_id.toInt() > 0
                    && !current_sheet.cell(r, f.xls_column_id.toInt()).trimmed().isEmpty())
                    any_cell = true;
            }
            if (!any_cell) {
                // The first empty row ends the data: rows the sheet holds
                // after it are not taken, and the user is told so.
                if (r < qMin(last, current_sheet.row_count))
                    mem_msg->appendPlainText(
                        QStringLiteral("第%1页第%2行是空行,导入到此为止,其后的行没有导入!").arg(n).arg(r));
                break;
            }
            if (missing) {
                note(QStringLiteral("行号:%1 ").arg(r) + message.trimmed());
                write_result(current_index, r, message.trimmed());
                continue;
            }
            QVariantList keys;
            for (const QString& k : key_fields)
                keys << values.value(k).trimmed();
            if (mode == 1) {
                const bool found = ds->locate(key_fields.join(u';'), keys.size() == 1 ? keys.first() : QVariant(keys),
                                              rv::LocateOption::CaseInsensitive);
                if (!found) {
                    write_result(current_index, r, QStringLiteral("未找到记录!"));
                    continue;
                }
                set_edit_state(target, es_modify);
                if (!target->record_edit())
                    break;
                if (ds->state() == rv::DatasetState::Browse)
                    ds->edit();
            } else {
                set_edit_state(target, es_insert);
                if (!target->record_insert())
                    break;
                if (table->tree_parent_field && table->tree_parent_field->tfield)
                    table->tree_parent_field->tfield->clear();
            }
            try {
                // The codes first, whatever their place in the book: what
                // their look-up fills comes before the row's own cells,
                // which stay as the book gives them.
                for (const bool codes : {true, false})
                    for (auto it = values.cbegin(); it != values.cend(); ++it)
                        if (rv::Field* tf = ds->findField(it.key())) {
                            if (target->must_exist(target->get_field_property(table->table_no, it.key())) != codes)
                                continue;
                            // The row was found by its keys without regard to
                            // case; writing them back would change the stored key.
                            if (mode == 1 && key_fields.contains(it.key()))
                                continue;
                            if (it.value().trimmed().isEmpty())
                                tf->clear();
                            else
                                tf->setAsString(it.value());
                        }
                if (has_relations && relations.active()) {
                    for (int i = 1; i <= relations.recordCount(); ++i) {
                        QString field_no, result, is_clear, field_nm;
                        bool mine = false;
                        relations.readAt(i, [&] {
                            mine = relations.fieldByName(QStringLiteral("sys_id"))->asString().trimmed() == cur_sys_id
                                   && relations.fieldByName(QStringLiteral("program_no"))->asString().trimmed()
                                          == target->program->program_no
                                   && relations.fieldByName(QStringLiteral("table_no"))->asString().trimmed()
                                          == table->table_no;
                            field_no = relations.fieldByName(QStringLiteral("field_no"))->asString().trimmed();
                            result = relations.fieldByName(QStringLiteral("result"))->asString();
                            is_clear = relations.fieldByName(QStringLiteral("is_clear"))->asString().trimmed();
                            field_nm = relations.fieldByName(QStringLiteral("field_nm"))->asString().trimmed();
                        });
                        if (!mine || !values.contains(field_no))
                            continue;
                        try {
                            rv::SqlQuery q(&Dm_Data->morvi_erp);
                            q.setSql(QString(result).replace(QStringLiteral("%s"), field_no));
                            for (rv::db::Param& p : q.params()) {
                                const QString name = p.name.startsWith(u'@') ? p.name.mid(1) : p.name;
                                if (rv::Field* src = ds->findField(name))
                                    p.setValue(src->value());
                            }
                            q.open();
                            const int rows = q.recordCount();
                            if (rows == 1) {
                                for (rv::Field* src : q.fields())
                                    if (rv::Field* to = ds->findField(src->fieldName()))
                                        to->setValue(src->value());
                            } else {
                                if (rv::yes_no(is_clear, Qt::CaseInsensitive))
                                    if (rv::Field* to = ds->findField(field_no))
                                        to->clear();
                                message += u' ' + field_nm
                                           + (rows > 1 ? QStringLiteral("关联到多外值") : QStringLiteral("未关联到值"));
                            }
                            q.close();
                        } catch (const std::exception& e) {
                            rv::msg::error(rv::error_text(e));
                        }
                    }
                }
                // A code the row names is looked up as the user's Tab would
                // (without a dialog): one no row of its lookup answers
                // refuses this row alone, and the row goes.
                QString refused;
                if (!target->look_up_written_codes(*ds, refused)) {
                    target->drop_row_begun(*ds);
                    message += u' ' + refused;
                    note(QStringLiteral("行号:%1 ").arg(r) + refused);
                    write_result(current_index, r, message.trimmed());
                    continue;
                }
                ds->post();
            } catch (const rv::Abort&) {
                if (ds->state() != rv::DatasetState::Browse)
                    ds->cancel();
                continue;
            } catch (const std::exception& e) {
                if (ds->state() != rv::DatasetState::Browse)
                    ds->cancel();
                note(QStringLiteral("错误:%1 ").arg(r) + rv::error_text(e));
                message += u' ' + rv::error_text(e);
                write_result(current_index, r, message.trimmed());
                continue;
            }
            int& counter = mode == 1 ? modified : added;
            ++counter;
            if (ck_auto_save->isChecked()) {
                last_error.clear();
                if (!target->record_save(false)) {
                    --counter;
                    // What the refused save wrote into the page's other
                    // tables (the lines shown under an imported header that
                    // names a stored document) goes as well: the page
                    // shows what is stored, and its lines are read again
                    // for the header the user turns to.
                    if (target->table_props)
                        for (const auto& t : *target->table_props)
                            if (t->dataset && t->dataset != ds && t->dataset->active()
                                && t->dataset->changeCount() > 0)
                                t->dataset->cancelUpdates();
                    ds->cancelUpdates();
                    // Stopped while the row was being saved: its save was
                    // undone whole, and the run ends with it.
                    if (last_error.isEmpty() && rv::LongStep::stop_requested()) {
                        run_cancelled = true;
                        break;
                    }
                    message += last_error;
                    note(QStringLiteral("错误:%1 ").arg(r) + last_error);
                }
            } else {
                rows_left_unsaved = true;
            }
            if (!message.isEmpty())
                write_result(current_index, r, message.trimmed());
            if (r > 99 && !ck_all_sheet->isChecked() && !suspended) {
                ds->disableControls();
                suspended = true;
            }
        }
    } catch (...) {
        finish();
        throw;
    }
    finish();
    // Rows taken before a stop are kept and counted above, but the page
    // did not end: the pages after it are not started, and 导入 comes back.
    return !run_cancelled && !run_out_of_memory;
}

#include "moc_import.cpp"
