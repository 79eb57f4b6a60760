/*
 * Runs one export from start to end. Prepare opens the recording, checks the request and fixes the
 * span and first record. Run then picks a table writer from the target path, sizes the row count,
 * writes the header, and calls WriteRows. WriteRows reads records in chunks and turns each into
 * cells through RowCells. The target is committed only after every row is written, and progress
 * and cancel are checked along the way through the optional progress object and the cancel
 * adapter.
 */
#include "exportjob.h"

#include "celltext.h"
#include "tdafile.h"
#include "timearith.h"

#include "tablewriter.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <memory>
#include <vector>

CExportJob::CExportJob(ExportRequest request, IWorksheetProgress* progress,
                       CExportCancelEvent& cancel)
    : m_request(std::move(request)), m_progress(progress), m_cancel(cancel) {}

SYSTEMTIME CExportJob::FileEndTime(const TdaHeader& h) {
    // The product is widened to long long so that a long recording's seconds cannot overflow int.
    return AddSecondsWide(h.runStartTime, (long long)h.sampleCount * h.sampleInterval);
}

bool CExportJob::ReadSourceHeader(const std::string& path, TdaHeader& h) {
    CTdaFile file;
    if (file.Open(path) != TdaError::None)
        return false;
    h = file.Header();
    return true;
}

std::string CExportJob::CheckRequest(const TdaHeader& h, const SYSTEMTIME& start,
                                     const SYSTEMTIME& end, int step) {
    // Checks run in this order and the first failure's message is returned; an end equal to the
    // start passes.
    if (DiffSecondsWide(end, start) < 0)
        return kEndBeforeStartText;
    if (step < 1)
        return "记录间隔必须是大于0的整数！";
    if (h.sampleInterval <= 0)
        return "数据文件的采样间隔无效，无法导出！";
    return {};
}

void CExportJob::ClampSpan(const TdaHeader& h, SYSTEMTIME& start, SYSTEMTIME& end) {
    if (CompareTime(start, h.runStartTime) < 0)
        start = h.runStartTime;
    const SYSTEMTIME fileEnd = FileEndTime(h);
    if (CompareTime(end, fileEnd) > 0)
        end = fileEnd;
}

long long CExportJob::FirstRecord(const TdaHeader& h, const SYSTEMTIME& start) {
    if (h.sampleInterval <= 0)
        return 0;
    // Integer division rounds down: a start 25 s after the run start with a 10 s interval gives
    // record 2. A start before the run start gives a negative difference, which max turns into 0.
    return std::max(0LL, DiffSecondsWide(start, h.runStartTime) / h.sampleInterval);
}

int CExportJob::RowsToExport(const TdaHeader& h, const SYSTEMTIME& start, const SYSTEMTIME& end,
                             int step, long long rowsInFile, int maxRows) {
    if (h.sampleInterval <= 0 || step < 1)
        return 0;
    // Example: a 3600 s span, a 10 s interval and step 3 give 3600 / 30 = 120 rows.
    long long rows = DiffSecondsWide(end, start) / ((long long)h.sampleInterval * step);
    // Rows past the file's last record (a recording cut short by an abnormal
    // exit) are not there to read.
    const long long first = FirstRecord(h, start);
    // A ceiling division: with 500 records, first record 400 and step 3, (100 + 2) / 3 = 34 rows,
    // so only 34 of the 120 are exported.
    const long long available = first < rowsInFile ? (rowsInFile - first + step - 1) / step : 0;
    return int(std::clamp(std::min(rows, available), 0LL, (long long)maxRows));
}

bool CExportJob::IsSameFile(const std::string& a, const std::string& b) {
    std::error_code ec;
    // filesystem::equivalent reports an error when either path does not exist, so a target that
    // does not exist yet counts as a different file.
    return std::filesystem::equivalent(a, b, ec) && !ec;
}

void CExportJob::SetProgress(int pos) {
    if (m_progress) {
        m_progress->SetPos(pos);
        m_progress->StepIt();
    }
}

namespace {

std::string WriteFailedText(const std::string& reason) {
    return "导出Excel失败：" + (reason.empty() ? std::string("无法写入文件") : reason);
}

CellTime ToCellTime(const SYSTEMTIME& t) {
    return {t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond};
}

} // namespace

// One exported row as cells: the texts the .xls shows and the values the
// other formats write.
class CExportJob::RowCells {
public:
    // One cell for the row number, one for the time, then one per channel.
    RowCells(const TdaHeader& h, bool fahrenheit)
        : m_values(h.valueScale, fahrenheit), m_scale(h.valueScale), m_fahrenheit(fahrenheit),
          m_cells(size_t(2 + h.channelCount)) {}

    // The returned span points into this object's cell vector, and the next call to Make
    // overwrites it along with m_number and m_time.
    std::span<const TableCell> Make(int number, const SYSTEMTIME& time, const int16_t* raw) {
        m_number = std::to_string(number);
        m_time = DateTimeText(time);
        m_cells[0] = {TableCell::Number, m_number, double(number), 0, {}};
        m_cells[1] = {TableCell::Time, m_time, 0, 0, ToCellTime(time)};
        for (size_t c = 2; c < m_cells.size(); ++c) {
            const int16_t v = raw[c - 2];
            // The text comes from the prebuilt table, while the numeric value and its decimals
            // come from the same scale and unit.
            m_cells[c] = {TableCell::Number,
                          m_values.Text(v),
                          RawToDegrees(v, m_scale, m_fahrenheit),
                          uint8_t(TdaValueDecimals(m_scale, v)),
                          {}};
        }
        return m_cells;
    }

private:
    CValueTextTable m_values;
    uint8_t m_scale;
    bool m_fahrenheit;
    std::vector<TableCell> m_cells;
    std::string m_number, m_time;
};

std::vector<std::string> CExportJob::HeaderFields(const ChannelNameTable& names,
                                                  int channels) const {
    std::vector<std::string> fields{"序号", "时间"};
    for (int c = 0; c < channels; ++c)
        fields.push_back(ChannelExportTitle(names, c, m_request.fahrenheit));
    return fields;
}

bool CExportJob::Prepare(CTdaFile& source, Plan& plan, ExportResult& result) const {
    if (source.Open(m_request.sourcePath) != TdaError::None) {
        result.status = ExportStatus::SourceUnreadable;
        result.message = "无法打开数据文件，导出未进行！";
        return false;
    }
    const TdaHeader& h = source.Header();
    plan.start = m_request.start;
    plan.end = m_request.end;
    // The request is checked before the span is clamped, so an end before the start is refused as
    // given by the user; result.status keeps its default Refused here and at the same-file test.
    if (std::string why = CheckRequest(h, plan.start, plan.end, m_request.step); !why.empty()) {
        result.message = why;
        return false;
    }
    if (IsSameFile(m_request.sourcePath, m_request.targetPath)) {
        result.message = "不能导出到数据文件本身，请选择其他文件！";
        return false;
    }
    // Clamping happens only after every check has passed, and the first record is computed from
    // the clamped start.
    ClampSpan(h, plan.start, plan.end);
    plan.firstRecord = FirstRecord(h, plan.start);
    return true;
}

void CExportJob::StartProgress(int rows) {
    if (m_progress) {
        // The progress range is half the row count, matching SetProgress(i / 2) in WriteRows.
        m_progress->SetRange(0, rows / 2);
        m_progress->SetPos(0);
        m_progress->SetStep(2);
        m_progress->StepIt();
    }
}

bool CExportJob::WriteRows(CTdaFile& source, const Plan& plan, ITableWriter& target,
                           ExportResult& result) {
    const TdaHeader& h = source.Header();
    const int step = m_request.step;
    RowCells cells(h, m_request.fahrenheit);
    constexpr int kChunk = 512;
    std::vector<int16_t> chunk(size_t(kChunk) * kMaxChannels);
    // The flat buffer is viewed as rows of kMaxChannels values, so chunkRows[k] is the k-th record
    // read in the current chunk.
    auto* chunkRows = reinterpret_cast<int16_t(*)[kMaxChannels]>(chunk.data());
    std::string error;
    for (int i = 0; i < plan.rows; ++i) {
        // The adapter calls TestAndReset, so a pending cancel is consumed here and the next export
        // does not see it.
        if (m_cancel.IsCancelRequested()) {
            if (m_progress)
                m_progress->SetPos(0);
            result.status = ExportStatus::Cancelled;
            return false;
        }
        const int inChunk = i % kChunk;
        // A new chunk of at most 512 records is read every 512 rows, starting at record
        // firstRecord + i * step; a short read stops the export as unreadable.
        if (inChunk == 0) {
            const long long want = std::min(kChunk, plan.rows - i);
            if (source.ReadRows(plan.firstRecord + (long long)i * step, want, step, chunkRows) !=
                want) {
                result.status = ExportStatus::SourceUnreadable;
                result.message = "读取数据文件失败，导出未完成！";
                return false;
            }
        }
        // Row times are computed from the clamped start, not read from the file: row i lies i *
        // interval * step seconds after it.
        const SYSTEMTIME t = AddSecondsWide(plan.start, (long long)i * h.sampleInterval * step);
        if (!target.AddRow(cells.Make(i + 1, t, chunkRows[inChunk]), error)) {
            result.status = ExportStatus::WriteFailed;
            result.message = WriteFailedText(error);
            return false;
        }
        SetProgress(i / 2);
    }
    return true;
}

ExportResult CExportJob::Run() {
    ExportResult result;
    CTdaFile source;
    Plan plan;
    if (!Prepare(source, plan, result))
        return result;
    const TdaHeader& h = source.Header();
    // The first sheet of a workbook; a CSV file has no sheets.
    const std::unique_ptr<ITableWriter> target =
        ITableWriter::ForPath(m_request.targetPath, "Sheet1");
    plan.rows = RowsToExport(h, plan.start, plan.end, m_request.step, source.RowCount(),
                             target->MaxDataRows());
    std::string error;
    if (!target->Begin(HeaderFields(source.NameTable(), h.channelCount), error)) {
        result.status = ExportStatus::WriteFailed;
        result.message = WriteFailedText(error);
        return result;
    }
    StartProgress(plan.rows);
    // On a cancel or failure Commit is never called, so the target is left as it was.
    if (!WriteRows(source, plan, *target, result))
        return result; // the target stays as it was
    source.Close();
    // Only when Commit succeeds is the export reported as succeeded, with the number of rows
    // written.
    if (!target->Commit(error)) {
        result.status = ExportStatus::WriteFailed;
        result.message = WriteFailedText(error);
        return result;
    }
    if (m_progress)
        m_progress->SetPos(plan.rows / 2);
    result.status = ExportStatus::Succeeded;
    result.message = kSuccessText;
    result.rows = plan.rows;
    return result;
}
