#pragma once
// The history tables in PostgreSQL, created on first use and versioned.
//
//   vantrel_meta      key/value; 'schema_version' is the version below
//   vantrel_runs      one row per run: where it came from, its layout, and the
//                     exact header, parameter block and name table of its file
//   vantrel_samples   one row per sample row (wide): run, row index, time, the
//                     raw values as smallint[], and which values were held
//   vantrel_readings  view: (time, run, channel, name, celsius, held)
//
// A sample row is keyed by its run and row index, so sending it twice changes
// nothing. Where the timescaledb extension is installed in the database the
// samples table becomes a hypertable with compression.

#include "pgconnection.h"

#include <string>

class CHistorySchema {
public:
    static constexpr int kVersion = 1;

    // Creates what is missing (idempotent; safe against a second program
    // doing the same at the same time). False with a message naming the
    // cause: no right to create tables, or a schema newer than this program.
    static bool Ensure(CPgConnection& c, std::string& error);
    // The version stored in the database; 0 when there are no tables yet,
    // -1 when it cannot be read.
    static int InstalledVersion(CPgConnection& c);
    static bool HasTimescale(CPgConnection& c);
};
