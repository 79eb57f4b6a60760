// vantrel-cli info FILE [--rows FROM COUNT] [--fahrenheit]
// Prints a recording's header, parameters and channel names, and optionally
// rows FROM (0-based) .. FROM+COUNT-1 with their times and values in degrees.

#include "verbs.h"

#include "gbktext.h"
#include "tdafile.h"
#include "timearith.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

struct InfoOptions {
    std::string path;
    bool fahrenheit = false;
    bool rows = false;
    long long from = 0;
    long long count = 0;
};

// Accepts only a whole string of decimal digits with an optional sign, and rejects negative
// results, so "", "12x" and "-3" all fail; out is written even when the parse fails.
bool ParseCount(const std::string& s, long long& out) {
    char* end = nullptr;
    out = std::strtoll(s.c_str(), &end, 10);
    return !s.empty() && *end == 0 && out >= 0;
}

// The first argument not starting with '-' becomes the path and any later one is rejected;
// "--rows" takes the next two arguments as FROM and COUNT; a false return makes CmdInfo exit with
// 2.
bool ParseInfoArgs(const CliArgs& a, InfoOptions& o) {
    for (size_t i = 0; i < a.args.size(); ++i) {
        const std::string& arg = a.args[i];
        if (arg == "--fahrenheit") {
            o.fahrenheit = true;
        } else if (arg == "--rows") {
            // Needs two more arguments after "--rows": with {"f", "--rows", "5"}, i is 1 and i + 2
            // is 3, which is not below the size of 3, so it fails.
            if (i + 2 >= a.args.size() || !ParseCount(a.args[i + 1], o.from) ||
                !ParseCount(a.args[i + 2], o.count)) {
                std::fprintf(stderr, "vantrel-cli info: --rows needs FROM and COUNT (>= 0)\n");
                return false;
            }
            o.rows = true;
            // Skips over FROM and COUNT so the loop does not read them as a path.
            i += 2;
        } else if (o.path.empty() && (arg.empty() || arg[0] != '-')) {
            o.path = arg;
        } else {
            std::fprintf(stderr, "vantrel-cli info: unexpected argument '%s'\n", arg.c_str());
            return false;
        }
    }
    if (o.path.empty()) {
        std::fprintf(stderr, "usage: vantrel-cli info FILE [--rows FROM COUNT] [--fahrenheit]\n");
        return false;
    }
    return true;
}

void PrintTime(const char* label, const SYSTEMTIME& t) {
    std::printf("%s%s\n", label, DateTimeText(t).c_str());
}

// Prints the header fields in order, showing the signature bytes as hex and checking the stored
// checksum against the file's checksum validation.
void PrintHeader(const CTdaFile& f) {
    const TdaHeader& h = f.Header();
    std::printf("file: %s\n", f.Path().c_str());
    std::printf("size: %lld bytes\n", f.FileSize());
    std::printf("signature:");
    for (uint8_t b : h.signature)
        std::printf(" %02X", b);
    std::printf("\n");
    std::printf("maker: %s\n", BoundedFieldText(h.makerName, sizeof h.makerName).c_str());
    std::printf("interval: %d s\n", h.sampleInterval);
    std::printf("channels: %d\n", h.channelCount);
    std::printf("samples: %d (rows available: %lld)\n", h.sampleCount, f.RowCount());
    PrintTime("run start: ", h.runStartTime);
    PrintTime("last sample: ", h.lastSampleTime);
    if (f.ChecksumValid())
        std::printf("checksum: %d (valid)\n", h.checksum);
    else
        std::printf("checksum: %d (INVALID, expected %d)\n", h.checksum, ComputeTdaChecksum(h));
    // Only a scale of 2 is labelled hundredths; any other value is labelled tenths.
    std::printf("value scale: %d (%s)\n", h.valueScale,
                h.valueScale == 2 ? "hundredths" : "tenths");
}

void PrintParameters(const CTdaFile& f) {
    const CurveParameters& p = f.Parameters();
    std::printf("time length: %d %s\n", p.timeLength,
                p.timeLengthInSeconds ? "seconds" : "minutes");
    // The limits are stored in tenths of a degree, so a yMinTenths of -200 prints as -20.0.
    std::printf("range: %.1f .. %.1f\n", p.yMinTenths / 10.0, p.yMaxTenths / 10.0);
}

void PrintNames(const CTdaFile& f) {
    // The trailer is checked before the name table, so a run that was not stopped normally reports
    // that state rather than "none stored".
    if (f.TrailerMissing()) {
        std::printf("names: missing (recording was not stopped normally)\n");
        return;
    }
    if (!f.NameTablePresent()) {
        std::printf("names: none stored\n");
        return;
    }
    const ChannelNameTable& t = f.NameTable();
    std::printf("names: stored, custom names %s\n", t.customNamesEnabled ? "on" : "off");
    // Channels are numbered from 1 for display, while ChannelNameUtf8 takes the 0-based index.
    for (int n = 0; n < f.ChannelCount(); ++n)
        std::printf("  %d: %s\n", n + 1, ChannelNameUtf8(t, n).c_str());
}

// Returns the process exit code: 0 when the rows are printed, 1 on a bad start row or a read
// error.
int PrintRows(CTdaFile& f, const InfoOptions& o) {
    // A count of 0 prints nothing and succeeds, even when FROM lies beyond the file.
    if (o.count == 0)
        return 0;
    if (o.from >= f.RowCount()) {
        std::fprintf(stderr, "vantrel-cli info: row %lld outside the file (%lld rows)\n", o.from,
                     f.RowCount());
        return 1;
    }
    const uint8_t scale = f.Header().valueScale;
    int16_t row[kMaxChannels] = {};
    // The span is clipped to the file: with 10 rows, FROM 8 and COUNT 5, only rows 8 and 9 are
    // printed.
    long long end = std::min(o.from + o.count, f.RowCount());
    for (long long i = o.from; i < end; ++i) {
        if (!f.ReadRow(i, row)) {
            std::fprintf(stderr, "vantrel-cli info: %s at row %lld\n",
                         TdaErrorText(TdaError::ReadFailed), i);
            return 1;
        }
        SYSTEMTIME t = f.RowTime(i);
        std::printf("%lld  %s", i, DateTimeText(t).c_str());
        for (int c = 0; c < f.ChannelCount(); ++c)
            std::printf(" %5.1f", RawToDegrees(row[c], scale, o.fahrenheit));
        std::printf("\n");
    }
    return 0;
}

} // namespace

// Exits with 2 on a usage error, 1 when the file cannot be opened or a row fails, and 0 otherwise.
int CmdInfo(const CliArgs& a) {
    InfoOptions o;
    if (!ParseInfoArgs(a, o))
        return 2;
    CTdaFile f;
    TdaError e = f.Open(o.path, CTdaFile::Mode::ReadOnly);
    if (e != TdaError::None) {
        std::fprintf(stderr, "vantrel-cli info: %s: %s\n", o.path.c_str(), TdaErrorText(e));
        return 1;
    }
    PrintHeader(f);
    PrintParameters(f);
    PrintNames(f);
    // A bad interval only produces a warning on stderr; the header has already been printed and
    // the exit code is unchanged.
    if (!f.IntervalValid())
        std::fprintf(stderr, "vantrel-cli info: warning: %s\n",
                     TdaErrorText(TdaError::NonPositiveInterval));
    return o.rows ? PrintRows(f, o) : 0;
}
