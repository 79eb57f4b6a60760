/*
 * Builds a ZIP archive of deflated entries in a CReplacingFile, appending through WriteOut so
 * m_offset stays equal to the bytes written. Each entry's local header is written first while its
 * crc and sizes are unknown, then rewritten in place with pwrite once the data is out. AddEntry
 * compresses a whole entry on the caller's thread. BeginStream, StreamWrite and EndStream feed one
 * entry piece by piece to a worker thread that compresses and writes it, and meanwhile no other
 * entry and no Finish is accepted. Finish appends the central directory from m_entries, with ZIP64
 * records only where a value does not fit 32 bits.
 */
#include "zipwriter.h"

#include "littleendian.h"
#include "replacingfile.h"

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <isa-l/crc.h>
#include <isa-l/igzip_lib.h>
#include <unistd.h>

namespace {

constexpr uint32_t kLocalHeaderSignature = 0x04034b50;
constexpr uint32_t kCentralHeaderSignature = 0x02014b50;
constexpr uint32_t kEndSignature = 0x06054b50;
constexpr uint32_t kZip64EndSignature = 0x06064b50;
constexpr uint32_t kZip64LocatorSignature = 0x07064b50;
constexpr uint16_t kZip64ExtraId = 0x0001;
constexpr uint16_t kMethodDeflate = 8;
constexpr uint16_t kVersionDeflate = 20;
constexpr uint16_t kVersionZip64 = 45;
// The upper byte of "version made by" is 3 for Unix, which lets the external attributes carry a
// Unix mode: a regular file with mode 0644 in their upper 16 bits.
constexpr uint16_t kMadeByUnix = 3 << 8;
constexpr uint32_t kRegularFileAttributes = 0100644u << 16;
// In a 32-bit field this value means the real one is in the ZIP64 field, so Fits32 counts it as
// not fitting.
constexpr uint32_t kNotIn32Bits = 0xFFFFFFFF;
// The fixed part of a local header; the name follows it, then any extra field.
constexpr size_t kLocalHeaderSize = 30;
// The ZIP64 field of a local header: id, length, the two sizes.
constexpr uint16_t kZip64LocalExtraSize = 20;

bool Fits32(uint64_t v) {
    return v < kNotIn32Bits;
}
uint32_t Field32(uint64_t v) {
    return Fits32(v) ? uint32_t(v) : kNotIn32Bits;
}

} // namespace

// Raw deflate of one entry into the archive, its crc and sizes counted.
// ISA-L's fastest level runs at several times zlib's speed with a better
// ratio on sheet text, which decides the time of a long export.
class CZipWriter::Deflater {
public:
    Deflater(CZipWriter& zip, Entry& entry)
        : m_zip(zip), m_entry(entry), m_levelBuffer(ISAL_DEF_LVL1_DEFAULT), m_output(kOutputSize) {
        isal_deflate_init(&m_stream);
        // Raw deflate with no gzip or zlib wrapper, as ZIP method 8 stores it.
        m_stream.gzip_flag = IGZIP_DEFLATE;
        m_stream.level = 1;
        m_stream.level_buf = m_levelBuffer.data();
        m_stream.level_buf_size = uint32_t(m_levelBuffer.size());
    }

    bool Add(std::string_view data, bool last, std::string& error) {
        const auto* bytes = reinterpret_cast<const uint8_t*>(data.data());
        // The crc and uncompressed size cover the input of every call, so they add up over the
        // pieces of a streamed entry.
        m_entry.crc = crc32_gzip_refl(m_entry.crc, bytes, data.size());
        m_entry.size += data.size();
        m_stream.next_in = const_cast<uint8_t*>(bytes);
        m_stream.avail_in = uint32_t(data.size());
        m_stream.end_of_stream = last ? 1 : 0;
        m_stream.flush = NO_FLUSH;
        // Repeats while input is left or the output buffer came back full, since more output may
        // be waiting. On the last call it also goes on until the stream reaches its end state, so
        // the final block is written. Each round's output goes straight to the file.
        do {
            m_stream.next_out = m_output.data();
            m_stream.avail_out = uint32_t(m_output.size());
            if (isal_deflate(&m_stream) != COMP_OK) {
                error = "cannot compress " + m_entry.name;
                return false;
            }
            const size_t produced = m_output.size() - m_stream.avail_out;
            m_entry.compressedSize += produced;
            if (!m_zip.WriteOut(m_output.data(), produced, error))
                return false;
        } while (m_stream.avail_in > 0 || m_stream.avail_out == 0 ||
                 (last && m_stream.internal_state.state != ZSTATE_END));
        return true;
    }

private:
    static constexpr size_t kOutputSize = 256 * 1024;
    CZipWriter& m_zip;
    Entry& m_entry;
    isal_zstream m_stream{};
    std::vector<uint8_t> m_levelBuffer;
    std::vector<uint8_t> m_output;
};

CZipWriter::CZipWriter(CReplacingFile& out) : m_out(out) {
    const std::time_t now = std::time(nullptr);
    std::tm t{};
    localtime_r(&now, &t);
    // DOS time packs hours, minutes and halved seconds into 5, 6 and 5 bits: 14:30:47 gives 14 <<
    // 11 | 30 << 5 | 23 = 29655. The date packs years since 1980, month and day the same way;
    // tm_year counts from 1900, hence the minus 80.
    m_dosTime = uint16_t(t.tm_hour << 11 | t.tm_min << 5 | t.tm_sec / 2);
    m_dosDate = uint16_t((t.tm_year - 80) << 9 | (t.tm_mon + 1) << 5 | t.tm_mday);
}

CZipWriter::~CZipWriter() {
    // Abandoned during a stream: the queued pieces are dropped, the thread
    // ends the entry and goes; the archive is never completed.
    if (m_worker.joinable()) {
        {
            std::lock_guard lock(m_mutex);
            // With the queue empty and m_ending set, the worker's next wake sees last with an
            // empty piece, finishes the deflate stream and returns.
            m_queued.clear();
            m_ending = true;
        }
        m_changed.notify_all();
        m_worker.join();
    }
}

// Every append goes through here so m_offset stays the archive's length, which header offsets and
// the central directory rely on.
bool CZipWriter::WriteOut(const void* data, size_t size, std::string& error) {
    if (!m_out.Write(data, size, error))
        return false;
    m_offset += size;
    return true;
}

std::string CZipWriter::LocalHeader(const Entry& entry) const {
    std::string h;
    Append32(h, kLocalHeaderSignature);
    Append16(h, entry.zip64Header ? kVersionZip64 : kVersionDeflate);
    Append16(h, 0); // flags: sizes are in this header, not after the data
    Append16(h, kMethodDeflate);
    Append16(h, m_dosTime);
    Append16(h, m_dosDate);
    Append32(h, entry.crc);
    // A ZIP64 header puts the marker in both size fields and the real sizes in its extra field;
    // otherwise the sizes go in as 32 bits, and CompleteLocalHeader switches to ZIP64 before they
    // would not fit.
    Append32(h, entry.zip64Header ? kNotIn32Bits : uint32_t(entry.compressedSize));
    Append32(h, entry.zip64Header ? kNotIn32Bits : uint32_t(entry.size));
    Append16(h, uint16_t(entry.name.size()));
    Append16(h, entry.zip64Header ? uint16_t(kZip64LocalExtraSize) : 0);
    h += entry.name;
    if (entry.zip64Header) {
        Append16(h, kZip64ExtraId);
        Append16(h, kZip64LocalExtraSize - 4);
        Append64(h, entry.size);
        Append64(h, entry.compressedSize);
    }
    return h;
}

bool CZipWriter::WriteLocalHeader(Entry& entry, std::string& error) {
    // The offset lets CompleteLocalHeader rewrite this header and the central directory point to
    // it; this first write carries crc and sizes of zero.
    entry.headerOffset = m_offset;
    const std::string h = LocalHeader(entry);
    return WriteOut(h.data(), h.size(), error);
}

// The entry's crc and sizes, known once its data is written, over the
// placeholders of its local header. An entry that grew past 4 GiB gets the
// ZIP64 field there, its data moved up to make room: only such an entry
// carries ZIP64 fields, which some spreadsheet programs do not read.
bool CZipWriter::CompleteLocalHeader(Entry& entry, std::string& error) {
    if (!entry.zip64Header && (!Fits32(entry.size) || !Fits32(entry.compressedSize))) {
        // The header first had no extra field, so the data starts right after the name; moving
        // [dataStart, m_offset) up by 20 bytes frees room for the field, and the archive end grows
        // by the same.
        const uint64_t dataStart = entry.headerOffset + kLocalHeaderSize + entry.name.size();
        if (!MoveUp(dataStart, m_offset, kZip64LocalExtraSize, error))
            return false;
        m_offset += kZip64LocalExtraSize;
        // Positioned writes leave the file offset where it was.
        if (::lseek(m_out.Fd(), off_t(m_offset), SEEK_SET) < 0) {
            error = SystemErrorText("cannot write", m_out.TargetPath(), errno);
            return false;
        }
        entry.zip64Header = true;
    }
    // The rewritten header has the length the header now occupies, so the data after it is
    // untouched.
    return WriteAt(LocalHeader(entry), entry.headerOffset, error);
}

// Bytes [begin, end) of the archive moved up by distance, last bytes first
// so that none is overwritten before it has moved.
bool CZipWriter::MoveUp(uint64_t begin, uint64_t end, uint64_t distance, std::string& error) {
    std::string buffer(size_t(1) << 20, '\0');
    while (end > begin) {
        // Moves at most 1 MiB per round, from the end backwards. With distance 20, a chunk's new
        // place overlaps only bytes already moved.
        const size_t n = size_t(std::min<uint64_t>(buffer.size(), end - begin));
        end -= n;
        errno = 0;
        // A short read counts as failure; EIO is reported when errno was left 0.
        if (::pread(m_out.Fd(), buffer.data(), n, off_t(end)) != ssize_t(n)) {
            error = SystemErrorText("cannot read back", m_out.TargetPath(), errno ? errno : EIO);
            return false;
        }
        if (!WriteAt(std::string_view(buffer.data(), n), end + distance, error))
            return false;
    }
    return true;
}

bool CZipWriter::WriteAt(std::string_view bytes, uint64_t offset, std::string& error) {
    errno = 0;
    if (::pwrite(m_out.Fd(), bytes.data(), bytes.size(), off_t(offset)) != ssize_t(bytes.size())) {
        error = SystemErrorText("cannot write", m_out.TargetPath(), errno ? errno : EIO);
        return false;
    }
    return true;
}

// Refuses, with a message, only while a stream's worker thread is running; otherwise error is left
// as it was.
bool CZipWriter::RefusedWhileStreaming(std::string& error) const {
    if (!m_worker.joinable())
        return false;
    error = "the archive entry " + m_streamed.name + " is still being written";
    return true;
}

bool CZipWriter::AddEntry(std::string_view name, std::string_view content, std::string& error) {
    if (RefusedWhileStreaming(error))
        return false;
    Entry entry;
    entry.name = name;
    // The whole content is compressed in one call marked last, on the calling thread.
    if (!WriteLocalHeader(entry, error) || !Deflater(*this, entry).Add(content, true, error) ||
        !CompleteLocalHeader(entry, error))
        return false;
    m_entries.push_back(std::move(entry));
    return true;
}

bool CZipWriter::BeginStream(std::string_view name, std::string& error) {
    if (RefusedWhileStreaming(error))
        return false;
    // Reset so that a second stream's crc and sizes do not add to the first's.
    m_streamed = Entry{};
    m_streamed.name = name;
    if (!WriteLocalHeader(m_streamed, error))
        return false;
    // Set before the thread starts, which orders them before anything the worker reads.
    m_ending = false;
    m_workerDone = false;
    m_workerError.clear();
    // Started after the local header so the compressed data follows it; from here on only the
    // worker appends to the file.
    m_worker = std::thread([this] { CompressQueuedPieces(); });
    return true;
}

void CZipWriter::CompressQueuedPieces() {
    Deflater deflater(*this, m_streamed);
    std::string error;
    bool ok = true;
    for (;;) {
        std::string piece;
        bool last = false;
        {
            std::unique_lock lock(m_mutex);
            // Wakes for a piece or for the end. last is set only once ending is asked and the
            // queue is empty, so every queued piece is compressed before the stream closes; the
            // final round takes the last piece, or an empty one.
            m_changed.wait(lock, [this] { return !m_queued.empty() || m_ending; });
            if (!m_queued.empty()) {
                piece = std::move(m_queued.front());
                m_queued.pop_front();
            }
            last = m_ending && m_queued.empty();
        }
        // Compression runs outside the lock, so the caller can keep queueing meanwhile.
        if (ok)
            ok = deflater.Add(piece, last, error);
        piece.clear();
        std::lock_guard lock(m_mutex);
        // The emptied piece goes to m_spare so StreamWrite can hand its storage back to the
        // caller.
        m_spare.push_back(std::move(piece));
        if (!ok && m_workerError.empty())
            m_workerError = error;
        // After a failure the queue is still drained, so the caller never
        // waits for room that will not come; the pieces are dropped.
        if (last || !ok) {
            m_queued.clear();
            m_workerDone = true;
            m_changed.notify_all();
            return;
        }
        m_changed.notify_all();
    }
}

bool CZipWriter::StreamWrite(std::string& buffer, std::string& error) {
    if (!m_worker.joinable()) {
        error = "no archive entry is being written";
        return false;
    }
    std::unique_lock lock(m_mutex);
    // At most two pieces wait besides the one being compressed, which bounds memory; the wait also
    // ends once the worker has stopped.
    m_changed.wait(lock, [this] { return m_queued.size() < 2 || m_workerDone; });
    if (m_workerDone) {
        error = m_workerError.empty() ? "the compression stopped early" : m_workerError;
        return false;
    }
    // The caller gets back an empty buffer: a returned spare, or a new one reserved to the
    // capacity of the buffer handed over.
    const size_t capacity = buffer.capacity();
    m_queued.push_back(std::move(buffer));
    if (!m_spare.empty()) {
        buffer = std::move(m_spare.back());
        m_spare.pop_back();
    } else {
        buffer = std::string();
        buffer.reserve(capacity);
    }
    buffer.clear();
    m_changed.notify_all();
    return true;
}

bool CZipWriter::EndStream(std::string& error) {
    if (!m_worker.joinable()) {
        error = "no archive entry is being written";
        return false;
    }
    {
        std::lock_guard lock(m_mutex);
        m_ending = true;
    }
    m_changed.notify_all();
    // After the join, the worker's updates of m_offset, m_streamed and m_workerError are seen here
    // without the lock.
    m_worker.join();
    if (!m_workerError.empty()) {
        error = m_workerError;
        return false;
    }
    if (!CompleteLocalHeader(m_streamed, error))
        return false;
    m_entries.push_back(m_streamed);
    return true;
}

bool CZipWriter::WriteCentralDirectory(std::string& error) {
    const uint64_t start = m_offset;
    std::string d;
    for (const Entry& e : m_entries) {
        std::string extra;
        // The ZIP64 extra field holds only the values that do not fit, each as 8 bytes, in the
        // order size, compressed size, header offset.
        if (!Fits32(e.size))
            Append64(extra, e.size);
        if (!Fits32(e.compressedSize))
            Append64(extra, e.compressedSize);
        if (!Fits32(e.headerOffset))
            Append64(extra, e.headerOffset);
        // An entry whose local header already switched to ZIP64 also declares version 45 here,
        // even when the central values fit.
        const bool zip64 = e.zip64Header || !extra.empty();
        Append32(d, kCentralHeaderSignature);
        Append16(d, kMadeByUnix | kVersionZip64);
        Append16(d, zip64 ? kVersionZip64 : kVersionDeflate);
        Append16(d, 0);
        Append16(d, kMethodDeflate);
        Append16(d, m_dosTime);
        Append16(d, m_dosDate);
        Append32(d, e.crc);
        Append32(d, Field32(e.compressedSize));
        Append32(d, Field32(e.size));
        Append16(d, uint16_t(e.name.size()));
        // The extra length counts the 4-byte id and length in front of the values.
        Append16(d, uint16_t(extra.empty() ? 0 : extra.size() + 4));
        Append16(d, 0); // comment
        Append16(d, 0); // disk
        Append16(d, 0); // internal attributes
        Append32(d, kRegularFileAttributes);
        Append32(d, Field32(e.headerOffset));
        d += e.name;
        if (!extra.empty()) {
            Append16(d, kZip64ExtraId);
            Append16(d, uint16_t(extra.size()));
            d += extra;
        }
    }
    const uint64_t size = d.size();
    // The ZIP64 end record and its locator are added only when the directory's offset or size does
    // not fit; the locator gives the record's offset, on disk 0 of 1 disk.
    if (!Fits32(start) || !Fits32(size)) {
        const uint64_t recordOffset = start + size;
        Append32(d, kZip64EndSignature);
        Append64(d, 44); // the record's size after this field
        Append16(d, kMadeByUnix | kVersionZip64);
        Append16(d, kVersionZip64);
        Append32(d, 0);
        Append32(d, 0);
        Append64(d, m_entries.size());
        Append64(d, m_entries.size());
        Append64(d, size);
        Append64(d, start);
        Append32(d, kZip64LocatorSignature);
        Append32(d, 0);
        Append64(d, recordOffset);
        Append32(d, 1);
    }
    // The classic end record is always written; a field that did not fit carries the marker, and
    // readers take its value from the ZIP64 record.
    Append32(d, kEndSignature);
    Append16(d, 0);
    Append16(d, 0);
    Append16(d, uint16_t(m_entries.size()));
    Append16(d, uint16_t(m_entries.size()));
    Append32(d, Field32(size));
    Append32(d, Field32(start));
    Append16(d, 0); // comment
    return WriteOut(d.data(), d.size(), error);
}

bool CZipWriter::Finish(std::string& error) {
    // The central directory goes at the current end, after every entry, and only when no stream is
    // open.
    return !RefusedWhileStreaming(error) && WriteCentralDirectory(error);
}
