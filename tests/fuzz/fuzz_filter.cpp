// The filter language: any text parses and filters a small dataset, or is
// refused with a DataError; long runs of terms work, deep nesting is refused.

#include "fuzz_common.h"

#include "platform/data/clientdataset.h"
#include "platform/data/provider.h"
#include "platform/data/sqlquery.h"
#include "platform/data/value.h"

#include <QDate>

namespace {

// Builds the dataset on the first call and hands back the same one afterwards, so records and
// field definitions carry over from input to input and only the filter text changes.
rv::ClientDataset& items()
{
    // Held by pointer and not deleted, so no destructor runs for it at process exit.
    static rv::ClientDataset* ds = [] {
        auto* d = new rv::ClientDataset;
        d->addFieldDef(QStringLiteral("ID"), rv::FieldType::Integer, 0, true);
        d->addFieldDef(QStringLiteral("NAME"), rv::FieldType::String, 20);
        d->addFieldDef(QStringLiteral("QTY"), rv::FieldType::Decimal, 18, false, 4);
        d->addFieldDef(QStringLiteral("DAY"), rv::FieldType::Date);
        d->createDataSet();
        const struct {
            int id;
            const char* name;
            const char* qty;
            QDate day;
        } rows[] = {{1, "banana", "20", QDate(2024, 1, 15)},
                    {2, "Cherry", nullptr, QDate(2023, 12, 31)},
                    {3, nullptr, "-0.0001", QDate()}};
        // Null pointers and the invalid date become empty variants: row 2 has no QTY, row 3
        // neither NAME nor DAY, so filters meet nulls in three column types.
        for (const auto& r : rows) {
            d->append();
            d->fieldByName(QStringLiteral("ID"))->setValue(r.id);
            d->fieldByName(QStringLiteral("NAME"))->setValue(r.name ? QVariant(QString::fromUtf8(r.name)) : QVariant());
            d->fieldByName(QStringLiteral("QTY"))->setValue(r.qty ? QVariant(QString::fromLatin1(r.qty)) : QVariant());
            d->fieldByName(QStringLiteral("DAY"))->setValue(r.day.isValid() ? QVariant(r.day) : QVariant());
            d->post();
        }
        d->mergeChangeLog();
        d->setFiltered(true);
        return d;
    }();
    return *ds;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    rv::ClientDataset& ds = items();
    try {
        // A refused text leaves the earlier filter in force, so it is cleared first to keep one
        // input's result from depending on the last.
        ds.setFilter(QString());
        ds.setFilter(fuzz::text(data, size));
        // The empty walk makes the filter run against the records, beyond just being set.
        for (ds.first(); !ds.eof(); ds.next()) {
        }
    } catch (const rv::DataError&) {
    }
    return 0;
}
