/*
 * Lets the user choose a value on a page picked by the definition's sel_kind: a filtered grid of
 * dataset rows (0 and 5), a calendar (1) or a memo (2). The answer goes back through sel_text, the
 * dataset's current record and multi_select_recnos. The constructor builds the widgets and filters
 * once; showEvent then restores the size and the earlier choice. Filter text runs through
 * apply_filter into fill_grid, which copies the rows. Grid rows carry their dataset record number,
 * and selection, sorting and the current record are matched through it.
 */
#include "shell/select_dialog.h"

#include "shell/records.h"
#include "shell/session_lists.h"

#include "core/dates.h"
#include "core/db_helpers.h"
#include "core/globals.h"
#include "core/helpers.h"
#include "core/login_checks.h"

#include "platform/data/dataset.h"
#include "platform/sys/error.h"
#include "platform/sys/ini_file.h"
#include "platform/sys/messages.h"

#include <QApplication>
#include <QCalendarWidget>
#include <QClipboard>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <exception>

namespace {

// Item data role under which fill_grid stores the one-based record number; rec_of_row reads it
// back.
constexpr int rec_role = Qt::UserRole + 1;
// Pixel limits for computed column widths. The minimum is also the threshold for stored widths:
// only values above 45 are saved or taken back.
constexpr int min_width = 45;
constexpr int max_width = 120;

bool is_enter(int key) { return key == Qt::Key_Return || key == Qt::Key_Enter; }

} // namespace

// The definition and the dataset are kept as plain pointers, so both must stay valid while the
// dialog is in use. Either may be null: without a definition the kind counts as 0, without a
// dataset the grid stays empty.
TF_select::TF_select(QWidget* owner, const QString& filter_text, Tselect_rec* definition, rv::Dataset* dataset)
    : QDialog(owner), m_def(definition), m_dataset(dataset)
{
    setObjectName(QStringLiteral("F_select"));
    setWindowTitle(QStringLiteral("选择窗体"));
    setModal(true);
    setWindowFlag(Qt::WindowStaysOnTopHint, true);
    resize(560, 400);
    // Without tracking, move events arrive only while a button is held. eventFilter needs them to
    // notice the user's mouse, which is what allows resizeEvent to store sizes.
    setMouseTracking(true);

    PageControl1 = new QTabWidget(this);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    PageControl1->tabBar()->hide();

    TabSheet1 = new QWidget;
    TabSheet1->setObjectName(QStringLiteral("TabSheet1"));
    auto* page1 = new QVBoxLayout(TabSheet1);
    auto* top = new QHBoxLayout;
    top->addWidget(new QLabel(QStringLiteral("筛选条件："), TabSheet1));
    edt_filter = new QLineEdit(TabSheet1);
    edt_filter->setObjectName(QStringLiteral("edt_filter"));
    edt_filter->setToolTip(QStringLiteral("可输入多条件,用分号隔开"));
    top->addWidget(edt_filter, 1);
    page1->addLayout(top);
    dgrid_m = new QTableWidget(TabSheet1);
    dgrid_m->setObjectName(QStringLiteral("dgrid_m"));
    dgrid_m->setSelectionBehavior(QAbstractItemView::SelectRows);
    dgrid_m->setSelectionMode(QAbstractItemView::SingleSelection);
    dgrid_m->setEditTriggers(QAbstractItemView::NoEditTriggers);
    dgrid_m->verticalHeader()->setVisible(false);
    page1->addWidget(dgrid_m, 1);

    TabSheet2 = new QWidget;
    TabSheet2->setObjectName(QStringLiteral("TabSheet2"));
    auto* page2 = new QVBoxLayout(TabSheet2);
    MonthCalendar1 = new QCalendarWidget(TabSheet2);
    MonthCalendar1->setObjectName(QStringLiteral("MonthCalendar1"));
    MonthCalendar1->setVerticalHeaderFormat(QCalendarWidget::ISOWeekNumbers);
    page2->addWidget(MonthCalendar1);

    TabSheet3 = new QWidget;
    TabSheet3->setObjectName(QStringLiteral("TabSheet3"));
    auto* page3 = new QVBoxLayout(TabSheet3);
    Memo1 = new QPlainTextEdit(TabSheet3);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    page3->addWidget(Memo1);

    auto* bottom = new QWidget(this);
    bottom->setObjectName(QStringLiteral("pnl_bottom"));
    bottom->setFixedHeight(41);
    auto* buttons = new QHBoxLayout(bottom);
    bt_ok = new QPushButton(QStringLiteral("确定"), bottom);
    bt_ok->setObjectName(QStringLiteral("bt_ok"));
    // No button is auto-default, because key_pressed handles Enter for the whole dialog.
    bt_ok->setAutoDefault(false);
    bt_cancel = new QPushButton(QStringLiteral("清除"), bottom);
    bt_cancel->setObjectName(QStringLiteral("bt_cancel"));
    bt_cancel->setAutoDefault(false);
    bt_close = new QPushButton(QStringLiteral("关闭"), bottom);
    bt_close->setObjectName(QStringLiteral("bt_close"));
    bt_close->setAutoDefault(false);
    btn_save = new QPushButton(QStringLiteral("保存设置"), bottom);
    btn_save->setObjectName(QStringLiteral("btn_save"));
    btn_save->setAutoDefault(false);
    buttons->addStretch(1);
    buttons->addWidget(bt_ok);
    buttons->addWidget(bt_cancel);
    buttons->addWidget(bt_close);
    buttons->addStretch(1);
    buttons->addWidget(btn_save);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(PageControl1, 1);
    layout->addWidget(bottom);

    connect(bt_ok, &QPushButton::clicked, this, &TF_select::bt_okClick);
    connect(bt_cancel, &QPushButton::clicked, this, &TF_select::bt_cancelClick);
    connect(bt_close, &QPushButton::clicked, this, &TF_select::bt_closeClick);
    connect(btn_save, &QPushButton::clicked, this, &TF_select::btn_saveClick);
    connect(dgrid_m, &QTableWidget::cellDoubleClicked, this, [this](int, int) { bt_okClick(); });
    connect(dgrid_m, &QTableWidget::cellClicked, this, [this](int row, int column) {
        if (QTableWidgetItem* item = dgrid_m->item(row, column))
            m_clicked_text = item->text();
    });
    // Keeps the dataset's current record on the grid's current row. The comparison with recNo()
    // avoids setting the record again when the move came from the dataset, as with the arrow keys
    // in edt_filterKeyUp.
    connect(dgrid_m, &QTableWidget::currentCellChanged, this, [this](int row, int, int, int) {
        if (m_dataset && m_dataset->active() && row >= 0)
            if (const int rec = rec_of_row(row); rec > 0 && rec != m_dataset->recNo())
                m_dataset->setRecNo(rec);
    });
    // A click on a header sorts up, the next down, the third takes the
    // sorting off again: several rows are chosen only from the unsorted
    // grid, and the user told so needs a way back to it.
    connect(dgrid_m->horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int column) {
        if (column == m_sort_column && m_sort_descending) {
            m_sort_descending = false;
            sort_by(-1);
            return;
        }
        // Clicking column 2 three times: at first another column or -1 is stored, so this gives
        // false and sorts up; then the column matches and this gives true, sorting down; the third
        // click takes the branch above.
        m_sort_descending = column == m_sort_column;
        sort_by(column);
    });
    // m_selection lists record numbers in the order the rows were selected, and bt_okClick joins
    // the values in that order. A selected row reports an index for each of its columns, so only
    // column 0 is counted.
    connect(dgrid_m->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this](const QItemSelection& selected, const QItemSelection& deselected) {
                for (const QModelIndex& i : deselected.indexes())
                    if (i.column() == 0)
                        m_selection.removeAll(rec_of_row(i.row()));
                for (const QModelIndex& i : selected.indexes())
                    if (i.column() == 0 && !m_selection.contains(rec_of_row(i.row())))
                        m_selection << rec_of_row(i.row());
            });
    connect(MonthCalendar1, &QCalendarWidget::activated, this, [this](QDate) { bt_okClick(); });

    // Construction: one page by the kind.
    m_result = 2;
    const int kind = m_def ? m_def->sel_kind : 0;
    if (kind == 0 || kind == 5) {
        PageControl1->addTab(TabSheet1, QStringLiteral("数据选择"));
        build_columns();
        if (kind == 0)
            edt_filter->setText(filter_text);
        // Key 0 is neither Up nor Down, so this goes straight to apply_filter and fills the grid.
        // The columns must be built by then, since fill_grid walks m_columns. For kind 5
        // filter_text is not used.
        edt_filterKeyUp(0);
    } else if (kind == 1) {
        PageControl1->addTab(TabSheet2, QStringLiteral("日期选择"));
    } else if (kind == 2) {
        PageControl1->addTab(TabSheet3, QStringLiteral("文本编辑"));
        Memo1->setPlainText(m_def ? m_def->sel_text : QString());
    }
    // Comes last because the filter is installed only on children that exist now; a widget added
    // to the dialog later would need its own call.
    watch_keys(this);
}

TF_select::~TF_select()
{
    // The grid holds copies of the rows only; the dataset stays the caller's.
    m_dataset = nullptr;
}

QString TF_select::width_file()
{
    return exe_path + QStringLiteral("ini/select_width.ini");
}

// Key under which the sizes of a definition are stored: sel_no "abc" gives "0.abc" for the dialog,
// and the width of its field "code" is kept as "0.abc.code".
QString TF_select::key_prefix() const
{
    return QStringLiteral("0.") + (m_def ? m_def->sel_no : QString());
}

void TF_select::watch_keys(QWidget* root)
{
    root->installEventFilter(this);
    for (QWidget* w : root->findChildren<QWidget*>())
        w->installEventFilter(this);
}

// --- columns and rows ------------------------------------------------------------

void TF_select::build_columns()
{
    m_columns.clear();
    if (!m_dataset || !m_dataset->active())
        return;
    const QStringList captions = m_def ? m_def->sel_caption : QStringList();
    // Captions come in two forms, told apart by the first element alone: name=value lines looked
    // up by lower-cased field name, or plain captions matched to the fields by position. In both
    // forms a field left without a caption is hidden.
    const bool by_name = !captions.isEmpty() && captions.first().contains(QLatin1Char('='));
    QStringList headers;
    rv::IniFile widths(width_file());
    QList<int> column_widths;
    const QFontMetrics fm(dgrid_m->font());
    const QList<rv::Field*> fields = m_dataset->fields();
    for (int i = 0; i < fields.size(); ++i) {
        rv::Field* f = fields[i];
        QString caption;
        if (captions.isEmpty())
            caption = f->displayLabel(); // no captions at all: the query's own names
        else if (by_name)
            caption = list_value(captions, f->fieldName().toLower());
        else if (i < captions.size())
            caption = captions[i];
        if (caption.isEmpty()) {
            // Hidden columns take no part in the filter either.
            f->setVisible(false);
            continue;
        }
        f->setVisible(true);
        // The grid column's place in this list maps it to a field index, so hidden fields leave no
        // gap: with fields 0, 1, 2 and 1 hidden, grid column 1 stands for field 2.
        m_columns << f->index();
        headers << caption;
        // The caption's width plus 16 and the width of up to 20 letters "w" compete, and the
        // larger wins within 45 to 120. A caption of 30 pixels gives 46; with a field size of 10
        // and a "w" of 9 pixels the column becomes 90, and with size 30 it would be 180, cut to
        // 120.
        int w = std::clamp(fm.horizontalAdvance(caption) + 16, min_width, max_width);
        w = std::clamp(std::max(w, f->size() > 0 ? fm.horizontalAdvance(QLatin1Char('w')) * qMin(f->size(), 20) : 0),
                       min_width, max_width);
        const int stored = widths.readInteger(QStringLiteral("Width"), key_prefix() + u'.' + f->fieldName(), 0);
        // A stored width is not clamped, so a column the user made wider than 120 keeps its width.
        if (stored > min_width)
            w = stored;
        column_widths << w;
    }
    dgrid_m->setColumnCount(int(m_columns.size()));
    dgrid_m->setHorizontalHeaderLabels(headers);
    for (int c = 0; c < column_widths.size(); ++c)
        dgrid_m->setColumnWidth(c, column_widths[c]);
}

// Copies the dataset's rows into the grid anew, keeps the sorting in force and puts the current
// cell on the dataset's current record.
void TF_select::fill_grid()
{
    // Blocks the grid's own signals, so currentCellChanged cannot move the dataset while rows are
    // replaced. The selection model is a separate object and still reports, so the row made
    // current at the end enters m_selection.
    const QSignalBlocker block(dgrid_m);
    dgrid_m->clearContents();
    m_selection.clear();
    if (!m_dataset || !m_dataset->active()) {
        dgrid_m->setRowCount(0);
        return;
    }
    const int rows = m_dataset->recordCount();
    dgrid_m->setRowCount(rows);
    const QList<rv::Field*> fields = m_dataset->fields();
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < m_columns.size(); ++c) {
            rv::Field* f = fields[m_columns[c]];
            auto* item = new QTableWidgetItem(m_dataset->displayTextAt(r + 1, *f).trimmed());
            // Row r shows record r + 1 only until the grid is sorted; afterwards this number is
            // the one link back to the dataset.
            item->setData(rec_role, r + 1);
            dgrid_m->setItem(r, c, item);
        }
    // The items hold text, so the order is that of strings: "10" comes before "9".
    if (m_sort_column >= 0)
        dgrid_m->sortItems(m_sort_column, m_sort_descending ? Qt::DescendingOrder : Qt::AscendingOrder);
    dgrid_m->selectionModel()->clearSelection();
    if (rows > 0) {
        // The record is searched for because sorting may have moved its row; if it is not found,
        // the first row becomes current.
        const int at = row_of_rec(qMax(1, m_dataset->recNo()));
        dgrid_m->setCurrentCell(at >= 0 ? at : 0, 0);
    }
}

// Scans all rows, since after sorting a record may stand anywhere; -1 when no row holds the
// record.
int TF_select::row_of_rec(int rec_no) const
{
    for (int r = 0; r < dgrid_m->rowCount(); ++r)
        if (rec_of_row(r) == rec_no)
            return r;
    return -1;
}

// 0 stands for a row without an item, such as row -1. Record numbers start at 1, so callers test
// for a value above 0.
int TF_select::rec_of_row(int row) const
{
    const QTableWidgetItem* item = dgrid_m->item(row, 0);
    return item ? item->data(rec_role).toInt() : 0;
}

void TF_select::sort_by(int column)
{
    // Any column outside the grid, -1 included, turns the sorting off.
    m_sort_column = column >= 0 && column < dgrid_m->columnCount() ? column : -1;
    dgrid_m->horizontalHeader()->setSortIndicatorShown(m_sort_column >= 0);
    if (m_sort_column >= 0) {
        dgrid_m->horizontalHeader()->setSortIndicator(m_sort_column,
                                                      m_sort_descending ? Qt::DescendingOrder : Qt::AscendingOrder);
        dgrid_m->sortItems(m_sort_column, m_sort_descending ? Qt::DescendingOrder : Qt::AscendingOrder);
    } else {
        // Sorting moves the items themselves, so the dataset's order comes back only by filling
        // the grid again.
        fill_grid();
    }
}

// Replaces the selection with the given records. m_selection is filled again by the
// selectionChanged handler as each row is selected, so it follows the order of rec_nos; records
// without a row are skipped.
void TF_select::select_records(const QList<int>& rec_nos)
{
    dgrid_m->clearSelection();
    m_selection.clear();
    for (int rec : rec_nos) {
        const int row = row_of_rec(rec);
        if (row < 0)
            continue;
        // Selecting through the model adds whole rows one by one without moving the current cell.
        dgrid_m->selectionModel()->select(dgrid_m->model()->index(row, 0),
                                          QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
}

// --- filtering -------------------------------------------------------------------

void TF_select::apply_filter()
{
    if (!m_dataset || !m_dataset->active())
        return;
    try {
        if (m_def && m_def->can_multi) {
            dataset_quick_filter(*m_dataset, edt_filter->text());
        } else {
            // The terms go into the shared filter_terms list before the filter is switched on.
            // "ab;c" gives "ab" and "c"; empty text leaves the list empty.
            filter_terms.clear();
            const QString text = edt_filter->text();
            if (!text.isEmpty())
                for (const QString& term : text.split(QLatin1Char(';')))
                    filter_terms << term;
            m_dataset->onFilterRecord = [](rv::Dataset& ds) { return dbsFilterRecord(ds); };
            // Switching off and on again applies the new terms to a dataset that was filtered
            // already.
            m_dataset->setFiltered(false);
            m_dataset->setFiltered(true);
        }
    } catch (const std::exception& e) {
        rv::msg::error(rv::error_text(e));
    }
    // Also runs after a filter error has been shown, so the grid matches whatever the dataset now
    // holds.
    fill_grid();
}

// Up and Down move the dataset's record, bring the grid along and give it the focus; any other key
// filters anew. Callers pass 0 to filter without a key.
void TF_select::edt_filterKeyUp(int key)
{
    if (key == Qt::Key_Up || key == Qt::Key_Down) {
        if (m_dataset && m_dataset->active()) {
            if (key == Qt::Key_Up)
                m_dataset->prior();
            else
                m_dataset->next();
            const int row = row_of_rec(m_dataset->recNo());
            if (row >= 0)
                dgrid_m->setCurrentCell(row, qMax(0, dgrid_m->currentColumn()));
        }
        dgrid_m->setFocus();
        return;
    }
    apply_filter();
}

// --- showing -------------------------------------------------------------------------

void TF_select::showEvent(QShowEvent* event)
{
    // While this is set, resizeEvent writes nothing, so the resize to the stored size below is not
    // saved as if the user had done it. m_store_size starts again at false and waits for a mouse
    // move.
    m_showing = true;
    m_store_size = false;
    m_result = 2;
    if (sys_ini) {
        const int size = sys_ini->readInteger(QStringLiteral("SYS"), QStringLiteral("font_size"), font().pointSize());
        if (size > 0) {
            QFont f = font();
            f.setPointSize(size);
            setFont(f);
        }
    }
    const int kind = m_def ? m_def->sel_kind : 0;
    if (kind == 1) {
        const QString text = m_def ? m_def->sel_text : QString();
        // The text is tried with the flag false, then true; if neither gives a date, the session
        // clock's date is selected.
        QDateTime at = str_to_date(text, false, sys_format_settings);
        if (!at.isValid())
            at = str_to_date(text, true, sys_format_settings);
        MonthCalendar1->setSelectedDate(at.isValid() ? at.date() : session_clock.date());
        MonthCalendar1->setFocus();
    } else if (kind == 2) {
        Memo1->setFocus();
    } else {
        edt_filter->setFocus();
    }
    if ((kind == 0 || kind == 5) && m_dataset && m_dataset->active()) {
        const bool multi = m_def && m_def->can_multi;
        if (!multi)
            m_dataset->onFilterRecord = [](rv::Dataset& ds) { return dbsFilterRecord(ds); };
        m_dataset->setFiltered(true);
        rv::IniFile sizes(width_file());
        // The present width and height serve as defaults, so a definition without stored sizes
        // keeps the size it has.
        resize(sizes.readInteger(QStringLiteral("width"), key_prefix(), width()),
               sizes.readInteger(QStringLiteral("height"), key_prefix(), height()));
        fill_grid();
        dgrid_m->setSelectionMode(multi ? QAbstractItemView::ExtendedSelection : QAbstractItemView::SingleSelection);
        if (dgrid_m->rowCount() > 0) {
            dgrid_m->setCurrentCell(0, 0);
            // Set explicitly because setCurrentCell emits nothing when fill_grid has already made
            // this cell current.
            m_dataset->setRecNo(rec_of_row(0));
        }
        if (kind == 5) {
            dgrid_m->clearSelection();
            m_selection.clear();
            const QString sep = m_def->format_str;
            // Splits the earlier answer back into values. With the separator "," the text "A,B"
            // gives "A" and "B"; an empty separator makes the whole text one value.
            const QStringList parts = sep.isEmpty() ? QStringList{m_def->sel_text}
                                                    : m_def->sel_text.split(sep);
            QList<int> recs;
            const QList<rv::Field*> fields = m_dataset->fields();
            for (const QString& part : parts) {
                if (part.trimmed().isEmpty() || fields.isEmpty())
                    continue;
                // Each value is looked up in the first field, both sides trimmed, and only the
                // first matching record is taken. Values with no row under the current filter are
                // left unselected.
                for (int r = 1; r <= m_dataset->recordCount(); ++r)
                    if (m_dataset->displayTextAt(r, *fields.first()).trimmed() == part.trimmed()) {
                        recs << r;
                        break;
                    }
            }
            select_records(recs);
        }
    }
    QDialog::showEvent(event);
    m_showing = false;
}

void TF_select::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    // Stores a size only after a mouse move over the visible dialog and outside showEvent, so
    // layout and program resizes before that leave the file alone.
    if (!m_store_size || m_showing)
        return;
    rv::IniFile sizes(width_file());
    sizes.writeInteger(QStringLiteral("width"), key_prefix(), width());
    sizes.writeInteger(QStringLiteral("height"), key_prefix(), height());
}

// --- choosing ------------------------------------------------------------------------

void TF_select::bt_okClick()
{
    const int kind = m_def ? m_def->sel_kind : 0;
    if (m_def && kind == 1) {
        const QDate d = MonthCalendar1->selectedDate();
        // Any non-empty format whose length is not 10 asks for a month: "yyyy-MM" has 7 characters
        // and gives text like 2024-05, while "yyyy-MM-dd" has 10 and gives the full day, as does
        // an empty format.
        const bool month = !m_def->format_str.isEmpty() && m_def->format_str.size() != 10;
        m_def->sel_text = d.isValid() ? d.toString(month ? QStringLiteral("yyyy-MM") : QStringLiteral("yyyy-MM-dd"))
                                      : QString();
    } else if (m_def && kind == 2) {
        m_def->sel_text = Memo1->toPlainText();
    }
    multi_select_recnos.clear();
    if (m_def && (m_def->can_multi || kind == 5) && m_dataset && m_dataset->active()) {
        // The dialog stays open and sel_text is untouched, as the text is cleared only after this
        // check. It applies however many rows are selected.
        if (m_sort_column >= 0) {
            rv::msg::warning(QStringLiteral("在排序状态下不能多选,请选后,取消排序!"));
            return;
        }
        m_def->sel_text.clear();
        const QList<rv::Field*> fields = m_dataset->fields();
        // A copy, so that whatever setRecNo sets off cannot change the list being walked.
        QList<int> chosen = m_selection;
        // With fewer than two rows the value comes from the dataset's current record and
        // multi_select_recnos stays empty; callers find record numbers there only for two or more.
        if (chosen.size() < 2) {
            if (!fields.isEmpty() && !m_dataset->isEmpty())
                m_def->sel_text = fields.first()->asString().trimmed();
        } else {
            bool first = true;
            for (int rec : chosen) {
                multi_select_recnos << QString::number(rec);
                m_dataset->setRecNo(rec);
                // For kind 5 the separator goes before each value but the first, so "A" and "B"
                // with "," give "A,B", the form showEvent splits again. The loop leaves the
                // dataset on the last chosen record.
                if (!first && kind == 5)
                    m_def->sel_text += m_def->format_str;
                m_def->sel_text += fields.isEmpty() ? QString() : fields.first()->asString().trimmed();
                first = false;
            }
        }
    } else if (m_dataset && m_dataset->active() && (kind == 0 || kind == 5)) {
        // Single choice: sel_text is left alone, and the caller reads the answer from the
        // dataset's current record.
        const int row = dgrid_m->currentRow();
        if (row >= 0 && rec_of_row(row) > 0)
            m_dataset->setRecNo(rec_of_row(row));
    }
    m_result = 1;
    done(1);
}

void TF_select::bt_cancelClick()
{
    m_result = -1;
    if (m_def)
        m_def->sel_text.clear();
    done(-1);
}

void TF_select::bt_closeClick()
{
    m_result = 2;
    done(2);
}

// Routed to bt_closeClick so that these ways out end with 2 as well, not with QDialog's own 0.
void TF_select::reject()
{
    // Esc and the window's close box.
    bt_closeClick();
}

void TF_select::btn_saveClick()
{
    if (!m_dataset)
        return;
    rv::IniFile widths(width_file());
    const QList<rv::Field*> fields = m_dataset->fields();
    for (int c = 0; c < m_columns.size(); ++c) {
        const int w = dgrid_m->columnWidth(c);
        // build_columns ignores stored values up to 45, so narrower columns are not written and an
        // earlier stored width stays.
        if (w > min_width)
            widths.writeInteger(QStringLiteral("Width"), key_prefix() + u'.' + fields[m_columns[c]]->fieldName(), w);
    }
}

// --- keys and mouse ------------------------------------------------------------------

bool TF_select::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::MouseMove:
        // Moves that arrive before the dialog is visible do not count as the user's.
        if (isVisible())
            m_store_size = true;
        break;
    case QEvent::KeyPress:
        if (key_pressed(watched, static_cast<QKeyEvent*>(event)))
            return true;
        break;
    case QEvent::KeyRelease:
        // Filtering waits for the release, when the line edit already holds the typed character,
        // and skips auto-repeat so that a held key filters once. Enter is left out because its
        // press already chose.
        if (watched == edt_filter && !static_cast<QKeyEvent*>(event)->isAutoRepeat()) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            if (!is_enter(key))
                edt_filterKeyUp(key);
        }
        break;
    default:
        break;
    }
    return QDialog::eventFilter(watched, event);
}

// True means the key is used up and the watched widget never sees it. Escape and Enter work on
// every page; the rest applies to the grid only.
bool TF_select::key_pressed(QObject* watched, QKeyEvent* key)
{
    const int k = key->key();
    if (k == Qt::Key_Escape) {
        bt_closeClick();
        return true;
    }
    if (is_enter(k)) {
        // Ctrl+Enter is passed on to the focused widget, since plain Enter confirms the dialog
        // even in the memo.
        if (key->modifiers() & Qt::ControlModifier)
            return false;
        bt_okClick();
        return true;
    }
    const bool in_grid = watched == dgrid_m || watched == dgrid_m->viewport();
    if (!in_grid)
        return false;
    // Copies the text of the cell last clicked with the mouse, which need not be the current one.
    // The key is used up even when nothing was clicked, so the grid's own copying does not run.
    if ((k == Qt::Key_C) && (key->modifiers() & Qt::ControlModifier)) {
        if (!m_clicked_text.isEmpty())
            QApplication::clipboard()->setText(m_clicked_text);
        return true;
    }
    const QString text = key->text();
    if (!text.isEmpty() && text.at(0).isPrint() && !(key->modifiers() & Qt::ControlModifier)) {
        // Type-ahead into the filter.
        edt_filter->selectAll();
        edt_filter->setFocus();
        edt_filter->insert(text);
        edt_filterKeyUp(0);
        return true;
    }
    return false;
}

#include "moc_select_dialog.cpp"
