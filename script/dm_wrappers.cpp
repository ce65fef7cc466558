#include "script/dm_wrappers.h"

#include "core/globals.h"
#include "script/engine.h"

#include <QPointer>

namespace {

rv::db::Connection* erp()
{
    // Objects are looked up on the engine's current connection; the login
    // points it at the business connection, and so do the wrappers when no
    // run has set one yet.
    rvs::Engine& e = rvs::engine();
    if (!e.cur_connection)
        point_engine_at_business();
    return &Dm_Data->morvi_erp;
}

} // namespace

void point_engine_at_business()
{
    rvs::Engine& e = rvs::engine();
    e.cur_connection = &Dm_Data->morvi_erp;
    // A freed data module must not leave the engine a dangling connection:
    // a later data module may even be allocated at the same address.
    static QPointer<TDm_Data> watched;
    if (watched != Dm_Data) {
        watched = Dm_Data;
        rv::db::Connection* c = &Dm_Data->morvi_erp;
        QObject::connect(Dm_Data, &QObject::destroyed, [c] {
            if (rvs::engine().cur_connection == c)
                rvs::engine().cur_connection = nullptr;
        });
    }
}

rv::db::Params* prepare_fun(const QString& title, const QString& source, const QString& name, rvs::Tfun_rec** slot)
{
    // the engine's entry point refuses on a read-only database
    dm_apply_read_only();
    return rvs::fun_prepare(erp(), title, source, slot, name);
}

rv::ClientDataset* run_fun(rv::db::Params* list, rvs::Tfun_rec* entry) { return rvs::fun_open(list, entry); }

rvs::Tfun_rec* prepare_prc(const QString& title, const QString& name)
{
    dm_apply_read_only();
    return rvs::fun_load_params(erp(), title, name, &Dm_Data->prc.params());
}

void run_prc(rvs::Tfun_rec* entry) { rvs::fun_exec_params(entry, &Dm_Data->prc.params()); }

void dm_apply_read_only()
{
    if (Dm_Data)
        Dm_Data->morvi_erp.setReadOnly(db_read_only);
}
