/*
 * Prints, for reading by eye, what an insert across two databases compiles to (node kinds, command
 * texts with their cross-database flag, select texts) and what a script shows for a timestamp read
 * into a variable.
 */
#include "test_script_db_fixture.h"
#include <iostream>
TEST_F(ScriptDbTest, Scratch)
{
    rvs::Tfun_rec* f = rvs::fun_get("t", QString(), erp.get(), "insert into morvi_sys..copy_target select code, qty from item");
    f->object->pool_mdl.each([](rvs::Tmdl_rec* n){ std::cout << "node kind " << int(n->kind) << "\n"; });
    f->object->pool_cmd.each([](rvs::Tcmd_rec* c){ std::cout << "cmd " << c->sql_text.toStdString() << " cross " << int(c->cross_db) << "\n"; });
    for (auto* n : f->object->select_nodes) std::cout << "sel " << n->sql->sql_text.toStdString() << "\n";
    rvs::fun_free(f);
    std::cout << run("declare @m datetime\nselect @m = made from item where code = 'A'\nprint @m") << "\n";
}
