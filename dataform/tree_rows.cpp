#include "dataform/tree_rows.h"

#include "dataform/records.h"

#include "platform/data/clientdataset.h"
#include "platform/data/provider.h"
#include "platform/data/sqlquery.h"
#include "platform/db/connection.h"
#include "platform/grid/tree_list.h"

#include <QHash>
#include <QSet>

#include <optional>

namespace tree_rows {

namespace {

// The rows in hand, each with its key and its parent as they are now.
struct Tree {
    rv::ClientDataset* ds = nullptr;
    rv::Field* key = nullptr;
    rv::Field* parent = nullptr;
    QString root;
    QString caption; // of the key field, for the messages
    rv::db::Connection* connection = nullptr;
    QString table_name;
    std::vector<QString> keys, parents;
    std::vector<bool> changed;
    QHash<QString, int> row_of_key; // key -> index into keys
};

bool open_tree(Ttable_property_rec* table, Tree& t)
{
    if (!table || !table->dataset || !table->dataset->active())
        return false;
    const QString key_name = table->data_value(QStringLiteral("KeyField")).trimmed();
    const QString parent_name = table->data_value(QStringLiteral("ParentField")).trimmed();
    if (key_name.isEmpty() || parent_name.isEmpty())
        return false;
    t.ds = table->dataset;
    t.key = t.ds->findField(key_name);
    t.parent = t.ds->findField(parent_name);
    if (!t.key || !t.parent)
        return false;
    if (auto* tree = qobject_cast<rv::TreeList*>(table->grid))
        t.root = tree->rootValue().trimmed();
    else
        t.root = table->data_value(QStringLiteral("RootValue")).trimmed();
    t.caption = table->tree_key_field && !table->tree_key_field->field_nm.trimmed().isEmpty()
                    ? table->tree_key_field->field_nm.trimmed()
                    : key_name;
    if (rv::Provider* p = t.ds->provider())
        if (p->dataset())
            t.connection = p->dataset()->connection();
    t.table_name = table->table_name.trimmed();
    const int n = t.ds->recordCount();
    t.keys.resize(size_t(n));
    t.parents.resize(size_t(n));
    t.changed.assign(size_t(n), false);
    for (int r = 1; r <= n; ++r)
        t.ds->readAt(r, [&] {
            const size_t i = size_t(r - 1);
            t.keys[i] = t.key->isNull() ? QString() : t.key->asString().trimmed();
            t.parents[i] = t.parent->isNull() ? QString() : t.parent->asString().trimmed();
            t.changed[i] = t.ds->updateStatus() != rv::UpdateStatus::Unmodified;
        });
    // The row being edited reads its pending values as the current record.
    if (const int at = t.ds->recNo(); at >= 1 && at <= n) {
        const size_t i = size_t(at - 1);
        t.keys[i] = t.key->isNull() ? QString() : t.key->asString().trimmed();
        t.parents[i] = t.parent->isNull() ? QString() : t.parent->asString().trimmed();
        if (t.ds->editing())
            t.changed[i] = true;
    }
    for (int i = 0; i < n; ++i)
        if (!t.keys[size_t(i)].isEmpty())
            t.row_of_key.insert(t.keys[size_t(i)], i);
    return true;
}

bool is_top(const Tree& t, const QString& parent)
{
    return parent.isEmpty() || parent == t.root;
}

// The parent of a key: from the rows in hand, else as the database holds
// it; nullopt for a key neither knows.
std::optional<QString> parent_of(const Tree& t, const QString& key)
{
    if (const auto it = t.row_of_key.constFind(key); it != t.row_of_key.constEnd())
        return t.parents[size_t(*it)];
    if (!t.connection || t.table_name.isEmpty() || !t.connection->connected())
        return std::nullopt;
    // A tree read through a select of its own (a view, columns named
    // otherwise than in the table written) cannot be followed in the table:
    // the chain ends there, as at a key nobody knows.
    try {
        rv::db::Statement st(t.connection);
        st.setSql(QStringLiteral("select ") + rv::sqlIdentifier(t.parent->fieldName()) + QStringLiteral(" from ")
                  + rv::sqlIdentifier(t.table_name) + QStringLiteral(" where ")
                  + rv::sqlIdentifier(t.key->fieldName()) + QStringLiteral(" = ?"));
        st.params().add(QStringLiteral("P1")).setValue(key);
        st.execute();
        if (!st.fetch())
            return std::nullopt;
        return st.isNull(0) ? QString() : st.value(0).toString().trimmed();
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

} // namespace

QString loop_refusal(Ttable_property_rec* table)
{
    Tree t;
    if (!open_tree(table, t))
        return QString();
    for (size_t i = 0; i < t.keys.size(); ++i) {
        if (!t.changed[i] || t.keys[i].isEmpty())
            continue;
        const QString& own = t.keys[i];
        QSet<QString> seen;
        QString up = t.parents[i];
        while (!is_top(t, up)) {
            if (up == own)
                return QStringLiteral("【%1】%2 的上级不能是它自己或它的下级,否则会形成循环!").arg(t.caption, own);
            // A loop above this row, among rows it does not belong to, is
            // none of this save's doing.
            if (seen.contains(up))
                break;
            seen.insert(up);
            const std::optional<QString> next = parent_of(t, up);
            if (!next)
                break;
            up = *next;
        }
    }
    return QString();
}

QString orphan_refusal(Ttable_property_rec* table, const std::vector<int>& rec_nos)
{
    Tree t;
    if (!open_tree(table, t))
        return QString();
    QSet<QString> deleted;
    for (int r : rec_nos)
        if (r >= 1 && r <= int(t.keys.size()) && !t.keys[size_t(r - 1)].isEmpty())
            deleted.insert(t.keys[size_t(r - 1)]);
    if (deleted.isEmpty())
        return QString();
    auto refusal = [&](const QString& parent) {
        return QStringLiteral("【%1】%2 下还有下级记录,请先删除或移走其下级记录!").arg(t.caption, parent);
    };
    // Below in the rows in hand.
    for (size_t i = 0; i < t.keys.size(); ++i)
        if (deleted.contains(t.parents[i]) && !deleted.contains(t.keys[i]) && !t.keys[i].isEmpty())
            return refusal(t.parents[i]);
    // Below in the database, among rows not in hand (a query shows a part).
    if (!t.connection || t.table_name.isEmpty() || !t.connection->connected())
        return QString();
    // As above: a tree the table does not hold as read is judged by the
    // rows in hand alone.
    try {
        rv::db::Statement st(t.connection);
        st.setSql(QStringLiteral("select ") + rv::sqlIdentifier(t.key->fieldName()) + QStringLiteral(" from ")
                  + rv::sqlIdentifier(t.table_name) + QStringLiteral(" where ")
                  + rv::sqlIdentifier(t.parent->fieldName()) + QStringLiteral(" = ?"));
        for (const QString& parent : std::as_const(deleted)) {
            st.params().clear();
            st.params().add(QStringLiteral("P1")).setValue(parent);
            st.execute();
            while (st.fetch()) {
                const QString child = st.isNull(0) ? QString() : st.value(0).toString().trimmed();
                if (!t.row_of_key.contains(child) && !deleted.contains(child))
                    return refusal(parent);
            }
        }
    } catch (const std::exception&) {
    }
    return QString();
}

} // namespace tree_rows
