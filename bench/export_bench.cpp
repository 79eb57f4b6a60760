// The export end to end, as the dialog and vantrel-cli run it: a recording of
// 80 channels read and written as .xlsx (1,048,575 rows by default) and as
// .xls (65,535 rows), each in a child process, with its wall time and peak
// memory (maximum resident set).
//
//   export_bench [xlsxRows] [folder]

#include "childmeasure.h"
#include "exportjob.h"
#include "tdafile.h"
#include "timearith.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kChannels = 80;

// Writes a recording with a fixed start and a header that already counts every row. Values cycle
// through 200 to 799: index 100 gives 700 % 600 = 100, so 300.
bool WriteRecording(const std::string& path, int rows) {
    SYSTEMTIME start{};
    start.wYear = 2024;
    start.wMonth = 3;
    start.wDay = 5;
    start.wHour = 8;
    TdaHeader h = BeginTdaHeader(1, kChannels, start);
    h.sampleCount = rows;
    // Recomputed after sampleCount is set, so the stored checksum matches the final header.
    h.checksum = ComputeTdaChecksum(h);
    CurveParameters p{};
    p.channelCount = kChannels;
    // All values are held in memory at once: 1,048,575 rows x 80 channels are about 84 million
    // values, some 168 MB.
    std::vector<int16_t> values(size_t(rows) * kChannels);
    for (size_t i = 0; i < values.size(); ++i)
        values[i] = int16_t(200 + (i * 7) % 600);
    return WriteTdaFile(path, h, p, values, nullptr);
}

// The export as the dialog runs it; 0 when all rows were written.
int Export(const std::string& source, const std::string& target, int rows) {
    TdaHeader h{};
    CExportJob::ReadSourceHeader(source, h);
    ExportRequest q;
    q.sourcePath = source;
    q.targetPath = target;
    q.start = h.runStartTime;
    // The range spans rows seconds from the run start, and success below needs exactly rows rows
    // written.
    q.end = AddSecondsWide(h.runStartTime, rows);
    CExportCancelEvent cancel;
    const ExportResult r = CExportJob(q, nullptr, cancel).Run();
    if (r.status != ExportStatus::Succeeded)
        std::fprintf(stderr, "%s\n", r.message.c_str());
    return r.status == ExportStatus::Succeeded && r.rows == rows ? 0 : 1;
}

ChildMeasure ExportInChild(const std::string& source, const std::string& target, int rows) {
    // The lambda's references stay valid in the forked child, which has its own copy of the
    // memory; the target path lets the parent take the file's size.
    return MeasureInChild([&] { return Export(source, target, rows); }, target);
}

} // namespace

int main(int argc, char** argv) {
    const int rows = argc > 1 ? std::atoi(argv[1]) : 1048575;
    std::string folder = argc > 2 ? argv[2] : "";
    // Only used when no folder is given; otherwise it keeps the template, so the check at the end
    // removes only a folder made here.
    char tmpl[] = "/tmp/export-bench-XXXXXX";
    if (folder.empty()) {
        if (!mkdtemp(tmpl))
            return 1;
        folder = tmpl;
    }
    const std::string tda = folder + "/bench.tda";
    if (!WriteRecording(tda, rows)) {
        std::fprintf(stderr, "cannot write %s\n", tda.c_str());
        return 1;
    }
    const std::string xlsx = folder + "/bench.xlsx", xls = folder + "/bench.xls";
    const ChildMeasure big = ExportInChild(tda, xlsx, rows);
    // The .xls export is capped at 65,535 rows.
    const int xlsRows = rows < 65535 ? rows : 65535;
    const ChildMeasure small = ExportInChild(tda, xls, xlsRows);
    std::printf("%-20s %9s %9s %9s %10s %10s\n", "export", "rows", "wall s", "cpu s", "peak MiB",
                "file MiB");
    auto line = [](const char* name, int n, const ChildMeasure& m) {
        std::printf("%-20s %9d %9.2f %9.2f %10.1f %10.1f%s\n", name, n, m.seconds, m.cpuSeconds,
                    m.peakKiB / 1024.0, double(m.bytes) / (1 << 20), m.ok ? "" : "  FAILED");
    };
    line(".xlsx, 82 columns", rows, big);
    line(".xls, 82 columns", xlsRows, small);
    // ru_maxrss is in KiB here, so 64 * 1024 is 64 MiB.
    const bool met = big.ok && big.seconds < 20 && big.peakKiB < 64 * 1024;
    std::printf(".xlsx targets (wall under 20 s, peak under 64 MiB): %s\n",
                met ? "met" : "NOT met");
    std::remove(tda.c_str());
    std::remove(xlsx.c_str());
    std::remove(xls.c_str());
    if (folder == tmpl)
        rmdir(tmpl);
    // The exit status depends only on both exports succeeding; missed targets are printed but do
    // not change it.
    return big.ok && small.ok ? 0 : 1;
}
