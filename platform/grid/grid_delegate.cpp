#include "platform/grid/grid_delegate.h"

#include "platform/grid/grid_model.h"

#include <QApplication>
#include <QComboBox>
#include <QDoubleValidator>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QTextLayout>
#include <QRegularExpressionValidator>
#include <QFocusEvent>
#include <QTimer>
#include <QToolButton>

#include <optional>
#include <utility>

namespace rv {

class ButtonLineEdit : public QWidget {
public:
    ButtonLineEdit(QWidget* parent, GridColumn* column, const QModelIndex& index) : QWidget(parent), m_index(index)
    {
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(0);
        edit = new QLineEdit(this);
        edit->setFrame(false);
        auto* button = new QToolButton(this);
        button->setText(QStringLiteral("…"));
        button->setObjectName(column->buttonCaption);
        button->setFocusPolicy(Qt::NoFocus);
        row->addWidget(edit, 1);
        row->addWidget(button, 0);
        setFocusProxy(edit);
        edit->installEventFilter(this);
        QObject::connect(button, &QToolButton::clicked, this, [this, column] { buttonClicked(column); });
    }
    QLineEdit* edit = nullptr;

protected:
    // The view watches this box as the cell's editor, but the focus is in
    // its line: the line losing the focus is the box losing it, so that the
    // focus gone elsewhere (a box of the panel, another page) writes the
    // typed text and closes the cell as it does a plain cell's editor.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == edit && event->type() == QEvent::FocusOut) {
            QFocusEvent out(QEvent::FocusOut, static_cast<QFocusEvent*>(event)->reason());
            QCoreApplication::sendEvent(this, &out);
        }
        return QWidget::eventFilter(watched, event);
    }

private:
    // The button's value help works on what the editor holds; what it
    // writes into the record then shows in the editor, so that leaving the
    // cell does not write the typed text back over it.
    void buttonClicked(GridColumn* column)
    {
        QPointer<ButtonLineEdit> self(this);
        const QPersistentModelIndex index = m_index;
        emit column->buttonClicked(column, edit->text());
        if (self && index.isValid())
            edit->setText(index.data(Qt::EditRole).toString());
    }
    QPersistentModelIndex m_index;
};

namespace {

GridColumn* columnOf(const QModelIndex& index)
{
    return qobject_cast<GridColumn*>(index.data(GridColumnRole).value<QObject*>());
}

} // namespace

QWidget* GridDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                                    const QModelIndex& index) const
{
    GridColumn* c = columnOf(index);
    if (!c)
        return QStyledItemDelegate::createEditor(parent, option, index);
    switch (c->editor) {
    case EditorKind::List: {
        auto* combo = new QComboBox(parent);
        combo->addItems(c->items);
        combo->setEditable(false);
        if (c->dropDownAtOnce)
            QTimer::singleShot(0, combo, [combo] {
                if (combo->isVisible())
                    combo->showPopup();
            });
        return combo;
    }
    case EditorKind::Check:
    case EditorKind::Image:
        return nullptr;
    case EditorKind::Button:
        return new ButtonLineEdit(parent, c, index);
    case EditorKind::Currency: {
        auto* edit = new QLineEdit(parent);
        edit->setFrame(false);
        edit->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        edit->setValidator(new QRegularExpressionValidator(
            QRegularExpression(QStringLiteral("-?[0-9,]*(\\.[0-9]{0,%1})?").arg(c->decimals)), edit));
        return edit;
    }
    case EditorKind::Plain:
        break;
    }
    auto* edit = new QLineEdit(parent);
    edit->setFrame(false);
    // A column that shows stars keeps its value hidden while it is typed.
    if (c->displayFormat == QLatin1String("*"))
        edit->setEchoMode(QLineEdit::Password);
    return edit;
}

void GridDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const
{
    GridColumn* c = columnOf(index);
    const QString text = index.data(Qt::EditRole).toString();
    if (auto* combo = qobject_cast<QComboBox*>(editor)) {
        int at = combo->findText(text);
        if (at < 0 && c && c->codedItems)
            for (int i = 0; i < combo->count(); ++i)
                if (combo->itemText(i).section(QLatin1Char(':'), 0, 0) == text.section(QLatin1Char(':'), 0, 0))
                    at = i;
        combo->setCurrentIndex(at);
        return;
    }
    if (auto* b = dynamic_cast<ButtonLineEdit*>(editor)) {
        b->edit->setText(text);
        return;
    }
    if (auto* edit = qobject_cast<QLineEdit*>(editor)) {
        edit->setText(text);
        return;
    }
    QStyledItemDelegate::setEditorData(editor, index);
}

void GridDelegate::setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const
{
    QString text;
    if (auto* combo = qobject_cast<QComboBox*>(editor)) {
        if (combo->currentIndex() < 0)
            return;
        text = combo->currentText();
    } else if (auto* b = dynamic_cast<ButtonLineEdit*>(editor)) {
        text = b->edit->text();
    } else if (auto* edit = qobject_cast<QLineEdit*>(editor)) {
        text = edit->text();
        if (GridColumn* c = columnOf(index); c && c->editor == EditorKind::Currency)
            text.remove(QLatin1Char(','));
    } else {
        QStyledItemDelegate::setModelData(editor, model, index);
        return;
    }
    if (text != index.data(Qt::EditRole).toString())
        model->setData(index, text, Qt::EditRole);
}

void GridDelegate::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const
{
    QStyledItemDelegate::initStyleOption(option, index);
    GridColumn* c = columnOf(index);
    if (c && c->editor == EditorKind::Check) {
        // The box alone, centred.
        option->text.clear();
        option->displayAlignment = Qt::AlignCenter;
    }
    if (c && c->editor == EditorKind::Image)
        option->features &= ~QStyleOptionViewItem::HasDecoration;
}

void GridDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    GridColumn* c = columnOf(index);
    if (c && c->editor == EditorKind::Image) {
        QStyledItemDelegate::paint(painter, option, index);
        const QImage image = index.data(Qt::DecorationRole).value<QImage>();
        if (!image.isNull()) {
            const QRect r = option.rect.adjusted(1, 1, -1, -1);
            const QImage scaled = image.scaled(r.size(), Qt::KeepAspectRatio, Qt::SmoothTransformation);
            painter->drawImage(QPoint(r.x() + (r.width() - scaled.width()) / 2, r.y() + (r.height() - scaled.height()) / 2),
                               scaled);
        }
        return;
    }
    if (c && c->editor == EditorKind::Check) {
        QStyleOptionViewItem opt = option;
        initStyleOption(&opt, index);
        const QWidget* w = option.widget;
        QStyle* style = w ? w->style() : QApplication::style();
        // Background and selection first, then the box in the middle.
        opt.features &= ~QStyleOptionViewItem::HasCheckIndicator;
        style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, w);
        QStyleOptionButton box;
        box.rect = style->subElementRect(QStyle::SE_CheckBoxIndicator, &box, w);
        box.rect.moveCenter(option.rect.center());
        const auto state = Qt::CheckState(index.data(Qt::CheckStateRole).toInt());
        box.state = QStyle::State_Enabled | (state == Qt::Checked ? QStyle::State_On
                                            : state == Qt::PartiallyChecked ? QStyle::State_NoChange
                                                                            : QStyle::State_Off);
        style->drawPrimitive(QStyle::PE_IndicatorCheckBox, &box, painter, w);
        return;
    }
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    const QWidget* w = option.widget;
    QStyle* style = w ? w->style() : QApplication::style();
    if (!paintPlainCell(painter, opt, style))
        style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, w);
}

// A cell of one line of text, painted as the style paints it with one
// layout of its text. The style lays a cell's text out five times (three
// times to place it, then to cut it to the width and to draw it), and that
// was the better part of a grid's first paint. Only where the style is
// Fusion, which paints the text the way this follows, and only for what
// that text painting alone decides: a cell with a box, a picture, wrapped
// or several lines, the focus frame or an editor open, a selection shown
// around the text only, or right to left, is left to the style whole.
bool GridDelegate::paintPlainCell(QPainter* painter, const QStyleOptionViewItem& opt, const QStyle* style)
{
    if (qstrcmp(style->metaObject()->className(), "QFusionStyle") != 0)
        return false;
    if (opt.features & (QStyleOptionViewItem::WrapText | QStyleOptionViewItem::HasCheckIndicator
                        | QStyleOptionViewItem::HasDecoration))
        return false;
    if (opt.state & (QStyle::State_HasFocus | QStyle::State_Editing))
        return false;
    if (!opt.showDecorationSelected || opt.direction != Qt::LeftToRight
        || !style->styleHint(QStyle::SH_ItemView_ShowDecorationSelected, &opt, opt.widget))
        return false;
    for (QChar ch : std::as_const(opt.text))
        if (ch == QLatin1Char('\n') || ch == QChar::LineSeparator || ch == QChar::ParagraphSeparator)
            return false;
    // Clipped as the style clips a cell (to it, within any clip set), the
    // background (and the selection over the whole cell) as the style paints
    // it, then the text.
    painter->save();
    painter->setClipRegion(painter->hasClipping() ? (painter->clipRegion() & opt.rect) : QRegion(opt.rect));
    style->drawPrimitive(QStyle::PE_PanelItemViewItem, &opt, painter, opt.widget);
    const QString& text = opt.text;
    if (text.isEmpty()) {
        painter->restore();
        return true;
    }
    const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, opt.widget) + 1;
    const QRect box = opt.rect.adjusted(margin, 0, -margin, 0);
    QTextOption option;
    option.setWrapMode(QTextOption::ManualWrap);
    option.setTextDirection(opt.direction);
    option.setAlignment(QStyle::visualAlignment(opt.direction, opt.displayAlignment));
    auto lay = [&](QTextLayout& layout) {
        // Kept from the layout for the drawing, which would shape it again.
        layout.setCacheEnabled(true);
        layout.setTextOption(option);
        layout.beginLayout();
        QTextLine line = layout.createLine();
        if (line.isValid()) {
            line.setLineWidth(box.width());
            line.setPosition(QPointF(0, 0));
        }
        layout.endLayout();
        return line;
    };
    QTextLayout whole(text, opt.font);
    const QTextLine line = lay(whole);
    // Too wide: cut with "…" as the style cuts it, and placed in height by
    // the whole text's line, as the style places it.
    std::optional<QTextLayout> cut;
    if (line.isValid() && line.naturalTextWidth() > box.width()) {
        cut.emplace(QFontMetrics(opt.font).elidedText(text, opt.textElideMode, box.width()), opt.font);
        lay(*cut);
    }
    const QRect placed =
        QStyle::alignedRect(Qt::LayoutDirectionAuto, opt.displayAlignment, whole.boundingRect().size().toSize(), box);
    QPalette::ColorGroup group = (opt.state & QStyle::State_Enabled) ? QPalette::Normal : QPalette::Disabled;
    if (group == QPalette::Normal && !(opt.state & QStyle::State_Active))
        group = QPalette::Inactive;
    painter->setPen(opt.palette.color(group, (opt.state & QStyle::State_Selected) ? QPalette::HighlightedText
                                                                                   : QPalette::Text));
    (cut ? *cut : whole).draw(painter, QPointF(box.x(), placed.top()));
    painter->restore();
    return true;
}

bool GridDelegate::eventFilter(QObject* editor, QEvent* event)
{
    if (event->type() == QEvent::KeyPress && enterMovesNext) {
        auto* key = static_cast<QKeyEvent*>(event);
        auto* w = qobject_cast<QWidget*>(editor);
        const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
        if (enter && w && key->modifiers() == Qt::NoModifier && enterMovesNext()) {
            // As Tab: the value written, then the next cell; so whatever
            // follows the leaving of a cell (value help) runs on this Enter.
            emit commitData(w);
            emit closeEditor(w, QAbstractItemDelegate::EditNextItem);
            return true;
        }
    }
    return QStyledItemDelegate::eventFilter(editor, event);
}

bool GridDelegate::editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                               const QModelIndex& index)
{
    GridColumn* c = columnOf(index);
    if (c && c->editor == EditorKind::Check && (index.flags() & Qt::ItemIsEditable)) {
        const bool click = event->type() == QEvent::MouseButtonRelease
                        && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton
                        && option.rect.contains(static_cast<QMouseEvent*>(event)->position().toPoint());
        const bool key = event->type() == QEvent::KeyPress
                      && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Space;
        if (click || key) {
            const auto state = Qt::CheckState(index.data(Qt::CheckStateRole).toInt());
            model->setData(index, state == Qt::Checked ? Qt::Unchecked : Qt::Checked, Qt::CheckStateRole);
            return true;
        }
        return false;
    }
    return QStyledItemDelegate::editorEvent(event, model, option, index);
}

} // namespace rv

#include "moc_grid_delegate.cpp"
