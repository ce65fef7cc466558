/*
 * Runs the pop-up windows that edit a sub-table of a document form and write its quantity total
 * back to a field of the form. The shared base ties a window to its owner and field, registers it
 * with the owner while it is active and handles the save and lookup keys. The grid window borrows
 * the sub-table's own grid and hooks the quantity column, so a total follows each change; both
 * must be given back on closing. The size window copies rows into one box per size and writes them
 * back on save, after the line has taken the total. Its follow flag keeps those writes from
 * reloading the boxes.
 */
#include "forms/float_forms.h"

#include "forms/float_place.h"

#include "dataform/dbchild.h"

#include "core/db_helpers.h"
#include "core/dm_data.h"
#include "core/globals.h"
#include "platform/data/clientdataset.h"
#include "platform/data/column_text.h"
#include "platform/data/rowstore.h"
#include "platform/data/dataset.h"
#include "platform/grid/grid_view.h"
#include "platform/sys/error.h"
#include "platform/sys/ini_file.h"
#include "platform/sys/messages.h"
#include "platform/ui/enter_as_tab.h"
#include "platform/sys/text_util.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <limits>
#include <utility>
#include <vector>

namespace {

// While the editor writes into the sub-table: the table writable and the
// editor not following its moves; both as they were afterwards.
struct Twritable_sub_table {
    // Only remembers the follow flag; the caller switches it off itself. Because the restoring
    // sits in the destructor, a post that throws halfway through the sizes still leaves the table
    // as read-only as it was and the editor following again.
    Twritable_sub_table(rv::ClientDataset* set, bool& follow)
        : ds(set), read_only(set->readOnly()), following(follow), was_following(follow)
    {
        ds->setReadOnly(false);
    }
    ~Twritable_sub_table()
    {
        ds->setReadOnly(read_only);
        following = was_following;
    }
    Twritable_sub_table(const Twritable_sub_table&) = delete;
    Twritable_sub_table& operator=(const Twritable_sub_table&) = delete;
    rv::ClientDataset* ds;
    bool read_only;
    // A reference to the window's own flag, so the destructor writes the old value straight back
    // into the window. The guard must therefore not outlive the window.
    bool& following;
    bool was_following;
};

// Exact sums: both operands at the larger scale. A sum beyond 64 bits
// leaves the total as it was (it is no quantity any order holds).
rv::Decimal add(const rv::Decimal& a, const rv::Decimal& b)
{
    const int scale = std::max(a.scale, b.scale);
    bool ok1 = true, ok2 = true;
    const rv::Decimal x = a.rescaled(scale, &ok1), y = b.rescaled(scale, &ok2);
    qint64 sum = 0;
    if (!ok1 || !ok2 || __builtin_add_overflow(x.value, y.value, &sum))
        return a;
    return rv::Decimal(sum, scale);
}

// A number as the exact decimal it shows; 0 for what is not a number.
rv::Decimal decimal_of(const QVariant& v)
{
    if (!v.isValid() || v.isNull())
        return {};
    if (v.canConvert<rv::Decimal>() && v.userType() == qMetaTypeId<rv::Decimal>())
        return v.value<rv::Decimal>();
    bool ok = false;
    rv::Decimal d;
    // Fifteen significant digits drop the noise of binary fractions: 0.1 + 0.2, held as
    // 0.30000000000000004, becomes the text "0.3" and from there an exact decimal. Going through
    // more digits would carry the noise into the sums.
    if (v.userType() == QMetaType::Double || v.userType() == QMetaType::Float)
        d = rv::Decimal::fromString(QString::number(v.toDouble(), 'g', 15), -1, &ok);
    else
        d = rv::Decimal::fromString(v.toString().trimmed(), -1, &ok);
    return ok ? d : rv::Decimal();
}

QString plain_text(const rv::Decimal& d)
{
    return decimal_plain_text(d);
}

// A size box's text as the sub-table's quantity column stores it: rounded
// to the column's places, so that the total counts what is written. A text
// the column cannot take throws the column's own refusal.
rv::Decimal stored_quantity(const rv::Field* column, const QString& text)
{
    // An empty box is a valid entry that counts 0, so the save's check lets it pass. Whether it
    // then clears a row or is skipped is decided in write_quantities.
    const QString t = text.trimmed();
    if (t.isEmpty())
        return {};
    if (!column) {
        bool ok = false;
        const rv::Decimal d = rv::Decimal::fromString(t, -1, &ok);
        if (!ok)
            throw rv::DataError(S("“%1”不是有效的数字").arg(t));
        return d;
    }
    return decimal_of(rv::coerceValue(QVariant(t), column->dataType(), column->scale(), column->displayLabel()));
}

// The sum of the size quantities, exact for any count of boxes: a total
// past what a quantity holds shows as it is, and the quantity refuses it.
__extension__ typedef __int128 Tsize_sum;
__extension__ typedef unsigned __int128 Tsize_magnitude;

// Sums in 128 bits, with the scale growing to the finest one seen. Once a step overflows, m_ok
// stays false for good and text() gives an empty text, so a wrapped sum is never shown.
class Tsize_total {
public:
    void add(const rv::Decimal& d)
    {
        // Both sides are brought to the larger scale before they are added. With 1.5 held as 15 at
        // scale 1 and 2.25 as 225 at scale 2, the first is multiplied by 10 once to 150, the sum
        // is 375 and the new scale 2, which reads 3.75.
        const int to = std::max(m_scale, d.scale);
        Tsize_sum x = m_sum, y = d.value;
        for (int i = m_scale; i < to && m_ok; ++i)
            m_ok = !__builtin_mul_overflow(x, Tsize_sum(10), &x);
        for (int i = d.scale; i < to && m_ok; ++i)
            m_ok = !__builtin_mul_overflow(y, Tsize_sum(10), &y);
        m_ok = m_ok && !__builtin_add_overflow(x, y, &m_sum);
        m_scale = to;
    }
    QString text() const
    {
        if (!m_ok)
            return QString();
        // Sums that fit 64 bits take the ordinary path through rv::Decimal. Only larger ones are
        // turned into digits by hand below, and those cannot be zero, so the digit loop yields at
        // least one digit.
        if (m_sum >= std::numeric_limits<qint64>::min() && m_sum <= std::numeric_limits<qint64>::max())
            return decimal_plain_text(rv::Decimal(qint64(m_sum), m_scale));
        const bool neg = m_sum < 0;
        // Negating in the unsigned type also works for the most negative 128-bit value, whose
        // positive counterpart the signed type cannot hold.
        Tsize_magnitude mag = neg ? 0 - static_cast<Tsize_magnitude>(m_sum) : static_cast<Tsize_magnitude>(m_sum);
        QString digits;
        for (; mag; mag /= 10)
            digits.prepend(QChar(u'0' + int(mag % 10)));
        if (m_scale > 0) {
            // Padding to one digit more than the scale guarantees a digit before the point: 19
            // digits at scale 20 are filled to 21 and read "0." followed by 20 digits. Zeros at
            // the end, and then a bare point, are cut as in decimal_plain_text.
            digits = digits.rightJustified(m_scale + 1, u'0');
            digits.insert(digits.size() - m_scale, u'.');
            while (digits.endsWith(u'0'))
                digits.chop(1);
            if (digits.endsWith(u'.'))
                digits.chop(1);
        }
        return neg ? u'-' + digits : digits;
    }

private:
    Tsize_sum m_sum = 0;
    int m_scale = 0;
    bool m_ok = true;
};

bool editing(const rv::Dataset* ds)
{
    return ds && ds->editing();
}

// The line as it stood before the size editor wrote its total into it. A
// total the line cannot take (its amount beyond what a line holds) is
// refused by the amount rules after the quantity went in: the line is put
// back whole, as the quantity's cell leaves it.
class Tline_before {
public:
    explicit Tline_before(rv::Dataset* ds) : m_ds(ds)
    {
        if (!ds || !ds->active())
            return;
        // Must be taken before ensure_editing runs on the line, because put_back chooses by it. If
        // the editor itself started the edit, the whole edit can be cancelled; if the user was
        // already editing, cancelling would lose their other changes, so the saved values are
        // written back instead.
        m_editing = editing(ds);
        for (rv::Field* f : ds->fields())
            if (!f->isCalculated())
                m_values.emplace_back(f, f->value());
    }

    void put_back()
    {
        if (!m_ds || !m_ds->active())
            return;
        if (!m_editing) {
            if (editing(m_ds))
                m_ds->cancel();
            return;
        }
        // The user's own pending edits of the line stay; only what the
        // editor's write changed goes back, without the rules running again.
        for (auto& [f, value] : m_values) {
            // With the handlers left in place, putting one field back would fire the amount rules
            // on a half-restored line, which could refuse the value or recompute fields already
            // restored. They are taken off for the one write and put back right after it, as is
            // the field's read-only flag.
            const auto validate = std::exchange(f->onValidate, nullptr);
            const auto change = std::exchange(f->onChange, nullptr);
            const bool read_only = f->readOnly();
            f->setReadOnly(false);
            try {
                f->setValue(value);
            } catch (const std::exception&) {
                // A value the field held a moment ago: nothing to refuse.
            }
            f->setReadOnly(read_only);
            f->onValidate = validate;
            f->onChange = change;
        }
    }

private:
    rv::Dataset* m_ds;
    bool m_editing = false;
    std::vector<std::pair<rv::Field*, QVariant>> m_values;
};

QPushButton* button(QWidget* parent, const char* name, const char* caption)
{
    auto* b = new QPushButton(S(caption), parent);
    b->setObjectName(QString::fromLatin1(name));
    return b;
}

} // namespace

// --- TF_float ----------------------------------------------------------------------------------

TF_float::TF_float(TF_dbchild* owner_, TField_property_rec* field_, Ttable_property_rec* table_)
    : QWidget(owner_, Qt::Window | Qt::WindowStaysOnTopHint)
{
    // Builds the frame the derived windows fill: pnl_client for their content and pnl_bottom for
    // the buttons. The owner is the Qt parent, so a window that is still there when the owner is
    // destroyed goes with it.
    setObjectName(QStringLiteral("F_float"));
    resize(616, 419);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    pnl_client = new QFrame(this);
    pnl_client->setObjectName(QStringLiteral("pnl_client"));
    new QVBoxLayout(pnl_client);
    pnl_client->layout()->setContentsMargins(2, 2, 2, 2);
    pnl_bottom = new QFrame(this);
    pnl_bottom->setObjectName(QStringLiteral("pnl_bottom"));
    pnl_bottom->setFixedHeight(41);
    auto* row = new QHBoxLayout(pnl_bottom);
    row->addStretch(1);
    btn_save = button(pnl_bottom, "btn_save", "保存");
    btn_delete = button(pnl_bottom, "btn_delete", "删除");
    row->addWidget(btn_save);
    row->addWidget(btn_delete);
    column->addWidget(pnl_client, 1);
    column->addWidget(pnl_bottom, 0);
    connect(btn_save, &QPushButton::clicked, this, [this] { btn_saveClick(); });
    connect(btn_delete, &QPushButton::clicked, this, [this] { btn_deleteClick(); });
    dsr_m = new rv::DataSource(this);
    dsr_m->setObjectName(QStringLiteral("dsr_m"));
    DosMove1 = new rv::EnterAsTab(this, true);
    // Named with its class because a virtual call from a constructor cannot reach a derived class.
    // Each derived constructor runs its own create_for_field once this one has set owner, field,
    // table and the data source, which those versions rely on.
    TF_float::create_for_field(owner_, field_, table_);
}

TF_float::~TF_float()
{
    // The pointers are cleared only while they still name this window. A closed window may be
    // destroyed later than a new one for the same field is made, and clearing without the test
    // would cut off the new one.
    if (field && field->float_form == this)
        field->float_form = nullptr;
    if (owner && owner->float_editor == this)
        owner->set_float_editor(nullptr);
}

void TF_float::create_for_field(TF_dbchild* owner_, TField_property_rec* field_, Ttable_property_rec* table_)
{
    owner = owner_;
    field = field_;
    table = table_;
    if (table) {
        setWindowTitle(table->table_desc);
        dsr_m->setDataset(table->dataset);
    }
    // The buttons start from the owner's state at opening. A derived create_for_field may switch
    // them off again when its columns are missing.
    const bool browsing = owner_state() == es_browse;
    btn_save->setEnabled(!browsing);
    btn_delete->setEnabled(!browsing);
    if (field) {
        // The field number is the key under which the window's place is saved on closing and
        // restored on showing, so windows of different fields keep different places.
        position_key = field->field_no;
        field->float_form = this;
        field->float_dataset = table ? table->dataset : nullptr;
    }
}

int TF_float::owner_state() const
{
    // A window without an owner counts as browsing, so edit_state_check refuses it and the buttons
    // start disabled.
    return owner ? int(owner->edit_state) : int(es_browse);
}

void TF_float::set_lookup_handler(Tlookup_handler handler, TF_dbchild* /*form*/)
{
    lookup_handler = std::move(handler);
}

bool TF_float::edit_state_check()
{
    // Editing the document is not enough: the owner's current table must also be the one the field
    // belongs to. A missing owner, current table or field counts as another table. The table
    // numbers are compared without regard to case.
    const bool other_table = !owner || !owner->cur_table || !field
                             || owner->cur_table->table_no.compare(field->table_no, Qt::CaseInsensitive) != 0;
    if (owner_state() == es_browse || other_table) {
        rv::msg::warning(S("当前表不在编辑状态!"));
        return false;
    }
    return true;
}

void TF_float::btn_saveClick()
{
    edit_state_check();
}

void TF_float::btn_deleteClick()
{
    if (!table || !table->dataset || table->dataset->recordCount() == 0)
        return;
    edit_state_check();
}

bool TF_float::child_key(int key, Qt::KeyboardModifiers modifiers)
{
    // Ctrl+S and Ctrl+F4 go through the button's click, so they do just what the mouse would. The
    // key counts as handled even while the button is disabled and is not passed on to the base
    // widget.
    if ((modifiers & Qt::ControlModifier) && (key == Qt::Key_S || key == Qt::Key_F4)) {
        if (btn_save->isEnabled())
            btn_save->click();
        return true;
    }
    if (key == Qt::Key_F1 && lookup_handler) {
        if (Dm_Data)
            before_lookup(&Dm_Data->dbs1);
        // The lookup handler leaves its dataset in result, or null when there is nothing to take
        // over. The dataset is closed as soon as after_lookup returns, so after_lookup has to copy
        // what it needs and may keep no pointer into it.
        rv::Dataset* result = nullptr;
        lookup_handler(result, field);
        if (result) {
            after_lookup(result);
            result->close();
        }
        return true;
    }
    return false;
}

void TF_float::keyPressEvent(QKeyEvent* event)
{
    if (child_key(event->key(), event->modifiers())) {
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void TF_float::FormActivate()
{
    if (owner)
        owner->set_float_editor(this);
}

void TF_float::FormDeactivate()
{
    // When the user switches between two such windows, the other one may already have registered
    // itself with the owner. The test keeps this window's late deactivation from clearing that
    // registration.
    if (owner && owner->float_editor == this)
        owner->set_float_editor(nullptr);
}

void TF_float::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::ActivationChange) {
        // Gaining or losing the active state is the only trigger for registering with the owner
        // here. FormClose deactivates once more itself, so a closed window is not left registered.
        if (isActiveWindow())
            FormActivate();
        else
            FormDeactivate();
    }
    QWidget::changeEvent(event);
}

void TF_float::FormShow()
{
    restore_float_place(this, position_key);
}

void TF_float::FormClose()
{
    // The place is saved first, while the window is still shown where the user left it. The field
    // then forgets the window, and only after that is it taken off the owner.
    save_float_place(this, position_key);
    if (field && field->float_form == this)
        field->float_form = nullptr;
    FormDeactivate();
}

void TF_float::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Spontaneous show events come from the window system, for instance when a minimized window is
    // restored. Running FormShow for those would reload the size boxes and throw away quantities
    // typed but not yet saved.
    if (!event->spontaneous())
        FormShow();
}

void TF_float::closeEvent(QCloseEvent* event)
{
    FormClose();
    QWidget::closeEvent(event);
}

// --- TF_float_grid -----------------------------------------------------------------------------

// The navigator's buttons that change rows, which the window shows while
// the owner edits.
constexpr rv::NavButton edit_buttons[] = {rv::NavButton::Insert, rv::NavButton::Delete, rv::NavButton::Edit,
                                          rv::NavButton::Post};

TF_float_grid::TF_float_grid(TF_dbchild* owner_, TField_property_rec* field_, Ttable_property_rec* table_)
    : TF_float(owner_, field_, table_)
{
    setObjectName(QStringLiteral("F_float_grid"));
    DosMove1->setActive(false);
    // The base constructor has already run its own create_for_field, so this version only takes
    // over the grid and resolves the value and return fields.
    TF_float_grid::create_for_field(owner_, field_, table_);
}

TF_float_grid::~TF_float_grid()
{
    // The grid is now a child of this window, and Qt deletes children with their parent. Without
    // handing it back first, the owner form would lose its grid.
    give_grid_back();
    // The handler installed on the column captures this window and would run on a dead object at
    // the next change. After a FormClose value_hooked is already false and the column is left
    // alone.
    if (value_hooked && value_field)
        value_field->onChange = value_change_before;
}

void TF_float_grid::create_for_field(TF_dbchild* /*owner*/, TField_property_rec* field_, Ttable_property_rec* table_)
{
    if (table_ && table_->grid) {
        grid = table_->grid;
        // The old parent, the multi-select mode and the visibility of the buttons are all noted
        // before set_editing changes them. nav_visible_before is filled in the order of
        // edit_buttons, and give_grid_back pairs the two lists by index.
        grid_parent = grid->parentWidget();
        if (rv::GridView* view = TF_dbchild::grid_view(grid)) {
            multi_select_before = view->multiSelect();
            if (rv::GridNavigator* nav = view->navigator())
                for (rv::NavButton b : edit_buttons)
                    nav_visible_before.push_back(nav->buttonVisible(b));
        }
        grid->setParent(pnl_client);
        pnl_client->layout()->addWidget(grid);
        // Qt hides a widget when its parent changes, so it has to be shown again explicitly.
        grid->setVisible(true);
    }
    if (table_ && table_->dataset && field_)
        value_field = table_->dataset->findField(field_->option(QStringLiteral("value_field")).trimmed());
    if (field_) {
        // With a "return_field" option the total goes to the column of that name in the field's
        // own dataset; without one it goes to the field itself. If the named column does not
        // exist, return_field is null and write_total does nothing.
        if (field_->has_option(QStringLiteral("return_field"))) {
            rv::Dataset* own = field_->tfield ? field_->tfield->dataset() : nullptr;
            return_field = own ? own->findField(field_->option(QStringLiteral("return_field")).trimmed()) : nullptr;
        } else {
            return_field = field_->tfield;
        }
    }
    if (value_field) {
        // The column's own handler (an amount following the quantity, say) still runs first.
        value_change_before = value_field->onChange;
        value_hooked = true;
        value_field->onChange = [this](rv::Field& f) {
            if (value_change_before)
                value_change_before(f);
            // Nothing is posted from inside a change handler, since the user is still typing in
            // the row. total() reads the pending value of that row itself.
            write_total(false);
        };
    } else {
        rv::msg::error(S("参数设置不全!"));
        btn_save->setEnabled(false);
        btn_delete->setEnabled(false);
    }
    set_editing();
}

void TF_float_grid::set_editing()
{
    const bool on = owner_state() < es_delete;
    if (value_field) {
        // Guarded by value_field, because create_for_field switched both buttons off for good when
        // that column was missing, and a change of the owner's state must not bring them back.
        btn_save->setEnabled(on);
        btn_delete->setEnabled(on);
    }
    rv::GridView* view = grid ? TF_dbchild::grid_view(grid) : nullptr;
    if (!view)
        return;
    // The owner may change state while the window is open, so this runs again on each such change
    // and whenever the window becomes active.
    if (rv::GridNavigator* nav = view->navigator())
        for (rv::NavButton b : edit_buttons) {
            nav->setButtonEnabled(b, on);
            nav->setButtonVisible(b, on);
        }
    if (view->dataSource())
        view->dataSource()->setAutoEdit(on);
    view->setEditing(on);
    view->setNewItemRowVisible(false);
    view->setMultiSelect(false);
}

void TF_float_grid::owner_state_changed(int /*state*/)
{
    set_editing();
}

void TF_float_grid::changeEvent(QEvent* event)
{
    TF_float::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        set_editing();
}

rv::Decimal TF_float_grid::total() const
{
    rv::Decimal sum;
    rv::Dataset* ds = table ? table->dataset : nullptr;
    if (!ds || !value_field || !ds->active())
        return sum;
    const int index = ds->fields().indexOf(value_field);
    const int current = ds->recNo();
    // Row numbers start at 1. With stored rows 10 and 20 and the second being changed to 25, the
    // loop gives 35, since the current row's pending value replaces the stored one.
    const int n = ds->recordCount();
    // The row being edited counts with its new value; the others as stored.
    for (int r = 1; r <= n; ++r)
        sum = add(sum, r == current && editing(ds) ? decimal_of(value_field->value()) : decimal_of(ds->valueAt(r, index)));
    // A row being inserted may be numbered past recordCount, and the loop then misses it. With two
    // stored rows summing to 30 and a new third row holding 5, this adds the 5 and gives 35.
    if (ds->state() == rv::DatasetState::Insert && n >= 0 && current > n)
        sum = add(sum, decimal_of(value_field->value()));
    return sum;
}

void TF_float_grid::write_total(bool post_first)
{
    // A document that is not open for changes ends this silently, because it also runs from the
    // change hook. Only a return field that is itself locked in a modifiable document brings a
    // message.
    if (!return_field || !return_field->dataset() || !return_field->dataset()->canModify())
        return;
    if (!return_field->canModify()) {
        rv::msg::error(S("不能修改!"));
        return;
    }
    rv::ClientDataset* ds = table ? table->dataset : nullptr;
    // The save posts the pending row so that it is stored along with the total. Its read-only
    // state is lifted for the post and then set as it was.
    if (post_first && ds) {
        const bool ro = ds->readOnly();
        ds->setReadOnly(false);
        if (editing(ds))
            ds->post();
        ds->setReadOnly(ro);
    }
    ensure_editing(return_field->dataset());
    return_field->setAsString(total().toString());
}

void TF_float_grid::btn_saveClick()
{
    write_total(true);
}

void TF_float_grid::btn_deleteClick()
{
    if (!table || !table->dataset || table->dataset->recordCount() == 0)
        return;
    if (!edit_state_check())
        return;
    rv::ClientDataset* ds = table->dataset;
    const bool ro = ds->readOnly();
    ds->setReadOnly(false);
    ds->deleteRecord();
    ds->setReadOnly(ro);
    // The total is computed again from the rows that remain. The deletion leaves no pending row,
    // so there is nothing to post first.
    write_total(false);
}

void TF_float_grid::give_grid_back()
{
    // Makes a second call harmless: FormClose hands the grid back and the destructor calls this
    // again. Once the grid sits under its old parent, nothing more is touched.
    if (!grid || !grid_parent || grid->parentWidget() == grid_parent)
        return;
    grid->setParent(grid_parent);
    if (QLayout* l = grid_parent->layout())
        l->addWidget(grid);
    else
        grid->setGeometry(grid_parent->rect());
    grid->setVisible(true);
    // Back in its form the grid edits as its form says, not as this window
    // let it: no + - ^ on lines the form only browses.
    rv::GridView* view = TF_dbchild::grid_view(grid);
    if (!view)
        return;
    if (rv::GridNavigator* nav = view->navigator())
        for (size_t i = 0; i < nav_visible_before.size() && i < std::size(edit_buttons); ++i) {
            nav->setButtonEnabled(edit_buttons[i], true);
            nav->setButtonVisible(edit_buttons[i], nav_visible_before[i]);
        }
    view->setMultiSelect(multi_select_before);
    // Only the owner's current table takes its edit mode from the form. A grid of any other table
    // is closed for editing, both in the view and through its data source.
    if (owner && table && owner->cur_table == table) {
        owner->set_grid_edit_mode(table);
    } else {
        if (view->dataSource())
            view->dataSource()->setAutoEdit(false);
        view->setEditing(false);
    }
}

void TF_float_grid::FormClose()
{
    TF_float::FormClose();
    give_grid_back();
    // A closed window no longer totals: the owner makes a new one next time.
    if (value_hooked && value_field)
        value_field->onChange = value_change_before;
    // Keeps the destructor from restoring the old handler a second time, which would remove the
    // hook of a newer window opened on the same column in between.
    value_hooked = false;
}

// --- TF_float_coptc ----------------------------------------------------------------------------

TF_float_coptc::TF_float_coptc(TF_dbchild* owner_, TField_property_rec* field_, Ttable_property_rec* table_)
    : TF_float(owner_, field_, table_)
{
    setObjectName(QStringLiteral("F_float_coptc"));
    setAttribute(Qt::WA_DeleteOnClose);
    resize(437, 461);
    setWindowTitle(S("订单分码明细"));
    auto* grid_layout = new QGridLayout;
    grid_layout->setHorizontalSpacing(4);
    grid_layout->setVerticalSpacing(2);
    static_cast<QVBoxLayout*>(pnl_client->layout())->addLayout(grid_layout);
    const std::vector<int> run = size_run();
    std::vector<int> shown;
    // Whole sizes come first and half sizes after them, so the columns read 21 to 55 and then 30.5
    // to 54.5.
    for (int t : run)
        if (t % 10 == 0)
            shown.push_back(t);
    for (int t : run)
        if (t % 10 != 0)
            shown.push_back(t);
    const int rows = 15;
    for (int i = 0; i < int(shown.size()); ++i) {
        const int t = shown[i];
        auto* lb = new QLabel(size_text(t), pnl_client);
        lb->setObjectName(QStringLiteral("lb_%1").arg(t));
        lb->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        auto* e = new QLineEdit(pnl_client);
        e->setObjectName(QStringLiteral("edt_%1").arg(t));
        // A long quantity scrolls in its box: the dialog and the other
        // boxes keep their places.
        e->setFixedWidth(52);
        e->installEventFilter(this);
        connect(e, &QLineEdit::textChanged, this, [this] { edt_210Change(); });
        // Each group of 15 boxes takes a label column and a box column. Size 30.5 is the 36th box,
        // index 35: row 35 % 15 = 5, group 35 / 15 = 2, so its label is in column 4 and its box in
        // column 5.
        grid_layout->addWidget(lb, i % rows, (i / rows) * 2);
        grid_layout->addWidget(e, i % rows, (i / rows) * 2 + 1);
        boxes[t] = e;
        labels[t] = lb;
    }
    auto* total_label = new QLabel(QStringLiteral("##"), pnl_client);
    total_label->setObjectName(QStringLiteral("lb_00"));
    total_label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    edt_00 = new QLineEdit(pnl_client);
    edt_00->setObjectName(QStringLiteral("edt_00"));
    edt_00->setEnabled(false);
    edt_00->setFixedWidth(52);
    QPalette pal = edt_00->palette();
    pal.setColor(QPalette::Base, palette().color(QPalette::ToolTipBase));
    edt_00->setPalette(pal);
    grid_layout->addWidget(total_label, rows, 0);
    grid_layout->addWidget(edt_00, rows, 1);
    ck_hide = new QCheckBox(S("关闭"), pnl_bottom);
    ck_hide->setObjectName(QStringLiteral("ck_hide"));
    ck_hide->setChecked(true);
    static_cast<QHBoxLayout*>(pnl_bottom->layout())->insertWidget(0, ck_hide);
    // Connected after the base constructor has attached the dataset, so signals from attaching do
    // not arrive here. All three end in the same check, which reloads only when the bill keys have
    // changed.
    connect(dsr_m, &rv::DataSource::dataChanged, this, [this] { dsr_mDataChange(); });
    connect(dsr_m, &rv::DataSource::scrolled, this, [this] { dsr_mDataChange(); });
    connect(dsr_m, &rv::DataSource::recordChanged, this, [this] { dsr_mDataChange(); });
    TF_float_coptc::create_for_field(owner_, field_, table_);
}

std::vector<int> TF_float_coptc::size_run()
{
    // Sizes are counted in tenths so that halves stay whole numbers. The run has 35 whole sizes
    // from 210 to 550 and 25 halves from 305 to 545, 60 in all; 215 to 295 and 555 are not part of
    // it.
    std::vector<int> run;
    for (int t = 210; t <= 550; t += 5)
        if (t % 10 == 0 || (t >= 305 && t <= 545))
            run.push_back(t);
    return run;
}

QString TF_float_coptc::size_text(int tenths)
{
    // 365 gives "36.5" and 360 gives "36". write_quantities stores this form and load_captions
    // searches for it, so a change here changes which rows are matched.
    return tenths % 10 == 0 ? QString::number(tenths / 10)
                            : QStringLiteral("%1.%2").arg(tenths / 10).arg(std::abs(tenths % 10));
}

int TF_float_coptc::size_tenths(const QString& text)
{
    bool ok = false;
    const rv::Decimal d = rv::Decimal::fromString(text.trimmed(), -1, &ok);
    if (!ok)
        return -1;
    bool fits = false;
    // "36.5" and "36.50" both give 365, so differently written sizes find the same box. The limit
    // of 100000 tenths keeps the value well inside an int, and the -1 of a refused text is no size
    // of the run, so box() answers null for it.
    const rv::Decimal tenths = d.rescaled(1, &fits);
    // "36.55" is no size of the run: it would round onto 36.6.
    if (!fits || !(tenths == d) || tenths.value > 100000 || tenths.value < -100000)
        return -1;
    return int(tenths.value);
}

QLineEdit* TF_float_coptc::box(int tenths) const
{
    auto it = boxes.find(tenths);
    return it == boxes.end() ? nullptr : it->second;
}

QLabel* TF_float_coptc::label(int tenths) const
{
    auto it = labels.find(tenths);
    return it == labels.end() ? nullptr : it->second;
}

void TF_float_coptc::create_for_field(TF_dbchild* owner_, TField_property_rec* field_, Ttable_property_rec* table_)
{
    no_return = false;
    if (table_ && field_ && table_->dataset) {
        rv::Dataset* sub = table_->dataset;
        auto col = [&](const char* option) -> rv::Field* {
            const QString name = field_->option(QString::fromLatin1(option)).trimmed();
            return name.isEmpty() ? nullptr : sub->findField(name);
        };
        bill_type_col = col("bill_type_field");
        bill_no_col = col("bill_no_field");
        rec_id_col = col("rec_id_field");
        size_col = col("part_field");
        qty_col = col("value_field");
        no_return = !rv::yes_no(field_->option(QStringLiteral("is_return")), Qt::CaseSensitive, true);
        if (field_->has_option(QStringLiteral("return_field"))) {
            rv::Dataset* own = field_->tfield ? field_->tfield->dataset() : nullptr;
            return_field = own ? own->findField(field_->option(QStringLiteral("return_field")).trimmed()) : nullptr;
        } else {
            return_field = field_->tfield;
        }
    }
    // The record id column is optional, the other four are not. Switching following off here is
    // also what protects FormShow, which reads the bill columns without a null test whenever
    // following is on.
    if (!bill_type_col || !bill_no_col || !size_col || !qty_col) {
        rv::msg::error(S("参数设置不全!"));
        btn_save->setEnabled(false);
        btn_delete->setEnabled(false);
        following = false;
    }
    if (owner_) {
        series_field = owner_->series_field();
        size_type_field = owner_->size_type_field();
        size_field = owner_->size_field();
    }
}

bool TF_float_coptc::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        const QString text = key->text();
        // Only typed printable characters are filtered; Backspace, arrows and Ctrl shortcuts pass.
        // The test below 128 is needed because isDigit also accepts full-width and other non-Latin
        // digits. Pasted text does not come through here, so the save still checks each box.
        if (!text.isEmpty() && text[0].isPrint() && !(key->modifiers() & Qt::ControlModifier)) {
            const QChar c = text[0];
            if (!(c.isDigit() && c.unicode() < 128) && c != u'-' && c != u'.')
                return true; // dropped
        }
    }
    return TF_float::eventFilter(watched, event);
}

void TF_float_coptc::edt_210Change()
{
    // Each box counts as the sub-table will store it; a text that is no
    // quantity counts 0 here and is refused by the save.
    Tsize_total sum;
    // The sum is rebuilt from all boxes on each change rather than adjusted by the difference, so
    // it cannot drift from what the boxes show.
    for (const auto& [t, e] : boxes) {
        try {
            sum.add(stored_quantity(qty_col, e->text()));
        } catch (const rv::Error&) {
        }
    }
    edt_00->setText(sum.text());
}

void TF_float_coptc::load_quantities()
{
    load_quantities(table ? table->dataset : nullptr, size_col, qty_col);
}

void TF_float_coptc::load_quantities(rv::Dataset* dataset, rv::Field* size, rv::Field* qty)
{
    // Signals stay blocked while boxes are cleared and filled, so the total is computed once at
    // the end instead of once per box. Without a usable dataset or column the boxes are left
    // empty. A row whose size has no box is reported and passed over; of two rows with the same
    // size, the later one shows.
    for (const auto& [t, e] : boxes) {
        const QSignalBlocker block(e);
        e->clear();
    }
    if (dataset && dataset->active() && size && qty) {
        const QList<rv::Field*> fields = dataset->fields();
        const int i_size = fields.indexOf(size);
        const int n = dataset->recordCount();
        for (int r = 1; r <= n; ++r) {
            const QString size_value = dataset->valueAt(r, i_size).toString().trimmed();
            QLineEdit* e = box(size_tenths(size_value));
            if (!e) {
                rv::msg::error(S("未找到对象:") + size_value);
                continue;
            }
            const QSignalBlocker block(e);
            const QVariant v = dataset->valueAt(r, fields.indexOf(qty));
            e->setText(v.isNull() || !v.isValid() ? QString() : plain_text(decimal_of(v)));
        }
    }
    edt_210Change();
}

void TF_float_coptc::dsr_mDataChange()
{
    if (!following || !bill_type_col || !bill_no_col || !table || !table->dataset)
        return;
    const QString type = bill_type_col->asString(), no = bill_no_col->asString();
    const QString id = rec_id_col ? rec_id_col->asString() : QString();
    // Most signals stop here, since moving between sizes of one line leaves the three keys alike
    // and a reload would wipe what was typed. The keys are remembered even when the sub-table is
    // being edited and the load itself is skipped.
    if (type == last_bill_type && no == last_bill_no && id == last_rec_id)
        return;
    last_bill_type = type;
    last_bill_no = no;
    last_rec_id = id;
    if (!editing(table->dataset))
        load_quantities();
}

void TF_float_coptc::FormShow()
{
    TF_float::FormShow();
    load_quantities();
    // The line shown now is the one later changes are measured against.
    if (following) {
        last_bill_type = bill_type_col->asString();
        last_bill_no = bill_no_col->asString();
        last_rec_id = rec_id_col ? rec_id_col->asString() : QString();
    }
    // Has to follow load_quantities, because a box without a caption is disabled only while it is
    // empty. Run the other way round, boxes about to receive a quantity would be locked as well.
    load_captions();
}

void TF_float_coptc::load_captions()
{
    if (!series_field || !size_type_field || !series_field->tfield || !size_type_field->tfield)
        return;
    const QString series = series_field->tfield->asString().trimmed();
    const QString type = size_type_field->tfield->asString().trimmed();
    if (series.isEmpty() || type.isEmpty())
        return;
    rv::Dataset* sizes = Dm_Data && Dm_Data->dbs_cmsnu.active() ? &Dm_Data->dbs_cmsnu : nullptr;
    static const char* const columns[] = {"nu003", "nu004", "nu005", "nu006", "nu007"};
    // The size type picks the caption column: "1" gives nu003 and "5" gives nu007. A text of
    // several characters gives 0 and a letter falls outside 1 to 5, so neither has a caption
    // column and the labels show the plain size.
    const int type_no = type.size() == 1 ? type[0].unicode() - u'0' : 0;
    for (const auto& [t, lb] : labels) {
        // The boxes keep their names; only what the labels say changes.
        const QString code = size_text(t);
        QString caption;
        if (sizes) {
            const QList<rv::Field*> fields = sizes->fields();
            rv::Field* f_series = sizes->findField(QStringLiteral("nu001"));
            rv::Field* f_code = sizes->findField(QStringLiteral("nu004"));
            rv::Field* f_text = type_no >= 1 && type_no <= 5
                                    ? sizes->findField(QString::fromLatin1(columns[type_no - 1]))
                                    : nullptr;
            const int n = sizes->recordCount();
            for (int r = 1; f_series && f_code && r <= n; ++r)
                if (sizes->valueAt(r, fields.indexOf(f_series)).toString().trimmed() == series
                    && sizes->valueAt(r, fields.indexOf(f_code)).toString().trimmed() == code) {
                    if (f_text)
                        caption = sizes->valueAt(r, fields.indexOf(f_text)).toString().trimmed();
                    // The first row matching series and size decides, even when its caption is
                    // empty.
                    break;
                }
        }
        QLineEdit* e = box(t);
        if (!caption.isEmpty()) {
            lb->setText(caption);
            if (e)
                e->setEnabled(true);
            continue;
        }
        lb->setText(code);
        // A size without a caption is closed for entry, but a box that already holds a quantity
        // stays open so the user can still see and clear it.
        if (e && e->text().trimmed().isEmpty()) {
            e->setEnabled(false);
            QPalette pal = e->palette();
            pal.setColor(QPalette::Base, palette().color(QPalette::ToolTipBase));
            e->setPalette(pal);
        }
    }
}

void TF_float_coptc::write_quantities()
{
    rv::ClientDataset* ds = table ? table->dataset : nullptr;
    if (!ds || !size_col || !qty_col)
        return;
    Twritable_sub_table writable(ds, following);
    // Writing moves the sub-table: the boxes are the source, not its echo.
    following = false;
    // The sizes are taken in ascending order and each is searched for anew, since appending and
    // posting can change the row numbers found earlier.
    const int i_size = ds->fields().indexOf(size_col);
    for (int t : size_run()) {
        QLineEdit* e = box(t);
        if (!e)
            continue;
        const QString qty = e->text().trimmed();
        int found = 0;
        const int n = ds->recordCount();
        // Stored sizes are compared as tenths, not as text, so a row holding "36.50" is found for
        // 365. The row is then rewritten with the standard text "36.5".
        for (int r = 1; r <= n && !found; ++r)
            if (size_tenths(ds->valueAt(r, i_size).toString()) == t)
                found = r;
        // An existing row with an emptied box is kept and its quantity set to null, not deleted.
        // An empty box without a row creates none. Only a filled box without a row appends one.
        if (found) {
            ds->setRecNo(found);
            ds->edit();
        } else if (qty.isEmpty()) {
            continue;
        } else {
            ds->append();
        }
        size_col->setAsString(size_text(t));
        if (qty.isEmpty())
            qty_col->clear();
        else
            qty_col->setAsString(qty);
        ds->post();
    }
    // Still inside the guard's life: the keys are brought up to date before following comes back
    // on, so the next signal finds them unchanged and does not reload the boxes.
    last_bill_type = bill_type_col ? bill_type_col->asString() : QString();
    last_bill_no = bill_no_col ? bill_no_col->asString() : QString();
    last_rec_id = rec_id_col ? rec_id_col->asString() : QString();
}

void TF_float_coptc::btn_saveClick()
{
    // The check comes first: a refused save changes nothing.
    if (!edit_state_check())
        return;
    // Every box holds a quantity the sub-table takes before the line or any
    // size is written: the line is always the sum of what is stored.
    for (int t : size_run()) {
        QLineEdit* e = box(t);
        try {
            if (e)
                stored_quantity(qty_col, e->text());
        } catch (const std::exception& ex) {
            rv::msg::error(rv::error_text(ex));
            e->setFocus();
            e->selectAll();
            return;
        }
    }
    // The line is written before the sizes because it can still refuse the total, and then no size
    // has been touched. When there is no return field, or its dataset is not open for changes, the
    // sizes are stored without it.
    if (!no_return && return_field && return_field->dataset() && return_field->dataset()->canModify()) {
        if (!return_field->canModify()) {
            rv::msg::error(S("不能修改!"));
            return;
        }
        Tline_before line(return_field->dataset());
        try {
            ensure_editing(return_field->dataset());
            return_field->setAsString(edt_00->text());
        } catch (const rv::Abort&) {
            line.put_back();
            return;
        } catch (const std::exception& e) {
            // The window stays open with the boxes as typed, to be put right.
            line.put_back();
            rv::msg::error(rv::error_text(e));
            return;
        }
    }
    write_quantities();
    // The order's totals follow the line's new quantity at once. A bill
    // whose amounts do not add up is refused by the document's own save,
    // which says why; here the totals are only left as they were.
    if (owner) {
        rv::Dataset* line = return_field ? return_field->dataset() : nullptr;
        const int at = line ? line->recNo() : 0;
        try {
            owner->check_bill_amount();
            // Summing walks the lines: the saved one stays the current one.
            if (line && at > 0 && line->recNo() != at && at <= line->recordCount())
                line->setRecNo(at);
        } catch (const std::exception&) {
        }
    }
    // Closing runs FormClose at once, but WA_DeleteOnClose deletes the window only later from the
    // event loop, so owner can still be read below.
    if (ck_hide->isChecked())
        close();
    if (owner && owner->cur_table && owner->cur_table->grid)
        owner->cur_table->grid->update();
}

void TF_float_coptc::btn_deleteClick()
{
    rv::Field* edited = field ? field->tfield : nullptr;
    if (edited && !edited->canModify()) {
        rv::msg::error(S("不能删除!"));
        return;
    }
    if (edited)
        ensure_editing(edited->dataset());
    if (!table || !table->dataset || table->dataset->recordCount() == 0) {
        // Nothing to clear; the base window would stop here too.
    } else {
        if (!edit_state_check())
            return;
        rv::ClientDataset* ds = table->dataset;
        Twritable_sub_table writable(ds, following);
        following = false;
        // The rows stay and only their quantities are cleared, so the count taken once holds for
        // the whole loop.
        const int n = ds->recordCount();
        for (int r = 1; r <= n; ++r) {
            ds->setRecNo(r);
            ds->edit();
            qty_col->clear();
            ds->post();
        }
    }
    // Reads the cleared rows back into the boxes, which also brings edt_00 up to date. The field
    // is written from edt_00 below, so this has to come first.
    load_quantities();
    if (edited && edited->canModify())
        edited->setAsString(edt_00->text());
    if (ck_hide->isChecked())
        close();
}

void TF_float_coptc::after_lookup(rv::Dataset* dataset)
{
    if (!dataset || !field)
        return;
    // The option names the columns of the sub-table, and the same names are searched for in the
    // lookup's dataset. A quantity column that is named but absent is reported and leaves the
    // boxes as they were.
    const QString value_name = field->option(QStringLiteral("value_field")).trimmed();
    rv::Field* qty = value_name.isEmpty() ? nullptr : dataset->findField(value_name);
    if (!value_name.isEmpty() && !qty) {
        rv::msg::error(S("该字段未找到:") + value_name);
        return;
    }
    rv::Field* size = dataset->findField(field->option(QStringLiteral("part_field")).trimmed());
    // Fills only the boxes; the sub-table and the line change when the user saves. If the size
    // column is not found, the boxes are simply cleared.
    load_quantities(dataset, size, qty);
}

void TF_float_coptc::FormClose()
{
    TF_float::FormClose();
}

// --- registration ------------------------------------------------------------------------------

void install_float_forms()
{
    // Registered by class name, so a form can ask for a window by the text in its settings. The
    // created window belongs to its owner form through the Qt parent.
    register_float_class(QStringLiteral("TF_float_grid"), [](TF_dbchild* o, TField_property_rec* f,
                                                             Ttable_property_rec* t) -> QWidget* {
        return new TF_float_grid(o, f, t);
    });
    register_float_class(QStringLiteral("TF_float_coptc"), [](TF_dbchild* o, TField_property_rec* f,
                                                              Ttable_property_rec* t) -> QWidget* {
        return new TF_float_coptc(o, f, t);
    });
}

void uninstall_float_forms()
{
    unregister_float_class(QStringLiteral("TF_float_grid"));
    unregister_float_class(QStringLiteral("TF_float_coptc"));
}

// "5.50" shows as "5.5", "5.00" as "5".
QString decimal_plain_text(const rv::Decimal& d)
{
    QString t = d.toString();
    // Zeros are cut only after a decimal point; without this test "100" would become "1".
    if (t.contains(u'.')) {
        while (t.endsWith(u'0'))
            t.chop(1);
        if (t.endsWith(u'.'))
            t.chop(1);
    }
    return t;
}

#include "moc_float_forms.cpp"
