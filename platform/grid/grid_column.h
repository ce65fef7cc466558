#pragma once
// What a grid shows of a dataset: columns bound to fields by name, bands
// (groups of columns under a caption row), footer summaries and the styles a
// grid paints with. None of it knows the metadata of the forms.

#include <QColor>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <vector>

namespace rv {

class Field;

// A style of a style repository: addressed by its position.
struct GridStyle {
    QString name;
    QColor color;      // background
    QColor textColor;  // invalid: the grid's default
    bool bold = false;
};
using StyleRepository = std::vector<GridStyle>;

// Colours stored the Windows way (red in the low byte, blue in the high byte).
QColor colorFromWindows(quint32 bgr);

// The role through which a model hands its cells' column to the delegate.
inline constexpr int GridColumnRole = Qt::UserRole + 77;

enum class EditorKind { Plain, List, Check, Button, Image, Currency };
enum class SummaryKind { None, Sum, Average, Count, Max, Min };

// A footer summary of a column, computed over every row the grid shows.
struct ColumnSummary {
    bool present = false;
    SummaryKind kind = SummaryKind::None;
    QString fieldName; // the field summed (usually the column's)
    QString format;    // number format in the platform's notation ("0.0000")
};

class GridBand;

class GridColumn : public QObject {
    Q_OBJECT
public:
    explicit GridColumn(QObject* parent = nullptr) : QObject(parent) {}

    QString fieldName;   // bound dataset field; empty: an unbound column
    QString caption;
    int width = 64;
    bool visible = true;
    bool inChooser = true;   // listed by the column chooser
    bool editable = true;    // the value can be changed in the grid
    bool focusable = true;   // the cell can take the focus
    bool filterable = true;  // offers its filter button while the view filters
    int contentStyle = -1;   // position in the style repository; -1: the view's
    Qt::Alignment headerAlignment = Qt::AlignHCenter | Qt::AlignVCenter;
    int tag = 0;
    GridBand* band = nullptr; // its band (banded views)

    EditorKind editor = EditorKind::Plain;
    // List editor: the items shown; with codedItems the value written is the
    // text before the first ":" of the chosen item.
    QStringList items;
    bool codedItems = false;
    bool dropDownAtOnce = true;
    // Check editor: the values of the two states; other values show grey
    // when allowGrayed, unchecked otherwise.
    QString checkedValue = QStringLiteral("Y");
    QString uncheckedValue = QStringLiteral("N");
    bool allowGrayed = false;
    // Button editor: the caption of its first button.
    QString buttonCaption;
    // Currency editor: decimals the editor accepts.
    int decimals = 6;
    // Display format of the column's own ("*" shows a star in every cell);
    // empty: the field's display text.
    QString displayFormat;

    ColumnSummary summary;

    // Position of the column in its view when it was built (layouts compare it).
    int buildIndex = -1;

signals:
    // The first button of a button editor was clicked on the current record;
    // editorText is what the editor holds, typed but not yet written.
    void buttonClicked(rv::GridColumn* column, const QString& editorText);
};

class GridBand {
public:
    QString caption;
    int width = 0;       // 0: the sum of its columns
    bool visible = true;
    int tag = 0;
};

// Exact summaries: NUMERIC values add as scaled integers, never as doubles.
// The result is a Decimal, a qint64 (count), a double or the compared value
// (max, min); invalid when there is nothing to summarise.
// rowCount rows of a field, valueOfRow giving each one's value.
QVariant summarise(const Field& field, int rowCount, const std::function<QVariant(int)>& valueOfRow,
                   SummaryKind kind);
// The text of a summary value in the summary's format.
QString summaryText(const QVariant& value, const ColumnSummary& summary);

} // namespace rv
