/*
 * Stores acquisition runs and their sample rows in the history tables and reads them back. OpenRun
 * inserts or finds a run by a key built from its start time, interval and channel count. It
 * returns the id, start epoch, interval and channel count that later calls need. InsertRows
 * renders rows as COPY text and loads them, falling back to a staging table that skips rows
 * already stored. ReadRunImages and ForEachRow restore the stored images and stream the rows in
 * time order through a cursor. Failures go through Fail, which records the message with the
 * connection's error and rolls back.
 */
#include "historystore.h"

#include "gbktext.h"
#include "timearith.h"

#include <charconv>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace {

constexpr const char* kSampleColumns = "run_id, row_index, time, raw, held";

// Local time with milliseconds and no zone; RunKey uses it, so runs started within the same second
// still get different keys.
std::string LocalTimeText(const SYSTEMTIME& t) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04u-%02u-%02u %02u:%02u:%02u.%03u", t.wYear, t.wMonth, t.wDay,
                  t.wHour, t.wMinute, t.wSecond, t.wMilliseconds);
    return buf;
}

// An array literal of texts: every element quoted, quotes and backslashes
// escaped (the array's own syntax; the whole goes as one parameter).
std::string TextArrayLiteral(const std::vector<std::string>& items) {
    // Every element is quoted and its quotes and backslashes escaped: names a"b and c give
    // {"a\"b","c"}.
    std::string out = "{";
    for (size_t i = 0; i < items.size(); ++i) {
        if (i)
            out += ',';
        out += '"';
        for (char ch : items[i]) {
            if (ch == '"' || ch == '\\')
                out += '\\';
            out += ch;
        }
        out += '"';
    }
    return out + "}";
}

void AppendInt(std::string& s, long long v) {
    // 24 bytes hold any long long, whose longest text is 20 characters with its sign.
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    s.append(buf, r.ptr);
}

// "YYYY-MM-DD HH:MM:SS+00" for COPY's text format.
void AppendUtc(std::string& s, long long epoch) {
    // gmtime_r gives the UTC fields, and the +00 suffix tells the server so, making the text the
    // same instant whatever the session time zone.
    time_t t = time_t(epoch);
    tm u{};
    gmtime_r(&t, &u);
    char buf[40];
    int n = std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d+00", u.tm_year + 1900,
                          u.tm_mon + 1, u.tm_mday, u.tm_hour, u.tm_min, u.tm_sec);
    s.append(buf, size_t(n));
}

// Reads the first channels integers of a text such as {1,-2,3}, skipping one comma or brace after
// each. A non-number or a value outside the smallint range fails. So does a text with fewer
// elements than channels, since from_chars then meets the end or a brace.
bool ParseSmallintArray(const std::string& text, int16_t* out, int channels) {
    const char* p = text.c_str();
    const char* end = p + text.size();
    if (p == end || *p != '{')
        return false;
    ++p;
    for (int c = 0; c < channels; ++c) {
        int v = 0;
        auto r = std::from_chars(p, end, v);
        if (r.ec != std::errc() || v < -32768 || v > 32767)
            return false;
        out[c] = int16_t(v);
        p = r.ptr;
        if (p < end && (*p == ',' || *p == '}'))
            ++p;
    }
    return true;
}

template <class T> bool CopyImage(const std::string& bytes, T& out) {
    // The stored bytes must be exactly the size of the struct; any other length is treated as
    // damage.
    if (bytes.size() != sizeof out)
        return false;
    std::memcpy(&out, bytes.data(), sizeof out);
    return true;
}

} // namespace

std::vector<std::string> DisplayChannelNames(const ChannelNameTable& t, int channels) {
    std::vector<std::string> names;
    for (int c = 0; c < channels; ++c) {
        // With custom names off, or an empty name, the channel gets a fixed prefix followed by its
        // 1-based number, so index 0 ends in 1.
        std::string name = t.customNamesEnabled ? ChannelNameUtf8(t, c) : std::string();
        names.push_back(name.empty() ? "通道" + std::to_string(c + 1) : name);
    }
    return names;
}

std::string CHistoryStore::RunKey(const TdaHeader& h) {
    // For interval 10 and 8 channels the key is the start time text followed by "10s 8ch"; the
    // same header always gives the same key, so reopening a run finds its row.
    return LocalTimeText(h.runStartTime) + " " + std::to_string(h.sampleInterval) + "s " +
           std::to_string(h.channelCount) + "ch";
}

bool CHistoryStore::Fail(const std::string& what) {
    // Every failure routed through Fail also rolls back, so a transaction opened by the failing
    // call does not stay open.
    m_error = what + m_conn.Error();
    m_conn.Rollback();
    return false;
}

bool CHistoryStore::OpenRun(const HistoryRunInfo& info, HistoryRun& run) {
    const TdaHeader& h = info.header;
    const std::string key = RunKey(h);
    // A port of 0 or below is stored as NULL, and so is a missing name table.
    const PgParam port = info.port > 0 ? PgParam(std::to_string(info.port)) : std::nullopt;
    const PgParam names =
        info.hasNameTable ? PgParam(PgByteaParam(&info.names, sizeof info.names)) : std::nullopt;
    // ON CONFLICT DO NOTHING keeps the first row for a key, header and parameters included, when
    // the same run is opened again.
    bool ok = m_conn.Run(
        "INSERT INTO vantrel_runs (run_key, host, port, device, channel_count, interval_s, "
        "start_time, start_local, channel_names, value_scale, header, parameters, name_table) "
        "VALUES ($1, $2, $3, $4, $5, $6, to_timestamp($7), $8, $9, $10, $11, $12, $13) "
        "ON CONFLICT (run_key) DO NOTHING",
        {key, info.host, port, "VQX7306A", std::to_string(h.channelCount),
         std::to_string(h.sampleInterval), std::to_string(LocalTimeToSeconds(h.runStartTime)),
         LocalTimeText(h.runStartTime),
         TextArrayLiteral(DisplayChannelNames(info.names, h.channelCount)),
         std::to_string(h.valueScale), PgByteaParam(&h, sizeof h),
         PgByteaParam(&info.params, sizeof info.params), names});
    if (!ok)
        return Fail("the run cannot be stored: ");
    // Read back by key because a conflicting insert returns no row; the stored values, not those
    // of info, are returned, so a reopened run keeps its own start and layout.
    CPgResult r = m_conn.Exec("SELECT id, extract(epoch FROM start_time)::bigint, interval_s, "
                              "channel_count FROM vantrel_runs WHERE run_key = $1",
                              {key});
    if (!r.Ok() || r.Rows() != 1)
        return Fail("the run cannot be read back: ");
    run.id = r.Int(0, 0);
    run.startEpoch = r.Int(0, 1);
    run.interval = int32_t(r.Int(0, 2));
    run.channels = int(r.Int(0, 3));
    return true;
}

bool CHistoryStore::UpdateRunImages(long long id, const TdaHeader& h, const CurveParameters& p,
                                    const ChannelNameTable* names) {
    // Without a name table, coalesce and the CASE keep the stored name_table and channel_names;
    // header and parameters are always replaced.
    const PgParam table = names ? PgParam(PgByteaParam(names, sizeof *names)) : std::nullopt;
    const std::vector<std::string> shown =
        DisplayChannelNames(names ? *names : ChannelNameTable{}, h.channelCount);
    bool ok = m_conn.Run("UPDATE vantrel_runs SET header = $2, parameters = $3, "
                         "name_table = coalesce($4, name_table), "
                         "channel_names = CASE WHEN $4 IS NULL THEN channel_names ELSE $5 END "
                         "WHERE id = $1",
                         {std::to_string(id), PgByteaParam(&h, sizeof h),
                          PgByteaParam(&p, sizeof p), table, TextArrayLiteral(shown)});
    return ok || Fail("the run cannot be updated: ");
}

bool CHistoryStore::StoredRows(long long id, long long& count, long long& end) {
    // end is one past the highest row index, 0 when there are none; with count it shows gaps: rows
    // 0 to 4 and 7 give count 6 and end 8.
    CPgResult r = m_conn.Exec("SELECT count(*), coalesce(max(row_index) + 1, 0) "
                              "FROM vantrel_samples WHERE run_id = $1",
                              {std::to_string(id)});
    if (!r.Ok())
        return Fail("the stored rows cannot be counted: ");
    count = r.Int(0, 0);
    end = r.Int(0, 1);
    return true;
}

std::string CHistoryStore::CopyText(const HistoryRun& run, long long first, long long count,
                                    const int16_t* packed, const HeldLookup& held) const {
    std::string s;
    // Reserves about 48 bytes for the fixed fields of a row plus 6 per value.
    s.reserve(size_t(count) * size_t(48 + run.channels * 6));
    for (long long i = 0; i < count; ++i) {
        const long long row = first + i;
        AppendInt(s, run.id);
        s += '\t';
        AppendInt(s, row);
        s += '\t';
        // The time of a row is derived, not passed in: start epoch plus row times interval, so row
        // 3 at interval 10 is 30 seconds after the start.
        AppendUtc(s, run.startEpoch + row * run.interval);
        s += "\t{";
        const int16_t* v = packed + i * run.channels;
        for (int c = 0; c < run.channels; ++c) {
            if (c)
                s += ',';
            AppendInt(s, v[c]);
        }
        s += "}\t";
        // Without a lookup, or when it has nothing for the row, held is COPY's NULL marker;
        // otherwise one bit character per channel, channel 0 first.
        std::optional<std::bitset<80>> mask = held ? held(row) : std::nullopt;
        if (!mask) {
            s += "\\N";
        } else {
            for (int c = 0; c < run.channels; ++c)
                s += (*mask)[size_t(c)] ? '1' : '0';
        }
        s += '\n';
    }
    return s;
}

// COPY straight into the table; a single row whose key is already stored fails the whole COPY.
bool CHistoryStore::CopyDirect(const std::string& data) {
    return m_conn.Run("BEGIN") &&
           m_conn.CopyIn(std::string("COPY vantrel_samples (") + kSampleColumns + ") FROM STDIN",
                         data) &&
           m_conn.Run("COMMIT");
}

// The staging table copies the columns of vantrel_samples and is emptied at every commit, so it
// can be reused on the connection; rows whose key exists are skipped.
bool CHistoryStore::CopyMerging(const std::string& data) {
    return m_conn.Run("BEGIN") &&
           m_conn.Run("CREATE TEMP TABLE IF NOT EXISTS vantrel_staging "
                      "(LIKE vantrel_samples) ON COMMIT DELETE ROWS") &&
           m_conn.CopyIn(std::string("COPY vantrel_staging (") + kSampleColumns + ") FROM STDIN",
                         data) &&
           m_conn.Run(std::string("INSERT INTO vantrel_samples (") + kSampleColumns + ") SELECT " +
                      kSampleColumns + " FROM vantrel_staging ON CONFLICT DO NOTHING") &&
           m_conn.Run("COMMIT");
}

bool CHistoryStore::InsertRows(const HistoryRun& run, long long first, long long count,
                               const int16_t* packed, const HeldLookup& held) {
    if (count <= 0)
        return true;
    const std::string data = CopyText(run, first, count, packed, held);
    if (CopyDirect(data))
        return true;
    // 23505 is PostgreSQL's unique-violation state, meaning some rows were already stored; it is
    // read before rolling back, and only this case retries through the merging path.
    const bool duplicate = m_conn.SqlState() == "23505";
    m_conn.Rollback();
    if (!duplicate)
        return Fail("the rows cannot be stored: ");
    return CopyMerging(data) || Fail("the rows cannot be stored: ");
}

bool CHistoryStore::ListRuns(std::vector<HistoryRunSummary>& out) {
    // The row count of a run is the index of its latest row by time plus one, not count(*); a NULL
    // port is listed as 0.
    CPgResult r =
        m_conn.Exec("SELECT r.id, to_char(r.start_local, 'YYYY-MM-DD HH24:MI:SS'), r.host, "
                    "coalesce(r.port, 0), r.channel_count, r.interval_s, "
                    "coalesce((SELECT s.row_index + 1 FROM vantrel_samples s WHERE s.run_id = r.id "
                    "          ORDER BY s.time DESC, s.row_index DESC LIMIT 1), 0) "
                    "FROM vantrel_runs r ORDER BY r.start_time, r.id");
    if (!r.Ok())
        return Fail("the runs cannot be listed: ");
    out.clear();
    for (int i = 0; i < r.Rows(); ++i)
        out.push_back({r.Int(i, 0), r.Text(i, 1), r.Text(i, 2), int(r.Int(i, 3)), int(r.Int(i, 4)),
                       int(r.Int(i, 5)), r.Int(i, 6)});
    return true;
}

bool CHistoryStore::ReadRunImages(long long id, HistoryRun& run, HistoryRunImages& images) {
    CPgResult r = m_conn.Exec("SELECT id, extract(epoch FROM start_time)::bigint, interval_s, "
                              "channel_count, header, parameters, name_table "
                              "FROM vantrel_runs WHERE id = $1",
                              {std::to_string(id)});
    if (!r.Ok())
        return Fail("the run cannot be read: ");
    if (r.Rows() != 1) {
        m_error = "there is no run " + std::to_string(id) + " in the database";
        return false;
    }
    run = {r.Int(0, 0), r.Int(0, 1), int32_t(r.Int(0, 2)), int(r.Int(0, 3))};
    // name_table may be NULL, so its presence comes from the NULL flag, not from its bytes.
    images.hasNameTable = !r.IsNull(0, 6);
    // The channel count is bounded here because ForEachRow later parses that many values into an
    // array of kMaxChannels.
    if (!CopyImage(r.Bytes(0, 4), images.header) || !CopyImage(r.Bytes(0, 5), images.params) ||
        (images.hasNameTable && !CopyImage(r.Bytes(0, 6), images.names)) ||
        images.header.channelCount != run.channels || run.channels < 0 ||
        run.channels > kMaxChannels) {
        m_error = "the stored run " + std::to_string(id) + " is damaged";
        return false;
    }
    if (images.hasNameTable)
        TerminateChannelNames(images.names);
    return true;
}

bool CHistoryStore::ForEachRow(const HistoryRun& run,
                               const std::function<bool(long long, const int16_t*)>& each) {
    // The cursor needs a transaction; fetching 10000 rows at a time keeps a long run from being
    // held in memory at once.
    bool ok = m_conn.Run("BEGIN") &&
              m_conn.Run("DECLARE vantrel_rows NO SCROLL CURSOR FOR SELECT row_index, raw "
                         "FROM vantrel_samples WHERE run_id = $1 ORDER BY time, row_index",
                         {std::to_string(run.id)});
    int16_t values[kMaxChannels] = {};
    bool more = ok;
    while (more) {
        CPgResult r = m_conn.Exec("FETCH 10000 FROM vantrel_rows");
        if (!r.Ok())
            return Fail("the rows cannot be read: ");
        for (int i = 0; i < r.Rows() && more; ++i) {
            // A row with fewer values than the run's channels counts as damage and ends the read.
            if (!ParseSmallintArray(r.Text(i, 1), values, run.channels)) {
                m_error = "a stored row of run " + std::to_string(run.id) + " is damaged";
                m_conn.Rollback();
                return false;
            }
            // A false return from each stops the loop; the transaction is still committed.
            more = each(r.Int(i, 0), values);
        }
        // An empty fetch means the cursor is exhausted.
        more = more && r.Rows() > 0;
    }
    ok = ok && m_conn.Run("COMMIT");
    return ok || Fail("the rows cannot be read: ");
}
