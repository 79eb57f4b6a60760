// vantrel-cli pull --db CONNINFO --run ID --out FILE.tda: writes a stored run
// back as a recording that every part of the program opens.

#include "verbs.h"

#include "historytransfer.h"
#include "pgconnection.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace {

const char kUsage[] = "usage: vantrel-cli pull --db CONNINFO --run ID --out FILE.tda\n";

// Accepts only a whole decimal string with no overflow (checked through errno) and a value above
// zero, so "0", "" and "7a" fail.
bool ParseRunId(const std::string& s, long long& id) {
    char* end = nullptr;
    errno = 0;
    id = std::strtoll(s.c_str(), &end, 10);
    return !errno && end != s.c_str() && !*end && id > 0;
}

} // namespace

int CmdPull(const CliArgs& a) {
    std::string conninfo, out;
    // A value of -1 means "--run not seen yet"; a valid id is always above zero, so the check
    // below catches a missing "--run".
    long long runId = -1;
    bool haveDb = false;
    // Arguments are read as key and value pairs; an odd last argument is left out of the loop and
    // rejected through the size check below.
    for (size_t i = 0; i + 1 < a.args.size(); i += 2) {
        const std::string &k = a.args[i], &v = a.args[i + 1];
        if (k == "--db") {
            conninfo = v;
            haveDb = true;
        } else if (k == "--out") {
            out = v;
        } else if (!(k == "--run" && ParseRunId(v, runId))) {
            std::fputs(kUsage, stderr);
            return 2;
        }
    }
    if (a.args.size() % 2 || !haveDb || out.empty() || runId < 0) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    CPgConnection c;
    if (!c.Open(conninfo)) {
        std::fprintf(stderr, "vantrel-cli pull: %s\n", c.Error().c_str());
        return 1;
    }
    long long rows = 0;
    std::string error;
    if (!PullRunToTda(c, runId, out, rows, error)) {
        std::fprintf(stderr, "vantrel-cli pull: %s\n", error.c_str());
        return 1;
    }
    std::printf("run %lld: %lld rows written to %s\n", runId, rows, out.c_str());
    return 0;
}
