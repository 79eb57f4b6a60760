// The history database, side by side in one run against a real server:
//  - backfill of a week at 1 s with 80 channels (604,800 rows) by push,
//    against PostgreSQL's own COPY FROM of the same rows as CSV;
//  - table size per million samples, wide (one row per sample row, values
//    as smallint[]) against narrow (one row per value), and the time to load
//    and to chart one channel for an hour from each;
//  - the CPU the streamer takes at 80 channels every second;
//  - catch-up of a one-hour outage from the run's file.
// Usage: database_bench [--db CONNINFO] [--rows N] [--stream-seconds S]
// (default CONNINFO: $VANTREL_TEST_PG, as scripts/with-postgres sets it).

#include "benchrecording.h"
#include "historyschema.h"
#include "historystore.h"
#include "historystreamer.h"
#include "historytransfer.h"
#include "timearith.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Uses the steady clock, so a change of the system time during a step cannot distort the measured
// seconds.
double Since(Clock::time_point t0) {
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

// User plus system time of the whole process (RUSAGE_SELF covers all its threads), so the
// streamer's background work is counted too; callers take the difference of two readings.
double CpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Gives the same value for a row and channel every time, so the CSV for COPY and the recording
// pushed hold identical samples. Example: r = 1, c = 2 gives 200 + 6 + (7 + 2) % 50 = 215.
int16_t BenchValue(long long r, int c) {
    return int16_t(200 + c * 3 + (r * 7 + c) % 50);
}

// Prints the connection's error only on failure and passes ok through, so a call can sit inside an
// if.
bool Must(bool ok, CPgConnection& c, const char* what) {
    if (!ok)
        std::fprintf(stderr, "database_bench: %s: %s\n", what, c.Error().c_str());
    return ok;
}

// The first column of the first row as text, or an empty string when the query fails or returns no
// rows; callers pass it to atof or atoll, where empty reads as 0.
std::string Scalar(CPgConnection& c, const std::string& sql) {
    CPgResult r = c.Exec(sql);
    return r.Ok() && r.Rows() ? r.Text(0, 0) : "";
}

// The rows of the recording as CSV in the samples table's columns.
std::string CsvOf(const BenchRecording& rec, long long runId, long long startEpoch) {
    // Each line is run_id, row_index, a UTC timestamp, the values as a quoted array literal
    // "{v0,v1,...}", then an empty field for held, which CSV format loads as NULL; 420 bytes per
    // row is only a reservation estimate.
    std::string csv;
    csv.reserve(size_t(rec.rows) * 420);
    char buf[64];
    for (long long r = 0; r < rec.rows; ++r) {
        // Row r is stamped r seconds after the run's start, one row per second.
        time_t t = time_t(startEpoch + r);
        tm u{};
        gmtime_r(&t, &u);
        int n = std::snprintf(buf, sizeof buf, "%lld,%lld,%04d-%02d-%02d %02d:%02d:%02d+00,\"{",
                              runId, r, u.tm_year + 1900, u.tm_mon + 1, u.tm_mday, u.tm_hour,
                              u.tm_min, u.tm_sec);
        csv.append(buf, size_t(n));
        for (int ch = 0; ch < kBenchChannels; ++ch) {
            // Only the first value goes without a leading comma; the commas are why the array
            // literal is quoted in the CSV.
            n = std::snprintf(buf, sizeof buf, ch ? ",%d" : "%d", BenchValue(r, ch));
            csv.append(buf, size_t(n));
        }
        csv += "}\",\n";
    }
    return csv;
}

// pg_total_relation_size counts the table with its indexes and TOAST; divided by 1e6 it gives
// decimal megabytes, and 0 if the query fails.
double TableMegabytes(CPgConnection& c, const char* table) {
    return std::atof(
               Scalar(c, std::string("SELECT pg_total_relation_size('") + table + "')").c_str()) /
           1e6;
}

// Backfill against COPY, the table emptied before each.
bool BackfillAgainstCopy(CPgConnection& c, const BenchRecording& rec) {
    // COPY goes first, its table size is taken, the samples are truncated, and then the push loads
    // the same rows into the empty table.
    PushReport report;
    std::string error;
    // The run row first (a small push), so COPY has a run to point at.
    CTdaFile f;
    f.Open(rec.path);
    HistoryRunInfo info{f.Header(),           f.Parameters(), f.NameTable(),
                        f.NameTablePresent(), "bench",        0};
    CHistoryStore store(c);
    HistoryRun run;
    // OpenRun creates the run row; its id and startEpoch fill the CSV, so COPY's rows point at an
    // existing run.
    if (!store.OpenRun(info, run))
        return Must(false, c, "run");
    const std::string csv = CsvOf(rec, run.id, run.startEpoch);
    // Flushes pending writes before each timed load, so each load starts from the same state.
    c.Run("CHECKPOINT");
    auto t0 = Clock::now();
    bool ok = c.CopyIn("COPY vantrel_samples (run_id, row_index, time, raw, held) FROM STDIN "
                       "(FORMAT csv)",
                       csv);
    const double copySeconds = Since(t0);
    if (!Must(ok, c, "COPY"))
        return false;
    const double samples = double(rec.rows) * kBenchChannels;
    // Taken before the TRUNCATE: this is the wide size printed below.
    const double wideMb = TableMegabytes(c, "vantrel_samples");
    // Empties only the samples; the run row stays for the push.
    c.Run("TRUNCATE vantrel_samples");
    c.Run("CHECKPOINT");

    t0 = Clock::now();
    ok = PushTdaFile(c, rec.path, "bench", nullptr, report, error);
    const double pushSeconds = Since(t0);
    if (!ok) {
        std::fprintf(stderr, "database_bench: push: %s\n", error.c_str());
        return false;
    }
    std::printf("backfill of %lld rows x %d channels (%.1f M samples)\n", rec.rows, kBenchChannels,
                samples / 1e6);
    std::printf("  COPY FROM of the same rows as CSV  %8.2f s\n", copySeconds);
    // Ratio example: COPY 10 s and push 14 s print 1.40.
    std::printf("  vantrel-cli push (PushTdaFile)     %8.2f s   = %.2f x COPY (target <= 1.5)\n",
                pushSeconds, pushSeconds / copySeconds);
    std::printf("  second push of the same file       ");
    t0 = Clock::now();
    // The same file again, into a table that already holds its rows; the result is not checked,
    // only the time and rowsAdded are printed.
    PushTdaFile(c, rec.path, "bench", nullptr, report, error);
    std::printf("%8.2f s, %lld rows added\n", Since(t0), report.rowsAdded);
    std::printf("table size (wide: one row per sample row)\n");
    std::printf("  vantrel_samples with indexes       %8.1f MB = %.2f MB per million samples\n",
                wideMb, wideMb / (samples / 1e6));
    return true;
}

// The same three hours of samples stored narrow: one row per value.
void NarrowAgainstWide(CPgConnection& c) {
    // At most 10,800 rows (three hours at one row a second) from what the pushes left in
    // vantrel_samples.
    const long long rows =
        std::min(10800LL, std::atoll(Scalar(c, "SELECT count(*) FROM vantrel_samples").c_str()));
    c.Run("DROP TABLE IF EXISTS bench_narrow, bench_wide");
    // LIKE ... INCLUDING ALL copies columns, constraints and indexes, so the wide copy carries the
    // same indexes as the real table.
    c.Run("CREATE TABLE bench_wide (LIKE vantrel_samples INCLUDING ALL)");
    c.Run("CREATE TABLE bench_narrow (run_id bigint NOT NULL, row_index integer NOT NULL, "
          "channel smallint NOT NULL, time timestamptz NOT NULL, raw smallint NOT NULL, "
          "held boolean, PRIMARY KEY (run_id, channel, time))");
    c.Run("CREATE INDEX ON bench_narrow (time)");
    auto t0 = Clock::now();
    c.Run("INSERT INTO bench_wide SELECT * FROM vantrel_samples WHERE row_index < " +
          std::to_string(rows));
    const double wideLoad = Since(t0);
    t0 = Clock::now();
    // WITH ORDINALITY numbers the array elements from 1, the same base as PostgreSQL array
    // subscripts, so channel 17 here is raw[17] in the wide query.
    c.Run("INSERT INTO bench_narrow SELECT s.run_id, s.row_index, v.ch, s.time, v.raw, NULL "
          "FROM vantrel_samples s, unnest(s.raw) WITH ORDINALITY v(raw, ch) "
          "WHERE s.row_index < " +
          std::to_string(rows));
    const double narrowLoad = Since(t0);
    // Refreshes planner statistics after the bulk inserts, before the queries are timed.
    c.Run("VACUUM ANALYZE bench_wide");
    c.Run("VACUUM ANALYZE bench_narrow");
    // Example: 10,800 rows x 80 channels gives 0.864 million samples.
    const double million = double(rows) * kBenchChannels / 1e6;
    // The second hour after the earliest time in bench_wide, used for both tables; with fewer than
    // 7,200 rows that window holds fewer rows or none.
    const std::string hour = "time >= (SELECT min(time) FROM bench_wide) + interval '1 hour' "
                             "AND time < (SELECT min(time) FROM bench_wide) + interval '2 hours'";
    t0 = Clock::now();
    // Twenty runs averaged; only a count comes back, so sending rows to the client stays out of
    // the timing.
    for (int i = 0; i < 20; ++i)
        Scalar(c, "SELECT count(*) FROM (SELECT time, s.raw[17] FROM bench_wide s WHERE " + hour +
                      ") q");
    const double wideQuery = Since(t0) / 20;
    t0 = Clock::now();
    for (int i = 0; i < 20; ++i)
        Scalar(c, "SELECT count(*) FROM (SELECT time, raw FROM bench_narrow WHERE channel = 17 "
                  "AND " +
                      hour + ") q");
    const double narrowQuery = Since(t0) / 20;
    std::printf("narrow against wide, the first %lld rows (%.2f M samples)\n", rows, million);
    std::printf("  wide   %7.1f MB = %6.2f MB per million samples, load %6.2f s, "
                "one channel for an hour %6.2f ms\n",
                TableMegabytes(c, "bench_wide"), TableMegabytes(c, "bench_wide") / million,
                wideLoad, wideQuery * 1e3);
    std::printf("  narrow %7.1f MB = %6.2f MB per million samples, load %6.2f s, "
                "one channel for an hour %6.2f ms\n",
                TableMegabytes(c, "bench_narrow"), TableMegabytes(c, "bench_narrow") / million,
                narrowLoad, narrowQuery * 1e3);
    c.Run("DROP TABLE bench_narrow, bench_wide");
}

// A run file that grows by one row per call, as a run writes it.
struct GrowingRun {
    // The header starts at the current time with no rows and the file is created empty; rows come
    // only through Append.
    explicit GrowingRun(const std::string& name) : path(BenchTempPath(name)) {
        header = BeginTdaHeader(1, kBenchChannels, CurrentLocalTime());
        params = MakeFreshCurveParameters();
        params.channelCount = kBenchChannels;
        file.Create(path, header, params);
    }
    ~GrowingRun() { std::remove(path.c_str()); }
    // Each call fills the row from BenchValue, counts the sample in the header, rewrites the
    // header and then appends the row.
    void Append(long long r, int16_t* row) {
        for (int ch = 0; ch < kBenchChannels; ++ch)
            row[ch] = BenchValue(r, ch);
        AccountForSample(header, CurrentLocalTime());
        file.WriteHeader(header);
        file.AppendRow(row);
    }
    HistoryRunInfo Info() const { return {header, params, {}, false, "bench", 1}; }
    std::string path;
    TdaHeader header{};
    CurveParameters params{};
    CTdaFile file;
};

// Feeds one row a second to the streamer and reports the process CPU spent over that time as a
// share of one core.
void StreamingCpu(const std::string& conninfo, int seconds) {
    GrowingRun run("stream.tda");
    CHistoryStreamer streamer(conninfo);
    streamer.BeginRun(run.Info(), run.path);
    int16_t row[kMaxChannels] = {};
    const std::bitset<kMaxChannels> none;
    // Connecting and opening the run finish before the CPU reading, so they stay out of it.
    streamer.WaitStored(std::chrono::seconds(10)); // connected, run opened
    const double cpu0 = CpuSeconds();
    auto t0 = Clock::now();
    for (int s = 0; s < seconds; ++s) {
        run.Append(s, row);
        streamer.OnRowRecorded(s, row, kBenchChannels, none);
        // Sleeps until absolute deadlines t0 + s + 1, so time spent in the work does not add up
        // into drift.
        std::this_thread::sleep_until(t0 + std::chrono::seconds(s + 1));
    }
    const double cpu = CpuSeconds() - cpu0, wall = Since(t0);
    streamer.WaitStored(std::chrono::seconds(10));
    std::printf("streaming at %d channels, one row a second for %d s\n", kBenchChannels, seconds);
    // Example: 0.3 s of CPU over 60 s of wall time prints 0.500 %.
    std::printf("  process CPU %.3f s in %.1f s = %.3f %% of a core (target < 1 %%), %lld rows "
                "stored\n",
                cpu, wall, 100 * cpu / wall, streamer.Status().stored);
}

// 3,600 rows are written before the streamer exists, so all but the last must be read back from
// the file.
void CatchUp(const std::string& conninfo) {
    GrowingRun run("outage.tda");
    int16_t row[kMaxChannels] = {};
    for (long long r = 0; r < 3600; ++r)
        run.Append(r, row);
    CHistoryStreamer streamer(conninfo);
    auto t0 = Clock::now();
    streamer.BeginRun(run.Info(), run.path);
    // Only the newest row is in hand: the hour before it comes from the file.
    streamer.OnRowRecorded(3599, row, kBenchChannels, {});
    // The timing covers BeginRun through WaitStored, with a limit of 120 s.
    const bool ok = streamer.WaitStored(std::chrono::seconds(120));
    std::printf("catch-up of a one-hour outage (3600 rows x %d channels from the file)\n",
                kBenchChannels);
    std::printf("  %.2f s (target < 10 s), %s, %lld rows stored\n", Since(t0),
                ok ? "complete" : "NOT complete", streamer.Status().stored);
}

} // namespace

// Defaults: 604,800 rows (seven days at one row a second) and 60 s of streaming.
int main(int argc, char** argv) {
    const char* env = std::getenv("VANTREL_TEST_PG");
    std::string base = env ? env : "";
    long long rows = 604800;
    int streamSeconds = 60;
    // Arguments are read in flag and value pairs; an unknown flag skips its value, and a trailing
    // flag without a value is ignored.
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--db"))
            base = argv[i + 1];
        else if (!std::strcmp(argv[i], "--rows"))
            rows = std::atoll(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--stream-seconds"))
            streamSeconds = std::atoi(argv[i + 1]);
    }
    if (base.empty()) {
        std::fprintf(stderr, "database_bench: give --db CONNINFO or run it under "
                             "scripts/with-postgres\n");
        return 2;
    }
    CPgConnection admin;
    if (!Must(admin.Open(base), admin, "connect"))
        return 1;
    // A scratch database is dropped and made anew on each run; FORCE ends any sessions still
    // connected to it.
    admin.Run("DROP DATABASE IF EXISTS vantrel_bench WITH (FORCE)");
    if (!Must(admin.Run("CREATE DATABASE vantrel_bench"), admin, "create database"))
        return 1;
    // The dbname appended here takes effect over any dbname in the base string, as libpq uses the
    // later keyword.
    const std::string conninfo = base + " dbname=vantrel_bench";
    CPgConnection c;
    std::string error;
    if (!Must(c.Open(conninfo), c, "connect") || !CHistorySchema::Ensure(c, error)) {
        std::fprintf(stderr, "database_bench: %s\n", error.c_str());
        return 1;
    }
    std::printf("%s\n", Scalar(c, "SELECT version()").c_str());
    std::printf("timescaledb: %s\n", CHistorySchema::HasTimescale(c) ? "yes" : "no");
    // Written with BenchValue, the same generator CsvOf uses.
    BenchRecording rec("backfill.tda", rows, kBenchChannels, MakeFreshCurveParameters(), BenchValue,
                       nullptr);
    if (!BackfillAgainstCopy(c, rec))
        return 1;
    // Runs after the backfill because it reads the rows the pushes left in vantrel_samples; a
    // failed backfill ends main before this.
    NarrowAgainstWide(c);
    CatchUp(conninfo);
    StreamingCpu(conninfo, streamSeconds);
    // The working connection is closed before the scratch database is dropped.
    c.Close();
    admin.Run("DROP DATABASE IF EXISTS vantrel_bench WITH (FORCE)");
    return 0;
}
