#include "shell/status.h"

#include "shell/child.h"
#include "shell/toolbar_data_form.h"

#include "core/config.h"
#include "core/globals.h"
#include "core/helpers_ui.h"

#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QStackedLayout>
#include <QToolButton>

#include <limits>

namespace {

constexpr int panel_widths[Tmain_status::panel_count] = {20, 180, 150, 180, 250, 50};

// A panel whose progress bar, when shown, lies over its text.
QWidget* overlaid_panel(QLabel* label, QProgressBar* bar, QWidget* parent)
{
    auto* host = new QWidget(parent);
    auto* stack = new QStackedLayout(host);
    stack->setStackingMode(QStackedLayout::StackAll);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->addWidget(label);
    stack->addWidget(bar);
    stack->setCurrentWidget(bar);
    return host;
}

} // namespace

Tmain_status::Tmain_status(QWidget* parent) : QStatusBar(parent)
{
    setObjectName(QStringLiteral("sttb_m"));
    setSizeGripEnabled(false);
    for (int i = 0; i < panel_count; ++i) {
        m_panels[i] = new QLabel(this);
        m_panels[i]->setObjectName(QStringLiteral("panel%1").arg(i));
    }
    pb_main = new QProgressBar(this);
    pb_main->setObjectName(QStringLiteral("pb_main"));
    pb_child = new QProgressBar(this);
    pb_child->setObjectName(QStringLiteral("pb_child"));
    for (QProgressBar* bar : {pb_main, pb_child}) {
        bar->setRange(0, 100);
        bar->setValue(0);
        bar->setTextVisible(false);
    }

    // Panel 0 hosts the mail light, a small green panel.
    pnl_email = new QWidget(m_panels[0]);
    pnl_email->setObjectName(QStringLiteral("pnl_email"));
    pnl_email->setAutoFillBackground(true);
    QPalette pal = pnl_email->palette();
    pal.setColor(QPalette::Window, Qt::green);
    pnl_email->setPalette(pal);
    pnl_email->setGeometry(2, 2, panel_widths[0] - 4, 14);
    pnl_email->hide();

    for (int i = 0; i < panel_count; ++i) {
        QWidget* w = m_panels[i];
        if (i == 3)
            w = overlaid_panel(m_panels[i], pb_main, this);
        else if (i == 4)
            w = overlaid_panel(m_panels[i], pb_child, this);
        if (i == panel_count - 1) {
            w->setMinimumWidth(panel_widths[i]);
            addWidget(w, 1);
        } else if (i == 1 || i == 2) {
            // The address and user panels grow with their text: the widths
            // were made for a narrower font, and a name must not be cut.
            w->setMinimumWidth(panel_widths[i]);
            addWidget(w);
        } else {
            w->setFixedWidth(panel_widths[i]);
            addWidget(w);
        }
    }

    // Hidden at start (after the layouts, which show what they hold).
    pb_main->hide();
    pb_child->hide();

    // The stop button of a long step, at the bar's right end; it takes
    // clicks while the rest of the window waits for the step.
    bt_stop = new QToolButton(this);
    bt_stop->setObjectName(QStringLiteral("bt_stop"));
    bt_stop->setText(QStringLiteral("取消"));
    bt_stop->setToolTip(QStringLiteral("停止正在进行的操作(Esc)"));
    bt_stop->setProperty(rv::long_step_input_property, true);
    connect(bt_stop, &QToolButton::clicked, this, [] { rv::LongStep::request_stop(); });
    // The bar is narrow and a busy one shows no text: what such a step does
    // (waits for the server) stands beside it.
    lb_step = new QLabel(this);
    lb_step->setObjectName(QStringLiteral("lb_step"));
    addPermanentWidget(lb_step);
    lb_step->hide();
    addPermanentWidget(bt_stop);
    bt_stop->hide();
    rv::set_long_step_view(this);

    Timer2.setInterval(1000);
    connect(&Timer2, &QTimer::timeout, this, &Tmain_status::clock_tick);
    Timer3.setInterval(500);
    connect(&Timer3, &QTimer::timeout, this, [this] { pnl_email->setVisible(pnl_email->isHidden()); });
}

Tmain_status::~Tmain_status()
{
    if (rv::long_step_view() == this)
        rv::set_long_step_view(nullptr);
}

void Tmain_status::show_step(const QString& what, qint64 done, qint64 total, bool can_stop)
{
    if (!m_before_step.kept) {
        m_before_step.kept = true;
        m_before_step.visible = !pb_main->isHidden();
        m_before_step.minimum = pb_main->minimum();
        m_before_step.maximum = pb_main->maximum();
        m_before_step.value = pb_main->value();
        m_before_step.text_visible = pb_main->isTextVisible();
        m_before_step.format = pb_main->format();
    }
    // The bar is narrow: it says how far, its tip says what.
    pb_main->setToolTip(what);
    constexpr qint64 most = std::numeric_limits<int>::max();
    if (total > 0) {
        // Counts past what the bar holds are scaled down together.
        const qint64 scale = total > most ? total / most + 1 : 1;
        pb_main->setRange(0, int(total / scale));
        pb_main->setValue(int(qBound(qint64(0), done, total) / scale));
        pb_main->setFormat(QStringLiteral("%p%"));
    } else if (done > 0) {
        // The end is not known: the count of what is done moves instead.
        pb_main->setRange(0, int(most));
        pb_main->setValue(int(qMin(done, most)));
        pb_main->setFormat(QStringLiteral("已处理 %v 行"));
    } else {
        pb_main->setRange(0, 0); // busy
    }
    lb_step->setText(what);
    lb_step->setVisible(total <= 0 && done <= 0 && !what.isEmpty());
    pb_main->setTextVisible(true);
    pb_main->show();
    bt_stop->setVisible(can_stop);
}

void Tmain_status::end_step()
{
    bt_stop->hide();
    lb_step->hide();
    if (!m_before_step.kept)
        return;
    pb_main->setRange(m_before_step.minimum, m_before_step.maximum);
    pb_main->setValue(m_before_step.value);
    pb_main->setTextVisible(m_before_step.text_visible);
    pb_main->setFormat(m_before_step.format);
    pb_main->setToolTip(QString());
    pb_main->setVisible(m_before_step.visible);
    m_before_step = {};
}

QLabel* Tmain_status::panel(int i) const
{
    return (i >= 0 && i < panel_count) ? m_panels[i] : nullptr;
}

bool Tmain_status::sync_clock()
{
    child_sync_clock();
    Timer2.start();
    return true;
}

void Tmain_status::show_clock()
{
    const Tformat_settings& fs = sys_format_settings;
    m_panels[4]->setText(QStringLiteral("系统时间:")
                         + session_clock.toString(fs.short_date_format + QLatin1Char(' ')
                                                  + fs.long_time_format));
}

void Tmain_status::clock_tick()
{
    // By the time that passed rather than a second a tick: the shown time
    // runs on, milliseconds and all, and late ticks do not make it drift.
    advance_session_clock();
    show_clock();
}

void Tmain_status::show_user_status()
{
    m_panels[1]->setText(lang_msg(QStringLiteral("Panels02")) + cur_host_ip);
    m_panels[2]->setText(lang_msg(QStringLiteral("Panels03")) + cur_user_no + QLatin1Char('/')
                         + cur_user_nm);
}

void Tmain_status::show_progress(bool main_on, int main_value, bool child_on, int child_value)
{
    auto one = [this](QProgressBar* bar, int value) {
        if (!bar->isHidden()) {
            set_position(bar, value);
        } else {
            bar->setMaximum(qMax(0, value));
            bar->setValue(0);
            bar->show();
        }
    };
    if (main_on)
        one(pb_main, main_value);
    if (child_on)
        one(pb_child, child_value);
    if (!main_on && !child_on) {
        pb_main->hide();
        pb_child->hide();
    }
}

void Tmain_status::clear_status_message()
{
    status_text.clear();
    pending_command.clear();
    m_panels[5]->clear();
    pb_main->hide();
    pb_child->hide();
}

void Tmain_status::set_mail_alert(bool on)
{
    if (on == mail_alert)
        return;
    mail_alert = on;
    if (on)
        Timer3.start();
    else
        Timer3.stop();
    pnl_email->setVisible(on);
    QWidget* main = window();
    if (on && main && !is_foreground_window(main) && qobject_cast<QApplication*>(QCoreApplication::instance()))
        QApplication::alert(main);
}

// A position outside the bar's range is clamped (a progress bar never shows
// more than full).
void Tmain_status::set_position(QProgressBar* bar, qint64 value)
{
    bar->setValue(int(qBound(qint64(bar->minimum()), value, qint64(bar->maximum()))));
}

void Tmain_status::command_text(const QString& text)
{
    if (text == QLatin1String("@show progress1"))
        pb_main->show();
    else if (text == QLatin1String("@show progress2"))
        pb_child->show();
    else if (text == QLatin1String("@hide progress1"))
        pb_main->hide();
    else if (text == QLatin1String("@hide progress2"))
        pb_child->hide();
    else if (text.startsWith(QLatin1String("@set")))
        pending_command = text;
    else
        set_status_text(text);
}

void Tmain_status::command_number(qint64 value)
{
    const QString command = pending_command;
    pending_command.clear();
    auto bar_text = [this](QProgressBar* bar) {
        m_panels[5]->setText(status_text + QLatin1Char(' ') + QString::number(bar->value())
                             + QLatin1Char('/') + QString::number(bar->maximum()));
    };
    // Numbers travel as 32-bit message parameters.
    const qint32 n = qint32(quint32(quint64(value)));
    if (command == QLatin1String("@set_progress1_max")) {
        pb_main->setMaximum(qMax(0, n));
    } else if (command == QLatin1String("@set_progress2_max")) {
        pb_child->setMaximum(qMax(0, n));
    } else if (command == QLatin1String("@set_progress1_pos")) {
        set_position(pb_main, n);
        bar_text(pb_main);
    } else if (command == QLatin1String("@set_progress2_pos")) {
        set_position(pb_child, n);
        bar_text(pb_child);
    } else {
        set_status_text(QString::number(quint32(quint64(value))));
    }
}

void Tmain_status::set_status_text(const QString& text)
{
    status_text = text;
    m_panels[5]->setText(text);
    TF_child* form = active_child_form;
    if (form && form != status_history_form && data_form_of(form)) {
        status_history.append(form->program ? form->program->program_nm : form->windowTitle());
        status_history_form = form;
    }
    status_history.append(text);
}

#include "moc_status.cpp"
