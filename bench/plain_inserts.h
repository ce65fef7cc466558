// The reference the saves of the data form are weighed against: the rows a
// form would write, taken from its datasets, written by plain prepared
// INSERTs in one transaction over the three databases of the session
// (business, system and log, committed together as the save commits them).
#pragma once

#include "core/dm_data.h"
#include "platform/data/clientdataset.h"
#include "platform/db/connection.h"

#include <QString>
#include <QStringList>
#include <QVariantList>

#include <vector>

namespace rv::bench {

// One table's rows as the form would write them: the written columns and
// each row's values.
struct Rows {
    QString table;
    QStringList columns;
    std::vector<QVariantList> values;
    // Where the table lives; none: the business database.
    rv::db::Connection* conn = nullptr;
};

inline Rows rows_of(rv::ClientDataset* ds, const QString& table, bool current_only)
{
    Rows r;
    r.table = table;
    for (rv::Field* f : ds->fields())
        if (f->providerFlags().testFlag(rv::ProviderFlag::InUpdate) && !f->isBlob())
            r.columns << f->fieldName();
    for (int i = current_only ? ds->recNo() : 1; i <= (current_only ? ds->recNo() : ds->recordCount()); ++i) {
        QVariantList v;
        for (const QString& c : r.columns)
            v << ds->valueAt(i, ds->findField(c)->index());
        r.values.push_back(v);
    }
    return r;
}

// The same rows by prepared INSERTs, one transaction over the three
// databases; the document number column takes doc_no where one is given.
inline void insert_plain(TDm_Data* dm, const std::vector<Rows>& tables, const QString& doc_no)
{
    QList<rv::db::Connection*> members{&dm->morvi_erp, &dm->morvi_sys, &dm->morvi_log};
    rv::db::Connection::startDistributed(members);
    try {
        for (const Rows& t : tables) {
            rv::db::Statement st(t.conn ? t.conn : &dm->morvi_erp);
            QStringList marks;
            for (int i = 0; i < t.columns.size(); ++i)
                marks << QStringLiteral("?");
            st.setSql(QStringLiteral("INSERT INTO ") + t.table + QStringLiteral(" (") + t.columns.join(u',')
                      + QStringLiteral(") VALUES (") + marks.join(u',') + u')');
            st.prepare();
            for (const QVariantList& row : t.values) {
                rv::db::Params& p = st.params();
                p.clear();
                for (int i = 0; i < t.columns.size(); ++i)
                    p.add(QStringLiteral("P%1").arg(i + 1))
                        .setValue(!doc_no.isNull() && t.columns[i] == QLatin1String("DOC_NO") ? QVariant(doc_no) : row[i]);
                st.execute();
            }
        }
        rv::db::Connection::commitDistributed(members);
    } catch (...) {
        for (rv::db::Connection* c : members)
            c->rollback();
        throw;
    }
}

} // namespace rv::bench
