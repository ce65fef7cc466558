#pragma once
// The report designer: bands and views placed, moved and resized with the
// mouse on a page, a property panel for the selected band or view, the
// fields of the report data sets to drop as memos, and load and save of the
// report file.

#include "platform/report/report.h"

#include <QDialog>

namespace rv::report {

class DesignCanvas;
class PropertyPanel;

class Designer : public QDialog {
    Q_OBJECT
public:
    explicit Designer(TRMReport& report, QWidget* parent = nullptr);
    ~Designer() override;

    TRMReport& report() const { return m_report; }
    DesignCanvas* canvas() const { return m_canvas; }
    PropertyPanel* properties() const { return m_properties; }

    // Toolbar commands.
    void newReport();
    void openCommand();
    bool saveCommand();
    bool saveAsCommand();
    void previewCommand();
    void addBand(BandType type);
    // A new view of the kind in the selected band (or the first band).
    ReportView* addView(ViewKind kind);
    void deleteSelection();

private:
    void selectionChanged();

    TRMReport& m_report;
    DesignCanvas* m_canvas = nullptr;
    PropertyPanel* m_properties = nullptr;
    class FieldTree* m_fields = nullptr;
};

} // namespace rv::report
