#pragma once
// A grid: one or more levels, each showing one view; with more than one
// level their captions ("明细", "汇总") are tabs below (or above) the rows.

#include "platform/grid/grid_view.h"

#include <QWidget>

class QStackedWidget;
class QTabBar;

namespace rv {

class GridControl : public QWidget {
    Q_OBJECT
public:
    explicit GridControl(QWidget* parent = nullptr);

    // A new level with a new view of the given kind, named viewName.
    GridView* addLevel(ViewKind kind, const QString& viewName, const QString& caption = {});
    int levelCount() const;
    GridView* level(int i) const; // its view; nullptr while the level has none
    // The level's view is freed and a new one of the given kind takes its
    // place (the data source, owned elsewhere, is not touched).
    GridView* replaceLevelView(int i, ViewKind kind, const QString& viewName);
    // The level's view is freed; the level stays, showing nothing.
    void freeLevelView(int i);
    // The level captions above the rows instead of below them.
    void setTabsOnTop(bool on);
    void setLevelCaption(int i, const QString& caption);
    QString levelCaption(int i) const;
    int activeLevel() const;
    void setActiveLevel(int i);
    QTabBar* tabs();

signals:
    void entered();
    void activeLevelChanged(int index);

private:
    void updateTabs();
    // The tab of the level shown, or -1 with no level.
    int currentTab() const;
    QStackedWidget* m_stack;
    // Made with the second level (or when asked for): a grid of one level
    // shows no tabs.
    QTabBar* m_tabs = nullptr;
    bool m_tabsOnTop = false;
    QStringList m_captions;
    std::vector<GridView*> m_levels;
};

} // namespace rv
