/*
 * Finds or makes a store per style, resolution, font, use and way; call find before keep, as only
 * find drops a deleted style's sizes.
 */
#include "platform/sys/measured_sizes.h"

#include <QWidget>

#include <memory>
#include <vector>

namespace rv {

MeasuredSizes& MeasuredSizes::of(const QWidget* w, Use use, int way)
{
    // A few of them in a process: the fonts compared, not named.
    static std::vector<std::unique_ptr<MeasuredSizes>> all;
    const QStyle* style = w->style();
    const int dpi = w->logicalDpiY();
    const QFont font = w->font();
    for (const auto& e : all)
        if (e->m_styleAt == style && e->m_use == use && e->m_way == way && e->m_dpi == dpi && e->m_font == font)
            return *e;
    auto made = std::make_unique<MeasuredSizes>();
    made->m_styleAt = style;
    made->m_style = const_cast<QStyle*>(style);
    made->m_use = use;
    made->m_way = way;
    made->m_dpi = dpi;
    made->m_font = font;
    // Held by pointer, so references returned earlier survive the vector's growth.
    all.push_back(std::move(made));
    return *all.back();
}

bool MeasuredSizes::fits(const QWidget* w) const
{
    return w->style() == m_styleAt && w->logicalDpiY() == m_dpi && w->font() == m_font;
}

QSize MeasuredSizes::find(const QWidget* w, const QString& key)
{
    // The guarded pointer turns null when its style is deleted, so a new style at the same
    // address, which fits accepts, still clears the old sizes.
    if (m_style != w->style()) {
        m_style = const_cast<QStyle*>(w->style());
        m_sizes.clear();
    }
    return m_sizes.value(key);
}

void MeasuredSizes::keep(const QString& key, QSize size)
{
    // With 4096 sizes held, the next keep, even of a known key, leaves just one.
    if (m_sizes.size() >= 4096)
        m_sizes.clear();
    m_sizes.insert(key, size);
}

} // namespace rv
