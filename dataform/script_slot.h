#pragma once
// Small helpers the data form's lookup and calculation code share.

#include "dataform/records.h"
#include "script/engine.h"

#include <memory>

// A compiled script kept with the record that holds its text and released
// with it: the record keeps it as an opaque holder.
struct Towned_script {
    rvs::Tfun_rec* fun = nullptr;
    ~Towned_script()
    {
        if (fun)
            rvs::fun_free(fun);
    }
};

inline rvs::Tfun_rec** owned_script_slot(std::shared_ptr<void>& holder)
{
    if (!holder)
        holder = std::make_shared<Towned_script>();
    return &static_cast<Towned_script*>(holder.get())->fun;
}
