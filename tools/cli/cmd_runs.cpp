// vantrel-cli runs --db CONNINFO: lists the runs in the history database.

#include "verbs.h"

#include "historyschema.h"
#include "historystore.h"
#include "pgconnection.h"

#include <cstdio>

// Returns 2 for wrong usage and 1 for any failure to connect, to read the schema or to list runs.
// An empty database is not a failure and returns 0.
int CmdRuns(const CliArgs& a) {
    if (a.args.size() != 2 || a.args[0] != "--db") {
        std::fputs("usage: vantrel-cli runs --db CONNINFO\n", stderr);
        return 2;
    }
    CPgConnection c;
    if (!c.Open(a.args[1])) {
        std::fprintf(stderr, "vantrel-cli runs: %s\n", c.Error().c_str());
        return 1;
    }
    // InstalledVersion gives 0 for a database without Vantrel history, a negative value when the
    // read fails, and otherwise the installed version. Only versions 1 through kVersion go on to
    // the listing.
    const int version = CHistorySchema::InstalledVersion(c);
    if (version == 0) {
        std::printf("no runs (the database holds no Vantrel history yet)\n");
        return 0;
    }
    std::string error;
    // For a version newer than this program knows, Ensure is called only to fill error with its
    // reason; its return value is not used.
    if (version < 0 || version > CHistorySchema::kVersion) {
        if (version < 0)
            error = "the history schema cannot be read: " + c.Error();
        else
            CHistorySchema::Ensure(c, error);
        std::fprintf(stderr, "vantrel-cli runs: %s\n", error.c_str());
        return 1;
    }
    CHistoryStore store(c);
    std::vector<HistoryRunSummary> runs;
    if (!store.ListRuns(runs)) {
        std::fprintf(stderr, "vantrel-cli runs: %s\n", store.Error().c_str());
        return 1;
    }
    std::printf("%6s  %-19s  %-16s %4s %8s %9s %10s\n", "id", "start", "host", "port", "channels",
                "interval", "rows");
    // A port of 0 prints "-", any other port prints COM and the number (3 gives COM3). The
    // interval column gets an "s" suffix.
    for (const auto& r : runs)
        std::printf("%6lld  %-19s  %-16s %4s %8d %8ds %10lld\n", r.id, r.startLocal.c_str(),
                    r.host.c_str(), r.port ? ("COM" + std::to_string(r.port)).c_str() : "-",
                    r.channels, r.interval, r.rows);
    return 0;
}
