#pragma once
// "统计...": per shown channel the smallest value with the time it first
// occurs, the largest likewise, and the mean, over a span of a recording's
// rows, with the rows the header claims but the file does not hold. The
// file does not record which rows were held from an earlier poll, so held
// rows are not counted. Values are in the shown unit by the one conversion
// rule of the program.
//
// The numbers come from the file's row summary (CTdaSummary) where it is
// built, and from the rows themselves elsewhere; the result is the same.

#include "curveparameters.h"
#include "systemtime.h"
#include "tdaheader.h"

#include <string>
#include <vector>

class CTdaFile;
class CTdaSummary;

struct ChannelStatistics {
    int channel = 0;  // 0-based
    std::string name; // the custom name in use, else "通道N"
    bool hasRows = false;
    double min = 0, max = 0, mean = 0; // degrees in the shown unit
    int minDecimals = 1, maxDecimals = 1;
    SYSTEMTIME minTime{}, maxTime{};
};

struct SpanStatistics {
    SYSTEMTIME from{}, to{}; // times of the span's first and last row
    long long rows = 0;      // rows of the span the header claims
    long long missingRows = 0;
    bool fahrenheit = false;
    bool hundredths = false; // the file's values are hundredths
    std::vector<ChannelStatistics> channels;
};

class CTrendStatistics {
public:
    // Rows first .. last - 1 (clamped to the header's rows) of every channel
    // c < channelCount whose visibility bit is set (all with allChannels).
    // summary may be null. False when a row could not be read.
    static bool Compute(CTdaFile& file, const CTdaSummary* summary, long long first, long long last,
                        const CurveParameters& para, const ChannelNameTable& names, bool fahrenheit,
                        bool allChannels, SpanStatistics& out);
    // The row of a time in the recording (rows before the start are 0).
    static long long RowAtOrAfter(const TdaHeader& h, const SYSTEMTIME& t);
    // The number of rows whose time is t or earlier (the end of a span that
    // includes t).
    static long long RowsUpTo(const TdaHeader& h, const SYSTEMTIME& t);

    // The table as text: two title lines, then one tab-separated line per
    // channel (for the clipboard and the command line).
    static std::string Text(const SpanStatistics& s);
    // The table as CSV (RFC 4180: fields with a comma, quote or line break
    // quoted, quotes doubled; CRLF line ends), UTF-8 with a byte order mark.
    static std::string Csv(const SpanStatistics& s);
    // Writes Csv through a temporary file in the same folder, flushed to the
    // disk and renamed over path; the old file survives any failure.
    static bool SaveCsv(const std::string& path, const SpanStatistics& s);
};
