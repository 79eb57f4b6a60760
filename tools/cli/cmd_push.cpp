// vantrel-cli push FILE.tda --db CONNINFO [--host NAME]: sends a saved
// recording into the history database, with progress on stderr. Rows already
// stored are not sent again, so pushing a file twice adds nothing.

#include "verbs.h"

#include "historytransfer.h"
#include "pgconnection.h"

#include <cstdio>

namespace {

const char kUsage[] = "usage: vantrel-cli push FILE.tda --db CONNINFO [--host NAME]\n";

} // namespace

int CmdPush(const CliArgs& a) {
    // The host defaults to the local host name and is replaced only by "--host".
    std::string file, conninfo, host = LocalHostName();
    bool haveDb = false;
    for (size_t i = 0; i < a.args.size(); ++i) {
        const std::string& k = a.args[i];
        // Each flag needs a following value; a flag at the end falls through to the usage error,
        // because it starts with "--".
        if ((k == "--db" || k == "--host") && i + 1 < a.args.size()) {
            (k == "--db" ? conninfo : host) = a.args[++i];
            haveDb = haveDb || k == "--db";
        } else if (file.empty() && k.rfind("--", 0) != 0) {
            file = k;
        } else {
            std::fputs(kUsage, stderr);
            return 2;
        }
    }
    if (file.empty() || !haveDb) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    CPgConnection c;
    if (!c.Open(conninfo)) {
        std::fprintf(stderr, "vantrel-cli push: %s\n", c.Error().c_str());
        return 1;
    }
    // A value of -1 means nothing has been printed yet, and the check after the push uses it to
    // close the progress line with a newline.
    int lastPercent = -1;
    auto progress = [&](long long done, long long total) {
        // With no rows, total is 0 and the percent shows 100; 250 done of 1000 gives 25; the '\r'
        // redraws the same line only when the percent changes.
        int percent = total ? int(done * 100 / total) : 100;
        if (percent != lastPercent)
            std::fprintf(stderr, "\rpushing %s: %lld of %lld rows (%d%%)", file.c_str(), done,
                         total, percent);
        lastPercent = percent;
        // The callback always returns true.
        return true;
    };
    PushReport report;
    std::string error;
    // On success PushTdaFile fills report with the run id and the row counts; on failure it fills
    // error.
    bool ok = PushTdaFile(c, file, host, progress, report, error);
    if (lastPercent >= 0)
        std::fputc('\n', stderr);
    if (!ok) {
        std::fprintf(stderr, "vantrel-cli push: %s\n", error.c_str());
        return 1;
    }
    std::printf("run %lld: %lld rows in the file, %lld added\n", report.runId, report.rowsInFile,
                report.rowsAdded);
    return 0;
}
