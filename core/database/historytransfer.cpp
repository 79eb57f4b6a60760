/*
 * Moves runs between .tda files and the history database. PushTdaFile opens and checks the file,
 * makes sure the schema exists, finds or creates the run from the file's header, stores its
 * images, then sends rows in batches from after the stored prefix. PullRunToTda checks the schema
 * version, reads the run's images and writes its contiguous rows into a temporary file beside the
 * target, renamed over it only when complete. CBackgroundPush runs one push on a thread of its own
 * and stops it between batches through m_stop.
 */
#include "historytransfer.h"

#include "historyschema.h"
#include "historystore.h"
#include "tdafile.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <unistd.h>
#include <vector>

namespace {

constexpr long long kPushBatchRows = 20000;

bool OpenForPush(CTdaFile& f, const std::string& path, std::string& error) {
    TdaError e = f.Open(path);
    if (e != TdaError::None) {
        error = path + ": " + TdaErrorText(e);
        return false;
    }
    if (!f.IntervalValid()) {
        error = path + ": the sampling interval is not positive, so the rows have no times";
        return false;
    }
    return true;
}

bool SendRows(CHistoryStore& store, const HistoryRun& run, CTdaFile& f, long long from,
              const PushProgress& progress, std::string& error) {
    const long long total = f.RowCount();
    // max keeps the buffer non-empty for a run with no channels.
    std::vector<int16_t> packed(size_t(kPushBatchRows) * size_t(std::max(run.channels, 1)));
    for (long long first = from; first < total; first += kPushBatchRows) {
        // The last batch is shorter: 45000 rows go as 20000, 20000 and 5000.
        const long long want = std::min(kPushBatchRows, total - first);
        if (f.ReadRowsPacked(first, want, packed.data()) != want) {
            error = f.Path() + ": the rows cannot be read";
            return false;
        }
        // An empty held lookup: a pushed file sends no held masks.
        if (!store.InsertRows(run, first, want, packed.data(), nullptr)) {
            error = store.Error();
            return false;
        }
        // Called after the batch is stored, so stopping keeps what was sent.
        if (progress && !progress(first + want, total)) {
            error = f.Path() + ": the push was stopped";
            return false;
        }
    }
    return true;
}

bool SyncFolderOf(const std::string& path) {
    std::string dir = std::filesystem::path(path).parent_path().string();
    // An empty parent means the current directory; syncing the directory makes the rename durable.
    int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

std::string TemporaryBeside(const std::string& path) {
    // The process id keeps two processes pulling to the same path from sharing a temporary.
    return path + ".part" + std::to_string(::getpid());
}

// Header of the pulled file: the stored one, with the count of rows written.
TdaHeader PulledHeader(TdaHeader h, long long rows) {
    if (h.sampleCount != rows) {
        // With no rows the last sample time is the start time; the checksum is recomputed in every
        // case.
        h.lastSampleTime = rows > 0 ? TdaRowTime(h, rows - 1) : h.runStartTime;
        h.sampleCount = int32_t(rows);
    }
    h.checksum = ComputeTdaChecksum(h);
    return h;
}

} // namespace

CBackgroundPush::CBackgroundPush(std::string conninfo, std::string path, std::string host) {
    // The strings are captured by value because the constructor's parameters end with it.
    m_thread = std::thread([this, conninfo, path, host] {
        CPgConnection c;
        PushReport report;
        std::string error;
        // Ignores the counts; the push stops after the batch in progress once m_stop is set.
        auto goOn = [this](long long, long long) { return !m_stop.load(); };
        if (!c.Open(conninfo))
            error = c.Error();
        else
            m_ok = PushTdaFile(c, path, host, goOn, report, error);
        m_message = m_ok ? path + ": " + std::to_string(report.rowsAdded) + " rows added to run " +
                               std::to_string(report.runId)
                         : error;
        // Set last, so a caller that sees Finished() true also sees m_ok and m_message.
        m_finished = true;
    });
}

CBackgroundPush::~CBackgroundPush() {
    m_stop = true;
    m_thread.join();
}

std::string LocalHostName() {
    char name[256] = {};
    // One byte is held back so the zeroed array stays terminated if the name is truncated.
    if (::gethostname(name, sizeof name - 1) != 0)
        return "unknown";
    return name;
}

bool PushTdaFile(CPgConnection& c, const std::string& path, const std::string& host,
                 const PushProgress& progress, PushReport& report, std::string& error) {
    CTdaFile f;
    if (!OpenForPush(f, path, error) || !CHistorySchema::Ensure(c, error))
        return false;
    CHistoryStore store(c);
    HistoryRunInfo info;
    info.header = f.Header();
    info.params = f.Parameters();
    info.names = f.NameTable();
    info.hasNameTable = f.NameTablePresent();
    info.host = host;
    HistoryRun run;
    long long before = 0, end = 0;
    // The images are replaced so the stored run follows the file's current state; the stored rows
    // are counted before sending.
    if (!store.OpenRun(info, run) ||
        !store.UpdateRunImages(run.id, info.header, info.params,
                               info.hasNameTable ? &info.names : nullptr) ||
        !store.StoredRows(run.id, before, end)) {
        error = store.Error();
        return false;
    }
    report.runId = run.id;
    report.rowsInFile = f.RowCount();
    // Rows 0..before-1 all stored: go on from there. Otherwise send all and
    // let the key drop what is there.
    const long long from = before == end ? std::min(before, f.RowCount()) : 0;
    if (progress)
        progress(from, f.RowCount());
    long long after = 0;
    if (!SendRows(store, run, f, from, progress, error) || !store.StoredRows(run.id, after, end)) {
        // SendRows may already have set the error.
        if (error.empty())
            error = store.Error();
        return false;
    }
    // Counted from the database, e.g. 300 rows before and 500 after gives 200.
    report.rowsAdded = after - before;
    return true;
}

bool PullRunToTda(CPgConnection& c, long long runId, const std::string& outPath, long long& rows,
                  std::string& error) {
    const int version = CHistorySchema::InstalledVersion(c);
    // Zero means no schema is installed; a negative value means the version could not be read.
    if (version <= 0) {
        error = version == 0 ? "the database holds no Vantrel history"
                             : "the history schema cannot be read: " + c.Error();
        return false;
    }
    if (version > CHistorySchema::kVersion) {
        CHistorySchema::Ensure(c, error); // names the version
        return false;
    }
    CHistoryStore store(c);
    HistoryRun run;
    HistoryRunImages images;
    if (!store.ReadRunImages(runId, run, images)) {
        error = store.Error();
        return false;
    }
    const std::string temp = TemporaryBeside(outPath);
    CTdaFile f;
    // Written with zero rows first; rewritten below with the count appended.
    TdaHeader h = PulledHeader(images.header, 0);
    if (f.Create(temp, h, images.params) != TdaError::None) {
        error = outPath + ": cannot create the file (" + std::strerror(errno) + ")";
        return false;
    }
    rows = 0;
    bool written = true;
    // ForEachRow gives rows in order; the callback stops at the first gap or failed append, so the
    // file holds the contiguous prefix.
    bool ok = store.ForEachRow(run, [&](long long index, const int16_t* values) {
        if (index != rows)
            return false; // a gap: the file ends before it
        written = f.AppendRow(values) == TdaError::None;
        rows += written ? 1 : 0;
        return written;
    });
    h = PulledHeader(images.header, rows);
    ok = ok && written && f.WriteHeader(h) == TdaError::None &&
         (!images.hasNameTable || f.AppendNameTable(images.names) == TdaError::None) &&
         f.Sync() == TdaError::None;
    f.Close();
    // The target is replaced only when everything was written and synced, so a failure leaves it
    // as it was.
    if (ok && std::rename(temp.c_str(), outPath.c_str()) == 0) {
        SyncFolderOf(outPath);
        return true;
    }
    // A failed append is reported as a write failure; otherwise the store's error is preferred
    // when it has one.
    error = written
                ? (store.Error().empty() ? outPath + ": the file cannot be written" : store.Error())
                : outPath + ": the file cannot be written";
    std::remove(temp.c_str());
    return false;
}
