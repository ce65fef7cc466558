#pragma once
// The progress window shown while the updater fetches and writes files.

#include <QWidget>

class QLabel;
class QProgressBar;

namespace rv::updater {

class TF_UPDATE : public QWidget {
    Q_OBJECT
public:
    explicit TF_UPDATE(QWidget* parent = nullptr);

    QProgressBar* ProgressBar1 = nullptr;
    QLabel* lb_file = nullptr;

    // Shows the path being written and repaints at once: the work runs on this
    // thread without a message loop.
    void showPath(const QString& path);
    void step();
};

} // namespace rv::updater
