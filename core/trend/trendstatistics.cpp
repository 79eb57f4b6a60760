/*
 * Computes each channel's minimum, maximum and mean over a span of file rows and renders them as
 * tab-separated text or as CSV written to disk. Compute clamps the span to the header's sample
 * count and counts the rows between the file's actual row count and the span's end as missing. It
 * takes the range totals from the given summary when that summary covers the same number of rows,
 * and otherwise from an unbuilt one that reads every row. Text and Csv lay out the same cells from
 * Cells. SaveCsv writes to a temporary file in the target's folder, syncs it, renames it over the
 * target, then syncs the folder. RowAtOrAfter and RowsUpTo turn a time into a row index by the
 * sample interval.
 */
#include "trendstatistics.h"

#include "tdafile.h"
#include "tdasummary.h"
#include "timearith.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>

namespace {

std::string TimeText(const SYSTEMTIME& t) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%d-%d-%d %d:%d:%d", t.wYear, t.wMonth, t.wDay, t.wHour,
                  t.wMinute, t.wSecond);
    return buf;
}

std::string Number(double v, int decimals) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
    return buf;
}

std::string ChannelLabel(const ChannelNameTable& names, int c) {
    std::string name;
    if (names.customNamesEnabled)
        name = ChannelNameUtf8(names, c);
    // Falls back to the 1-based channel number when no custom name is available.
    return name.empty() ? "通道" + std::to_string(c + 1) : name;
}

// The table's cells: a header row and one row per channel.
std::vector<std::vector<std::string>> Cells(const SpanStatistics& s) {
    const std::string unit = s.fahrenheit ? "F" : "℃";
    std::vector<std::vector<std::string>> rows;
    rows.push_back({"通道", "最小值(" + unit + ")", "最小值时间", "最大值(" + unit + ")",
                    "最大值时间", "平均值(" + unit + ")", "缺失行数"});
    // The mean gets one decimal more than the values: 3 for hundredths, 2 for tenths.
    const int meanDecimals = s.hundredths ? 3 : 2;
    for (const ChannelStatistics& c : s.channels) {
        // A channel without rows still gets its row, with empty value cells and the missing-row
        // count.
        if (!c.hasRows) {
            rows.push_back({c.name, "", "", "", "", "", std::to_string(s.missingRows)});
            continue;
        }
        rows.push_back({c.name, Number(c.min, c.minDecimals), TimeText(c.minTime),
                        Number(c.max, c.maxDecimals), TimeText(c.maxTime),
                        Number(c.mean, meanDecimals), std::to_string(s.missingRows)});
    }
    return rows;
}

std::string CsvField(const std::string& f) {
    // Only fields containing a comma, a quote, CR or LF are quoted, with inner quotes doubled: a"b
    // becomes "a""b".
    if (f.find_first_of(",\"\r\n") == std::string::npos)
        return f;
    std::string q = "\"";
    for (char ch : f) {
        if (ch == '"')
            q += '"';
        q += ch;
    }
    return q + "\"";
}

bool WriteAll(int fd, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        // An interrupted write is retried; a zero return or any other error fails.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += size_t(n);
    }
    return true;
}

} // namespace

long long CTrendStatistics::RowAtOrAfter(const TdaHeader& h, const SYSTEMTIME& t) {
    // A non-positive interval returns 0 instead of dividing by it.
    if (h.sampleInterval <= 0)
        return 0;
    const long long seconds = DiffSeconds(t, h.runStartTime);
    if (seconds <= 0)
        return 0;
    // Ceiling division: with interval 10, 25 s gives row 3 (at 30 s) and 20 s gives row 2.
    return (seconds + h.sampleInterval - 1) / h.sampleInterval;
}

long long CTrendStatistics::RowsUpTo(const TdaHeader& h, const SYSTEMTIME& t) {
    if (h.sampleInterval <= 0)
        return 0;
    const long long seconds = DiffSeconds(t, h.runStartTime);
    // Counts rows at times 0, interval, ... up to t: 25 s at interval 10 gives 3; a time before
    // the start gives 0.
    return seconds < 0 ? 0 : seconds / h.sampleInterval + 1;
}

bool CTrendStatistics::Compute(CTdaFile& file, const CTdaSummary* summary, long long first,
                               long long last, const CurveParameters& para,
                               const ChannelNameTable& names, bool fahrenheit, bool allChannels,
                               SpanStatistics& out) {
    const TdaHeader& h = file.Header();
    const long long claimed = std::max<long long>(h.sampleCount, 0);
    // last is clamped to first .. claimed, so the span is empty rather than negative.
    first = std::clamp(first, 0LL, claimed);
    last = std::clamp(last, first, claimed);
    out = SpanStatistics{};
    out.fahrenheit = fahrenheit;
    out.hundredths = h.valueScale == 2;
    out.rows = last - first;
    // Example: span 0 .. 100 with 80 rows present gives 20 missing rows.
    out.missingRows = std::max(0LL, last - std::max(first, file.RowCount()));
    out.from = file.RowTime(first);
    // to is the span's last row, or first when the span is empty.
    out.to = file.RowTime(std::max(first, last - 1));

    std::vector<ChannelTotals> totals;
    bool ok = true;
    // A summary built for a different row count is not used.
    if (summary && summary->Rows() == file.RowCount()) {
        ok = summary->RangeTotals(file, first, last, totals);
    } else {
        const CTdaSummary none(file); // nothing built: every row is read
        ok = none.RangeTotals(file, first, last, totals);
    }
    if (!ok)
        return false;
    const int channels = std::clamp(file.ChannelCount(), 0, kMaxChannels);
    const int divisor = out.hundredths ? 100 : 10;
    for (int c = 0; c < channels; ++c) {
        if (!allChannels && !GetBit(para.visibleChannels, c))
            continue;
        ChannelStatistics s;
        s.channel = c;
        s.name = ChannelLabel(names, c);
        const ChannelTotals& t = totals[size_t(c)];
        s.hasRows = t.count > 0;
        if (s.hasRows) {
            s.min = RawToDegrees(t.min, h.valueScale, fahrenheit);
            s.max = RawToDegrees(t.max, h.valueScale, fahrenheit);
            s.minDecimals = TdaValueDecimals(h.valueScale, t.min);
            s.maxDecimals = TdaValueDecimals(h.valueScale, t.max);
            s.minTime = file.RowTime(t.minRow);
            s.maxTime = file.RowTime(t.maxRow);
            // Sums are in 1/divisor degrees (OrderKey); the unit's rule is
            // linear, so the mean converts as a value does.
            s.mean = ConvertCount(double(t.sum) / double(t.count), divisor, fahrenheit) / divisor;
        }
        out.channels.push_back(std::move(s));
    }
    return true;
}

std::string CTrendStatistics::Text(const SpanStatistics& s) {
    std::string text = "时间范围：" + TimeText(s.from) + " => " + TimeText(s.to) + "\n";
    text +=
        "行数：" + std::to_string(s.rows) + "  缺失行数：" + std::to_string(s.missingRows) + "\n";
    for (const auto& row : Cells(s)) {
        for (size_t i = 0; i < row.size(); ++i)
            text += (i ? "\t" : "") + row[i];
        text += "\n";
    }
    return text;
}

std::string CTrendStatistics::Csv(const SpanStatistics& s) {
    std::string csv = "\xEF\xBB\xBF";
    for (const auto& row : Cells(s)) {
        for (size_t i = 0; i < row.size(); ++i)
            csv += (i ? "," : "") + CsvField(row[i]);
        csv += "\r\n";
    }
    return csv;
}

bool CTrendStatistics::SaveCsv(const std::string& path, const SpanStatistics& s) {
    namespace fs = std::filesystem;
    const fs::path target(path);
    const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
    std::string temp = (folder / (target.filename().string() + ".XXXXXX")).string();
    const int fd = mkstemp(temp.data());
    if (fd < 0)
        return false;
    fchmod(fd, 0644); // mkstemp makes it private; the table is an ordinary file
    // The data is synced before the rename, so the renamed file holds the written bytes.
    const bool written = WriteAll(fd, Csv(s)) && fsync(fd) == 0;
    // On a failed close, write or rename the temporary file is removed and the target is left as
    // it was.
    if (::close(fd) != 0 || !written || std::rename(temp.c_str(), path.c_str()) != 0) {
        ::unlink(temp.c_str());
        return false;
    }
    // Syncing the folder records the rename itself; a folder that cannot be opened is skipped and
    // the save still reports success.
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        fsync(dir);
        ::close(dir);
    }
    return true;
}
