#pragma once
// A prepared report: the pages as they print, each a list of positioned
// items with their final texts. Items of one view share one style.

#include "platform/report/report_env.h"
#include "platform/report/report_model.h"

#include <QImage>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QVariant>
#include <memory>
#include <vector>

namespace rv::report {

struct ItemStyle {
    FontSpec font;
    QFont qfont; // font.toFont(), made once
    HAlign hAlign = HAlign::Left;
    VAlign vAlign = VAlign::Top;
    bool wordWrap = true;
    FrameStyle frame;
    double penWidth = 1;
    QColor lineColor = Qt::black;
    PictureMode pictureMode = PictureMode::KeepAspect;
};

// Qt's alignment and wrapping flags for a style's text.
int text_flags(const ItemStyle& s);

struct PreparedItem {
    ViewKind kind = ViewKind::Memo;
    QRectF rect; // page units, from the paper's top-left corner
    std::shared_ptr<const ItemStyle> style;
    QString text;
    // A memo made of one expression keeps its value (numbers go to
    // spreadsheets as numbers) and the view's display format, which the
    // spreadsheet cell shows it in.
    QVariant value;
    QString displayFormat;
    QImage image;
    std::shared_ptr<const BarcodeDraw> barcode;
    std::shared_ptr<BarcodeSlot> barcodeSlot;
    QString viewName;
};

struct PreparedPage {
    QSizeF size; // units
    std::vector<PreparedItem> items;
};

struct PreparedReport {
    PageSettings page;
    std::vector<PreparedPage> pages;
    bool empty() const { return pages.empty(); }
    void clear() { pages.clear(); }
};

} // namespace rv::report
