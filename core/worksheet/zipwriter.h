#pragma once
// CZipWriter: a ZIP archive written front to back into a CReplacingFile, its
// entries deflated by ISA-L. Small entries are added whole. One large entry
// at a time is streamed: its pieces are checksummed and compressed on a second thread
// while the caller produces the next piece, and its local header is completed
// in place at the end. ZIP64 fields are written only where a size or an
// offset does not fit 32 bits (an entry past 4 GiB): some spreadsheet
// programs cannot open an archive that has them.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

class CReplacingFile;

class CZipWriter {
public:
    explicit CZipWriter(CReplacingFile& out);
    ~CZipWriter();
    CZipWriter(const CZipWriter&) = delete;
    CZipWriter& operator=(const CZipWriter&) = delete;

    // Entries follow one another: neither is possible while a stream is open.
    bool AddEntry(std::string_view name, std::string_view content, std::string& error);

    bool BeginStream(std::string_view name, std::string& error);
    // Hands the piece in buffer to the compressing thread; buffer comes back
    // empty, with room for the next piece. Waits while two pieces are queued,
    // so memory stays a few buffers whatever the entry's size.
    bool StreamWrite(std::string& buffer, std::string& error);
    bool EndStream(std::string& error);

    // Writes the central directory. The archive is complete after it.
    bool Finish(std::string& error);

private:
    struct Entry {
        std::string name;
        uint32_t crc = 0;
        uint64_t compressedSize = 0;
        uint64_t size = 0;
        uint64_t headerOffset = 0;
        bool zip64Header = false;
    };
    class Deflater;

    std::string LocalHeader(const Entry& entry) const;
    bool WriteLocalHeader(Entry& entry, std::string& error);
    bool CompleteLocalHeader(Entry& entry, std::string& error);
    bool MoveUp(uint64_t begin, uint64_t end, uint64_t distance, std::string& error);
    bool WriteOut(const void* data, size_t size, std::string& error);
    bool WriteAt(std::string_view bytes, uint64_t offset, std::string& error);
    void CompressQueuedPieces();
    bool WriteCentralDirectory(std::string& error);
    bool RefusedWhileStreaming(std::string& error) const;

    CReplacingFile& m_out;
    std::vector<Entry> m_entries;
    uint64_t m_offset = 0;
    uint16_t m_dosTime = 0, m_dosDate = 0;

    // The streamed entry and its compressing thread.
    std::thread m_worker;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<std::string> m_queued; // pieces waiting for the thread
    std::vector<std::string> m_spare; // emptied pieces, their memory kept
    bool m_ending = false;            // no more pieces: finish the entry
    bool m_workerDone = false;
    std::string m_workerError;
    Entry m_streamed;
};
