#pragma once
// The preview window of a prepared report: pages at a zoom, the navigator,
// find, page set-up, load and save of prepared reports, the exports and the
// print command with the report's print control. Which buttons show is the
// report's choice, made anew for every print.

#include "platform/report/report.h"

#include <QDialog>
#include <QHash>

class QAction;
class QComboBox;
class QLabel;
class QLineEdit;
class QScrollArea;
class QSpinBox;
class QToolBar;

namespace rv::report {

class PreviewWindow : public QDialog {
    Q_OBJECT
public:
    explicit PreviewWindow(TRMReport& report, QWidget* parent = nullptr);

    TRMReport& report() const { return m_report; }
    QAction* action(PreviewButton b) const { return m_actions.value(int(b)); }
    bool buttonVisible(PreviewButton b) const;

    int pageCount() const;
    int currentPage() const { return m_page; }
    void setPage(int page);
    double zoom() const { return m_zoom; }
    void setZoom(double zoom);

    // The commands of the toolbar.
    void printCommand();
    void exportCommand();
    void saveToXlsCommand();
    void saveCommand();
    void loadCommand();
    void pageSetupCommand();
    // Finds the text from the page after the last find; false when absent.
    bool findText(const QString& text);

    // The page picture as shown.
    QImage pageImage() const;

private:
    void refreshPage();
    void fireSaveEvent();
    // The spreadsheet of the pages, through the registered export filter:
    // it keeps the name and may open the file.
    void exportXlsx(const QString& file);
    void showError(const std::exception& e);

    TRMReport& m_report;
    QHash<int, QAction*> m_actions;
    QToolBar* m_toolbar = nullptr;
    QScrollArea* m_scroll = nullptr;
    QLabel* m_pageLabel = nullptr;
    QSpinBox* m_pageSpin = nullptr;
    QLabel* m_pageTotal = nullptr;
    QComboBox* m_zoomBox = nullptr;
    QLineEdit* m_findEdit = nullptr;
    int m_page = 1;
    double m_zoom = 1.0;
    int m_findPage = 0;
    int m_findItem = -1;
    QRectF m_highlight;
};

} // namespace rv::report
