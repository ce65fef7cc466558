/*
 * Edits the clock layouts and shows how a sample file is cut by them. Choosing a clock name runs
 * load_kind, which fills the spin boxes from the stored row; opening a file fills mem_top. Both
 * lead to preview, as does a change of a start or length box, and preview cuts the first lines
 * into lv_bottom. m_preview_on keeps the boxes' signals quiet while load_kind sets many of them.
 * The actions that touch the file or the database run inside guarded_call, so their errors end in
 * a message instead of leaving a slot.
 */
#include "forms/carddata_format.h"

#include "forms/card_common.h"
#include "forms/load_data.h"

#include "core/dm_data.h"
#include "core/helpers.h"

#include "platform/sys/ini_file.h"
#include "platform/sys/messages.h"

#include <QComboBox>
#include <QEvent>
#include <QFile>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// This order is the one of card_begin_columns and card_length_columns, so one index means the same
// part in the captions, the boxes and the table columns.
const char* const part_captions[7] = {"卡号", "年", "月", "日", "时", "分", "卡机号"};
// These are the tails of the boxes' object names: edt_beg_HR on the text page, but edt_hr on the
// spreadsheet page. The two lists differ only in the case of hour and minute.
const char* const text_names[7] = {"id_no", "yyyy", "mm", "dd", "HR", "MS", "machine_no"};
const char* const sheet_names[7] = {"id_no", "yyyy", "mm", "dd", "hr", "ms", "machine_no"};

// QSpinBox clamps whatever is set later to low..high, so a stored 0 shows as 1 in a box that
// starts at 1.
QSpinBox* spin(QWidget* parent, const QString& name, int low, int high)
{
    auto* s = new QSpinBox(parent);
    s->setObjectName(name);
    s->setRange(low, high);
    s->setValue(low);
    return s;
}

} // namespace

TF_carddata_format::TF_carddata_format(QWidget* owner) : TF_child(owner)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(4, 4, 4, 4);

    auto* top = new QHBoxLayout;
    top->addWidget(new QLabel(QStringLiteral("卡机名称"), this));
    cmb_machine_nm = new QComboBox(this);
    cmb_machine_nm->setObjectName(QStringLiteral("cmb_machine_nm"));
    // A new clock name can be typed. NoInsert keeps Enter from adding it to the list; bt_saveClick
    // adds it once the row is stored.
    cmb_machine_nm->setEditable(true);
    cmb_machine_nm->setInsertPolicy(QComboBox::NoInsert);
    cmb_machine_nm->setMinimumWidth(160);
    top->addWidget(cmb_machine_nm);
    top->addWidget(new QLabel(QStringLiteral("开始行"), this));
    edt_beg_line = spin(this, QStringLiteral("edt_beg_line"), 1, 100);
    top->addWidget(edt_beg_line);
    bt_open = new QPushButton(QStringLiteral("打开卡钟文件"), this);
    bt_open->setObjectName(QStringLiteral("bt_open"));
    bt_save = new QPushButton(QStringLiteral("保存设置"), this);
    bt_save->setObjectName(QStringLiteral("bt_save"));
    bt_delete = new QPushButton(QStringLiteral("删除设置"), this);
    bt_delete->setObjectName(QStringLiteral("bt_delete"));
    bt_close = new QPushButton(QStringLiteral("关闭"), this);
    bt_close->setObjectName(QStringLiteral("bt_close"));
    for (QPushButton* b : {bt_open, bt_save, bt_delete, bt_close})
        top->addWidget(b);
    top->addStretch(1);
    column->addLayout(top);
    lb_filename = new QLabel(QStringLiteral("数据路径："), this);
    lb_filename->setObjectName(QStringLiteral("lb_filename"));
    column->addWidget(lb_filename);

    pgc_format = new QTabWidget(this);
    pgc_format->setObjectName(QStringLiteral("pgc_format"));
    auto* text_page = new QWidget;
    text_page->setObjectName(QStringLiteral("ts_text"));
    auto* text_grid = new QGridLayout(text_page);
    text_grid->addWidget(new QLabel(QStringLiteral("开始位置"), text_page), 0, 1);
    text_grid->addWidget(new QLabel(QStringLiteral("长度"), text_page), 0, 2);
    auto* sheet_page = new QWidget;
    sheet_page->setObjectName(QStringLiteral("ts_xls"));
    auto* sheet_grid = new QGridLayout(sheet_page);
    for (int i = 0; i < 7; ++i) {
        const QString caption = QString::fromUtf8(part_captions[i]);
        text_grid->addWidget(new QLabel(caption, text_page), i + 1, 0);
        edt_beg[i] = spin(text_page, QStringLiteral("edt_beg_") + QLatin1String(text_names[i]), 1, 100);
        edt_end[i] = spin(text_page, QStringLiteral("edt_end_") + QLatin1String(text_names[i]), 1, 100);
        text_grid->addWidget(edt_beg[i], i + 1, 1);
        text_grid->addWidget(edt_end[i], i + 1, 2);
        sheet_grid->addWidget(new QLabel(caption + QStringLiteral("栏位："), sheet_page), i, 0);
        // The range starts at 0 here, so a column stored as 0 or null stays 0 instead of being
        // raised to 1 as on the text page.
        edt_col[i] = spin(sheet_page, QStringLiteral("edt_") + QLatin1String(sheet_names[i]), 0, 100);
        sheet_grid->addWidget(edt_col[i], i, 1);
    }
    text_grid->setColumnStretch(3, 1);
    sheet_grid->setColumnStretch(2, 1);
    pgc_format->addTab(text_page, QStringLiteral("文本格式"));
    pgc_format->addTab(sheet_page, QStringLiteral("xls格式"));

    auto* middle = new QHBoxLayout;
    middle->addWidget(pgc_format);
    mem_top = new QPlainTextEdit(this);
    mem_top->setObjectName(QStringLiteral("mem_top"));
    mem_top->setLineWrapMode(QPlainTextEdit::NoWrap);
    mem_top->setPlainText(QStringLiteral("如果导入的源文件是EXCEL格式，\n需注意，如果时间栏之中包含了日期，\n"
                                         "则日期栏与时间栏需指定一样。"));
    // A scroll area's mouse events arrive at its viewport, so a filter on mem_top itself would not
    // see the double click.
    mem_top->viewport()->installEventFilter(this);
    middle->addWidget(mem_top, 1);
    column->addLayout(middle, 1);

    lv_bottom = new QTreeWidget(this);
    lv_bottom->setObjectName(QStringLiteral("lv_bottom"));
    lv_bottom->setRootIsDecorated(false);
    lv_bottom->setEditTriggers(QAbstractItemView::NoEditTriggers);
    QStringList headers;
    for (const char* c : part_captions)
        headers << QString::fromUtf8(c);
    lv_bottom->setHeaderLabels(headers);
    column->addWidget(lv_bottom, 1);

    // This fires for each typed letter as well as for a choice, so load_kind also runs with
    // half-typed names and must cope with finding no row.
    connect(cmb_machine_nm, &QComboBox::currentTextChanged, this,
            [this](const QString& name) { guarded_call([&] { load_kind(name); }); });
    connect(mem_top, &QPlainTextEdit::textChanged, this, [this] {
        if (m_preview_on && !mem_top->toPlainText().isEmpty())
            preview();
    });
    for (int i = 0; i < 7; ++i) {
        for (QSpinBox* s : {edt_beg[i], edt_end[i]})
            connect(s, &QSpinBox::valueChanged, this, [this](int value) {
                if (m_preview_on && value > 0 && mem_top->document()->blockCount() > 0)
                    preview();
            });
    }
    connect(bt_open, &QPushButton::clicked, this, [this] { guarded_call([&] { bt_openClick(); }); });
    connect(bt_save, &QPushButton::clicked, this, [this] { guarded_call([&] { bt_saveClick(); }); });
    connect(bt_delete, &QPushButton::clicked, this, [this] { guarded_call([&] { bt_deleteClick(); }); });
    connect(bt_close, &QPushButton::clicked, this, [this] { close(); });

    // The default chooser only; bt_openClick calls whatever is stored here and takes an empty path
    // as cancelled.
    choose_file = [this](const QString& start) {
        return QFileDialog::getOpenFileName(this, QString(), start, QStringLiteral("*.* (*.*)"));
    };
}

TF_carddata_format::~TF_carddata_format() = default;

void TF_carddata_format::init_form()
{
    TF_child::init_form();
    format_ini = open_card_format_ini();
}

void TF_carddata_format::free_form()
{
    format_ini.reset();
    TF_child::free_form();
}

bool TF_carddata_format::eventFilter(QObject* watched, QEvent* event)
{
    // A double click on the sample works like the open button. Returning true ends the event here,
    // so the editor does not select a word as well.
    if (watched == mem_top->viewport() && event->type() == QEvent::MouseButtonDblClick) {
        guarded_call([&] { bt_openClick(); });
        return true;
    }
    return TF_child::eventFilter(watched, event);
}

void TF_carddata_format::FormShow()
{
    TF_child::FormShow();
    if (!created || !Dm_Data)
        return;
    guarded_call([&] {
        m_preview_on = true;
        const QStringList kinds = card_kinds();
        {
            // Filling the box would fire currentTextChanged on the way. With the signals blocked,
            // the first kind is loaded once, by the call below.
            const QSignalBlocker block(cmb_machine_nm);
            cmb_machine_nm->clear();
            cmb_machine_nm->addItems(kinds);
            cmb_machine_nm->setCurrentIndex(kinds.isEmpty() ? -1 : 0);
        }
        if (!kinds.isEmpty())
            load_kind(kinds.first());
    });
}

// Data type 2 means the spreadsheet page, where the starts serve as columns and the lengths are
// not used. Other values, including the 0 read from null, mean the text page. When no single row
// is found, the text boxes go back to 1, while the start line, the columns and the page in front
// stay as they were.
void TF_carddata_format::load_kind(const QString& machine_nm)
{
    m_preview_on = false;
    // Turns the preview on again even if reading the row throws; otherwise one database error
    // would leave the form without a live preview.
    struct PreviewBack {
        TF_carddata_format* f;
        ~PreviewBack() { f->m_preview_on = true; }
    } back{this};
    Tcard_format_row row;
    if (read_card_format(machine_nm, row)) {
        edt_beg_line->setValue(row.beg_line);
        if (row.data_type == 2) {
            pgc_format->setCurrentIndex(1);
            for (int i = 0; i < 7; ++i)
                edt_col[i]->setValue(row.begins[i]);
        } else {
            pgc_format->setCurrentIndex(0);
            for (int i = 0; i < 7; ++i) {
                edt_beg[i]->setValue(row.begins[i]);
                edt_end[i]->setValue(row.lengths[i]);
            }
        }
    } else {
        for (int i = 0; i < 7; ++i) {
            edt_beg[i]->setValue(1);
            edt_end[i]->setValue(1);
        }
    }
    m_preview_on = true;
    // One call stands for the up to fourteen that the value changes above would have caused.
    if (pgc_format->currentIndex() == 0)
        preview();
}

// Start and length alternate: a first part at 1 with length 5 and a second at 6 with length 4
// begin the list with 1, 5, 6, 4. preview hands it to str_cut_fixed in this order.
QList<int> TF_carddata_format::text_cut() const
{
    QList<int> cut;
    for (int i = 0; i < 7; ++i)
        cut << edt_beg[i]->value() << edt_end[i]->value();
    return cut;
}

void TF_carddata_format::preview()
{
    lv_bottom->clear();
    // One list serves all the lines, and mid(0, 7) below keeps each row to the seven headed
    // columns.
    QStringList fields{QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3"), QStringLiteral("4"),
                       QStringLiteral("5"), QStringLiteral("6"), QStringLiteral("7")};
    const QList<int> cut = text_cut();
    const QStringList lines = card_file_lines(mem_top->toPlainText());
    const int last = qMin<int>(9, int(lines.size()));
    for (int i = edt_beg_line->value() - 1; i < last; ++i) {
        str_cut_fixed(lines[i], &fields, cut);
        new QTreeWidgetItem(lv_bottom, fields.mid(0, 7));
    }
}

void TF_carddata_format::bt_openClick()
{
    const QString start = format_ini ? format_ini->readString(card_format_section, card_path_key) : QString();
    const QString path = choose_file ? choose_file(start) : QString();
    if (!path.isEmpty())
        load_sample(path);
}

void TF_carddata_format::load_sample(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        rv::msg::error(QStringLiteral("无法读取文件:") + path);
        return;
    }
    // Setting a text that is not empty brings up the preview through textChanged. The path is
    // stored after this point, so a file that could not be opened does not replace the remembered
    // one.
    mem_top->setPlainText(card_file_text(file.readAll()));
    if (format_ini)
        format_ini->writeString(card_format_section, card_path_key, path);
    lb_filename->setText(QStringLiteral("数据路径：") + path);
}

void TF_carddata_format::bt_saveClick()
{
    const QString name = cmb_machine_nm->currentText();
    if (name.isEmpty()) {
        rv::msg::info(QStringLiteral("卡机名称不能为空!"));
        return;
    }
    rv::ClientDataset& dbs = Dm_Data->dbs;
    dbs.close();
    dbs.setCommandText(QStringLiteral("select * from C_CARDDATA_FORMAT order by machine_nm"));
    dbs.open();
    // An exception can leave the row in edit or append. It is cancelled before the close, so no
    // half-filled row stays pending in the shared dataset.
    struct Closer {
        rv::ClientDataset& ds;
        ~Closer()
        {
            if (ds.state() != rv::DatasetState::Browse && ds.state() != rv::DatasetState::Inactive)
                ds.cancel();
            ds.close();
        }
    } closer{dbs};
    // The search ignores case: saving "abc" where "ABC" exists edits that row and writes the name
    // as typed, instead of adding a second one.
    if (dbs.locate(QStringLiteral("machine_nm"), name, rv::LocateOption::CaseInsensitive))
        dbs.edit();
    else
        dbs.append();
    auto set = [&dbs](const char* column, int value) {
        dbs.fieldByName(QString::fromLatin1(column))->setValue(value);
    };
    // The page index plus one is stored as data_type, 1 for text and 2 for the spreadsheet, which
    // is the value load_kind tests.
    const bool sheet = pgc_format->currentIndex() == 1;
    dbs.fieldByName(QStringLiteral("machine_nm"))->setAsString(name);
    // The spreadsheet page writes no lengths, so an edited row keeps the ones it had.
    for (int i = 0; i < 7; ++i) {
        if (sheet) {
            set(card_begin_columns[i], edt_col[i]->value());
        } else {
            set(card_begin_columns[i], edt_beg[i]->value());
            set(card_length_columns[i], edt_end[i]->value());
        }
    }
    set("data_type", pgc_format->currentIndex() + 1);
    set("beg_line", edt_beg_line->value());
    dbs.post();
    dbs.applyUpdates();
    // The name joins the list only if it is not there in any case. Blocked signals keep the
    // addition from running load_kind on what was just saved.
    if (cmb_machine_nm->findText(name, Qt::MatchFixedString) < 0) {
        const QSignalBlocker block(cmb_machine_nm);
        cmb_machine_nm->addItem(name);
        cmb_machine_nm->setCurrentText(name);
    }
}

void TF_carddata_format::bt_deleteClick()
{
    const QString name = cmb_machine_nm->currentText();
    rv::SqlQuery& cmd = Dm_Data->cmd;
    // The name is bound, never spliced into the text.
    cmd.setSql(QStringLiteral("delete from c_carddata_format where machine_nm=:machine_nm"));
    cmd.params().setValue(QStringLiteral("machine_nm"), name);
    cmd.execSql();
    const int i = cmb_machine_nm->findText(name, Qt::MatchFixedString | Qt::MatchCaseSensitive);
    if (i >= 0)
        cmb_machine_nm->removeItem(i);
    // Emptying the box fires currentTextChanged, so load_kind runs with an empty name and, finding
    // no row, puts the text boxes back to 1.
    cmb_machine_nm->setCurrentIndex(-1);
    cmb_machine_nm->setEditText(QString());
}

#include "moc_carddata_format.cpp"
