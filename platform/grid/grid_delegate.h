#pragma once
// Cell editors of the grid, one delegate for every kind of column: a list
// that opens at once, a check box (with a grey state where allowed), a text
// editor with a button, a currency editor with thousands separators, and
// images painted from their stored bytes.

#include <QStyledItemDelegate>

#include <functional>

namespace rv {

class DatasetGridModel;

class GridDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit GridDelegate(QObject* parent = nullptr) : QStyledItemDelegate(parent) {}

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;

    // Asked when Enter is pressed in an editor: true moves on to the next
    // cell as Tab does (the value written first); otherwise, or without it,
    // Enter only closes the editor.
    std::function<bool()> enterMovesNext;

protected:
    bool eventFilter(QObject* editor, QEvent* event) override;

private:
    static bool paintPlainCell(QPainter* painter, const QStyleOptionViewItem& opt, const QStyle* style);

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;
};

// A line edit with one button at its right end (the button editor).
class ButtonLineEdit;

} // namespace rv
