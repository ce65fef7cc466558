/*
 * Connects the script engine to the rest of the program and keeps, beside each cache entry, the
 * parameter list and copied dataset that callers hold by pointer. A run copies the list's values
 * into the object's parameters, executes the object, writes every parameter back and then looks
 * for the newest result set still valid. The side table is keyed by entry address, so the release
 * hook must be installed before entries are handed out; it drops the lists and datasets together
 * with their entry. Start gives the engine its store, database side and print sink, and shutdown
 * takes them away after the entries are freed.
 */
#include "script/entry.h"

#include "script/db_backend.h"
#include "script/internal.h"

#include "core/globals.h"
#include "platform/data/clientdataset.h"
#include "platform/data/provider.h"
#include "platform/data/sqlquery.h"
#include "platform/sys/messages.h"
#include "platform/sys/text_commands.h"

#include <memory>
#include <unordered_map>

namespace rvs {

namespace {

// What the entry points keep per cache entry: the parameter list handed out
// by fun_prepare and a dataset copied from a query object that has no client
// dataset of its own. Dropped when the entry is released.
struct EntryExtras {
    std::unique_ptr<rv::db::Params> params;
    std::unique_ptr<rv::ClientDataset> dataset;
};

std::unordered_map<Tfun_rec*, EntryExtras>& extras()
{
    static std::unordered_map<Tfun_rec*, EntryExtras> map;
    return map;
}

void install_release_hook()
{
    engine().entry_released = [](Tfun_rec* f) { extras().erase(f); };
}

// Compares the address with the cache and does not read through it, so a pointer to an entry
// already freed may be passed in. Null gives false.
bool entry_alive(Tfun_rec* f)
{
    const auto& cache = engine().fun_cache;
    return f && std::find(cache.begin(), cache.end(), f) != cache.end();
}

// Pairs by position and stops at the shorter side: with three parameters and two items, the third
// parameter keeps its earlier value. Null and empty items both set just the null flag; other text
// is converted to the parameter's type and raises an error when it does not fit.
void copy_in(Tfun_rec* entry, rv::db::Params* list)
{
    int i = 0;
    for (Tvar_rec* v = entry->object->params; v && i < list->count(); v = v->next, ++i) {
        const rv::db::Param& p = (*list)[i];
        QString text = p.isNull() ? QString() : p.asString();
        if (text.isEmpty())
            v->is_null = 1;
        else
            value_set_text(v, text);
    }
}

void copy_back(Tfun_rec* entry, rv::db::Params* list)
{
    for (Tvar_rec* v = entry->object->params; v; v = v->next)
        list->byName(v->name).setValue(value_get_text(v));
}

bool refuse_read_only()
{
    if (!db_read_only)
        return false;
    rv::msg::error(QString::fromUtf8(read_only_text));
    return true;
}

// Rows of a query object without a client dataset: copied as texts, from its
// current row on, under the column numbers as names.
rv::ClientDataset* dataset_copy(Tfun_rec* entry, ScriptQuery* q)
{
    auto ds = std::make_unique<rv::ClientDataset>();
    for (int i = 0; i < q->field_count(); ++i)
        ds->addFieldDef(QStringLiteral("COLUMN%1").arg(i + 1), rv::FieldType::Memo);
    ds->createDataSet();
    ds->setLogChanges(false);
    // Reading moves the query to its end, so the rows cannot be taken from it a second time; later
    // readers must use the copy.
    for (; !q->eof(); q->next()) {
        QVariantList row;
        for (int i = 0; i < q->field_count(); ++i)
            row << (q->field_is_null(i) ? QVariant() : QVariant(q->field_text(i)));
        ds->appendRecord(row);
    }
    ds->first();
    rv::ClientDataset* out = ds.get();
    extras()[entry].dataset = std::move(ds);
    return out;
}

// The database side of the program's run.
std::unique_ptr<DbBackend>& run_backend()
{
    static std::unique_ptr<DbBackend> backend;
    return backend;
}

} // namespace

void script_engine_start()
{
    engine_start();
    install_release_hook();
    set_object_source(&object_store());
    if (!run_backend()) {
        run_backend() = std::make_unique<DbBackend>();
        run_backend()->set_object_store(&object_store());
    }
    set_script_db(run_backend().get());
    PrintSink sink;
    sink.text = [](const QString& t) { rv::send_text_command(t); };
    sink.number = [](qint64 n) { rv::send_number_command(n); };
    set_print_sink(sink);
}

QString script_engine_shutdown()
{
    // The engine goes first, while the release hook and the database side still exist for the
    // entries being freed. The counts are read after that and after the side table is emptied, so
    // that they show what really survived.
    engine_shutdown();
    extras().clear();
    QString report;
    if (live_counts[pk_fun] != 0)
        rv::msg::plain(QStringLiteral("fun_rec:%1").arg(live_counts[pk_fun]));
    report = live_count_report();
    if (!report.isEmpty())
        rv::msg::box(report, QStringLiteral("提示"), rv::msg::Kind::Information, rv::msg::Buttons::Ok);
    clear_print_sink();
    set_object_source(nullptr);
    // the entries that used its statement objects are gone
    if (run_backend() && engine().db == run_backend().get())
        set_script_db(nullptr);
    run_backend().reset();
    return report;
}

void fill_param_list(Tfun_rec* entry, rv::db::Params* list)
{
    if (!entry || !list)
        return;
    list->clear();
    for (Tvar_rec* v = entry->object->params; v; v = v->next)
        list->add(v->name, rv::FieldType::String,
                  v->is_output ? rv::db::ParamDirection::Output : rv::db::ParamDirection::Input);
}

Tfun_rec* fun_load_params(Connection* connection, const QString& title, const QString& name, rv::db::Params* list)
{
    if (refuse_read_only())
        return nullptr;
    Tfun_rec* f = fun_get(title, name, connection, QString());
    if (f && list)
        fill_param_list(f, list);
    return f;
}

void fun_exec_params(Tfun_rec* entry, rv::db::Params* list)
{
    if (!entry || !list || !entry->object)
        return;
    copy_in(entry, list);
    fun_run(entry);
    copy_back(entry, list);
}

bool fun_stamp_differs(Tfun_rec* entry)
{
    if (!entry)
        return false;
    return fun_get_stamp(entry->name) != entry->stamp;
}

rv::db::Params* fun_prepare(Connection* connection, const QString& title, const QString& source, Tfun_rec** slot,
                            const QString& name)
{
    if (refuse_read_only() || !slot)
        return nullptr;
    install_release_hook();
    Tfun_rec*& entry = *slot;
    // A slot whose entry was freed behind the caller's back is empty.
    if (entry && !entry_alive(entry))
        entry = nullptr;
    bool changed = entry && fun_stamp_differs(entry);
    auto held = entry ? extras().find(entry) : extras().end();
    // The reuse path returns the same list object, with the values the caller last left in it. The
    // object is built if it is not compiled yet, its old error text is cleared and its state is
    // reset, so a former run does not show through.
    if (entry && !changed && held != extras().end() && held->second.params) {
        if (!entry->compiled)
            fun_build(entry->object.get());
        entry->object->error_text.clear();
        fun_reset(entry->object.get(), nullptr, nullptr);
        return held->second.params.get();
    }
    if (!entry || changed) {
        if (source.isEmpty() && name.isEmpty())
            return nullptr;
        entry = fun_get(title, name, connection, source);
        if (!entry)
            return nullptr;
    }
    // Reached for a new or changed entry, and also for an unchanged one that has no list yet.
    // Storing the new list destroys the former one, so pointers from an earlier call end here.
    auto list = std::make_unique<rv::db::Params>();
    fill_param_list(entry, list.get());
    rv::db::Params* out = list.get();
    extras()[entry].params = std::move(list);
    return out;
}

rv::ClientDataset* fun_last_dataset()
{
    Engine& e = engine();
    rv::ClientDataset* out = nullptr;
    for (auto it = e.result_sets.rbegin(); it != e.result_sets.rend(); ++it) {
        // A record without a node stands for a result of exec_sql. For the others the generation
        // must still match before the node is touched, because the node belongs to the object as
        // it was when the record was made.
        if (!it->node) {
            out = exec_sql_dataset();
            if (out)
                break;
            continue;
        }
        Tfun_rec* f = it->entry;
        if (!entry_alive(f) || !f->object || f->object->generation != it->generation || !it->node->sql ||
            !it->node->sql->query)
            continue;
        ScriptQuery* q = it->node->sql->query.get();
        out = query_dataset(q);
        if (!out && q->is_open())
            out = dataset_copy(f, q);
        if (out)
            break;
    }
    e.result_sets.clear();
    return out;
}

rv::ClientDataset* fun_open(rv::db::Params* list, Tfun_rec* entry)
{
    if (!entry || !entry->object)
        return nullptr;
    install_release_hook();
    if (list)
        copy_in(entry, list);
    // Emptied so that the search after the run sees this run's results alone. Resetting the copied
    // dataset also ends the pointer an earlier open of this entry may have returned.
    engine().result_sets.clear();
    extras()[entry].dataset.reset();
    fun_run(entry);
    if (list)
        copy_back(entry, list);
    return fun_last_dataset();
}

} // namespace rvs
