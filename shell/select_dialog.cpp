#include "shell/select_dialog.h"

#include "shell/records.h"

#include "core/db_helpers.h"
#include "core/helpers.h"
#include "core/login_checks.h"

#include "platform/data/dataset.h"
#include "platform/sys/messages.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include <exception>

TF_select::TF_select(QWidget* owner, const QString& filter_text, Tselect_rec* definition, rv::Dataset* dataset)
    : QDialog(owner), m_def(definition), m_dataset(dataset)
{
    setObjectName(QStringLiteral("F_select"));
    setWindowTitle(QStringLiteral("选择窗体"));
    setModal(true);
    resize(640, 420);

    auto* top = new QHBoxLayout;
    top->addWidget(new QLabel(QStringLiteral("过滤:"), this));
    m_filter = new QLineEdit(this);
    m_filter->setObjectName(QStringLiteral("ed_filter"));
    m_filter->setText(filter_text);
    top->addWidget(m_filter, 1);

    m_grid = new QTableWidget(this);
    m_grid->setObjectName(QStringLiteral("grid_select"));
    m_grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_grid->setSelectionMode(QAbstractItemView::SingleSelection);
    m_grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_grid->verticalHeader()->setVisible(false);

    auto* ok = new QPushButton(QStringLiteral("确定"), this);
    ok->setObjectName(QStringLiteral("bt_ok"));
    ok->setDefault(true);
    auto* clear = new QPushButton(QStringLiteral("清空"), this);
    clear->setObjectName(QStringLiteral("bt_clear"));
    auto* cancel = new QPushButton(QStringLiteral("取消"), this);
    cancel->setObjectName(QStringLiteral("bt_cancel"));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(ok);
    buttons->addWidget(clear);
    buttons->addWidget(cancel);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(m_grid, 1);
    layout->addLayout(buttons);

    connect(ok, &QPushButton::clicked, this, &TF_select::choose);
    connect(clear, &QPushButton::clicked, this, &TF_select::clear_value);
    connect(cancel, &QPushButton::clicked, this, [this] { done(0); });
    connect(m_grid, &QTableWidget::cellDoubleClicked, this, [this](int, int) { choose(); });
    connect(m_filter, &QLineEdit::returnPressed, this, &TF_select::apply_filter);

    fill_grid();
}

void TF_select::apply_filter()
{
    if (!m_dataset)
        return;
    try {
        dataset_quick_filter(*m_dataset, m_filter->text());
    } catch (const std::exception& e) {
        rv::msg::error(login_error_text(e));
    }
    fill_grid();
}

void TF_select::fill_grid()
{
    m_grid->clear();
    if (!m_dataset || !m_dataset->active()) {
        m_grid->setRowCount(0);
        m_grid->setColumnCount(0);
        return;
    }
    QList<rv::Field*> columns;
    for (rv::Field* f : m_dataset->fields())
        if (f->visible())
            columns << f;
    m_grid->setColumnCount(int(columns.size()));
    QStringList headers;
    for (rv::Field* f : columns) {
        const QString caption = m_def ? list_value(m_def->sel_caption, f->fieldName().toLower()) : QString();
        headers << (caption.isEmpty() ? f->displayLabel() : caption);
    }
    m_grid->setHorizontalHeaderLabels(headers);
    const int rows = m_dataset->recordCount();
    m_grid->setRowCount(rows);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns.size(); ++c) {
            const QVariant v = m_dataset->valueAt(r + 1, columns[c]->index());
            m_grid->setItem(r, c, new QTableWidgetItem(columns[c]->plainText(v).trimmed()));
        }
    if (rows > 0)
        m_grid->setCurrentCell(0, 0);
}

void TF_select::choose()
{
    const int row = m_grid->currentRow();
    if (!m_dataset || row < 0 || row >= m_dataset->recordCount())
        return;
    m_dataset->setRecNo(row + 1);
    done(1);
}

void TF_select::clear_value()
{
    done(-1);
}
