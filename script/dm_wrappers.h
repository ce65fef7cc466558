#pragma once
// The data module's script wrappers and the administrator rights caches.
//
// They belong to the data module (core/dm_data.h) but need the script engine,
// which sits above the core, so they live here as free functions over
// Dm_Data. (The administrator rights caches need no script: they are in
// core/manager_rights.h.)
//
// The wrappers bind the engine's entry points to the business connection
// morvi_erp and to the shared procedure parameter list Dm_Data->prc.params(),
// and refuse every script preparation while the chosen business database is
// read-only.

#include "core/dm_data.h"
#include "core/manager_rights.h"
#include "script/entry.h"

#include <QString>

// Prepares the entry the caller keeps in `slot` (one slot per metadata text or
// procedure) and returns its parameter list; nullptr on a read-only database
// (after the message) or when there is nothing to prepare.
rv::db::Params* prepare_fun(const QString& title, const QString& source, const QString& name, rvs::Tfun_rec** slot);
// Runs a prepared entry with the list's values and returns its last plain
// result set (nullptr when none).
rv::ClientDataset* run_fun(rv::db::Params* list, rvs::Tfun_rec* entry);
// Gets the procedure and refills Dm_Data->prc.params() with its parameters;
// nullptr on a read-only database (after the message) or for a built-in name.
rvs::Tfun_rec* prepare_prc(const QString& title, const QString& name);
// Runs the entry with the values of Dm_Data->prc.params() and reads every
// parameter back into that list.
void run_prc(rvs::Tfun_rec* entry);

// Points the script engine at the business connection of the data module
// and forgets it again when that data module is freed.
void point_engine_at_business();

// The business connection refuses writes below the wrappers too: while the
// chosen database is read-only every transaction on morvi_erp starts
// read-only. Called by the wrappers; the login calls it once the chosen
// database is known.
void dm_apply_read_only();
