/*
 * Shows one view at a time from a stack of pages, with an optional tab bar that picks the page.
 * Views, captions, pages and tabs run in parallel: one index means the same level in all four, so
 * a freed level keeps a blank page in its slot. Once the tab bar exists, it decides which page
 * shows, and its change signal moves the stack and announces the new level.
 */
#include "platform/grid/grid_control.h"

#include <QStackedWidget>
#include <QLayout>
#include <QTabBar>
#include <QVBoxLayout>

namespace rv {

GridControl::GridControl(QWidget* parent) : QWidget(parent)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_stack = new QStackedWidget(this);
    column->addWidget(m_stack, 1);
}

QTabBar* GridControl::tabs()
{
    if (m_tabs)
        return m_tabs;
    m_tabs = new QTabBar(this);
    m_tabs->setShape(m_tabsOnTop ? QTabBar::RoundedNorth : QTabBar::RoundedSouth);
    m_tabs->setDrawBase(false);
    m_tabs->setExpanding(false);
    m_tabs->hide();
    for (const QString& caption : std::as_const(m_captions))
        m_tabs->addTab(caption);
    m_tabs->setCurrentIndex(m_stack->currentIndex());
    static_cast<QVBoxLayout*>(layout())->insertWidget(m_tabsOnTop ? 0 : 1, m_tabs);
    // Connected only after the tabs are filled and the current one is set, so building the bar
    // announces no level change.
    connect(m_tabs, &QTabBar::currentChanged, this, [this](int i) {
        m_stack->setCurrentIndex(i);
        emit activeLevelChanged(i);
    });
    return m_tabs;
}

// Read from the tab bar, not the stack, whose current index shifts while pages are swapped.
int GridControl::currentTab() const
{
    if (m_tabs)
        return m_tabs->currentIndex();
    return m_levels.empty() ? -1 : 0;
}

GridView* GridControl::addLevel(ViewKind kind, const QString& viewName, const QString& caption)
{
    auto* view = new GridView(kind, m_stack);
    view->setObjectName(viewName);
    connect(view, &GridView::entered, this, &GridControl::entered);
    // The first level is shown as it is added, and showing lays a view out
    // at once, before it has its columns and its size; a control not yet on
    // screen lays it out when it is shown, once.
    QLayout* lay = isVisible() ? nullptr : view->layout();
    if (lay)
        lay->setEnabled(false);
    m_stack->addWidget(view);
    if (lay)
        lay->setEnabled(true);
    m_levels.push_back(view);
    m_captions << caption;
    // A bar made later, by the call below, takes this caption from the list instead, so no tab is
    // added twice.
    if (m_tabs)
        m_tabs->addTab(caption);
    updateTabs();
    if (m_levels.size() == 1) {
        setFocusProxy(view);
        // The first level is the one shown, as the first tab is the current one.
        emit activeLevelChanged(0);
    }
    return view;
}

GridView* GridControl::replaceLevelView(int i, ViewKind kind, const QString& viewName)
{
    if (i < 0 || i >= int(m_levels.size()))
        return nullptr;
    freeLevelView(i);
    auto* view = new GridView(kind, m_stack);
    view->setObjectName(viewName);
    connect(view, &GridView::entered, this, &GridControl::entered);
    // The blank page left by freeing the view, just now or in an earlier call.
    QWidget* old = m_stack->widget(i);
    m_stack->insertWidget(i, view);
    m_stack->removeWidget(old);
    delete old;
    m_levels[size_t(i)] = view;
    m_stack->setCurrentIndex(currentTab());
    if (i == 0)
        setFocusProxy(view);
    return view;
}

void GridControl::freeLevelView(int i)
{
    if (i < 0 || i >= int(m_levels.size()) || !m_levels[size_t(i)])
        return;
    GridView* view = m_levels[size_t(i)];
    auto* empty = new QWidget(m_stack);
    m_stack->insertWidget(i, empty);
    m_stack->removeWidget(view);
    m_levels[size_t(i)] = nullptr;
    if (focusProxy() == view)
        setFocusProxy(nullptr);
    delete view;
    // With level 0 of two shown, the insertion moves the old view to page 1, and its removal makes
    // level 1 current; this returns to page 0.
    m_stack->setCurrentIndex(currentTab());
}

void GridControl::setTabsOnTop(bool on)
{
    m_tabsOnTop = on;
    if (!m_tabs)
        return;
    auto* column = static_cast<QVBoxLayout*>(layout());
    // With the bar taken out, the stack is the only item left, so 0 is above it and 1 below.
    column->removeWidget(m_tabs);
    column->insertWidget(on ? 0 : 1, m_tabs);
    m_tabs->setShape(on ? QTabBar::RoundedNorth : QTabBar::RoundedSouth);
}

int GridControl::levelCount() const
{
    return int(m_levels.size());
}

GridView* GridControl::level(int i) const
{
    return i >= 0 && i < int(m_levels.size()) ? m_levels[size_t(i)] : nullptr;
}

void GridControl::setLevelCaption(int i, const QString& caption)
{
    if (i >= 0 && i < m_captions.size())
        m_captions[i] = caption;
    if (m_tabs)
        m_tabs->setTabText(i, caption);
}

QString GridControl::levelCaption(int i) const
{
    return i >= 0 && i < m_captions.size() ? m_captions[i] : QString();
}

int GridControl::activeLevel() const
{
    return m_stack->currentIndex();
}

// The stack follows through the bar's change signal, so choosing the level already shown announces
// nothing.
void GridControl::setActiveLevel(int i)
{
    // One level: it is the one shown.
    if (m_tabs || m_levels.size() > 1)
        tabs()->setCurrentIndex(i);
}

// Showing is left to this method because the bar is created hidden and may be requested while
// there is only one level.
void GridControl::updateTabs()
{
    if (m_levels.size() > 1)
        tabs()->setVisible(true);
    else if (m_tabs)
        m_tabs->hide();
}

} // namespace rv

#include "moc_grid_control.cpp"
