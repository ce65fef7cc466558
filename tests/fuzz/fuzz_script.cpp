// The script compiler: any source compiles or is refused with a script
// error; nothing is run (a run could loop for ever).

#include "fuzz_common.h"

#include "script/engine.h"
#include "script/model.h"
#include "script/script_db.h"
#include "platform/data/value.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::quiet_messages();
    static rvs::MemoryScriptDb* memory = [] {
        auto* m = new rvs::MemoryScriptDb;
        rvs::engine_start();
        rvs::set_script_db(m);
        return m;
    }();
    (void)memory;
    try {
        if (rvs::Tfun_rec* f = rvs::fun_get(QStringLiteral("fuzz"), QString(), nullptr, fuzz::text(data, size)))
            rvs::fun_free(f);
    } catch (const rvs::ScriptError&) {
    } catch (const rv::DataError&) {
    }
    return 0;
}
