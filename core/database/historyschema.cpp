/*
 * Creates and versions the history tables in a PostgreSQL database. InstalledVersion reads the
 * stored version, or 0 when the meta table is absent. When that version is older than kVersion,
 * Ensure runs every creation statement inside one transaction held under an advisory lock. It also
 * runs the TimescaleDB statements when that extension is installed, then inserts the version. Each
 * statement tolerates existing objects, so a program repeating the work after another finds
 * everything in place.
 */
#include "historyschema.h"

namespace {

// Taken for the creation so two programs starting at once do not collide.
constexpr const char* kLockKey = "7306001";

// Every statement uses IF NOT EXISTS or OR REPLACE. In the view, celsius divides raw by 100 when
// value_scale is 2 and raw is not 19999, otherwise by 10: raw 2345 gives 23.45 with scale 2 and
// 234.5 otherwise. Ordinality numbers channels from 1, so the held bit is read at channel-1.
const char* const kCreateTables[] = {
    R"(CREATE TABLE IF NOT EXISTS vantrel_meta (
         key text PRIMARY KEY,
         value text NOT NULL))",
    R"(CREATE TABLE IF NOT EXISTS vantrel_runs (
         id bigserial PRIMARY KEY,
         run_key text NOT NULL UNIQUE,
         host text NOT NULL,
         port integer,
         device text NOT NULL,
         channel_count smallint NOT NULL,
         interval_s integer NOT NULL,
         start_time timestamptz NOT NULL,
         start_local timestamp(3) NOT NULL,
         channel_names text[] NOT NULL,
         unit text NOT NULL DEFAULT 'celsius',
         value_scale smallint NOT NULL,
         header bytea NOT NULL,
         parameters bytea NOT NULL,
         name_table bytea,
         created timestamptz NOT NULL DEFAULT now()))",
    // The key leads with time inside a run so that a run's time range is one
    // index range (and a hypertable's key must hold its time column).
    R"(CREATE TABLE IF NOT EXISTS vantrel_samples (
         run_id bigint NOT NULL REFERENCES vantrel_runs (id) ON DELETE CASCADE,
         row_index integer NOT NULL,
         time timestamptz NOT NULL,
         raw smallint[] NOT NULL,
         held bit varying(80),
         PRIMARY KEY (run_id, time, row_index)))",
    R"(CREATE INDEX IF NOT EXISTS vantrel_samples_time ON vantrel_samples (time))",
    R"(CREATE OR REPLACE VIEW vantrel_readings AS
       SELECT s.time,
              s.run_id AS run,
              v.channel::integer AS channel,
              r.channel_names[v.channel] AS name,
              (CASE WHEN r.value_scale = 2 AND v.raw <> 19999 THEN v.raw / 100.0
                    ELSE v.raw / 10.0 END)::double precision AS celsius,
              (get_bit(s.held, v.channel::integer - 1) = 1) AS held
         FROM vantrel_samples s
         JOIN vantrel_runs r ON r.id = s.run_id
         CROSS JOIN LATERAL unnest(s.raw) WITH ORDINALITY AS v(raw, channel))",
};

// Run only where timescaledb is installed; migrate_data lets a samples table that already holds
// rows become a hypertable, and both chunks and compression use seven-day spans.
const char* const kTimescale[] = {
    "SELECT create_hypertable('vantrel_samples', 'time', chunk_time_interval => "
    "INTERVAL '7 days', if_not_exists => true, migrate_data => true)",
    "ALTER TABLE vantrel_samples SET (timescaledb.compress, "
    "timescaledb.compress_segmentby = 'run_id', "
    "timescaledb.compress_orderby = 'time, row_index')",
    "SELECT add_compression_policy('vantrel_samples', INTERVAL '7 days', if_not_exists => true)",
};

std::string CreateFailure(const CPgConnection& c) {
    // 42501 is PostgreSQL's insufficient-privilege state, which gets its own advice; every other
    // failure gets the plain message.
    if (c.SqlState() == "42501")
        return "the database user has no right to create the history tables in this database "
               "(ask its owner to grant CREATE, or to run Vantrel once as a user who may): " +
               c.Error();
    return "the history tables cannot be created: " + c.Error();
}

std::string NewerSchemaMessage(int found) {
    return "the database holds history schema version " + std::to_string(found) +
           ", newer than the version " + std::to_string(CHistorySchema::kVersion) +
           " this program knows; update Vantrel to use this database";
}

} // namespace

int CHistorySchema::InstalledVersion(CPgConnection& c) {
    // to_regclass yields null instead of an error for a missing table, so a fresh database gives 0
    // rather than -1.
    CPgResult has = c.Exec("SELECT to_regclass('vantrel_meta') IS NOT NULL");
    if (!has.Ok())
        return -1;
    if (has.Text(0, 0) != "t")
        return 0;
    CPgResult v = c.Exec("SELECT value FROM vantrel_meta WHERE key = 'schema_version'");
    if (!v.Ok())
        return -1;
    // A meta table without the version row also reads as 0, and the creation is run again.
    return v.Rows() ? int(v.Int(0, 0)) : 0;
}

bool CHistorySchema::HasTimescale(CPgConnection& c) {
    CPgResult r = c.Exec("SELECT 1 FROM pg_extension WHERE extname = 'timescaledb'");
    return r.Ok() && r.Rows() > 0;
}

bool CHistorySchema::Ensure(CPgConnection& c, std::string& error) {
    int found = InstalledVersion(c);
    if (found < 0) {
        error = "the history schema cannot be read: " + c.Error();
        return false;
    }
    if (found > kVersion) {
        error = NewerSchemaMessage(found);
        return false;
    }
    // An up-to-date schema returns at once, without a transaction or the lock.
    if (found == kVersion)
        return true;
    const bool timescale = HasTimescale(c);
    // The advisory lock belongs to the transaction and is released at its end: a second program
    // waits here until the first commits, then its statements find the tables already made.
    bool ok = c.Run("BEGIN") && c.Run("SELECT pg_advisory_xact_lock($1)", {kLockKey});
    // Once a statement fails, ok stays false and the remaining statements are skipped.
    for (const char* sql : kCreateTables)
        ok = ok && c.Run(sql);
    if (ok && timescale)
        for (const char* sql : kTimescale)
            ok = ok && c.Run(sql);
    // DO NOTHING keeps a version row that is already there instead of failing on the key.
    ok = ok && c.Run("INSERT INTO vantrel_meta (key, value) VALUES ('schema_version', $1) "
                     "ON CONFLICT (key) DO NOTHING",
                     {std::to_string(kVersion)});
    if (!ok) {
        // The message is taken from the failed statement before rolling back.
        error = CreateFailure(c);
        c.Rollback();
        return false;
    }
    // A failed COMMIT is reported with the same message as a failed statement.
    if (!c.Run("COMMIT")) {
        error = CreateFailure(c);
        return false;
    }
    return true;
}
