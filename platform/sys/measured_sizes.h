#pragma once
// Sizes of texts measured by widgets, kept for the process. Measuring a text
// shapes it, the dearest step of laying out captions, and the same captions
// come again on every grid and panel a program builds. A size depends on the
// style, the resolution and the font it was measured in and on how the text
// is set out, so each such set has a store of its own, found again only when
// one of them changes.

#include <QFont>
#include <QHash>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QStyle>

class QWidget;

namespace rv {

class MeasuredSizes {
public:
    // What measures, with the way it sets out its texts (an alignment, a
    // text format or a direction packed by the caller): the stores of two
    // uses never mix.
    enum class Use { HorizontalHeader, VerticalHeader, Label };

    // The store for what `w` measures in now: its style, resolution and font.
    static MeasuredSizes& of(const QWidget* w, Use use, int way = 0);

    // Whether this store was made for `w` as it is now.
    bool fits(const QWidget* w) const;
    // The size kept for `key`, or an invalid size. A style made where a
    // deleted one was measures anew.
    QSize find(const QWidget* w, const QString& key);
    void keep(const QString& key, QSize size);

private:
    const QStyle* m_styleAt = nullptr;
    QPointer<QStyle> m_style;
    Use m_use = Use::Label;
    int m_way = 0;
    int m_dpi = 0;
    QFont m_font;
    QHash<QString, QSize> m_sizes;
};

} // namespace rv
