// vantrel-cli stats FILE [--from "Y-M-D h:m:s"] [--to "Y-M-D h:m:s"]
//                        [--fahrenheit] [--all] [--csv OUT.csv]
// Prints the table of the history window's "统计..." for a span of a
// recording (default the whole file): per shown channel (every channel with
// --all) the smallest and largest value with their times and the mean, and
// the rows the header claims but the file lacks. --csv also writes the table
// as CSV.

#include "verbs.h"

#include "celltext.h"
#include "tdafile.h"
#include "tdasummary.h"
#include "trendstatistics.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr const char* kUsage =
    "usage: vantrel-cli stats FILE [--from \"Y-M-D h:m:s\"] [--to \"Y-M-D h:m:s\"] "
    "[--fahrenheit] [--all] [--csv OUT.csv]\n";

struct StatsOptions {
    std::string path, csv;
    SYSTEMTIME from{}, to{};
    bool hasFrom = false, hasTo = false, fahrenheit = false, all = false;
};

bool Fail(const char* what, const std::string& arg = {}) {
    std::fprintf(stderr, "vantrel-cli stats: %s%s\n", what, arg.c_str());
    return false;
}

bool ParseStatsArgs(const CliArgs& a, StatsOptions& o) {
    for (size_t i = 0; i < a.args.size(); ++i) {
        const std::string& arg = a.args[i];
        const bool hasValue = i + 1 < a.args.size();
        if (arg == "--fahrenheit") {
            o.fahrenheit = true;
        } else if (arg == "--all") {
            o.all = true;
        } else if (arg == "--from" || arg == "--to") {
            SYSTEMTIME& t = arg == "--from" ? o.from : o.to;
            if (!hasValue || !ParseTimeCellText(a.args[i + 1], t))
                return Fail("expected a time \"Y-M-D h:m:s\" after ", arg);
            (arg == "--from" ? o.hasFrom : o.hasTo) = true;
            ++i;
        } else if (arg == "--csv") {
            if (!hasValue)
                return Fail("expected a file name after --csv");
            o.csv = a.args[++i];
        } else if (!arg.empty() && arg[0] != '-' && o.path.empty()) {
            o.path = arg;
        } else {
            return Fail("unexpected argument ", "'" + arg + "'");
        }
    }
    if (o.path.empty()) {
        std::fputs(kUsage, stderr);
        return false;
    }
    return true;
}

} // namespace

int CmdStats(const CliArgs& a) {
    StatsOptions o;
    if (!ParseStatsArgs(a, o))
        return 2;
    CTdaFile file;
    const TdaError e = file.Open(o.path);
    if (e != TdaError::None) {
        std::fprintf(stderr, "vantrel-cli stats: cannot read '%s': %s\n", o.path.c_str(),
                     TdaErrorText(e));
        return 1;
    }
    if (!file.IntervalValid()) {
        std::fprintf(stderr, "vantrel-cli stats: '%s' has no positive sample interval\n",
                     o.path.c_str());
        return 1;
    }
    const TdaHeader& h = file.Header();
    const long long first = o.hasFrom ? CTrendStatistics::RowAtOrAfter(h, o.from) : 0;
    const long long last = o.hasTo ? CTrendStatistics::RowsUpTo(h, o.to) : h.sampleCount;
    SpanStatistics s;
    if (!CTrendStatistics::Compute(file, nullptr, first, last, file.Parameters(), file.NameTable(),
                                   o.fahrenheit, o.all, s)) {
        std::fprintf(stderr, "vantrel-cli stats: a row of '%s' cannot be read\n", o.path.c_str());
        return 1;
    }
    std::fputs(CTrendStatistics::Text(s).c_str(), stdout);
    if (!o.csv.empty() && !CTrendStatistics::SaveCsv(o.csv, s)) {
        std::fprintf(stderr, "vantrel-cli stats: cannot write '%s'\n", o.csv.c_str());
        return 1;
    }
    return 0;
}
