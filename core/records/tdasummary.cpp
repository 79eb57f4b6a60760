/*
 * Builds and queries a per-channel summary of a recording's packed rows. One pass reads the file
 * one group of 1024 rows at a time. It records each 64-row block's smallest and largest value and
 * each group's extremes and sum, then publishes progress through m_ready. ColumnExtremes and
 * RangeTotals take whole blocks or groups below RowsReady from those arrays and scan only the rest
 * of a span from the file, comparing values by OrderKey throughout. The build runs on the caller's
 * thread or on a low-priority thread. A process-wide registry behind one mutex hands out one
 * summary per file identity and state, most recent first, and drops it when RetireTdaSummary
 * reports writes.
 */
#include "tdasummary.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <deque>
#include <mutex>

namespace {

// Running extremes of one channel, by OrderKey.
struct KeyRange {
    // lo starts above every key and hi below every key, so the first Take sets both; min and max
    // stay 0 when nothing is ever taken.
    int32_t lo = INT32_MAX;
    int32_t hi = INT32_MIN;
    int16_t min = 0;
    int16_t max = 0;

    // Compares keys rather than raw values, so in a hundredths file the always-tenths raw value
    // ranks as ten times itself; strict comparisons keep the value seen first on ties.
    void Take(int16_t v, bool hundredths) {
        const int32_t k = OrderKey(v, hundredths);
        if (k < lo) {
            lo = k;
            min = v;
        }
        if (k > hi) {
            hi = k;
            max = v;
        }
    }
    // A range that is already reduced only needs its two ends merged.
    void TakeRange(int16_t mn, int16_t mx, bool hundredths) {
        Take(mn, hundredths);
        Take(mx, hundredths);
    }
};

// Extremes and sums of every channel over count packed rows, by OrderKey.
template <bool Hundredths>
void ScanRows(const int16_t* rows, long long count, int channels, int32_t* lo, int32_t* hi,
              long long* sum) {
    // The outputs are reset here, so callers reuse the same arrays for every block or chunk
    // without clearing them; row r, channel c sits at rows[r * channels + c].
    for (int c = 0; c < channels; ++c) {
        lo[c] = INT32_MAX;
        hi[c] = INT32_MIN;
        sum[c] = 0;
    }
    for (long long r = 0; r < count; ++r) {
        const int16_t* row = rows + r * channels;
        for (int c = 0; c < channels; ++c) {
            const int32_t k = OrderKey(row[c], Hundredths);
            lo[c] = std::min(lo[c], k);
            hi[c] = std::max(hi[c], k);
            // Sums keys, not raw values, so the always-tenths value adds ten times its raw value
            // in a hundredths file.
            sum[c] += k;
        }
    }
}

// Chooses the instantiation at run time, so the inner loop of ScanRows carries no per-value test
// of the scale.
void ScanRowsAs(bool hundredths, const int16_t* rows, long long count, int channels, int32_t* lo,
                int32_t* hi, long long* sum) {
    if (hundredths)
        ScanRows<true>(rows, count, channels, lo, hi, sum);
    else
        ScanRows<false>(rows, count, channels, lo, hi, sum);
}

// The raw value whose OrderKey is k.
int16_t RawOfKey(int32_t k, bool hundredths) {
    // Inverts OrderKey: only the always-tenths key differs from its raw value, and every other key
    // came from an int16_t and fits back; k must come from a scan of at least one row, not the
    // INT32_MAX/INT32_MIN starting values.
    return hundredths && k == int32_t(kRawAlwaysTenths) * 10 ? kRawAlwaysTenths : int16_t(k);
}

// Linear search over count packed rows; returns -1 when no row holds the key.
long long FirstRowWithKey(const int16_t* rows, long long count, int channels, int channel,
                          int32_t key, bool hundredths) {
    for (long long r = 0; r < count; ++r)
        if (OrderKey(rows[r * channels + channel], hundredths) == key)
            return r;
    return -1;
}

} // namespace

// The channel count is clamped to 0..kMaxChannels because every scan below keeps per-channel
// arrays of kMaxChannels entries on the stack.
CTdaSummary::CTdaSummary(const CTdaFile& file)
    : m_path(file.Path()), m_rows(file.RowCount()),
      m_channels(std::clamp(file.ChannelCount(), 0, kMaxChannels)),
      m_hundredths(file.Header().valueScale == 2) {
    if (m_channels == 0)
        m_rows = 0; // rows without values have nothing to summarise
    // Rounded-up divisions: 2500 rows give 40 blocks, the last holding 4 rows, and 3 groups, the
    // last holding 452 rows.
    m_blocks = (m_rows + kBlockRows - 1) / kBlockRows;
    m_groups = (m_rows + kGroupRows - 1) / kGroupRows;
    const size_t ch = size_t(m_channels);
    // Sized once here and never resized, so the build writes entries in place while queries read
    // the entries already published.
    m_blockMin.resize(size_t(m_blocks) * ch);
    m_blockMax.resize(size_t(m_blocks) * ch);
    m_groupMin.resize(size_t(m_groups) * ch);
    m_groupMax.resize(size_t(m_groups) * ch);
    m_groupSum.resize(size_t(m_groups) * ch);
}

CTdaSummary::~CTdaSummary() {
    // The build thread's lambda uses this, so it must be joined before the members are destroyed.
    Stop();
}

// rows holds count packed rows starting at row group * kGroupRows; count is below kGroupRows only
// for the last group.
template <bool Hundredths>
void CTdaSummary::SummariseGroup(long long group, const int16_t* rows, long long count) {
    const int ch = m_channels;
    int32_t lo[kMaxChannels], hi[kMaxChannels], glo[kMaxChannels], ghi[kMaxChannels];
    long long sum[kMaxChannels], gsum[kMaxChannels];
    std::fill_n(glo, ch, INT32_MAX);
    std::fill_n(ghi, ch, INT32_MIN);
    std::fill_n(gsum, ch, 0LL);
    const long long firstBlock = group * kGroupBlocks;
    // Runs while the block's first row lies inside count: 452 rows give blocks 0..7, the last with
    // n = 4.
    for (long long b = 0; b * kBlockRows < count; ++b) {
        const long long n = std::min(kBlockRows, count - b * kBlockRows);
        ScanRows<Hundredths>(rows + b * kBlockRows * ch, n, ch, lo, hi, sum);
        // Global block index: the group's first block plus b.
        const size_t at = size_t(firstBlock + b) * size_t(ch);
        for (int c = 0; c < ch; ++c) {
            m_blockMin[at + size_t(c)] = RawOfKey(lo[c], Hundredths);
            m_blockMax[at + size_t(c)] = RawOfKey(hi[c], Hundredths);
            glo[c] = std::min(glo[c], lo[c]);
            ghi[c] = std::max(ghi[c], hi[c]);
            gsum[c] += sum[c];
        }
    }
    const size_t at = size_t(group) * size_t(ch);
    for (int c = 0; c < ch; ++c) {
        m_groupMin[at + size_t(c)] = RawOfKey(glo[c], Hundredths);
        m_groupMax[at + size_t(c)] = RawOfKey(ghi[c], Hundredths);
        m_groupSum[at + size_t(c)] = gsum[c];
    }
}

void CTdaSummary::BuildUntilStopped(CTdaFile& file) {
    // One group's buffer, reused on every pass; with zero channels m_rows is 0 and the loop
    // returns at once.
    std::vector<int16_t> rows(size_t(kGroupRows) * size_t(std::max(m_channels, 1)));
    // The stop flag is checked once per group, so Stop waits for at most the group in progress.
    while (!m_stop.load(std::memory_order_relaxed)) {
        const long long ready = RowsReady();
        if (ready >= m_rows)
            return;
        // ready is a multiple of kGroupRows here, because each pass publishes a whole group except
        // the last, after which ready equals m_rows.
        const long long group = ready / kGroupRows;
        const long long count = std::min(kGroupRows, m_rows - ready);
        // A short read leaves RowsReady at the last whole group and sets Failed.
        if (file.ReadRowsPacked(ready, count, rows.data()) != count) {
            m_failed.store(true, std::memory_order_release);
            return;
        }
        if (m_hundredths)
            SummariseGroup<true>(group, rows.data(), count);
        else
            SummariseGroup<false>(group, rows.data(), count);
        // The release store follows the group's entries; a query loading m_ready with acquire in
        // RowsReady sees them filled.
        m_ready.store(ready + count, std::memory_order_release);
    }
}

void CTdaSummary::Build() {
    // A running background build is joined first, so only one thread writes the arrays;
    // BuildUntilStopped resumes at RowsReady rather than at row 0.
    if (m_thread.joinable())
        Stop();
    // Stop leaves the flag set, so it is cleared before building again.
    m_stop.store(false);
    CTdaFile file;
    // Opens its own read-only handle by path instead of using the caller's CTdaFile.
    if (file.Open(m_path, CTdaFile::Mode::ReadOnly) != TdaError::None) {
        m_failed.store(true, std::memory_order_release);
        return;
    }
    BuildUntilStopped(file);
}

void CTdaSummary::BuildInBackground() {
    // A thread that has finished but was never joined still counts as joinable here.
    if (m_thread.joinable() || Complete())
        return;
    m_stop.store(false);
    m_thread = std::thread([this] {
        // Below the GUI: a build competes with nothing the user waits for.
        setpriority(PRIO_PROCESS, id_t(syscall(SYS_gettid)), 10);
        CTdaFile file;
        if (file.Open(m_path, CTdaFile::Mode::ReadOnly) != TdaError::None) {
            m_failed.store(true, std::memory_order_release);
            return;
        }
        BuildUntilStopped(file);
    });
}

// m_stop stays set afterwards; Build and BuildInBackground clear it before starting.
void CTdaSummary::Stop() {
    m_stop.store(true);
    if (m_thread.joinable())
        m_thread.join();
}

long long CTdaSummary::ColumnExtremes(CTdaFile& file, std::span<const long long> bounds,
                                      int16_t* minOut, int16_t* maxOut, size_t stride,
                                      size_t firstColumn) const {
    // Fewer than two bounds describe no column.
    if (bounds.size() < 2)
        return 0;
    // Read once, so every column in this call is checked against the same built prefix.
    const long long ready = RowsReady();
    const int ch = m_channels;
    const bool h = m_hundredths;
    // The one block read last: a boundary block serves both its columns.
    std::vector<int16_t> blockRows(size_t(kBlockRows) * size_t(std::max(ch, 1)));
    // cachedBlock -1 means no block has been read yet.
    long long cachedBlock = -1, cachedCount = 0;
    KeyRange range[kMaxChannels];

    // from and to must lie in one block; the result is false when the file returned fewer rows
    // than to needs, which ends the walk at this column.
    auto takeRows = [&](long long from, long long to) { // inside one block
        const long long block = from / kBlockRows;
        if (block != cachedBlock) {
            const long long start = block * kBlockRows;
            cachedCount =
                file.ReadRowsPacked(start, std::min(kBlockRows, m_rows - start), blockRows.data());
            cachedBlock = block;
        }
        const long long offset = from - block * kBlockRows;
        if (to - block * kBlockRows > cachedCount)
            return false;
        // The rows' extremes in one pass the compiler can vectorise, then
        // merged into the column's.
        int32_t lo[kMaxChannels], hi[kMaxChannels];
        long long sum[kMaxChannels];
        ScanRowsAs(h, blockRows.data() + offset * ch, to - from, ch, lo, hi, sum);
        for (int c = 0; c < ch; ++c)
            range[c].TakeRange(RawOfKey(lo[c], h), RawOfKey(hi[c], h), h);
        return true;
    };
    // Blocks from .. to - 1. For example, 14..50 takes blocks 14 and 15 one by one, groups 1 and 2
    // for blocks 16..47, then blocks 48 and 49.
    auto takeBlocks = [&](long long from, long long to) {
        for (long long b = from; b < to;) {
            // A group entry is used only when b starts a group and all its kGroupBlocks blocks lie
            // inside the span.
            if (b % kGroupBlocks == 0 && b + kGroupBlocks <= to) {
                const size_t at = size_t(b / kGroupBlocks) * size_t(ch);
                for (int c = 0; c < ch; ++c)
                    range[c].TakeRange(m_groupMin[at + size_t(c)], m_groupMax[at + size_t(c)], h);
                b += kGroupBlocks;
            } else {
                const size_t at = size_t(b) * size_t(ch);
                for (int c = 0; c < ch; ++c)
                    range[c].TakeRange(m_blockMin[at + size_t(c)], m_blockMax[at + size_t(c)], h);
                ++b;
            }
        }
    };

    const long long columns = (long long)bounds.size() - 1;
    for (long long i = 0; i < columns; ++i) {
        const long long a = bounds[size_t(i)], b = bounds[size_t(i) + 1];
        // Columns after the first bad or not yet summarised one are left unwritten; the return
        // value counts the written ones.
        if (a < 0 || b <= a || b > ready)
            return i;
        std::fill_n(range, ch, KeyRange{});
        bool ok = true;
        // a and b - 1 share a block, so only file rows are scanned.
        if (a / kBlockRows == (b - 1) / kBlockRows) {
            ok = takeRows(a, b);
        } else {
            // a = 100, b = 300 give firstFull 2 and lastFull 4: rows 100..127 from file, blocks 2
            // and 3 from the summary, rows 256..299 from file. Because b <= ready, every full
            // block below lastFull is summarised.
            const long long firstFull = (a + kBlockRows - 1) / kBlockRows;
            const long long lastFull = b / kBlockRows;
            // Skipped when a starts a block, which leaves no leading partial block.
            if (a % kBlockRows)
                ok = takeRows(a, firstFull * kBlockRows);
            takeBlocks(firstFull, lastFull);
            if (ok && b % kBlockRows)
                ok = takeRows(lastFull * kBlockRows, b);
        }
        if (!ok)
            return i;
        for (int c = 0; c < ch; ++c) {
            // Channel-major output: channel c's row of columns starts at c * stride.
            const size_t at = size_t(c) * stride + firstColumn + size_t(i);
            minOut[at] = range[c].min;
            maxOut[at] = range[c].max;
        }
    }
    return columns;
}

// The first row of group whose value of channel is target: the first block
// of the group holding it, then the row inside that block.
long long CTdaSummary::FirstRowOf(CTdaFile& file, int channel, long long group,
                                  int16_t target) const {
    const int32_t key = OrderKey(target, m_hundredths);
    // The last group may hold fewer than kGroupBlocks blocks.
    const long long lastBlock = std::min((group + 1) * kGroupBlocks, m_blocks);
    std::vector<int16_t> rows(size_t(kBlockRows) * size_t(m_channels));
    for (long long b = group * kGroupBlocks; b < lastBlock; ++b) {
        const size_t at = size_t(b) * size_t(m_channels) + size_t(channel);
        // A block whose extremes bracket the key may still lack it, so the search goes on to later
        // blocks.
        if (OrderKey(m_blockMin[at], m_hundredths) > key ||
            OrderKey(m_blockMax[at], m_hundredths) < key)
            continue;
        const long long start = b * kBlockRows;
        const long long got =
            file.ReadRowsPacked(start, std::min(kBlockRows, m_rows - start), rows.data());
        const long long r =
            FirstRowWithKey(rows.data(), got, m_channels, channel, key, m_hundredths);
        if (r >= 0)
            return start + r;
    }
    // -1 when no block of the group yields the value, for example after a short read.
    return -1;
}

bool CTdaSummary::RangeTotals(CTdaFile& file, long long first, long long last,
                              std::vector<ChannelTotals>& out) const {
    const int ch = m_channels;
    const bool h = m_hundredths;
    // A reversed or out-of-range span becomes empty, and out keeps zeroed entries with rows -1.
    first = std::clamp(first, 0LL, m_rows);
    last = std::clamp(last, first, m_rows);
    out.assign(size_t(ch), ChannelTotals{});
    int32_t lo[kMaxChannels], hi[kMaxChannels];
    // Best keys so far per channel, kept beside the raw t.min and t.max.
    std::fill_n(lo, kMaxChannels, INT32_MAX);
    std::fill_n(hi, kMaxChannels, INT32_MIN);
    // A negative row -(g + 2) stands for "first occurrence inside group g".
    auto groupMark = [](long long g) { return -(g + 2); };

    // Bounds the buffer used for every run of rows read from file.
    constexpr long long kChunkRows = 4096;
    std::vector<int16_t> chunk(size_t(kChunkRows) * size_t(std::max(ch, 1)));
    auto takeRows = [&](long long from, long long to) {
        // Reads from .. to - 1 in chunks of 4096 rows; any short read returns false.
        for (long long at = from; at < to; at += kChunkRows) {
            const long long n = std::min(kChunkRows, to - at);
            if (file.ReadRowsPacked(at, n, chunk.data()) != n)
                return false;
            int32_t clo[kMaxChannels], chi[kMaxChannels];
            long long csum[kMaxChannels];
            ScanRowsAs(h, chunk.data(), n, ch, clo, chi, csum);
            for (int c = 0; c < ch; ++c) {
                ChannelTotals& t = out[size_t(c)];
                t.sum += csum[c];
                t.count += n;
                // Spans are processed in ascending row order and compared strictly, so each
                // extreme keeps the first row where it occurs.
                if (clo[c] < lo[c]) {
                    lo[c] = clo[c];
                    t.min = RawOfKey(clo[c], h);
                    // The chunk's first row plus the position of the first row holding that key.
                    t.minRow = at + FirstRowWithKey(chunk.data(), n, ch, c, clo[c], h);
                }
                if (chi[c] > hi[c]) {
                    hi[c] = chi[c];
                    t.max = RawOfKey(chi[c], h);
                    t.maxRow = at + FirstRowWithKey(chunk.data(), n, ch, c, chi[c], h);
                }
            }
        }
        return true;
    };
    auto takeGroups = [&](long long from, long long to) {
        for (long long g = from; g < to; ++g) {
            const size_t at = size_t(g) * size_t(ch);
            // The last group may be partial: 10000 rows give group 9 only 784 rows.
            const long long n = std::min(kGroupRows, m_rows - g * kGroupRows);
            for (int c = 0; c < ch; ++c) {
                ChannelTotals& t = out[size_t(c)];
                t.sum += m_groupSum[at + size_t(c)];
                t.count += n;
                const int32_t gl = OrderKey(m_groupMin[at + size_t(c)], h);
                const int32_t gh = OrderKey(m_groupMax[at + size_t(c)], h);
                if (gl < lo[c]) {
                    lo[c] = gl;
                    t.min = m_groupMin[at + size_t(c)];
                    t.minRow = groupMark(g);
                }
                if (gh > hi[c]) {
                    hi[c] = gh;
                    t.max = m_groupMax[at + size_t(c)];
                    t.maxRow = groupMark(g);
                }
            }
        }
    };

    // Groups fully summarised: RowsReady is whole groups or all rows, so rounding up counts the
    // last partial group only once it is built.
    const long long readyGroups = (RowsReady() + kGroupRows - 1) / kGroupRows;
    const long long g0 = (first + kGroupRows - 1) / kGroupRows;
    // The file's partial last group counts when the span runs to the end of the file.
    long long g1 = last == m_rows ? m_groups : last / kGroupRows;
    g1 = std::min(g1, readyGroups);
    bool ok = true;
    // first = 1000, last = 5000, RowsReady 3072: g0 = 1, g1 = 3; rows 1000..1023 are read, groups
    // 1 and 2 come from the summary, and rows 3072..4999 are read.
    if (g0 >= g1) {
        ok = takeRows(first, last);
    } else {
        ok = takeRows(first, g0 * kGroupRows);
        takeGroups(g0, g1);
        // min keeps the tail start inside the span when the partial last group makes g1 *
        // kGroupRows exceed last.
        ok = ok && takeRows(std::min(g1 * kGroupRows, last), last);
    }
    for (int c = 0; c < ch && ok; ++c) {
        ChannelTotals& t = out[size_t(c)];
        // Resolves a group mark into a row by reading that group's blocks.
        if (t.minRow < -1)
            t.minRow = FirstRowOf(file, c, -t.minRow - 2, t.min);
        if (t.maxRow < -1)
            t.maxRow = FirstRowOf(file, c, -t.maxRow - 2, t.max);
        // A channel fails when a marked extreme could not be located; count 0 means an empty span.
        ok = t.count == 0 || (t.minRow >= 0 && t.maxRow >= 0);
    }
    return ok;
}

// ---- the summaries shared in this process ----

namespace {

// Device and inode identify the file; size, rows, channels and scale identify its state, and any
// difference makes a summary stale.
struct FileState {
    dev_t dev = 0;
    ino_t ino = 0;
    long long size = 0;
    long long rows = 0;
    int channels = 0;
    uint8_t valueScale = 0;
    bool operator==(const FileState&) const = default;
};

struct SharedEntry {
    FileState state;
    std::shared_ptr<CTdaSummary> summary;
};

constexpr size_t kKeptSummaries = 4;

// A function-local static, constructed on first call.
std::mutex& RegistryMutex() {
    static std::mutex m;
    return m;
}
// Most recently used first.
std::deque<SharedEntry>& Registry() {
    static std::deque<SharedEntry> r;
    return r;
}

// Uses fstat when fd is open, otherwise stat on the path.
bool StatOf(int fd, const std::string& path, struct stat& st) {
    if (fd >= 0)
        return fstat(fd, &st) == 0;
    return stat(path.c_str(), &st) == 0;
}

} // namespace

std::shared_ptr<CTdaSummary> SharedTdaSummary(const CTdaFile& file) {
    struct stat st {};
    // A file that is closed or cannot be stat'ed gets a private summary that is neither registered
    // nor started.
    if (!file.IsOpen() || !StatOf(-1, file.Path(), st))
        return std::make_shared<CTdaSummary>(file);
    // Device and inode come from the path, so another CTdaFile on the same path finds the same
    // entry.
    const FileState state{st.st_dev,       st.st_ino,           file.FileSize(),
                          file.RowCount(), file.ChannelCount(), file.Header().valueScale};
    std::lock_guard lock(RegistryMutex());
    auto& registry = Registry();
    for (auto it = registry.begin(); it != registry.end(); ++it) {
        if (it->state.dev != state.dev || it->state.ino != state.ino)
            continue;
        // Moving the entry to the front marks it most recently used.
        if (it->state == state) {
            SharedEntry entry = *it;
            registry.erase(it);
            registry.push_front(entry);
            return entry.summary;
        }
        // At most one entry per device and inode exists, so the search ends after dropping the
        // stale one.
        registry.erase(it); // another state of the same file
        break;
    }
    auto summary = std::make_shared<CTdaSummary>(file);
    summary->BuildInBackground();
    registry.push_front(SharedEntry{state, summary});
    // Eviction drops only the registry's reference; callers holding the pointer keep the summary,
    // and its destructor stops the build when the last reference goes.
    if (registry.size() > kKeptSummaries)
        registry.pop_back();
    return summary;
}

// Every entry with the same device and inode is removed, whatever its state, so the next
// SharedTdaSummary builds afresh; if fstat fails nothing is removed.
void RetireTdaSummary(int fd) {
    struct stat st {};
    if (!StatOf(fd, std::string(), st))
        return;
    std::lock_guard lock(RegistryMutex());
    auto& registry = Registry();
    std::erase_if(registry, [&](const SharedEntry& e) {
        return e.state.dev == st.st_dev && e.state.ino == st.st_ino;
    });
}
