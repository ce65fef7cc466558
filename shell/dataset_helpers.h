#pragma once
// Small readers over the metadata caches and helper queries, shared by the
// shell's sources.

#include "platform/data/clientdataset.h"
#include "platform/data/column_text.h"
#include "platform/data/dataset.h"
#include "platform/data/field.h"
#include "platform/data/provider.h"
#include "platform/data/sqlquery.h"

#include <QString>

namespace shell_data {

// The text of a column of the current row; empty when there is no such column.
inline QString text_of(const rv::Dataset& ds, const QString& name)
{
    const rv::Field* f = ds.findField(name);
    return f ? f->asString() : QString();
}

// A filter constant: quotes doubled, so the text is always a literal.
inline QString filter_literal(const QString& text)
{
    QString t = text;
    t.replace(QLatin1Char('\''), QLatin1String("''"));
    return QLatin1Char('\'') + t + QLatin1Char('\'');
}

// Opens a client dataset whose text only reads tables (the catalogue, the
// system's own tables) in a read-only transaction, which commits without a
// synchronous write; its query keeps its usual transactions afterwards.
inline void open_read_only(rv::ClientDataset& ds)
{
    rv::SqlQuery* q = ds.provider() ? ds.provider()->dataset() : nullptr;
    const bool was = q && q->readOnlyTransaction();
    if (q)
        q->setReadOnlyTransaction(true);
    try {
        ds.open();
    } catch (...) {
        if (q)
            q->setReadOnlyTransaction(was);
        throw;
    }
    if (q)
        q->setReadOnlyTransaction(was);
}

// The first column of the first row of a count query run through ds (on
// ds's connection; ds is left closed with the count as its text).
inline int relation_count(rv::Dataset& ds, const QString& sql)
{
    ds.close();
    if (auto* cds = qobject_cast<rv::ClientDataset*>(&ds)) {
        cds->setCommandText(sql);
        // A statement of its own leaves ds's query with the statement it has
        // prepared: a count is mostly followed by the same read as last time.
        rv::SqlQuery* q = cds->provider() ? cds->provider()->dataset() : nullptr;
        if (q && q->connection()) {
            rv::db::Statement st(q->connection());
            st.setReadOnlyTransaction(true);
            st.setSql(sql);
            st.execute();
            const int n = st.fetch() && !st.isNull(0) ? int(st.int64Value(0)) : 0;
            st.close();
            return n;
        }
        open_read_only(*cds);
    } else {
        ds.open();
    }
    const int n = ds.fieldCount() > 0 ? ds.field(0)->asInteger() : 0;
    ds.close();
    return n;
}

// Runs body over the rows the filter lets through; the cache is unfiltered
// again afterwards, also when body throws.
template <typename Body>
void with_filter(rv::Dataset& cache, const QString& filter, Body body)
{
    try {
        cache.setFilter(filter);
        cache.setFiltered(true);
        body();
    } catch (...) {
        cache.setFiltered(false);
        cache.setFilter(QString());
        throw;
    }
    cache.setFiltered(false);
    cache.setFilter(QString());
}

} // namespace shell_data
