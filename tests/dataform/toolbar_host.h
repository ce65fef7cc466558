#pragma once
// A toolbar standing in for the main window's: one button of the given name,
// found by the forms as the main window's own while the host lives.

#include "shell/child.h"

#include <QSize>
#include <QToolButton>
#include <QWidget>

namespace testsupport {

class ToolbarHost : public TChild_host {
public:
    explicit ToolbarHost(const char* button_name)
    {
        bar = new QWidget;
        button = new QToolButton(bar);
        button->setObjectName(QString::fromLatin1(button_name));
        set_child_host(this);
    }
    ~ToolbarHost() override
    {
        set_child_host(nullptr);
        delete bar;
    }
    QWidget* child_toolbar() override { return bar; }
    QSize child_client_size() override { return {1200, 600}; }
    bool child_page_only_visible(TF_child*) override { return true; }
    void child_hidden(TF_child*) override {}
    void child_freed(TF_child*) override {}
    QWidget* bar = nullptr;
    QToolButton* button = nullptr;
};

} // namespace testsupport
