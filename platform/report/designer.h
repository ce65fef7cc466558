#pragma once
// The report designer: bands and views placed, moved and resized with the
// mouse on a page, a property panel for the selected band or view, the
// fields of the report data sets to place as memos, and load and save of the
// report file.

#include "platform/report/report.h"

#include <QDialog>
#include <QTableWidget>
#include <QTreeWidget>
#include <QWidget>
#include <functional>
#include <optional>

class QLabel;

namespace rv::report {

// The page with its bands and views, one canvas pixel per report unit.
class DesignCanvas : public QWidget {
    Q_OBJECT
public:
    explicit DesignCanvas(ReportDesign& design, QWidget* parent = nullptr);

    static constexpr int kPad = 20; // around the page
    static constexpr double kGrid = 4; // moves and sizes snap to it

    ReportDesign& design() const { return m_design; }
    ReportView* selectedView() const { return m_view; }
    Band* selectedBand() const { return m_band; }
    void select(Band* band, ReportView* view);
    void clearSelection() { select(nullptr, nullptr); }

    // Geometry on the canvas.
    double bandTop(const Band* band) const;
    QRectF bandRect(const Band* band) const;
    QRectF viewRect(const ReportView* view) const;
    Band* bandAt(QPointF p) const;
    ReportView* viewAt(QPointF p) const;

    // The next click on a band places a new view of this kind there.
    void setInsertKind(std::optional<ViewKind> kind) { m_insert = kind; }
    std::optional<ViewKind> insertKind() const { return m_insert; }
    // Makes a view of the kind with its defaults, named after the kind.
    std::unique_ptr<ReportView> makeView(ViewKind kind, QRectF rect) const;

    QSize sizeHint() const override;
    void refresh();

signals:
    void selectionChanged();
    void changed();

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    enum class Drag { None, Move, Resize, BandHeight };
    double snap(double v) const;
    QPointF origin() const;

    ReportDesign& m_design;
    Band* m_band = nullptr;
    ReportView* m_view = nullptr;
    std::optional<ViewKind> m_insert;
    Drag m_drag = Drag::None;
    QPointF m_pressPos;
    QRectF m_startRect;
    double m_startHeight = 0;
    bool m_snapOff = false;
};

// Properties of the selected band or view as name/value rows; editing a
// value writes it back.
class PropertyPanel : public QTableWidget {
    Q_OBJECT
public:
    explicit PropertyPanel(QWidget* parent = nullptr);
    void show(ReportDesign* design, Band* band, ReportView* view);
    // The row of a property, or -1.
    int rowOf(const QString& name) const;
    QString value(const QString& name) const;
    // Sets a property as if typed into its cell; false when refused.
    bool setValue(const QString& name, const QString& value);

signals:
    void changed();

private:
    struct Property {
        QString name;
        std::function<QString()> get;
        std::function<bool(const QString&)> set; // empty: read-only
    };
    void fill();
    void cellEdited(int row, int column);

    std::vector<Property> m_props;
    bool m_filling = false;
};

// The report data sets and their fields.
class FieldTree : public QTreeWidget {
    Q_OBJECT
public:
    explicit FieldTree(QWidget* parent = nullptr);
    void reload();
    // "[data set."field"]" for a field item, empty otherwise.
    static QString expressionOf(QTreeWidgetItem* item);
};

class Designer : public QDialog {
    Q_OBJECT
public:
    explicit Designer(TRMReport& report, QWidget* parent = nullptr);
    ~Designer() override;

    TRMReport& report() const { return m_report; }
    DesignCanvas* canvas() const { return m_canvas; }
    PropertyPanel* properties() const { return m_properties; }
    FieldTree* fields() const { return m_fields; }
    bool modified() const { return m_modified; }

    // Toolbar commands.
    void newReport();
    void openCommand();
    bool saveCommand();
    bool saveAsCommand();
    void previewCommand();
    Band* addBand(BandType type);
    // A new view of the kind in the selected band (or the first band).
    ReportView* addView(ViewKind kind);
    // A memo showing a field, in the selected band below its views.
    ReportView* addFieldMemo(const QString& expression);
    void deleteSelection();
    // Closing asks whether to save an edited report; No puts the report back
    // as last loaded or saved.
    void reject() override;

private:
    void selectionChanged();
    void designChanged();
    void updateTitle();

    TRMReport& m_report;
    DesignCanvas* m_canvas = nullptr;
    PropertyPanel* m_properties = nullptr;
    FieldTree* m_fields = nullptr;
    bool m_modified = false;
    ReportDesign m_saved; // as last loaded or saved
};

} // namespace rv::report
