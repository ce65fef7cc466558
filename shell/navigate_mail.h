#pragma once
// The mail pane's list and preview controls.

#include "platform/data/dataset.h"

#include <QAbstractTableModel>
#include <QTextBrowser>

// The mail list of the archive on show: unread rows bold, the read mark and
// the attachment mark as icons.
class Tmail_grid_model : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit Tmail_grid_model(QObject* parent = nullptr);
    void set_dataset(rv::Dataset* ds);
    rv::Dataset* dataset() const { return m_source.dataset(); }
    // The value of a field of the list at a row of the grid.
    QVariant value(int row, const char* field) const;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

signals:
    // The list's current record moved, or the rows were laid out anew: the
    // grid marks the row the commands act on.
    void current_moved();

private:
    void reset();
    void refresh_rows();
    rv::DataSource m_source;
    int m_rows = 0;
};

// The preview: shows the body written into the mail library, and of other
// resources only the mail's own pictures. It runs no scripts and loads
// nothing from the network or from other files.
class Tmail_browser : public QTextBrowser {
    Q_OBJECT
public:
    explicit Tmail_browser(QWidget* parent = nullptr);
    // The mail URL shows the library's body; anything else an empty page.
    void navigate(const QString& url);
    QString current_url;
    int navigations = 0;
    QVariant loadResource(int type, const QUrl& name) override;
};
