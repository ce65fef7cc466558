// TF_dbchild: the edit panel of a table, its controls, labels, required
// marks, size and enabled states.
//
// A panel or grid host counts as filling its parent ("client-aligned") when
// its property "rv_align" is "client"; the layouts set it.

#include "dataform/ctrl_classes.h"
#include "dataform/dbchild.h"

#include "shell/main_window.h"

#include "core/db_helpers.h"
#include "core/globals.h"
#include "core/helpers.h"
#include "core/helpers_ui.h"

#include "platform/data/column_text.h"
#include "platform/grid/grid_column.h"
#include "platform/grid/grid_view.h"
#include "platform/ui/data_controls.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPointer>

#include <algorithm>
#include <optional>
#include <unordered_set>

// The names of the widgets put on a panel being filled, case aside: a
// control and its label for each field, looked up once for each, held
// without a case-folded copy of each name (the names are mostly plain ASCII).
class Tpanel_names {
public:
    void reserve(std::size_t n) { m_names.reserve(n); }
    void insert(const QString& name)
    {
        if (!name.isEmpty())
            m_names.insert(name);
    }
    bool contains(const QString& name) const { return m_names.count(name) != 0; }

private:
    struct Hash {
        // Of the case-folded name: folding ASCII is lowering it; a name
        // with any other character is folded whole first.
        std::size_t operator()(const QString& name) const
        {
            std::size_t h = 1469598103934665603ull;
            for (const QChar c : name) {
                char16_t u = c.unicode();
                if (u >= 0x80)
                    return folded(name.toCaseFolded());
                if (u >= u'A' && u <= u'Z')
                    u = char16_t(u + (u'a' - u'A'));
                h = (h ^ u) * 1099511628211ull;
            }
            return h;
        }
        static std::size_t folded(const QString& name)
        {
            std::size_t h = 1469598103934665603ull;
            for (const QChar c : name)
                h = (h ^ c.unicode()) * 1099511628211ull;
            return h;
        }
    };
    struct Same {
        bool operator()(const QString& a, const QString& b) const
        {
            return a.compare(b, Qt::CaseInsensitive) == 0;
        }
    };
    std::unordered_set<QString, Hash, Same> m_names;
};

bool client_aligned(const QWidget* w)
{
    return w && w->property("rv_align").toString() == QLatin1String("client");
}

namespace {

QString panel_section(const Tprogram_rec* program)
{
    return QStringLiteral("F_") + (program ? program->program_no : QString());
}

// The last control of an edit panel: Enter moves on to the save button.
class LastCtrlEnter : public QObject {
public:
    LastCtrlEnter(QObject* parent, std::function<QWidget*()> save_button)
        : QObject(parent), m_save(std::move(save_button))
    {
    }

protected:
    bool eventFilter(QObject* watched, QEvent* e) override
    {
        if (e->type() == QEvent::KeyPress) {
            auto* k = static_cast<QKeyEvent*>(e);
            if ((k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) && k->modifiers() == Qt::NoModifier) {
                QWidget* save = m_save ? m_save() : nullptr;
                if (save && save->isEnabled() && save->isVisible()) {
                    QPointer<QWidget> target(save);
                    QMetaObject::invokeMethod(
                        save, [target] { if (target) target->setFocus(Qt::TabFocusReason); }, Qt::QueuedConnection);
                    return true;
                }
            }
        }
        return QObject::eventFilter(watched, e);
    }

private:
    std::function<QWidget*()> m_save;
};

// A child not hidden of a panel not shown yet shows with the panel (Qt hides
// only the children made on a panel already shown): showing it now would
// change nothing but polish it before its time, a hundred times a form.
void show_on_panel(QWidget* w)
{
    if (w->isHidden() || !w->parentWidget() || w->parentWidget()->isVisible())
        w->show();
}

// Every widget below the container, depth first.
void collect_widgets(QWidget* container, QList<QWidget*>& out)
{
    for (QObject* o : container->children())
        if (auto* w = qobject_cast<QWidget*>(o); w && !w->isWindow()) {
            out << w;
            collect_widgets(w, out);
        }
}

} // namespace

void TF_dbchild::create_field_ctrls(Ttable_property_rec* table)
{
    if (!table || !table->edit_panel || table->edit_panel->isHidden() || !field_props)
        return;
    QWidget* panel = table->edit_panel;
    bool has_controls = false;
    for (QObject* o : panel->children())
        if (qobject_cast<QWidget*>(o))
            has_controls = true;
    if (has_controls) {
        if (rv::yes_no(table->data_value(QStringLiteral("property_ctrl")), Qt::CaseInsensitive))
            attach_ctrl_events(panel);
        if (!rv::yes_no(table->data_value(QStringLiteral("create_ctrl")), Qt::CaseInsensitive))
            return;
    }
    // A panel with many fields would otherwise be walked twice for each.
    Tpanel_names names;
    if (!has_controls) {
        // A control and its label for each field of the table.
        names.reserve(std::size_t(std::count_if(field_props->begin(), field_props->end(), [&](const auto& rec) {
                          return rec->table_no == table->table_no;
                      })) * 2);
        filling_names = &names;
    }
    try {
        for (const auto& rec : *field_props)
            if (rec->table_no == table->table_no)
                create_field_ctrl(panel, rec.get(), table->data_source);
    } catch (...) {
        filling_names = nullptr;
        throw;
    }
    filling_names = nullptr;
    set_required_labels(table, panel);
}

QWidget* TF_dbchild::find_panel_ctrl(QWidget* container, const QString& name) const
{
    if (filling_names && !filling_names->contains(name))
        return nullptr;
    return find_control_by_name(container, name, 1, 256);
}

QWidget* TF_dbchild::create_field_ctrl(QWidget* container, TField_property_rec* rec, rv::DataSource* source)
{
    if (!container || !rec)
        return nullptr;
    if (!rec->parent_ctrl_name.isEmpty())
        if (QWidget* parent = find_panel_ctrl(container, rec->parent_ctrl_name))
            container = parent;
    const Tctrl_class& cls = ctrl_class_of(rec->ctrl_class);
    QWidget* designed = find_panel_ctrl(container, ctrl_type_prefix(rec->ctrl_class) + rec->field_no);
    QWidget* ctrl = nullptr;
    if (designed) {
        if (!rec->is_force_update)
            return nullptr;
        if (!rec->visible) {
            designed->hide();
            if (QWidget* label = find_panel_ctrl(container, QStringLiteral("lb_") + rec->field_no))
                label->hide();
            return nullptr;
        }
        ctrl = designed;
        if (ctrl->parentWidget() != container)
            ctrl->setParent(container);
        cls.configure(ctrl, rec, source);
    } else {
        if (!rec->visible)
            return nullptr;
        ctrl = cls.make(container, rec, source);
    }
    ctrl->setObjectName(cls.prefix + rec->field_no);
    if (cls.kind == CtrlKind::Picture) {
        ctrl->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(ctrl, &QWidget::customContextMenuRequested, this,
                [this, ctrl](const QPoint& at) { p_img->popup(ctrl->mapToGlobal(at)); });
    }
    rec->ctrl = ctrl;
    if (rec->ctrl_width + rec->ctrl_height > 0)
        ctrl->setGeometry(rec->ctrl_left, rec->ctrl_top, rec->ctrl_width, rec->ctrl_height);
    if (!rec->enabled)
        rv::setControlEnabled(ctrl, false);
    // Field validation on leaving a control comes with the input checks.
    show_on_panel(ctrl);

    if (rec->show_label) {
        QLabel* label = nullptr;
        if (designed)
            label = qobject_cast<QLabel*>(find_panel_ctrl(container, QStringLiteral("lb_") + rec->field_no));
        if (!label)
            label = new QLabel(container);
        label->setText(label_caption(rec->field_nm));
        label->setObjectName(QStringLiteral("lb_") + rec->field_no);
        label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        fit_label_to_text(label);
        label->move(ctrl->x() - label->width() - 6, ctrl->y());
        show_on_panel(label);
        if (filling_names)
            filling_names->insert(label->objectName());
    }
    if (filling_names) {
        filling_names->insert(ctrl->objectName());
        QList<QWidget*> inner;
        collect_widgets(ctrl, inner);
        for (QWidget* w : inner)
            filling_names->insert(w->objectName());
    }
    return ctrl;
}

void TF_dbchild::attach_ctrl_events(QWidget* /*container*/)
{
    // The drop-down-on-enter, value-help and exit handlers belong to the
    // lookups and input checks; designed controls get them there.
}

void TF_dbchild::set_required_labels(Ttable_property_rec* table, QWidget* container)
{
    if (!table || !container || !field_props)
        return;
    // The controls marked are the fields' own, found back from their names:
    // the fields are walked rather than every widget of the panel. The
    // marks of one box are drawn alike: their font and colours, taken from
    // the box, are made once for it.
    struct Look {
        const QWidget* box;
        QFont font;
        QPalette palette;
        QSize size;
    };
    std::optional<Look> look;
    for (const auto& field : *field_props) {
        QWidget* w = field->ctrl;
        if (!w || field->can_null || !field->show_label || !container->isAncestorOf(w))
            continue;
        if (!w->isEnabled() || qobject_cast<QLabel*>(w) || w->objectName().isEmpty())
            continue;
        if (!rv::DataControl::of(w) && !w->objectName().contains(QLatin1Char('_')))
            continue;
        const QString field_no = str_after_underscore(w->objectName());
        if (w->objectName() == field_no || get_field_property(table->table_no, field_no) != field.get())
            continue;
        auto* mark = new QLabel(QStringLiteral("*"), w->parentWidget());
        if (!look || look->box != mark->parentWidget()) {
            QFont bold = mark->font();
            bold.setBold(true);
            QPalette red = mark->palette();
            red.setColor(QPalette::WindowText, Qt::red);
            mark->setFont(bold);
            mark->setPalette(red);
            mark->adjustSize();
            look = Look{mark->parentWidget(), bold, red, mark->size()};
        } else {
            mark->setFont(look->font);
            mark->setPalette(look->palette);
            mark->resize(look->size);
        }
        mark->move(w->x() - mark->width() - 1, w->y());
        show_on_panel(mark);
    }
}

void TF_dbchild::set_edit_panel_ends(Ttable_property_rec* table)
{
    if (!table || !table->edit_panel)
        return;
    table->first_ctrl = find_first_focus_ctrl(table->edit_panel);
    table->last_ctrl = find_last_focus_ctrl(table->edit_panel);
    if (table->last_ctrl)
        table->last_ctrl->installEventFilter(new LastCtrlEnter(table->last_ctrl, [this] {
            return static_cast<QWidget*>(toolbar_button(QStringLiteral("bt_save")));
        }));
}

void TF_dbchild::set_table_layout(Ttable_property_rec* table)
{
    if (!table)
        return;
    // The parent panel's enter handler comes with the grids.
    apply_panel_layout(table);
    fit_edit_panel(table);
}

void TF_dbchild::apply_panel_layout(Ttable_property_rec* table)
{
    if (!table || (!table->edit_panel && !table->grid_host))
        return;
    QWidget* panel = table->edit_panel;
    const QString visible = table->data_value(QStringLiteral("pnl_visible"));
    if (visible == QLatin1String("N") && panel) {
        panel->hide();
        grid_focused = true;
        if (table->grid)
            table->grid->setFocusPolicy(Qt::StrongFocus);
        QWidget* parent = panel->parentWidget();
        if (parent && parent != this && parent->metaObject() == panel->metaObject()) {
            int widgets = 0;
            for (QObject* o : parent->children())
                if (qobject_cast<QWidget*>(o))
                    ++widgets;
            if (widgets == 1)
                parent->hide();
        }
    } else if (visible == QLatin1String("O")) {
        if (table->grid) {
            table->grid->hide();
            table->grid->setFocusPolicy(Qt::NoFocus);
            if (QWidget* gp = table->grid->parentWidget(); gp && gp != this && gp->inherits("QFrame"))
                gp->hide();
        }
        grid_focused = false;
    }
    if (panel && table->pnl_width > 0)
        panel->resize(table->pnl_width, table->pnl_height);
    if (panel && panel->parentWidget() && panel->parentWidget()->objectName() == QLatin1String("pnl_parent")) {
        panel->parentWidget()->resize(panel->parentWidget()->width(), panel->height() + 20);
        panel->move(panel->x(), 10);
    }
    const QString section = panel_section(program);
    if (panel && !client_aligned(panel) && panel_width_ini) {
        const int w = panel_width_ini->readInteger(section, panel->objectName(), panel->width());
        if (w > 0)
            panel->resize(w, panel->height());
    }
    if (QWidget* host = table->grid_host; host && !client_aligned(host)) {
        const int def = panel ? main_client_width - panel->width() - 50 : host->width();
        const int w = panel_width_ini ? panel_width_ini->readInteger(section, host->objectName(), def) : def;
        host->resize(w > 0 ? w : def, host->height());
    }
    for (QWidget* w : {panel, table->grid_host})
        if (w && w->width() <= 50)
            w->resize(50, w->height());
}

void TF_dbchild::fit_edit_panel(Ttable_property_rec* table)
{
    if (!table || !table->edit_panel)
        return;
    QWidget* panel = table->edit_panel;
    QWidget* parent = panel->parentWidget();
    if (!parent || parent == this || !parent->inherits("QFrame"))
        return;
    parent->setMinimumSize(qMax(parent->minimumWidth(), panel->width()),
                           qMax(parent->minimumHeight(), panel->height()));
    parent->resize(qMax(parent->width(), panel->width()), qMax(parent->height(), panel->height()));
    panel->move((parent->width() - panel->width()) / 2, (parent->height() - panel->height()) / 2);
}

void TF_dbchild::save_left_panel_width(QWidget* panel)
{
    if (!panel)
        panel = findChild<QWidget*>(QStringLiteral("pnl_left"));
    if (!panel || client_aligned(panel) || !panel_width_ini)
        return;
    panel_width_ini->writeInteger(panel_section(program), panel->objectName(), panel->width());
}

void TF_dbchild::set_field_enabled(TField_property_rec* rec, int mode)
{
    if (!rec)
        return;
    const bool on = mode == 1 ? true : mode == 2 ? false : rec->enabled;
    if (rec->ctrl)
        rv::setControlEnabled(rec->ctrl, on);
    // The grid column follows, under the rules it was built with: system
    // columns and hidden columns of a table view never take typing, nor
    // does a table's selection mark, which a click toggles (unless the form
    // ticks it in place).
    auto* column = qobject_cast<rv::GridColumn*>(rec->column);
    if (!column)
        return;
    bool editable = on && !is_system_column(rec->field_no);
    if (auto* view = qobject_cast<rv::GridView*>(column->parent()); view && view->kind() == rv::ViewKind::Table)
        editable = editable && rec->show_column;
    if (Ttable_property_rec* t = get_table_property(rec->table_no); t && t->sel_field == rec && !sel_edits_in_place())
        editable = false;
    // An unchanged column is left alone: redrawing it would close an open
    // cell editor of the row being typed.
    if (column->editable != editable || column->focusable != editable)
        set_column_editable(column, editable);
}

void TF_dbchild::set_field_and_column_enabled(TField_property_rec* rec, bool on)
{
    if (!rec)
        return;
    rec->enabled = on;
    set_field_enabled(rec, 0);
    // Asked for by name: the column follows even where the build closed it.
    if (auto* column = qobject_cast<rv::GridColumn*>(rec->column))
        set_column_editable(column, on);
}

void TF_dbchild::apply_field_states(Ttable_property_rec* table, rv::Dataset* dataset, bool editing)
{
    if (!table || !dataset)
        return;
    for (rv::Field* f : dataset->fields()) {
        TField_property_rec* rec = get_field_property(table->table_no, f->fieldName());
        if (!rec)
            continue;
        if (!editing)
            set_field_enabled(rec, 0);
        else if (!rec->can_edit)
            set_field_enabled(rec, 2);
    }
}
