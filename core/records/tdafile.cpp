/*
 * Implements the .tda format rules declared in tdafile.h and the CTdaFile reader and writer over
 * one POSIX descriptor. The header sum, the alarm limits in the reserved bytes, row offsets, row
 * times and raw-to-degree conversion are free functions that work on the header alone. A CTdaFile
 * keeps the header, the parameter block and the name table in memory, along with three derived
 * values: the file size, the row count and whether the name table is present. ComputeRowCount
 * recomputes the last two after every load or write that can change them. Reads of several rows go
 * through ReadIndexedRows, which merges nearby rows into single positioned reads; a file must be
 * opened with Open or Create before anything else.
 */
#include "tdafile.h"

#include "tdasummary.h"
#include "timearith.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

// Records are stored as raw little-endian images.
static_assert(std::endian::native == std::endian::little);

// ---- Header operations ----

namespace {
// The two-byte mark tells limit data apart from zeroed reserved bytes, such as those
// BeginTdaHeader produces.
constexpr uint8_t kAlarmLimitsMark[2] = {'A', 'L'};
}

// Stores the limits as raw int16 images at +2 and +4 after the mark. The checksum is left alone
// because ComputeTdaChecksum never reads the reserved bytes.
void SetTdaAlarmLimits(TdaHeader& h, const TdaAlarmLimits& limits) {
    uint8_t* r = h.reserved1;
    std::memcpy(r, kAlarmLimitsMark, 2);
    std::memcpy(r + 2, &limits.upper, 2);
    std::memcpy(r + 4, &limits.lower, 2);
}

// When the mark is absent, limits is left exactly as the caller passed it.
bool GetTdaAlarmLimits(const TdaHeader& h, TdaAlarmLimits& limits) {
    const uint8_t* r = h.reserved1;
    if (std::memcmp(r, kAlarmLimitsMark, 2) != 0)
        return false;
    std::memcpy(&limits.upper, r + 2, 2);
    std::memcpy(&limits.lower, r + 4, 2);
    return true;
}

// Worked example for the time terms: a start of year 2024, month 5, day 10 adds 2024 + 5 + 10 -
// 2000 = 39, and 12:30:00 subtracts 12 + 30 + 0 = 42. lastSampleTime takes no part, so
// AccountForSample can change it freely.
int32_t ComputeTdaChecksum(const TdaHeader& h) {
    // Unsigned arithmetic wraps like the 32-bit signed sum of the format
    // without undefined behaviour on hostile values.
    uint32_t sum = 0;
    // Each byte is sign-extended first, so a byte 0x80 adds -128 rather than 128.
    for (uint8_t b : h.signature)
        sum += uint32_t(int32_t(int8_t(b)));
    const SYSTEMTIME& t = h.runStartTime;
    sum -= uint32_t(h.sampleInterval) + uint32_t(h.channelCount);
    // For a year before 2000 this term wraps modulo 2^32, and the final cast to int32_t gives the
    // same result as signed wrap-around.
    sum += uint32_t(t.wYear) + t.wMonth + t.wDay - 2000u;
    sum -= uint32_t(t.wHour) + t.wMinute + t.wSecond;
    sum += uint32_t(h.sampleCount);
    return int32_t(sum);
}

// The memset zeroes padding and the reserved bytes (so no alarm-limit mark is present). The sum is
// computed last, after every summed field has been set.
TdaHeader BeginTdaHeader(int32_t sampleInterval, int32_t channelCount, const SYSTEMTIME& now) {
    TdaHeader h;
    std::memset(&h, 0, sizeof h);
    std::memcpy(h.signature, kTdaSignature, sizeof h.signature);
    // The min keeps a maker name longer than the field from overrunning it; a shorter one is
    // copied with its terminating zero.
    std::memcpy(h.makerName, kTdaMakerName, std::min(sizeof kTdaMakerName, sizeof h.makerName));
    h.sampleInterval = sampleInterval;
    h.channelCount = channelCount;
    h.runStartTime = now;
    h.lastSampleTime = now;
    h.sampleCount = 0;
    h.valueScale = 1;
    h.checksum = ComputeTdaChecksum(h);
    return h;
}

// sampleCount enters the sum with weight +1 and lastSampleTime not at all, so checksum + 1 keeps a
// valid header valid. The unsigned adds wrap instead of overflowing at INT32_MAX.
void AccountForSample(TdaHeader& h, const SYSTEMTIME& now) {
    h.lastSampleTime = now;
    h.sampleCount = int32_t(uint32_t(h.sampleCount) + 1u);
    h.checksum = int32_t(uint32_t(h.checksum) + 1u);
}

bool VerifyTdaHeader(const TdaHeader& h) {
    return ComputeTdaChecksum(h) == h.checksum;
}

// ---- Rows ----

long long TdaRowBytes(int32_t channelCount) {
    // An out-of-range count gives 0 bytes, so every row offset then collapses to the start of the
    // sample data.
    if (channelCount < 0 || channelCount > kMaxChannels)
        return 0;
    return 2LL * channelCount;
}

// Example: row 3 with 4 channels is at 660 + 3 * 8 = 684.
long long TdaRowOffset(long long row, int32_t channelCount) {
    return SAMPLE_DATA_OFFSET + row * TdaRowBytes(channelCount);
}

// Example: channel 2 of row 3 with 4 channels is at 684 + 2 * 2 = 688.
long long TdaValueOffset(long long row, int channel, int32_t channelCount) {
    return TdaRowOffset(row, channelCount) + 2LL * channel;
}

// When row * sampleInterval overflows, the product saturates to LLONG_MIN or LLONG_MAX according
// to its sign before being handed to AddSecondsWide. Example: row 10 at 60 s is 600 seconds after
// the start.
SYSTEMTIME TdaRowTime(const TdaHeader& h, long long row) {
    long long seconds;
    if (__builtin_mul_overflow(row, (long long)h.sampleInterval, &seconds))
        seconds = (row < 0) != (h.sampleInterval < 0) ? LLONG_MIN : LLONG_MAX;
    return AddSecondsWide(h.runStartTime, seconds);
}

// ---- Raw value to degrees ----

int TdaValueDivisor(uint8_t valueScale, int16_t raw) {
    // Example: valueScale 2 and raw 2534 give divisor 100, so 25.34 degrees. Raw 19999 keeps
    // divisor 10, so 1999.9.
    return valueScale == 2 && raw != kRawAlwaysTenths ? 100 : 10;
}

double ConvertCount(double count, int divisor, bool fahrenheit) {
    // The 32-degree offset is scaled by the divisor to stay in count units. Example: raw 250 with
    // divisor 10 becomes 250 * 9 / 5 + 320 = 770, shown as 77.0 °F.
    return fahrenheit ? count * 9.0 / 5.0 + 32.0 * divisor : count;
}

double RawToDegrees(int16_t raw, uint8_t valueScale, bool fahrenheit) {
    int divisor = TdaValueDivisor(valueScale, raw);
    return ConvertCount(raw, divisor, fahrenheit) / divisor;
}

double ShownCountToCelsius(double count, int divisor, bool fahrenheit) {
    // Example: 770 in Fahrenheit tenths gives (770 - 320) * 5 / 9 = 250, the stored Celsius count.
    return fahrenheit ? (count - 32.0 * divisor) * 5.0 / 9.0 : count;
}

// ---- Results ----

const char* TdaErrorText(TdaError e) {
    // A value outside the listed enumerators falls through to the final return.
    switch (e) {
    case TdaError::None:
        return "no error";
    case TdaError::CannotOpen:
        return "the file cannot be opened";
    case TdaError::NotRegularFile:
        return "not a regular file";
    case TdaError::TruncatedHeader:
        return "the file is too short for a header and parameter block";
    case TdaError::ChannelCountOutOfRange:
        return "the channel count in the header is outside 0..80";
    case TdaError::NonPositiveInterval:
        return "the sampling interval in the header is not positive";
    case TdaError::MissingTrailer:
        return "the channel name table is missing (recording was not stopped normally)";
    case TdaError::ReadFailed:
        return "reading the file failed";
    case TdaError::WriteFailed:
        return "writing the file failed";
    case TdaError::NotOpen:
        return "the file is not open";
    case TdaError::NotWritable:
        return "the file is not open for writing";
    case TdaError::RowOutOfRange:
        return "row or channel outside the file";
    }
    return "unknown error";
}

// ---- CTdaFile ----

namespace {

// Reads gather rows of a span in one positioned read of at most this size.
constexpr long long kBlockBytes = 1 << 20;
// Rows further apart than this are read one by one instead of reading the gap.
constexpr long long kMaxGapBytes = 64 << 10;

// Loops because pread may return fewer bytes than asked. EINTR is retried, while end of file (0)
// or any other error stops the loop. got receives the bytes actually read, so callers can still
// use a partial block.
bool PreadFull(int fd, void* buf, long long bytes, long long offset, long long* got) {
    char* p = static_cast<char*>(buf);
    long long done = 0;
    while (done < bytes) {
        ssize_t n = pread(fd, p + done, size_t(bytes - done), off_t(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += n;
    }
    if (got)
        *got = done;
    return done == bytes;
}

// Unlike PreadFull, any short write that cannot continue makes the whole call fail; a zero-byte
// pwrite also counts as failure.
bool PwriteFull(int fd, const void* buf, long long bytes, long long offset) {
    const char* p = static_cast<const char*>(buf);
    long long done = 0;
    while (done < bytes) {
        ssize_t n = pwrite(fd, p + done, size_t(bytes - done), off_t(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

// Reads count rows whose indices come from rowAt(k), grouping rows that lie
// close together in ascending order into one read. Returns the rows read;
// stops at the first index outside 0..rowCount-1 or a failed read.
template <class RowAt>
long long ReadIndexedRows(int fd, long long rowBytes, long long rowCount, long long count,
                          RowAt rowAt, int16_t (*out)[kMaxChannels]) {
    // Nothing is read for a closed descriptor or an empty request.
    if (fd < 0 || count <= 0)
        return 0;
    std::vector<char> block;
    long long k = 0;
    while (k < count) {
        long long first = rowAt(k);
        // Rows already copied to out[0..k-1] stay valid when a later index is out of range.
        if (first < 0 || first >= rowCount)
            return k;
        // With zero channels a row has no bytes, so it counts as read without any I/O.
        if (rowBytes == 0) { // rows without values: nothing to read
            ++k;
            continue;
        }
        // Extend the group while the span stays within one block.
        long long end = k + 1, last = first;
        while (end < count) {
            long long next = rowAt(end);
            // A group ends at a descending index, a gap over 64 KiB or a span over 1 MiB. Example:
            // with 160-byte rows, rows 0, 10 and 20 have gaps of 1440 bytes and become one read of
            // 21 * 160 = 3360 bytes. Equal indices are allowed, so duplicates share the block.
            if (next < last || next >= rowCount || (next - last - 1) * rowBytes > kMaxGapBytes ||
                (next - first + 1) * rowBytes > kBlockBytes)
                break;
            last = next;
            ++end;
        }
        long long spanBytes = (last - first + 1) * rowBytes;
        block.resize(size_t(spanBytes));
        long long got = 0;
        // rowBytes / 2 gives back the channel count that TdaRowOffset expects.
        PreadFull(fd, block.data(), spanBytes, TdaRowOffset(first, int32_t(rowBytes / 2)), &got);
        for (; k < end; ++k) {
            long long pos = (rowAt(k) - first) * rowBytes;
            // A short read (for example after the file was cut meanwhile) stops at the first row
            // not fully in the block.
            if (pos + rowBytes > got)
                return k;
            std::memcpy(out[k], block.data() + pos, size_t(rowBytes));
        }
    }
    return k;
}

} // namespace

CTdaFile::~CTdaFile() {
    Close();
}

// Members start at their defaults (m_fd is -1), so the Close inside the assignment has nothing to
// release.
CTdaFile::CTdaFile(CTdaFile&& other) noexcept {
    *this = std::move(other);
}

// other.m_fd is set to -1 before other.Reset() is called, so only this object closes the
// descriptor later. other is left as an empty, closed object.
CTdaFile& CTdaFile::operator=(CTdaFile&& other) noexcept {
    if (this != &other) {
        Close();
        m_fd = other.m_fd;
        m_writable = other.m_writable;
        m_path = std::move(other.m_path);
        m_fileSize = other.m_fileSize;
        m_rowCount = other.m_rowCount;
        m_trailerPresent = other.m_trailerPresent;
        m_header = other.m_header;
        m_params = other.m_params;
        m_names = other.m_names;
        other.m_fd = -1;
        other.Reset();
    }
    return *this;
}

// Leaves m_fd untouched; Close pairs Reset with releasing the descriptor.
void CTdaFile::Reset() {
    m_writable = false;
    m_path.clear();
    m_fileSize = 0;
    m_rowCount = 0;
    m_trailerPresent = false;
    std::memset(&m_header, 0, sizeof m_header);
    std::memset(&m_params, 0, sizeof m_params);
    std::memset(&m_names, 0, sizeof m_names);
}

void CTdaFile::Close() {
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    Reset();
}

// When fstat fails, the previous size is kept.
void CTdaFile::RefreshSize() {
    struct stat st {};
    if (m_fd >= 0 && fstat(m_fd, &st) == 0)
        m_fileSize = st.st_size;
}

bool CTdaFile::ReadAt(long long offset, void* buf, long long bytes) {
    return PreadFull(m_fd, buf, bytes, offset, nullptr);
}

// The size is tracked locally so that writes need no fstat. The max keeps the size unchanged when
// an overwrite lands inside the file.
bool CTdaFile::WriteAt(long long offset, const void* buf, long long bytes) {
    if (!PwriteFull(m_fd, buf, bytes, offset))
        return false;
    m_fileSize = std::max(m_fileSize, offset + bytes);
    return true;
}

// Calling Close first means a failed Open always leaves the object closed and empty.
TdaError CTdaFile::Open(const std::string& path, Mode mode) {
    Close();
    // O_NONBLOCK: a FIFO without a writer would otherwise hold the open for
    // ever; anything but a regular file is refused right after.
    int flags = (mode == Mode::ReadWrite ? O_RDWR : O_RDONLY) | O_CLOEXEC | O_NONBLOCK;
    int fd = ::open(path.c_str(), flags);
    if (fd < 0)
        return TdaError::CannotOpen;
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return TdaError::NotRegularFile;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    // O_NONBLOCK has already been cleared above, so later reads and writes on the regular file
    // block normally.
    m_fd = fd;
    m_writable = mode == Mode::ReadWrite;
    m_path = path;
    m_fileSize = st.st_size;
    TdaError e = ReadFixedParts();
    if (e != TdaError::None)
        Close();
    return e;
}

// Unlike Open, an error here does not close the file.
TdaError CTdaFile::Reload() {
    if (m_fd < 0)
        return TdaError::NotOpen;
    RefreshSize();
    return ReadFixedParts();
}

// The size check precedes any read, and the channel count is checked before ComputeRowCount
// because RowBytes depends on it.
TdaError CTdaFile::ReadFixedParts() {
    if (m_fileSize < SAMPLE_DATA_OFFSET)
        return TdaError::TruncatedHeader;
    if (!ReadAt(TDA_HEADER_OFFSET, &m_header, sizeof m_header) ||
        !ReadAt(CURVE_PARAMETERS_OFFSET, &m_params, sizeof m_params))
        return TdaError::ReadFailed;
    if (m_header.channelCount < 0 || m_header.channelCount > kMaxChannels)
        return TdaError::ChannelCountOutOfRange;
    ComputeRowCount();
    std::memset(&m_names, 0, sizeof m_names);
    // The table is always taken from the last kNameTableBytes bytes of the file.
    if (m_trailerPresent) {
        if (!ReadAt(m_fileSize - kNameTableBytes, &m_names, sizeof m_names))
            return TdaError::ReadFailed;
        TerminateChannelNames(m_names);
    }
    return TdaError::None;
}

// Example with 4 channels (8-byte rows), 10 claimed rows and hasChannelNames set. A 3765-byte file
// (660 + 80 + 3025) holds the table and 10 rows. A 740-byte file after an abnormal stop has no
// table and still gives 10 rows.
void CTdaFile::ComputeRowCount() {
    long long claimed = std::max<long long>(m_header.sampleCount, 0);
    long long rowBytes = RowBytes();
    long long dataBytes = m_fileSize - SAMPLE_DATA_OFFSET;
    // The table counts only if it lies after every row the header claims;
    // otherwise its place holds rows of a run that ended abnormally.
    m_trailerPresent =
        m_params.hasChannelNames != 0 && dataBytes - kNameTableBytes >= claimed * rowBytes;
    // A count beyond the rows (a hostile or damaged header with a valid sum)
    // must not turn the table into rows. Only a file that ends with a table
    // right after its last whole row is read so; any other file (an abnormal
    // exit leaves no table) keeps the plain rule.
    if (!m_trailerPresent && m_params.hasChannelNames != 0 && rowBytes > 0 &&
        dataBytes >= kNameTableBytes && (dataBytes - kNameTableBytes) % rowBytes == 0)
        m_trailerPresent = true;
    if (m_trailerPresent)
        dataBytes -= kNameTableBytes;
    // With zero-byte rows, the length cannot limit the count, so the header's count stands.
    // Example of the second rule: a header claiming 1000 rows over 80 bytes of rows plus a table
    // gives 80 % 8 == 0, so the table is present and the row count is 10.
    m_rowCount = rowBytes == 0 ? claimed : std::min(claimed, std::max(dataBytes, 0LL) / rowBytes);
}

bool CTdaFile::ReadRow(long long row, int16_t out[kMaxChannels]) {
    if (m_fd < 0 || row < 0 || row >= m_rowCount)
        return false;
    // Reading into a local buffer keeps out unchanged when ReadAt fails partway through.
    int16_t buf[kMaxChannels];
    long long bytes = RowBytes();
    if (!ReadAt(TdaRowOffset(row, m_header.channelCount), buf, bytes))
        return false;
    std::memcpy(out, buf, size_t(bytes));
    return true;
}

long long CTdaFile::ReadRows(long long first, long long count, long long step,
                             int16_t (*out)[kMaxChannels]) {
    if (step < 1)
        step = 1;
    if (first < 0 || first >= m_rowCount || count <= 0)
        return 0;
    // Example: with 100 rows, first 10 and step 20, count is capped at (99 - 10) / 20 + 1 = 5,
    // giving rows 10, 30, 50, 70 and 90.
    count = std::min(count, (m_rowCount - 1 - first) / step + 1);
    return ReadIndexedRows(
        m_fd, RowBytes(), m_rowCount, count, [=](long long k) { return first + k * step; }, out);
}

// A closed file yields 0 here through ReadIndexedRows' descriptor check; indices are checked
// against m_rowCount there.
long long CTdaFile::ReadRowsAt(std::span<const long long> rows, int16_t (*out)[kMaxChannels]) {
    return ReadIndexedRows(
        m_fd, RowBytes(), m_rowCount, (long long)rows.size(),
        [&](long long k) { return rows[size_t(k)]; }, out);
}

long long CTdaFile::ReadRowsPacked(long long first, long long count, int16_t* out) {
    if (m_fd < 0 || first < 0 || first >= m_rowCount || count <= 0)
        return 0;
    count = std::min(count, m_rowCount - first);
    long long rowBytes = RowBytes();
    if (rowBytes == 0)
        return count;
    long long got = 0;
    PreadFull(m_fd, out, count * rowBytes, TdaRowOffset(first, m_header.channelCount), &got);
    // Only whole rows are counted; the bytes of a trailing partial row may still have been written
    // to out.
    return got / rowBytes;
}

TdaError CTdaFile::WriteValue(long long row, int channel, int16_t value) {
    if (m_fd < 0)
        return TdaError::NotOpen;
    if (!m_writable)
        return TdaError::NotWritable;
    if (row < 0 || row >= m_rowCount || channel < 0 || channel >= m_header.channelCount)
        return TdaError::RowOutOfRange;
    // Summaries of the old values must not be used again.
    RetireTdaSummary(m_fd);
    // RetireTdaSummary is called before the write, so it happens even when the write then fails.
    if (!WriteAt(TdaValueOffset(row, channel, m_header.channelCount), &value, sizeof value))
        return TdaError::WriteFailed;
    return TdaError::None;
}

TdaError CTdaFile::WriteParameters(const CurveParameters& p) {
    if (m_fd < 0)
        return TdaError::NotOpen;
    if (!m_writable)
        return TdaError::NotWritable;
    if (!WriteAt(CURVE_PARAMETERS_OFFSET, &p, sizeof p))
        return TdaError::WriteFailed;
    m_params = p;
    // A changed hasChannelNames can make the table appear or vanish, and the row count with it.
    ComputeRowCount();
    return TdaError::None;
}

TdaError CTdaFile::WriteNameTable(const ChannelNameTable& t) {
    if (m_fd < 0)
        return TdaError::NotOpen;
    if (!m_writable)
        return TdaError::NotWritable;
    // The real size is re-read so that rows appended or cut through other means are taken into
    // account.
    RefreshSize();
    ComputeRowCount();
    long long pos = m_fileSize;
    if (m_trailerPresent) {
        // A table already present is overwritten in place, so the file does not grow.
        pos = m_fileSize - kNameTableBytes;
    } else if (RowBytes() > 0) {
        // No table yet: append it. A header rewritten for a row that never
        // reached the disk would put the table inside the claimed rows, so
        // the count comes down to the whole rows present (the sum grows and
        // shrinks with the count, so a valid header stays valid).
        long long wholeRows = (m_fileSize - SAMPLE_DATA_OFFSET) / RowBytes();
        if (m_header.sampleCount > wholeRows) {
            TdaHeader h = m_header;
            // Example: a header claiming 12 rows over 660 + 80 bytes with 8-byte rows gives
            // wholeRows 10 and drop 2. The checksum then goes down by 2, just as AccountForSample
            // raised it by 1 per row.
            uint32_t drop = uint32_t(h.sampleCount - wholeRows);
            h.sampleCount = int32_t(wholeRows);
            h.checksum = int32_t(uint32_t(h.checksum) - drop);
            TdaError e = WriteHeader(h);
            if (e != TdaError::None)
                return e;
        }
    }
    if (!WriteAt(pos, &t, sizeof t))
        return TdaError::WriteFailed;
    m_names = t;
    TerminateChannelNames(m_names);
    // The table is now the file's last bytes after every claimed row.
    m_trailerPresent = true;
    // m_fileSize now ends at the table, so the rows are counted without it.
    long long dataBytes = m_fileSize - SAMPLE_DATA_OFFSET - kNameTableBytes;
    long long claimed = std::max<long long>(m_header.sampleCount, 0);
    m_rowCount = RowBytes() == 0 ? claimed : std::min(claimed, dataBytes / RowBytes());
    return TdaError::None;
}

// The table is written first, so hasChannelNames is set only once it is on disk; a failed table
// write leaves the parameter block untouched.
TdaError CTdaFile::WriteParametersAndNames(CurveParameters p, const ChannelNameTable& t) {
    TdaError e = WriteNameTable(t);
    if (e != TdaError::None)
        return e;
    p.hasChannelNames = 1;
    return WriteParameters(p);
}

TdaError CTdaFile::Create(const std::string& path, const TdaHeader& h, const CurveParameters& p) {
    Close();
    if (h.channelCount < 0 || h.channelCount > kMaxChannels)
        return TdaError::ChannelCountOutOfRange;
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return TdaError::CannotOpen;
    m_fd = fd;
    m_writable = true;
    m_path = path;
    m_fileSize = 0;
    // m_fileSize starts at 0 and WriteAt raises it to 660. When a write fails, the object is
    // closed, but the partly written file remains.
    if (!WriteAt(TDA_HEADER_OFFSET, &h, sizeof h) ||
        !WriteAt(CURVE_PARAMETERS_OFFSET, &p, sizeof p)) {
        Close();
        return TdaError::WriteFailed;
    }
    m_header = h;
    m_params = p;
    ComputeRowCount();
    return TdaError::None;
}

TdaError CTdaFile::WriteHeader(const TdaHeader& h) {
    if (m_fd < 0)
        return TdaError::NotOpen;
    if (!m_writable)
        return TdaError::NotWritable;
    // A different channel count would change the row size and misplace every stored row.
    if (h.channelCount != m_header.channelCount)
        return TdaError::ChannelCountOutOfRange; // the row layout cannot change
    if (!WriteAt(TDA_HEADER_OFFSET, &h, sizeof h))
        return TdaError::WriteFailed;
    m_header = h;
    ComputeRowCount();
    return TdaError::None;
}

TdaError CTdaFile::AppendRow(const int16_t* values) {
    if (m_fd < 0)
        return TdaError::NotOpen;
    if (!m_writable)
        return TdaError::NotWritable;
    // Appending at the size read back from the disk, not the cached one, follows any outside cut;
    // values must hold RowBytes() bytes.
    RefreshSize();
    if (!WriteAt(m_fileSize, values, RowBytes()))
        return TdaError::WriteFailed;
    ComputeRowCount();
    return TdaError::None;
}

TdaError CTdaFile::AppendNameTable(const ChannelNameTable& t) {
    if (m_fd < 0)
        return TdaError::NotOpen;
    if (!m_writable)
        return TdaError::NotWritable;
    RefreshSize();
    if (!WriteAt(m_fileSize, &t, sizeof t))
        return TdaError::WriteFailed;
    ComputeRowCount();
    // m_names changes only when ComputeRowCount accepts the appended bytes as the table, for
    // example when the header's rows fit before it.
    if (m_trailerPresent) {
        m_names = t;
        TerminateChannelNames(m_names);
    }
    return TdaError::None;
}

TdaError CTdaFile::TruncateAfterRows(long long rows) {
    if (m_fd < 0)
        return TdaError::NotOpen;
    if (!m_writable)
        return TdaError::NotWritable;
    if (rows < 0)
        return TdaError::RowOutOfRange;
    // Example: 10 rows of 4 channels give size 660 + 80 = 740. A larger row count than present
    // extends the file with zero bytes.
    long long size = TdaRowOffset(rows, m_header.channelCount);
    if (::ftruncate(m_fd, off_t(size)) != 0)
        return TdaError::WriteFailed;
    m_fileSize = size;
    ComputeRowCount();
    return TdaError::None;
}

TdaError CTdaFile::Sync() {
    if (m_fd < 0)
        return TdaError::NotOpen;
    return ::fdatasync(m_fd) == 0 ? TdaError::None : TdaError::WriteFailed;
}

// Stands apart from CTdaFile: no checks and no derived fields, just four positioned writes. The
// table follows right after the rows.
bool WriteTdaFile(const std::string& path, const TdaHeader& h, const CurveParameters& p,
                  std::span<const int16_t> rows, const ChannelNameTable* names) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    long long rowBytes = (long long)rows.size_bytes();
    bool ok = PwriteFull(fd, &h, sizeof h, TDA_HEADER_OFFSET) &&
              PwriteFull(fd, &p, sizeof p, CURVE_PARAMETERS_OFFSET) &&
              PwriteFull(fd, rows.data(), rowBytes, SAMPLE_DATA_OFFSET) &&
              (!names || PwriteFull(fd, names, sizeof *names, SAMPLE_DATA_OFFSET + rowBytes));
    // A failed close also makes the result false, even when every write succeeded.
    ok = ::close(fd) == 0 && ok;
    return ok;
}
