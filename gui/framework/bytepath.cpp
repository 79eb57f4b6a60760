#include "bytepath.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QUrl>

#include <filesystem>
#include <vector>

namespace {

constexpr char16_t kEscapeBase = 0xDC00;

// Length of the valid UTF-8 sequence at s[i], or 0.
int Utf8SequenceAt(const std::string& s, std::size_t i) {
    const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char c = b(i);
    int n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    if (n == 0 || i + std::size_t(n) > s.size())
        return 0;
    char32_t cp = n == 1 ? c : c & (0x7F >> n);
    for (int k = 1; k < n; ++k) {
        if ((b(i + k) & 0xC0) != 0x80)
            return 0;
        cp = (cp << 6) | (b(i + k) & 0x3F);
    }
    // Overlong forms, surrogates and values beyond Unicode are not valid.
    static constexpr char32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kMin[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return n;
}

// Whether path[i] stands for a byte that is not UTF-8: a low surrogate of
// the escape range that is not the second half of a pair.
bool IsEscapedByte(const QString& path, qsizetype i) {
    const char16_t u = path[i].unicode();
    return u >= kEscapeBase + 0x80 && u <= kEscapeBase + 0xFF &&
           !(i > 0 && path[i - 1].isHighSurrogate());
}

bool HasEscapedBytes(const QString& path) {
    for (qsizetype i = 0; i < path.size(); ++i)
        if (IsEscapedByte(path, i))
            return true;
    return false;
}

// The entries of folder (bytes) whose names decode to shown, as a file
// dialog shows them.
std::vector<std::string> EntriesShownAs(const std::string& folder, const QString& shown) {
    std::vector<std::string> found;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(folder.empty() ? "/" : folder, ec), end;
         !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().native();
        if (QFile::decodeName(QByteArray::fromStdString(name)) == shown)
            found.push_back(name);
    }
    return found;
}

// The paths one level below the folders in fits that shown stands for: the
// entry named so, or else every entry shown so, or else (mayBeNew) the name
// as a new one.
std::vector<std::string> FitsOneLevelDown(const std::vector<std::string>& fits,
                                          const QString& shown, bool mayBeNew) {
    const std::string name = PathToBytes(shown);
    std::vector<std::string> next;
    for (const std::string& folder : fits) {
        std::error_code ec;
        std::vector<std::string> found;
        if (std::filesystem::exists(folder + '/' + name, ec))
            found = {name};
        else
            found = EntriesShownAs(folder, shown);
        if (found.empty() && mayBeNew)
            found = {name};
        for (const std::string& entry : found)
            next.push_back(folder + '/' + entry);
    }
    return next;
}

QString BytesKey(const QString& key) {
    return key + QStringLiteral("Bytes");
}

} // namespace

QString PathFromBytes(const std::string& bytes) {
    QString out;
    out.reserve(int(bytes.size()));
    for (std::size_t i = 0; i < bytes.size();) {
        const int n = Utf8SequenceAt(bytes, i);
        if (n == 0) {
            out += QChar(char16_t(kEscapeBase + static_cast<unsigned char>(bytes[i])));
            ++i;
            continue;
        }
        out += QString::fromUtf8(bytes.data() + i, n);
        i += std::size_t(n);
    }
    return out;
}

std::string PathToBytes(const QString& path) {
    std::string out;
    out.reserve(std::size_t(path.size()));
    qsizetype runStart = 0;
    auto flush = [&](qsizetype end) {
        if (end > runStart)
            out += path.mid(runStart, end - runStart).toStdString();
    };
    for (qsizetype i = 0; i < path.size(); ++i) {
        if (!IsEscapedByte(path, i))
            continue;
        flush(i);
        out += char(path[i].unicode() - kEscapeBase);
        runStart = i + 1;
    }
    flush(path.size());
    return out;
}

QString AbsolutePath(const QString& path) {
    if (path.isEmpty())
        return path;
    const QString full =
        path.startsWith(QLatin1Char('/'))
            ? path
            : PathFromBytes(std::filesystem::current_path().string()) + QLatin1Char('/') + path;
    return QDir::cleanPath(full);
}

QString PathFileName(const QString& path) {
    return path.section(QLatin1Char('/'), -1);
}

bool PathExists(const QString& path) {
    std::error_code ec;
    return !path.isEmpty() && std::filesystem::exists(PathToBytes(path), ec);
}

QString ResolvePickedPath(const QString& picked, PickedFor purpose) {
    if (!picked.startsWith(QLatin1Char('/')) || PathExists(picked))
        return picked;
    // Every real path the components can stand for so far. Names from an
    // older system often look alike once decoded (two GBK names of the same
    // length), so a component may fit several entries; only the whole path
    // has to be unique.
    std::vector<std::string> fits{std::string()};
    std::string asGiven;
    const QStringList parts = picked.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (qsizetype i = 0; i < parts.size(); ++i) {
        // A name to save under may be new, unless it shows U+FFFD: nobody
        // types that, it was picked from the listing.
        const bool mayBeNew = purpose == PickedFor::Saving && i == parts.size() - 1 &&
                              !parts[i].contains(QChar::ReplacementCharacter);
        fits = FitsOneLevelDown(fits, parts[i], mayBeNew);
        asGiven += '/' + PathToBytes(parts[i]);
    }
    if (fits.size() != 1 || fits.front() == asGiven)
        return picked;
    return PathFromBytes(fits.front());
}

QString PathFromFileUrl(const QUrl& url) {
    if (!url.isLocalFile())
        return {};
    const QByteArray encoded = url.path(QUrl::FullyEncoded).toLatin1();
    QString path = PathFromBytes(QByteArray::fromPercentEncoding(encoded).toStdString());
    // A host other than this one names a share, as QUrl::toLocalFile has it.
    const QString host = url.host();
    if (!host.isEmpty() && host.compare(QStringLiteral("localhost"), Qt::CaseInsensitive) != 0)
        path.prepend(QStringLiteral("//") + host);
    return path;
}

QUrl PathToFileUrl(const QString& path) {
    const QByteArray bytes = QByteArray::fromStdString(PathToBytes(AbsolutePath(path)));
    return QUrl::fromEncoded("file://" + bytes.toPercentEncoding("/"), QUrl::StrictMode);
}

void WritePathSetting(QSettings& settings, const QString& key, const QString& path) {
    settings.setValue(key, path);
    if (HasEscapedBytes(path))
        settings.setValue(BytesKey(key),
                          QString::fromLatin1(
                              QByteArray::fromStdString(PathToBytes(path)).toPercentEncoding("/")));
    else
        settings.remove(BytesKey(key));
}

QString ReadPathSetting(const QSettings& settings, const QString& key) {
    const QString bytes = settings.value(BytesKey(key)).toString();
    if (!bytes.isEmpty())
        return PathFromBytes(QByteArray::fromPercentEncoding(bytes.toLatin1()).toStdString());
    return settings.value(key).toString();
}
