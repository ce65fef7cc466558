/*
 * Builds a small frameless window with a progress bar above a path label; the caller sets the
 * bar's range through the public pointer and then drives both with showPath and step.
 */
#include "updater/update_form.h"

#include <QGuiApplication>
#include <QLabel>
#include <QProgressBar>
#include <QScreen>
#include <QVBoxLayout>

namespace rv::updater {

TF_UPDATE::TF_UPDATE(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint)
{
    setObjectName(QStringLiteral("F_UPDATE"));
    setWindowTitle(QStringLiteral("更新"));
    setFixedSize(621, 36);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    ProgressBar1 = new QProgressBar(this);
    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    ProgressBar1->setFixedHeight(16);
    ProgressBar1->setTextVisible(false);
    layout->addWidget(ProgressBar1);

    lb_file = new QLabel(this);
    lb_file->setObjectName(QStringLiteral("lb_file"));
    layout->addWidget(lb_file, 1);

    // Without a primary screen the window keeps its default place; otherwise its centre lands on
    // that of the screen's free area.
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        move(area.center() - rect().center());
    }
}

void TF_UPDATE::showPath(const QString& path)
{
    lb_file->setText(path);
    repaint();
}

void TF_UPDATE::step()
{
    // QProgressBar ignores values outside its range, so a step past the maximum changes nothing.
    ProgressBar1->setValue(ProgressBar1->value() + 1);
}

} // namespace rv::updater

#include "moc_update_form.cpp"
