/*
 * Builds the import form, lets the user pick clock files and a clock kind, and hands the reading
 * to a Tload_data thread. The chosen kind is turned into a cut table in layout, which bt_loadClick
 * passes to the worker with the file list. The worker reports back through signals that fill the
 * text boxes, the progress bar and the messages. The worker pointer is the shared state: while it
 * is set, the import button stops the import instead of starting one. Closing the form, freeing
 * it, destroying it or closing the main window goes through end_worker, which waits for the
 * thread.
 */
#include "forms/tempcarddata.h"

#include "forms/card_common.h"

#include "core/dm_data.h"
#include "core/globals.h"
#include "core/helpers_fields.h"

#include "platform/sys/error.h"
#include "platform/sys/ini_file.h"
#include "platform/sys/messages.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSplitter>
#include <QVBoxLayout>

namespace {

const QString load_text = QStringLiteral("导入");
const QString stop_text = QStringLiteral("停止");

} // namespace

TF_tempcarddata::TF_tempcarddata(QWidget* owner) : TF_child(owner)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(4, 4, 4, 4);

    auto* split = new QSplitter(Qt::Horizontal, this);
    auto* files_box = new QWidget(split);
    auto* files_column = new QVBoxLayout(files_box);
    files_column->setContentsMargins(0, 0, 0, 0);
    files_column->addWidget(new QLabel(QStringLiteral("数据文件列表："), files_box));
    ltb_files = new QListWidget(files_box);
    ltb_files->setObjectName(QStringLiteral("ltb_files"));
    files_column->addWidget(ltb_files);

    auto* top_box = new QWidget(split);
    auto* top_column = new QVBoxLayout(top_box);
    top_column->setContentsMargins(0, 0, 0, 0);
    top_column->addWidget(new QLabel(QStringLiteral("  卡钟原始数据："), top_box));
    mem_top = new QPlainTextEdit(top_box);
    mem_top->setObjectName(QStringLiteral("mem_top"));
    mem_top->setReadOnly(true);
    mem_top->setLineWrapMode(QPlainTextEdit::NoWrap);
    // Mouse events of a text edit arrive at its viewport, not at the edit itself, so the filter
    // has to sit there for eventFilter to see the double click.
    mem_top->viewport()->installEventFilter(this);
    top_column->addWidget(mem_top);
    split->setStretchFactor(1, 3);
    column->addWidget(split, 3);

    pgb_bottom = new QProgressBar(this);
    pgb_bottom->setObjectName(QStringLiteral("pgb_bottom"));
    pgb_bottom->setRange(0, 100);
    pgb_bottom->setValue(0);
    column->addWidget(pgb_bottom);
    mem_bottom = new QPlainTextEdit(this);
    mem_bottom->setObjectName(QStringLiteral("mem_bottom"));
    mem_bottom->setReadOnly(true);
    mem_bottom->setLineWrapMode(QPlainTextEdit::NoWrap);
    column->addWidget(mem_bottom, 1);

    auto* bottom = new QHBoxLayout;
    bottom->addWidget(new QLabel(QStringLiteral("卡机类型"), this));
    cmb_machine_nm = new QComboBox(this);
    cmb_machine_nm->setObjectName(QStringLiteral("cmb_machine_nm"));
    cmb_machine_nm->setMinimumWidth(160);
    bottom->addWidget(cmb_machine_nm);
    bt_open = new QPushButton(QStringLiteral("打开卡钟文件"), this);
    bt_open->setObjectName(QStringLiteral("bt_open"));
    bt_load = new QPushButton(load_text, this);
    bt_load->setObjectName(QStringLiteral("bt_load"));
    bt_close = new QPushButton(QStringLiteral("关闭"), this);
    bt_close->setObjectName(QStringLiteral("bt_close"));
    bottom->addWidget(bt_open);
    bottom->addWidget(bt_load);
    bottom->addWidget(bt_close);
    lb_filename = new QLabel(QStringLiteral("数据路径："), this);
    lb_filename->setObjectName(QStringLiteral("lb_filename"));
    bottom->addWidget(lb_filename, 1);
    column->addLayout(bottom);

    // A choice by the user loads that kind's layout at once. refresh_kinds blocks this signal
    // while it refills the box and calls load_layout itself.
    connect(cmb_machine_nm, &QComboBox::currentTextChanged, this, [this](const QString& name) {
        guarded_call([&] { load_layout(name); });
    });
    connect(bt_open, &QPushButton::clicked, this, [this] { bt_openClick(); });
    connect(bt_load, &QPushButton::clicked, this, [this] { guarded_call([&] { bt_loadClick(); }); });
    connect(bt_close, &QPushButton::clicked, this, [this] { bt_closeClick(); });

    // The dialog is held in a function object, so bt_openClick depends only on its result, and an
    // empty list means nothing was chosen.
    choose_files = [this](const QString& filter, const QString& start) {
        return QFileDialog::getOpenFileNames(this, QString(), start, filter);
    };
}

TF_tempcarddata::~TF_tempcarddata()
{
    end_worker();
}

void TF_tempcarddata::init_form()
{
    format_ini = open_card_format_ini();
    TF_child::init_form();
}

// The worker is ended first, while the form it reports to is still whole. The settings file goes
// last, after the base class has finished.
void TF_tempcarddata::free_form()
{
    end_worker();
    TF_child::free_form();
    format_ini.reset();
}

void TF_tempcarddata::main_closing()
{
    end_worker();
    TF_child::main_closing();
}

// The base class may refuse the close, so the import is ended only once the event stands accepted.
// The emptied cut table is filled again by load_layout or bt_loadClick, which both check for
// fourteen entries.
void TF_tempcarddata::closeEvent(QCloseEvent* event)
{
    TF_child::closeEvent(event);
    if (event->isAccepted()) {
        end_worker();
        layout.cut.clear();
        layout_loaded = false;
    }
}

bool TF_tempcarddata::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == mem_top->viewport() && event->type() == QEvent::MouseButtonDblClick) {
        bt_openClick();
        // Returning true keeps the double click from the text edit, which would otherwise select
        // the word under the mouse.
        return true;
    }
    return TF_child::eventFilter(watched, event);
}

void TF_tempcarddata::FormShow()
{
    TF_child::FormShow();
    if (!created || !Dm_Data)
        return;
    guarded_call([&] {
        // Each showing starts from a fresh layout, so nothing of the kind used last time remains
        // if no format can be read.
        layout = Tcard_layout();
        layout_loaded = false;
        refresh_kinds();
    });
}

void TF_tempcarddata::refresh_kinds()
{
    QStringList kinds = card_kinds();
    {
        // Clearing and refilling the box would emit currentTextChanged along the way. With the
        // signal blocked, the first kind's layout is loaded just once, below.
        const QSignalBlocker block(cmb_machine_nm);
        cmb_machine_nm->clear();
        cmb_machine_nm->addItems(kinds);
        cmb_machine_nm->setCurrentIndex(kinds.isEmpty() ? -1 : 0);
    }
    if (!kinds.isEmpty())
        load_layout(kinds.first());
}

// Copies the stored format of a clock kind into layout. With an empty name, or when the format
// cannot be read, it returns early and the previous layout stays in force.
void TF_tempcarddata::load_layout(const QString& machine_nm)
{
    if (machine_nm.isEmpty())
        return;
    Tcard_format_row row;
    if (!read_card_format(machine_nm, row))
        return;
    layout.data_type = row.data_type;
    // A stored start line of zero or less becomes 1.
    layout.beg_line = qMax(1, row.beg_line);
    if (layout.cut.size() < 14)
        layout.cut = QList<int>(14, 1);
    // Kind 2 stores one number per field in the first seven entries; the other seven keep whatever
    // they held.
    if (row.data_type == 2) {
        for (int i = 0; i < 7; ++i)
            layout.cut[i] = row.begins[i];
    } else {
        // The other kinds store begin and length side by side, so field i takes entries 2i and
        // 2i+1. For example, begins[1] = 5 and lengths[1] = 4 become cut[2] = 5 and cut[3] = 4.
        for (int i = 0; i < 7; ++i) {
            layout.cut[2 * i] = row.begins[i];
            layout.cut[2 * i + 1] = row.lengths[i];
        }
    }
    layout_loaded = true;
}

void TF_tempcarddata::bt_openClick()
{
    const QString filter = layout.data_type == 2 ? QStringLiteral("xls (*.xls *.xlsx);;all (*.*)")
                                                 : QStringLiteral("txt (*.txt);;all (*.*)");
    // The dialog starts at the file remembered by set_files, or without a start path when the
    // settings are not open.
    const QString start = format_ini ? format_ini->readString(card_format_section, card_path_key) : QString();
    const QStringList files = choose_files ? choose_files(filter, start) : QStringList();
    if (!files.isEmpty())
        set_files(files);
}

void TF_tempcarddata::set_files(const QStringList& files)
{
    ltb_files->clear();
    ltb_files->addItems(files);
    // An empty list clears the view but leaves last_file and the remembered path as they were.
    if (files.isEmpty())
        return;
    last_file = files.first();
    if (format_ini)
        format_ini->writeString(card_format_section, card_path_key, last_file);
}

void TF_tempcarddata::bt_loadClick()
{
    if (cmb_machine_nm->currentText().isEmpty()) {
        rv::msg::info(QStringLiteral("请在卡钟名称之中选择卡钟格式!"));
        return;
    }
    // While an import runs, this click only leaves a stop text with the worker and returns. The
    // button and the pointer are reset later, in worker_finished, which also shows that text.
    if (worker) {
        worker->set_stop_text(QStringLiteral("导入已被终止!"));
        return;
    }
    if (!Dm_Data)
        return;
    if (layout.cut.size() < 14)
        layout.cut = QList<int>(14, 1);
    // The year prefix is read, and written back, here: the worker touches no
    // settings file.
    QString prefix;
    // cut[3] is the length of the second field in the begin and length layout. The prefix is
    // fetched only when that length is 2; otherwise it stays empty.
    if (layout.data_type != 2 && layout.cut[3] == 2) {
        if (sys_ini) {
            prefix = sys_ini->readString(QStringLiteral("SYS"), QStringLiteral("year_prefix"), QStringLiteral("20"));
            sys_ini->writeString(QStringLiteral("SYS"), QStringLiteral("year_prefix"), prefix);
        } else {
            prefix = QStringLiteral("20");
        }
    }
    QStringList files;
    for (int i = 0; i < ltb_files->count(); ++i)
        files << ltb_files->item(i)->text();

    auto* w = new Tload_data(layout, files, prefix, cur_user_no, Dm_Data->morvi_erp, this);
    // The kind is noted on the worker itself, because the user can select another kind, and so
    // change layout, before worker_finished asks for it.
    w->setProperty("sheets", layout.data_type == 2);
    worker = w;
    // The worker is the context: its queued signals die with it when the
    // form ends it early.
    connect(w, &Tload_data::file_begun, w, [this](int, const QString& path, const QString& text, int count) {
        mem_top->setPlainText(text);
        lb_filename->setText(QStringLiteral("数据路径：") + path);
        // A count of zero or less gives the range 0 to 0, which a progress bar shows as a busy
        // indicator instead of a percentage.
        pgb_bottom->setRange(0, qMax(0, count));
        pgb_bottom->setValue(0);
    });
    connect(w, &Tload_data::progress, w, [this](int position) { pgb_bottom->setValue(position); });
    connect(w, &Tload_data::error_line, w, [this](const QString& line) { mem_bottom->appendPlainText(line); });
    connect(w, &Tload_data::message_requested, w,
            [this, w](const QString& text, bool is_error) { worker_message(w, text, is_error); });
    connect(w, &QThread::finished, w, [this, w] { worker_finished(w); });
    bt_load->setText(stop_text);
    w->start();
}

// Shows a message on the worker's behalf, unless the worker is already being ended. message_shown
// is called in both cases, so a skipped message is acknowledged too.
void TF_tempcarddata::worker_message(Tload_data* from, const QString& text, bool is_error)
{
    if (!from->end_requested()) {
        if (is_error)
            rv::msg::error(text);
        else
            rv::msg::info(text);
    }
    from->message_shown();
}

void TF_tempcarddata::worker_finished(Tload_data* finished)
{
    // The pointer is cleared only if it still names this worker, so that another import would not
    // be forgotten.
    if (worker == finished)
        worker = nullptr;
    bt_load->setText(load_text);
    const bool ended = finished->end_requested();
    const QString stop = finished->stop_text();
    const bool sheets = finished->property("sheets").toBool();
    // This runs from the worker's own finished signal, so the object is deleted later from the
    // event loop and not on the spot.
    finished->deleteLater();
    // An import ended by the form finishes silently. Otherwise a stop text takes precedence over
    // the completion message, and spreadsheets get no completion message here.
    if (ended)
        return;
    if (!stop.isEmpty())
        rv::msg::info(stop);
    else if (!sheets)
        rv::msg::info(QStringLiteral("导入完成!"));
}

// Ends the import and blocks until the thread is done. With no worker it returns at once, so the
// several closing paths may call it one after another.
void TF_tempcarddata::end_worker()
{
    Tload_data* w = worker.data();
    if (!w)
        return;
    worker = nullptr;
    w->request_end();
    w->wait();
    // Deleting the worker drops its undelivered signals, worker_finished among them, which is why
    // the button text is put back here.
    delete w;
    if (bt_load)
        bt_load->setText(load_text);
}

void TF_tempcarddata::bt_closeClick()
{
    // The actual cleanup happens in closeEvent, so the button and the window's own close take the
    // same path.
    close();
}

#include "moc_tempcarddata.cpp"
