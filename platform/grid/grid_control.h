#pragma once
// A grid: one or more levels, each showing one view; with more than one
// level their captions ("明细", "汇总") are tabs below the rows.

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
    GridView* level(int i) const; // its view
    void setLevelCaption(int i, const QString& caption);
    QString levelCaption(int i) const;
    int activeLevel() const;
    void setActiveLevel(int i);
    QTabBar* tabs() const { return m_tabs; }

signals:
    void entered();
    void activeLevelChanged(int index);

private:
    void updateTabs();
    QStackedWidget* m_stack;
    QTabBar* m_tabs;
    std::vector<GridView*> m_levels;
};

} // namespace rv
