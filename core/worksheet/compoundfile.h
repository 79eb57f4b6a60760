#pragma once
// CCompoundFile: the OLE2 compound file container of .xls workbooks, with
// 512-byte sectors. Reads any stream of an existing file (both allocation
// tables, the DIFAT chain and the mini stream; every index and length is
// checked, so damaged or hostile files fail cleanly), writes a file that
// holds one stream, and writes a copy of a file with one stream replaced.

#include "replacingfile.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

class CCompoundFile {
public:
    // Parses the container held in image (kept by the object). False and a
    // reason in error when it is not a readable compound file.
    bool Open(std::vector<uint8_t> image, std::string& error);
    // Reads the stream with this name (ASCII case ignored) from anywhere in
    // the directory. False and a reason when missing or damaged.
    bool ReadStream(std::string_view name, std::vector<uint8_t>& data, std::string& error) const;
    bool HasStream(std::string_view name) const;

    // Part of a stream being written: bytes in memory, or a range of an
    // open (scratch) file.
    struct Piece {
        std::span<const uint8_t> bytes;
        int fd = -1;
        uint64_t offset = 0;
        uint64_t length = 0;
        Piece(std::span<const uint8_t> b) : bytes(b) {}
        Piece(int file, uint64_t from, uint64_t count) : fd(file), offset(from), length(count) {}
        uint64_t Size() const { return fd >= 0 ? length : bytes.size(); }
    };
    // Writes a compound file holding the one stream made of pieces, in
    // order, into out (which replaces its target only on Commit). A stream
    // shorter than 4096 bytes is padded with zeros to that size so that it
    // lives in ordinary sectors.
    static bool WriteSingleStream(CReplacingFile& out, std::string_view streamName,
                                  const std::vector<Piece>& pieces, std::string& error);

    // Writes a copy of this file into out with the data of the stream
    // streamName replaced by pieces: every other stream and storage, and
    // every directory entry with its names, classes and times, is kept.
    bool WriteReplacingStream(CReplacingFile& out, std::string_view streamName,
                              const std::vector<Piece>& pieces, std::string& error) const;

private:
    struct Entry {
        std::u16string name;
        uint8_t type = 0;
        uint32_t start = 0;
        uint64_t size = 0;
    };
    bool ReadHeader(std::string& error);
    bool ListFatSectors(std::vector<uint32_t>& fatSectors, std::string& error) const;
    bool ReadFat(std::string& error);
    bool ReadDirectory(std::string& error);
    bool ReadMiniStream(std::string& error);
    bool ReadChain(uint32_t start, const std::vector<uint32_t>& table, bool mini, uint64_t size,
                   std::vector<uint8_t>& data, std::string& error) const;
    const Entry* Find(std::string_view name) const;
    bool ReadEntry(const Entry& e, std::vector<uint8_t>& data, std::string& error) const;
    std::span<const uint8_t> Sector(uint32_t index) const;

    std::vector<uint8_t> m_image;
    uint32_t m_sectorSize = 512;
    uint32_t m_sectorCount = 0;
    uint32_t m_miniCutoff = 4096;
    std::vector<uint32_t> m_fat;
    std::vector<uint32_t> m_miniFat;
    std::vector<Entry> m_entries;
    std::vector<uint8_t> m_directory; // the entries as stored, 128 bytes each
    std::vector<uint8_t> m_miniStream;
};
