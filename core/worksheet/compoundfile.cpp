/*
 * Reads and writes OLE2 compound files. Open keeps the whole image and parses it in a fixed order:
 * the header (sector size and count), the FAT (from the header list and the DIFAT chain), the
 * directory chain, then the mini FAT and mini stream; each step uses tables built by the one
 * before. Reads go through Find and ReadEntry, which choose the mini or the ordinary table by
 * stream size. Writing plans a Layout of back-to-back chains, then emits the header, each chain
 * padded to whole sectors, and a tail of directory, FAT and DIFAT sectors, in exactly the order
 * the layout numbers them.
 */
#include "compoundfile.h"

#include "littleendian.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr uint32_t kFreeSect = 0xFFFFFFFF;
constexpr uint32_t kEndOfChain = 0xFFFFFFFE;
constexpr uint32_t kFatSect = 0xFFFFFFFD;
constexpr uint32_t kDifSect = 0xFFFFFFFC;
constexpr uint32_t kNoStream = 0xFFFFFFFF;
constexpr uint32_t kHeaderDifatEntries = 109;
constexpr uint32_t kSectorSize = 512;
constexpr uint32_t kEntriesPerSector = kSectorSize / 4;
constexpr uint32_t kMiniStreamCutoff = 4096;
constexpr uint8_t kSignature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};

// Only ASCII letters change case; every other unit compares as it is.
char16_t AsciiUpper(char16_t c) {
    return (c >= u'a' && c <= u'z') ? char16_t(c - 32) : c;
}

// Each byte of b is widened to one UTF-16 unit, so for ASCII names this is a case-insensitive
// comparison.
bool SameName(const std::u16string& a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (AsciiUpper(a[i]) != AsciiUpper(char16_t(uint8_t(b[i]))))
            return false;
    return true;
}

} // namespace

// Sector 0 begins one sector after the file start, past the header: with 512-byte sectors, sector
// 3 starts at byte (3+1)*512 = 2048. Nothing is bounds-checked here, so callers check the index
// against m_sectorCount first.
std::span<const uint8_t> CCompoundFile::Sector(uint32_t index) const {
    return {m_image.data() + size_t(index + 1) * m_sectorSize, m_sectorSize};
}

// All parsed state is cleared, so a second Open starts fresh; the && chain stops at the first
// failure, leaving its reason in error.
bool CCompoundFile::Open(std::vector<uint8_t> image, std::string& error) {
    m_image = std::move(image);
    m_fat.clear();
    m_miniFat.clear();
    m_entries.clear();
    m_directory.clear();
    m_miniStream.clear();
    return ReadHeader(error) && ReadFat(error) && ReadDirectory(error) && ReadMiniStream(error);
}

bool CCompoundFile::ReadHeader(std::string& error) {
    // The header alone takes 512 bytes, so a shorter image cannot be a compound file.
    if (m_image.size() < 512 || !std::equal(kSignature, kSignature + 8, m_image.begin())) {
        error = "not an OLE2 compound file";
        return false;
    }
    const uint16_t sectorShift = Get16(m_image.data() + 30);
    // Accepts 512- or 4096-byte sectors, and only 64-byte mini sectors, which ReadChain assumes.
    if ((sectorShift != 9 && sectorShift != 12) || Get16(m_image.data() + 32) != 6) {
        error = "unsupported sector size";
        return false;
    }
    m_sectorSize = 1u << sectorShift;
    // A short last sector is read as if padded with zeros.
    const size_t body = m_image.size() > m_sectorSize ? m_image.size() - m_sectorSize : 0;
    // Rounds up: a 1,812-byte image with 512-byte sectors has a 1,300-byte body, which is 3
    // sectors.
    const size_t sectors = (body + m_sectorSize - 1) / m_sectorSize;
    // Indices from kDifSect upward are chain markers, so every real sector index must stay below
    // them.
    if (sectors >= kDifSect) {
        error = "file too large";
        return false;
    }
    m_sectorCount = uint32_t(sectors);
    // In the example the image grows to (3+1)*512 = 2048 bytes, so Sector() can read whole sectors
    // for every index below m_sectorCount.
    m_image.resize(size_t(m_sectorCount + 1) * m_sectorSize, 0);
    // The cutoff comes from the file and decides in ReadEntry whether a stream lives in the mini
    // stream.
    m_miniCutoff = Get32(m_image.data() + 56);
    return true;
}

bool CCompoundFile::ListFatSectors(std::vector<uint32_t>& fatSectors, std::string& error) const {
    // 109 are listed in the header, the rest in the DIFAT chain.
    const uint8_t* h = m_image.data();
    const uint32_t fatCount = Get32(h + 44);
    // Every FAT sector is itself a sector of the file, so a larger count cannot be right.
    if (fatCount > m_sectorCount) {
        error = "damaged allocation table";
        return false;
    }
    for (uint32_t i = 0; i < kHeaderDifatEntries && fatSectors.size() < fatCount; ++i)
        fatSectors.push_back(Get32(h + 76 + 4 * i));
    // The last 4 bytes of each DIFAT sector link to the next one, leaving 127 entries per 512-byte
    // sector.
    const uint32_t perDifat = m_sectorSize / 4 - 1;
    uint32_t difat = Get32(h + 68);
    // The step count ends the loop even when a DIFAT chain loops back on itself.
    for (uint32_t steps = 0; fatSectors.size() < fatCount; ++steps) {
        if (difat >= m_sectorCount || steps > m_sectorCount) {
            error = "damaged DIFAT chain";
            return false;
        }
        const auto s = Sector(difat);
        for (uint32_t i = 0; i < perDifat && fatSectors.size() < fatCount; ++i)
            fatSectors.push_back(Get32(s.data() + 4 * i));
        difat = Get32(s.data() + 4 * perDifat);
    }
    return true;
}

bool CCompoundFile::ReadFat(std::string& error) {
    std::vector<uint32_t> fatSectors;
    if (!ListFatSectors(fatSectors, error))
        return false;
    // Each FAT sector holds sectorSize/4 entries: 128 with 512-byte sectors.
    m_fat.reserve(fatSectors.size() * (m_sectorSize / 4));
    for (uint32_t f : fatSectors) {
        if (f >= m_sectorCount) {
            error = "damaged allocation table";
            return false;
        }
        const auto s = Sector(f);
        for (uint32_t i = 0; i < m_sectorSize / 4; ++i)
            m_fat.push_back(Get32(s.data() + 4 * i));
    }
    return true;
}

bool CCompoundFile::ReadDirectory(std::string& error) {
    std::vector<uint8_t>& dir = m_directory;
    // UINT64_MAX means no size limit: the whole directory chain is read up to its end marker.
    if (!ReadChain(Get32(m_image.data() + 48), m_fat, false, UINT64_MAX, dir, error))
        return false;
    // Entries are 128 bytes each; a shorter remainder at the end is ignored.
    for (size_t off = 0; off + 128 <= dir.size(); off += 128) {
        const uint8_t* e = dir.data() + off;
        Entry entry;
        // The length field counts bytes including the closing zero and is capped at the 64-byte
        // name field; copying also stops at the first zero unit.
        const uint16_t nameBytes = std::min<uint16_t>(Get16(e + 64), 64);
        for (uint16_t i = 0; i + 1 < nameBytes; i += 2) {
            const char16_t c = char16_t(Get16(e + i));
            if (c == 0)
                break;
            entry.name.push_back(c);
        }
        entry.type = e[66];
        entry.start = Get32(e + 116);
        entry.size = Get32(e + 120);
        // The upper half of the size counts only with 4096-byte sectors; in 512-byte files those
        // bytes are ignored.
        if (m_sectorSize != 512)
            entry.size |= uint64_t(Get32(e + 124)) << 32;
        m_entries.push_back(std::move(entry));
    }
    // Entry 0 must be the root (type 5); ReadMiniStream and WriteReplacingStream use its start and
    // size.
    if (m_entries.empty() || m_entries[0].type != 5) {
        error = "no root entry";
        return false;
    }
    return true;
}

bool CCompoundFile::ReadMiniStream(std::string& error) {
    // The mini stream and its table are read only if some stream needs them.
    const uint32_t miniFatStart = Get32(m_image.data() + 60);
    if (miniFatStart == kEndOfChain || miniFatStart == kFreeSect)
        return true;
    std::vector<uint8_t> miniFat;
    if (!ReadChain(miniFatStart, m_fat, false, UINT64_MAX, miniFat, error))
        return false;
    // A trailing remainder shorter than 4 bytes is dropped.
    m_miniFat.resize(miniFat.size() / 4);
    for (size_t i = 0; i < m_miniFat.size(); ++i)
        m_miniFat[i] = Get32(miniFat.data() + 4 * i);
    const Entry& root = m_entries[0];
    // The mini stream is the root entry's chain in ordinary sectors, cut to the root's size.
    return root.start == kEndOfChain ||
           ReadChain(root.start, m_fat, false, root.size, m_miniStream, error);
}

// Follows the chain from start through table, appending whole units (64-byte mini sectors taken
// from m_miniStream, or ordinary sectors), until the end marker or until size bytes are gathered,
// then trims to size.
bool CCompoundFile::ReadChain(uint32_t start, const std::vector<uint32_t>& table, bool mini,
                              uint64_t size, std::vector<uint8_t>& data, std::string& error) const {
    data.clear();
    const uint32_t unit = mini ? 64 : m_sectorSize;
    // Mini chains need m_miniStream already loaded: a 640-byte mini stream gives 10 units.
    const uint64_t units = mini ? m_miniStream.size() / 64 : m_sectorCount;
    // A chain never visits more units than exist, so loops end here.
    uint64_t steps = 0;
    // Reserves only for a size the file can hold, so a huge size field cannot force a huge
    // allocation.
    if (size != UINT64_MAX && size <= uint64_t(units) * unit)
        data.reserve(size_t(size) + unit);
    // The size test ends the walk once enough bytes are in, even when the chain goes on.
    for (uint32_t s = start; s != kEndOfChain && data.size() < size; s = table[s]) {
        // Rejects indices outside the units or the table, and more steps than there are units,
        // which only a cycle can cause.
        if (s >= units || s >= table.size() || ++steps > units) {
            error = "damaged sector chain";
            return false;
        }
        const uint8_t* p = mini ? m_miniStream.data() + size_t(s) * 64 : Sector(s).data();
        data.insert(data.end(), p, p + unit);
    }
    if (size != UINT64_MAX) {
        if (data.size() < size) {
            error = "stream shorter than its directory entry";
            return false;
        }
        // For example, a 700-byte stream in 512-byte sectors reads two sectors (1,024 bytes) and
        // keeps 700.
        data.resize(size);
    }
    return true;
}

// Only stream entries (type 2) match, and the first in directory order wins, wherever it sits in
// the tree.
const CCompoundFile::Entry* CCompoundFile::Find(std::string_view name) const {
    for (const Entry& e : m_entries)
        if (e.type == 2 && SameName(e.name, name))
            return &e;
    return nullptr;
}

bool CCompoundFile::HasStream(std::string_view name) const {
    return Find(name) != nullptr;
}

bool CCompoundFile::ReadStream(std::string_view name, std::vector<uint8_t>& data,
                               std::string& error) const {
    const Entry* e = Find(name);
    if (!e) {
        error = "no stream " + std::string(name);
        return false;
    }
    return ReadEntry(*e, data, error);
}

bool CCompoundFile::ReadEntry(const Entry& e, std::vector<uint8_t>& data,
                              std::string& error) const {
    // A size beyond all the file's sectors fails here, before any chain is walked.
    if (e.size > uint64_t(m_sectorCount) * m_sectorSize) {
        error = "stream size beyond the file";
        return false;
    }
    // Streams below the cutoff live in the mini stream: a 1,000-byte stream with cutoff 4096 is
    // read as 16 mini sectors of 64 bytes.
    if (e.size < m_miniCutoff)
        return ReadChain(e.start, m_miniFat, true, e.size, data, error);
    return ReadChain(e.start, m_fat, false, e.size, data, error);
}

namespace {

// Fills a 128-byte entry with no siblings and the given child, start and size.
void PutDirectoryEntry(uint8_t* e, std::u16string_view name, uint8_t type, uint32_t child,
                       uint32_t start, uint32_t size) {
    std::memset(e, 0, 128);
    for (size_t i = 0; i < name.size(); ++i)
        Put16(e + 2 * i, uint16_t(name[i]));
    // The length counts the closing zero: "Root Entry" has 10 units, giving 22; an empty name gets
    // 0.
    Put16(e + 64, uint16_t(name.empty() ? 0 : 2 * (name.size() + 1)));
    e[66] = type;
    e[67] = 1; // black
    Put32(e + 68, kNoStream);
    Put32(e + 72, kNoStream);
    Put32(e + 76, child);
    Put32(e + 116, start);
    Put32(e + 120, size);
}

// Where everything goes in a written file: the data chains one after the
// other from sector 0 (the stream, then in a copy the other streams, the mini
// stream and its table), the directory sectors, the FAT sectors, then the
// DIFAT sectors for FAT sectors beyond the header's 109.
struct Layout {
    std::vector<uint32_t> chains; // sectors of each chain
    uint32_t dirSectors = 1;
    uint32_t fatSectors = 0;
    uint32_t difatSectors = 0;
    // Chains lie back to back from sector 0: with chains {9, 3}, chain 1 starts at 9 and the
    // directory at 12.
    uint32_t ChainStart(size_t i) const {
        uint32_t at = 0;
        for (size_t k = 0; k < i; ++k)
            at += chains[k];
        return at;
    }
    uint32_t DirSector() const { return ChainStart(chains.size()); }
    uint32_t FirstFat() const { return DirSector() + dirSectors; }
    uint32_t FirstDifat() const { return FirstFat() + fatSectors; }
};

uint32_t SectorsFor(uint64_t bytes) {
    return uint32_t((bytes + kSectorSize - 1) / kSectorSize);
}

// The FAT must also cover its own sectors and the DIFAT's, so their counts are found by repeating
// until nothing changes.
Layout PlanLayout(std::vector<uint32_t> chains, uint32_t dirSectors) {
    Layout l;
    l.chains = std::move(chains);
    l.dirSectors = dirSectors;
    const uint32_t dataSectors = l.DirSector() + dirSectors;
    // The FAT covers itself and the DIFAT: grow both until they fit.
    for (;;) {
        const uint32_t total = dataSectors + l.fatSectors + l.difatSectors;
        // Example: 9 data sectors and 1 directory sector give 10; the first pass needs 1 FAT
        // sector, the second counts 11 sectors, still needs 1, and stops.
        const uint32_t needFat = (total + kEntriesPerSector - 1) / kEntriesPerSector;
        // Beyond the 109 FAT sectors listed in the header, each DIFAT sector lists 127, rounded
        // up: 110 FAT sectors need (110-109+126)/127 = 1 DIFAT sector.
        const uint32_t needDifat =
            needFat > kHeaderDifatEntries
                ? (needFat - kHeaderDifatEntries + kEntriesPerSector - 2) / (kEntriesPerSector - 1)
                : 0;
        // The total only grows between passes, so the needed counts never shrink and the loop
        // settles.
        if (needFat == l.fatSectors && needDifat == l.difatSectors)
            return l;
        l.fatSectors = needFat;
        l.difatSectors = needDifat;
    }
}

std::vector<uint32_t> BuildFat(const Layout& l) {
    // Entries past the last used sector stay free.
    std::vector<uint32_t> fat(size_t(l.fatSectors) * kEntriesPerSector, kFreeSect);
    // Links each sector to the next; the last one gets the end marker.
    auto chain = [&](uint32_t first, uint32_t count) {
        for (uint32_t s = first; s < first + count; ++s)
            fat[s] = s + 1 < first + count ? s + 1 : kEndOfChain;
    };
    for (size_t i = 0; i < l.chains.size(); ++i)
        chain(l.ChainStart(i), l.chains[i]);
    chain(l.DirSector(), l.dirSectors);
    // FAT and DIFAT sectors are marked with their own values, not chained.
    for (uint32_t i = 0; i < l.fatSectors; ++i)
        fat[l.FirstFat() + i] = kFatSect;
    for (uint32_t i = 0; i < l.difatSectors; ++i)
        fat[l.FirstDifat() + i] = kDifSect;
    return fat;
}

// The written header always describes 512-byte sectors and the 4096 cutoff; the first 109 FAT
// sectors are listed in it directly.
std::vector<uint8_t> BuildHeader(const Layout& l, uint32_t miniFatStart, uint32_t miniFatSectors) {
    std::vector<uint8_t> header(kSectorSize, 0);
    std::copy(kSignature, kSignature + 8, header.begin());
    Put16(&header[24], 0x003E);
    Put16(&header[26], 0x0003);
    Put16(&header[28], 0xFFFE);
    Put16(&header[30], 9);
    Put16(&header[32], 6);
    Put32(&header[44], l.fatSectors);
    Put32(&header[48], l.DirSector());
    Put32(&header[56], kMiniStreamCutoff);
    Put32(&header[60], miniFatStart);
    Put32(&header[64], miniFatSectors);
    // With no DIFAT sectors, the DIFAT start is the end marker.
    Put32(&header[68], l.difatSectors ? l.FirstDifat() : kEndOfChain);
    Put32(&header[72], l.difatSectors);
    for (uint32_t i = 0; i < kHeaderDifatEntries; ++i)
        Put32(&header[76 + 4 * i], i < l.fatSectors ? l.FirstFat() + i : kFreeSect);
    return header;
}

// The directory (padded with unused entries), FAT and DIFAT sectors that
// follow the data.
std::vector<uint8_t> BuildTail(const Layout& l, const std::vector<uint8_t>& directory) {
    std::vector<uint8_t> tail(size_t(l.dirSectors + l.fatSectors + l.difatSectors) * kSectorSize,
                              0);
    std::copy(directory.begin(), directory.end(), tail.begin());
    // Unused entries fill out the last directory sector, 4 entries per 512-byte sector.
    for (size_t at = directory.size(); at < size_t(l.dirSectors) * kSectorSize; at += 128)
        PutDirectoryEntry(&tail[at], u"", 0, kNoStream, 0, 0);
    uint8_t* fatBytes = tail.data() + size_t(l.dirSectors) * kSectorSize;
    const std::vector<uint32_t> fat = BuildFat(l);
    for (size_t i = 0; i < fat.size(); ++i)
        Put32(fatBytes + 4 * i, fat[i]);
    uint8_t* difatBytes = fatBytes + size_t(l.fatSectors) * kSectorSize;
    // The DIFAT continues the header's list, starting with FAT sector number 109 (the 110th).
    uint32_t nextFat = kHeaderDifatEntries;
    for (uint32_t d = 0; d < l.difatSectors; ++d) {
        uint8_t* s = difatBytes + size_t(d) * kSectorSize;
        // Each DIFAT sector lists 127 FAT sectors; slots past the last FAT sector are free.
        for (uint32_t i = 0; i < kEntriesPerSector - 1; ++i, ++nextFat)
            Put32(s + 4 * i, nextFat < l.fatSectors ? l.FirstFat() + nextFat : kFreeSect);
        // The last slot links to the next DIFAT sector, or ends the chain.
        Put32(s + 4 * (kEntriesPerSector - 1),
              d + 1 < l.difatSectors ? l.FirstDifat() + d + 1 : kEndOfChain);
    }
    return tail;
}

// Pieces with a file descriptor are copied from that file's range, the others from memory, in
// order, stopping at the first failure.
bool WritePieces(CReplacingFile& out, const std::vector<CCompoundFile::Piece>& pieces,
                 std::string& error) {
    for (const CCompoundFile::Piece& p : pieces) {
        const bool ok = p.fd >= 0 ? out.CopyFrom(p.fd, p.offset, p.length, error)
                                  : out.Write(p.bytes.data(), p.bytes.size(), error);
        if (!ok)
            return false;
    }
    return true;
}

// Zeros that fill the last sector of a chain (and a short stream up to the
// mini stream cutoff).
const std::vector<uint8_t>& Zeros() {
    // Sized for the largest padding used: less than one sector after a chain, plus up to 4096
    // bytes for a short stream.
    static const std::vector<uint8_t> zeros(kSectorSize + kMiniStreamCutoff, 0);
    return zeros;
}

uint64_t SizeOf(const std::vector<CCompoundFile::Piece>& pieces) {
    uint64_t size = 0;
    for (const CCompoundFile::Piece& p : pieces)
        size += p.Size();
    return size;
}

// The size the stream takes in the file: at least the mini stream cutoff, so
// that it lives in ordinary sectors. False when the format cannot hold it.
bool PaddedStreamSize(uint64_t streamSize, uint64_t& padded, std::string& error) {
    // A 1,000-byte stream is recorded as 4,096 bytes.
    padded = std::max<uint64_t>(streamSize, kMiniStreamCutoff);
    // Sizes above 0x7FFFFFFF are refused; the directory size field is written with Put32.
    if (padded <= 0x7FFFFFFFull)
        return true;
    error = "workbook too large";
    return false;
}

} // namespace

// Writes one directory sector holding the root (child 1) and the stream entry, plus two unused
// entries; with no mini stream, the root's start and the mini FAT start are end markers.
bool CCompoundFile::WriteSingleStream(CReplacingFile& out, std::string_view streamName,
                                      const std::vector<Piece>& pieces, std::string& error) {
    // 31 units plus the closing zero fill the 64-byte name field.
    if (streamName.size() > 31) {
        error = "stream name too long";
        return false;
    }
    const uint64_t streamSize = SizeOf(pieces);
    uint64_t padded = 0;
    if (!PaddedStreamSize(streamSize, padded, error))
        return false;
    // One data chain and one directory sector.
    const Layout layout = PlanLayout({SectorsFor(padded)}, 1);
    std::vector<uint8_t> directory(4 * 128);
    PutDirectoryEntry(&directory[0], u"Root Entry", 5, 1, kEndOfChain, 0);
    const std::u16string name(streamName.begin(), streamName.end());
    // The entry records the padded size, so a short stream reads back with trailing zeros up to
    // 4096 bytes.
    PutDirectoryEntry(&directory[128], name, 2, kNoStream, 0, uint32_t(padded));
    const std::vector<uint8_t> header = BuildHeader(layout, kEndOfChain, 0);
    const std::vector<uint8_t> tail = BuildTail(layout, directory);
    // Example: a 1,000-byte stream is padded to 4,096, takes 8 sectors, and gets 4,096-1,000 =
    // 3,096 zeros; the writes then follow the layout: header, stream sectors, tail.
    const uint64_t padding = uint64_t(layout.chains[0]) * kSectorSize - streamSize;
    return out.Write(header.data(), header.size(), error) && WritePieces(out, pieces, error) &&
           out.Write(Zeros().data(), size_t(padding), error) &&
           out.Write(tail.data(), tail.size(), error);
}

// Copies the stored directory bytes unchanged and patches only start sectors and sizes, so names,
// classes, times and the tree stay as they were.
bool CCompoundFile::WriteReplacingStream(CReplacingFile& out, std::string_view streamName,
                                         const std::vector<Piece>& pieces,
                                         std::string& error) const {
    const Entry* replaced = Find(streamName);
    // Entries are patched at index*128 in the stored bytes, so these must cover every parsed
    // entry.
    if (!replaced || m_directory.size() < m_entries.size() * 128) {
        error = "no stream " + std::string(streamName);
        return false;
    }
    const uint64_t streamSize = SizeOf(pieces);
    uint64_t padded = 0;
    if (!PaddedStreamSize(streamSize, padded, error))
        return false;
    // The other streams in ordinary sectors move as they are; the small ones
    // stay where they are in the mini stream, which moves whole with its
    // table. Directory entries are copied, with new start sectors and sizes.
    std::vector<uint8_t> directory = m_directory;
    std::vector<std::vector<uint8_t>> others;
    std::vector<uint32_t> chains{SectorsFor(padded)};
    std::vector<size_t> movedEntries;
    for (size_t i = 0; i < m_entries.size(); ++i) {
        const Entry& e = m_entries[i];
        // Skipped: storages and the root, the replaced stream, and small streams, which stay
        // inside the mini stream.
        if (e.type != 2 || &e == replaced || e.size < m_miniCutoff)
            continue;
        others.emplace_back();
        if (!ReadEntry(e, others.back(), error))
            return false;
        // Chain k+1 belongs to movedEntries[k] and others[k]; these three must stay in the same
        // order.
        chains.push_back(SectorsFor(others.back().size()));
        movedEntries.push_back(i);
    }
    const bool hasMini = !m_miniStream.empty() && !m_miniFat.empty();
    std::vector<uint8_t> miniFat;
    if (hasMini) {
        miniFat.resize(m_miniFat.size() * 4);
        for (size_t i = 0; i < m_miniFat.size(); ++i)
            Put32(&miniFat[4 * i], m_miniFat[i]);
        // The mini stream and then the mini FAT take the last two chains.
        chains.push_back(SectorsFor(m_miniStream.size()));
        chains.push_back(SectorsFor(miniFat.size()));
    }
    const Layout layout = PlanLayout(chains, SectorsFor(directory.size()));
    uint8_t* wb = &directory[size_t(replaced - m_entries.data()) * 128];
    // The new stream starts at sector 0 with its padded size; the upper size half is cleared.
    Put32(wb + 116, 0);
    Put32(wb + 120, uint32_t(padded));
    Put32(wb + 124, 0);
    for (size_t k = 0; k < movedEntries.size(); ++k) {
        uint8_t* e = &directory[movedEntries[k] * 128];
        Put32(e + 116, layout.ChainStart(k + 1));
        Put32(e + 124, 0);
    }
    const size_t miniChain = 1 + movedEntries.size();
    // The root entry at byte 0 holds the mini stream's new start and size.
    Put32(&directory[116], hasMini ? layout.ChainStart(miniChain) : kEndOfChain);
    Put32(&directory[120], hasMini ? uint32_t(m_miniStream.size()) : 0);
    Put32(&directory[124], 0);

    // The header takes the mini FAT's start and sector count from the last chain.
    const std::vector<uint8_t> header =
        BuildHeader(layout, hasMini ? layout.ChainStart(miniChain + 1) : kEndOfChain,
                    hasMini ? layout.chains[miniChain + 1] : 0);
    const std::vector<uint8_t> tail = BuildTail(layout, directory);
    // Pads a chain up to its sector count: 700 bytes in 2 sectors get 324 zeros.
    auto padTo = [&](uint64_t size, uint32_t sectors) {
        return out.Write(Zeros().data(), size_t(uint64_t(sectors) * kSectorSize - size), error);
    };
    bool ok = out.Write(header.data(), header.size(), error) && WritePieces(out, pieces, error) &&
              padTo(streamSize, layout.chains[0]);
    // Streams are written in chain order, so each lands where the layout placed it.
    for (size_t k = 0; ok && k < others.size(); ++k)
        ok = out.Write(others[k].data(), others[k].size(), error) &&
             padTo(others[k].size(), layout.chains[k + 1]);
    if (ok && hasMini)
        ok = out.Write(m_miniStream.data(), m_miniStream.size(), error) &&
             padTo(m_miniStream.size(), layout.chains[miniChain]) &&
             out.Write(miniFat.data(), miniFat.size(), error) &&
             padTo(miniFat.size(), layout.chains[miniChain + 1]);
    return ok && out.Write(tail.data(), tail.size(), error);
}
