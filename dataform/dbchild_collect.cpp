// Field collections: extra columns a user chooses per table (p_user_collect)
// out of the collections defined for it, and the size columns the form adds
// for every picture field ("sys_blob_" collections).

#include "dataform/ctrl_classes.h"
#include "dataform/dbchild.h"

#include "core/dm_data.h"
#include "core/globals.h"
#include "core/sys_data.h"
#include "platform/sys/messages.h"
#include "shell/dataset_helpers.h"

#include <exception>

namespace {

// A column the dataset does not have is skipped silently. The dataset must already be in an
// appended or edited row.
void set_text(rv::Dataset& ds, const char* name, const QString& value)
{
    if (rv::Field* f = ds.findField(QString::fromLatin1(name)))
        f->setAsString(value);
}

} // namespace

// The pointers are borrowed: fgroup_list owns the records, and free_field_collections leaves them
// dangling.
std::vector<Tfgroup_property_rec*> TF_dbchild::field_collections() const
{
    std::vector<Tfgroup_property_rec*> out;
    for (const auto& c : fgroup_list)
        out.push_back(c.get());
    return out;
}

// Matches without regard to case or outer blanks and returns null when there is no such
// collection.
Tfgroup_property_rec* TF_dbchild::get_field_collection(const QString& collect_no)
{
    for (const auto& c : fgroup_list)
        if (c->collect_no.compare(collect_no.trimmed(), Qt::CaseInsensitive) == 0)
            return c.get();
    return nullptr;
}

// Returns the existing collection when there is one, so loading again does not double it. The
// records are held by pointer, so the result stays valid while the list grows.
Tfgroup_property_rec* TF_dbchild::add_field_collection(const QString& collect_no)
{
    if (Tfgroup_property_rec* c = get_field_collection(collect_no))
        return c;
    auto c = std::make_unique<Tfgroup_property_rec>();
    c->collect_no = collect_no.trimmed();
    c->fields = std::make_unique<QStringList>();
    fgroup_list.push_back(std::move(c));
    return fgroup_list.back().get();
}

void TF_dbchild::free_field_collections()
{
    fgroup_list.clear();
}

// Works in three steps: adds the size columns of picture fields to the shared caches, builds the
// collections from the user's choices, then appends the chosen fields that the field cache lacks.
// It moves the cursors of all these datasets and leaves the table filter on.
void TF_dbchild::load_field_collections(rv::ClientDataset& cache, const QString& table_no)
{
    if (!Dm_Data || !program)
        return;
    TDm_sys_data& sys = Dm_Data->part<TDm_sys_data>();
    rv::ClientDataset& tc = sys.dbc_table_collect;
    rv::ClientDataset& cd = sys.dbc_collect_d;
    if (!tc.active() || !cd.active() || !cache.active())
        return;
    const QString program_no = program->program_no;
    // The filters come off first, since one left from another table could hide existing rows from
    // locate and make the code below append them again.
    tc.setFiltered(false);
    cd.setFiltered(false);
    const rv::LocateOptions nocase(rv::LocateOption::CaseInsensitive);
    // The size columns of the picture fields, in the caches only.
    const QString blob_collect = QStringLiteral("sys_blob_") + program_no + u'_' + table_no;
    for (cache.first(); !cache.eof(); cache.next()) {
        if (!ctrl_class_of(rv::column_text(cache, "ctrl_class")).blob())
            continue;
        // One collection per program and table holds all size columns, so it is added at the first
        // picture field and found again for the others.
        if (!tc.locate(QStringLiteral("sys_id;collect_no"), QVariantList{cur_sys_id, blob_collect}, nocase)) {
            tc.append();
            set_text(tc, "sys_id", cur_sys_id);
            set_text(tc, "program_no", program_no);
            set_text(tc, "table_no", table_no);
            set_text(tc, "collect_no", blob_collect);
            set_text(tc, "collect_nm", QStringLiteral("图片属性"));
            tc.post();
        }
        // A picture field "photo" gets the column "photo_size", with "(KB)" after its caption.
        const QString size_field = rv::column_text(cache, "field_no") + QStringLiteral("_size");
        if (!cd.locate(QStringLiteral("sys_id;collect_no;field_no"), QVariantList{cur_sys_id, blob_collect, size_field},
                       nocase)) {
            const QString caption = rv::column_text(cache, "field_nm") + QStringLiteral("(KB)");
            cd.append();
            set_text(cd, "sys_id", cur_sys_id);
            set_text(cd, "collect_no", blob_collect);
            set_text(cd, "field_no", size_field);
            set_text(cd, "field_nm", caption);
            cd.post();
        }
    }
    // From here on the walk over the collections sees just those of this program and table.
    tc.setFilter(QStringLiteral("sys_id=") + cur_sys_id + QStringLiteral(" and program_no=") + program_no
                 + QStringLiteral(" and table_no=") + shell_data::filter_literal(table_no));
    tc.setFiltered(true);

    rv::ClientDataset& choice = Dm_Data->dbs_sys;
    try {
        choice.close();
        choice.setCommandText(QStringLiteral(
            "select *  from p_user_collect where sys_id= :sys_id and program_no= :program_no and user_no= :user_no"));
        choice.params().setValue(QStringLiteral("sys_id"), cur_sys_id);
        choice.params().setValue(QStringLiteral("program_no"), program_no);
        choice.params().setValue(QStringLiteral("user_no"), cur_user_no);
        choice.open();
        // Rows to add to the field cache, after its walk.
        struct New_field {
            QString field_no, field_nm, table_name;
            bool blob;
        };
        // Gathered first and appended later, because the presence test below walks the same cache
        // and moves its cursor.
        std::vector<New_field> added;
        for (tc.first(); !tc.eof(); tc.next()) {
            const QString collect_no = rv::column_text(tc, "collect_no");
            // A collection is registered even when the user chose none of its fields; its field
            // list then stays empty.
            Tfgroup_property_rec* c = add_field_collection(collect_no);
            c->collect_nm = rv::column_text(tc, "collect_nm");
            c->table_no = rv::column_text(tc, "table_no");
            c->table_name = rv::column_text(tc, "table_name");
            for (choice.first(); !choice.eof(); choice.next()) {
                if (rv::column_text(choice, "collect_no").compare(collect_no, Qt::CaseInsensitive) != 0)
                    continue;
                const QString field_no = rv::column_text(choice, "field_no");
                // Only a field the collection defines: a user's row cannot
                // bring a column of its own into the select.
                if (!cd.locate(QStringLiteral("sys_id;collect_no;field_no"), QVariantList{cur_sys_id, collect_no, field_no},
                               nocase))
                    continue;
                // The locate above left the cursor on the definition, so its expression and
                // caption are read from that row.
                const QString data = rv::column_text(cd, "data");
                // Stored as "field=expression"; without an expression the field name stands on
                // both sides, which add_collection_columns reads as a plain table column.
                const QString line = field_no + u'=' + (data.isEmpty() ? field_no : data);
                // Keeps a second load from adding the same line again to a collection that already
                // exists.
                if (!c->fields->contains(line))
                    *c->fields << line;
                const QString caption = rv::column_text(cd, "field_nm");
                bool present = false;
                for (cache.first(); !cache.eof() && !present; cache.next())
                    present = rv::column_text(cache, "field_no").compare(field_no, Qt::CaseInsensitive) == 0;
                if (!present)
                    added.push_back({field_no, caption, c->table_name,
                                     collect_no.startsWith(QLatin1String("sys_blob"), Qt::CaseInsensitive)});
            }
        }
        for (const New_field& n : added) {
            cache.append();
            set_text(cache, "sys_id", cur_sys_id);
            set_text(cache, "program_no", program_no);
            set_text(cache, "table_no", table_no);
            set_text(cache, "is_numeric", QStringLiteral("N"));
            set_text(cache, "table_name", n.table_name);
            set_text(cache, "field_no", n.field_no);
            // Size columns get the calculated class, and add_collection_columns leaves their
            // collections out of the select.
            if (n.blob)
                set_text(cache, "ctrl_class", ctrl_class_word(CtrlKind::Calc));
            set_text(cache, "field_nm", n.field_nm);
            set_text(cache, "show_column", QStringLiteral("Y"));
            cache.post();
        }
    } catch (const std::exception& e) {
        // A failure is shown to the user and not passed on; collections filled up to then remain.
        rv::msg::error(rv::error_text(e));
    }
    // The choice dataset is the shared system one, so it is closed after success and after a
    // reported error alike.
    choice.close();
}

// Puts the chosen columns into the table's query text, so load_field_collections must have run
// before. Each call inserts them anew; a second call on the same text would repeat the columns.
void TF_dbchild::add_collection_columns(Ttable_property_rec* table)
{
    if (!table)
        return;
    QString columns;
    for (const auto& c : fgroup_list) {
        if (c->table_no != table->table_no || c->collect_no.startsWith(QLatin1String("sys_blob"), Qt::CaseInsensitive)
            || !c->fields)
            continue;
        for (const QString& line : *c->fields) {
            const QString n = line.section(u'=', 0, 0);
            const QString e = line.section(u'=', 1);
            // "total=a.qty*2" gives " a.qty*2 total,", while "age=age" gives the column with its
            // table name in front, such as " t.age,". Each piece ends in a comma because the
            // original columns follow.
            columns += e != n ? u' ' + e + u' ' + n + u','
                              : u' ' + c->table_name + u'.' + n + u',';
        }
    }
    if (columns.trimmed().isEmpty())
        return;
    // The first SELECT in the text takes the columns; a query without one is left as it is.
    const qsizetype at = table->query_sql.indexOf(QStringLiteral("SELECT"), 0, Qt::CaseInsensitive);
    if (at < 0)
        return;
    // A bare "*" may not follow other columns in Firebird: it becomes the table's.
    qsizetype rest = at + 6;
    while (rest < table->query_sql.size() && table->query_sql.at(rest).isSpace())
        ++rest;
    if (rest < table->query_sql.size() && table->query_sql.at(rest) == u'*' && !table->table_name.isEmpty())
        table->query_sql.replace(rest, 1, table->table_name + QStringLiteral(".*"));
    // Inserted right behind the six letters of SELECT: "select id from t" becomes "select t.age,
    // id from t". This comes after the star is replaced, since inserting first would shift the
    // position found for it.
    table->query_sql.insert(at + 6, columns);
}
