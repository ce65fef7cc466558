#pragma once
// Keyboard state, input and control lookups.
//
// Component names are Qt object names. A menu item's tag is the integer
// property "tag" of its QAction. A widget counts as a form when it is a window
// or carries the boolean property "rv_form" (set by every program form).

#include <QString>

class QAction;
class QLabel;
class QMenuBar;
class QObject;
class QWidget;

bool ctrl_pressed();
bool shift_pressed();
// Qt does not report the Caps Lock state; this is always false here.
bool caps_lock_on();

// Input methods cannot be switched from a portable program: there is no list
// of named layouts, so the name is empty and activation does nothing.
QString ime_current_name();
bool ime_activate(const QString& name);

// Depth-first search of the child widgets (a child's own children before the
// next sibling): the part of a child's object name that starts at start
// (1-based; start <= 0: after the first "_") and is at most length characters
// long equals name, case ignored. Callers pass 1 and 256 to compare whole
// names.
QWidget* find_control_by_name(QWidget* parent, const QString& name, int start, int length);
// The same over child objects of any kind, descending into widgets.
QObject* find_component_by_name(QObject* owner, const QString& name, int start, int length);
// The nearest form among the control's parents (the control itself excluded).
QWidget* parent_form_of(QWidget* control);
// The first menu item, top-level items and then their sub-items depth first,
// whose "tag" property equals tag.
QAction* find_menu_by_tag(QMenuBar* main_menu, int tag);

// Sizes a label to its text as QWidget::adjustSize does. Measuring a caption
// shapes its text, the dearest step of laying out a panel of labelled boxes,
// and a program's captions come again each time it is opened: the sizes are
// kept for the process by text, font, style and resolution. A label that a
// style sheet may style is measured every time.
void fit_label_to_text(QLabel* label);

// The input box: the entered text, or the empty text when cancelled.
QString input_text(const QString& caption, const QString& prompt, const QString& default_text);
// The window or one of its parents is the active window.
bool is_foreground_window(QWidget* window);

// Makes app_title the application's title (plain message boxes carry it, the
// desktop groups the windows under it). Window titles stay exactly as each
// window sets them: the title is not given to Qt as the display name, which
// Qt would append to every window title.
void show_app_title();
