#include "platform/grid/grid_control.h"

#include <QStackedWidget>
#include <QTabBar>
#include <QVBoxLayout>

namespace rv {

GridControl::GridControl(QWidget* parent) : QWidget(parent)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_stack = new QStackedWidget(this);
    m_tabs = new QTabBar(this);
    m_tabs->setShape(QTabBar::RoundedSouth);
    m_tabs->setDrawBase(false);
    m_tabs->setExpanding(false);
    m_tabs->hide();
    column->addWidget(m_stack, 1);
    column->addWidget(m_tabs);
    connect(m_tabs, &QTabBar::currentChanged, this, [this](int i) {
        m_stack->setCurrentIndex(i);
        emit activeLevelChanged(i);
    });
}

GridView* GridControl::addLevel(ViewKind kind, const QString& viewName, const QString& caption)
{
    auto* view = new GridView(kind, m_stack);
    view->setObjectName(viewName);
    connect(view, &GridView::entered, this, &GridControl::entered);
    m_stack->addWidget(view);
    m_levels.push_back(view);
    m_tabs->addTab(caption);
    updateTabs();
    if (m_levels.size() == 1)
        setFocusProxy(view);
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
    QWidget* old = m_stack->widget(i);
    m_stack->insertWidget(i, view);
    m_stack->removeWidget(old);
    delete old;
    m_levels[size_t(i)] = view;
    m_stack->setCurrentIndex(m_tabs->currentIndex());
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
    m_stack->setCurrentIndex(m_tabs->currentIndex());
}

void GridControl::setTabsOnTop(bool on)
{
    auto* column = static_cast<QVBoxLayout*>(layout());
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
    m_tabs->setTabText(i, caption);
}

QString GridControl::levelCaption(int i) const
{
    return m_tabs->tabText(i);
}

int GridControl::activeLevel() const
{
    return m_stack->currentIndex();
}

void GridControl::setActiveLevel(int i)
{
    m_tabs->setCurrentIndex(i);
}

void GridControl::updateTabs()
{
    m_tabs->setVisible(m_levels.size() > 1);
}

} // namespace rv

#include "moc_grid_control.cpp"
