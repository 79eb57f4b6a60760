/*
 * Keeps the list of recently used files in memory and stores it in an INI profile, which is either
 * an explicit settings file or the user's profile for an organisation. Configure has to come
 * before Load and Save, because it sets the profile and the capacity that both of them use. Add
 * and Remove change only the copy in memory until Save writes it.
 */
#include "recentfilelist.h"

#include "bytepath.h"

#include <QDir>
#include <QSettings>
#include <memory>

namespace {
const QString kSection = QStringLiteral("Recent File List");

std::unique_ptr<QSettings> OpenSettings(const QString& organisation, const QString& file) {
    return OpenProfileSettings(organisation, file);
}
} // namespace

std::unique_ptr<QSettings> OpenProfileSettings(const QString& organisation, const QString& file) {
    // Both branches use the INI format, so the per-user profile is an INI file as well.
    if (!file.isEmpty())
        return std::make_unique<QSettings>(file, QSettings::IniFormat);
    return std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope,
                                       organisation.isEmpty() ? QStringLiteral("Vantrel")
                                                              : organisation,
                                       QStringLiteral("Vantrel"));
}

void CRecentFileList::Configure(const QString& organisation, int size,
                                const QString& settingsFile) {
    m_organisation = organisation;
    m_settingsFile = settingsFile;
    m_nSize = size;
    // Shrinking the capacity drops the oldest entries at once.
    while (m_files.size() > m_nSize)
        m_files.removeLast();
}

void CRecentFileList::Add(const QString& path) {
    if (m_nSize <= 0 || path.isEmpty())
        return;
    // Removing before prepending keeps each path only once. With size 3, Add(b) on [a,b,c] gives
    // [b,a,c], and Add(d) then gives [d,b,a].
    m_files.removeAll(path);
    m_files.prepend(path);
    while (m_files.size() > m_nSize)
        m_files.removeLast();
}

void CRecentFileList::Remove(int index) {
    if (index >= 0 && index < m_files.size())
        m_files.removeAt(index);
}

void CRecentFileList::Load() {
    m_files.clear();
    auto s = OpenSettings(m_organisation, m_settingsFile);
    s->beginGroup(kSection);
    // Only the keys File1 to File<size> are read. Empty and duplicate values are skipped, so the
    // list may hold fewer than size entries.
    for (int i = 1; i <= m_nSize; ++i) {
        const QString f = ReadPathSetting(*s, QStringLiteral("File%1").arg(i));
        if (!f.isEmpty() && !m_files.contains(f))
            m_files << f;
    }
    s->endGroup();
}

void CRecentFileList::Save() const {
    if (m_nSize <= 0)
        return;
    auto s = OpenSettings(m_organisation, m_settingsFile);
    // The section is cleared first so that keys of an earlier, longer list do not survive. With
    // size 0, Save returns before this point and the stored list stays as it was.
    s->remove(kSection);
    s->beginGroup(kSection);
    for (int i = 0; i < m_files.size(); ++i)
        WritePathSetting(*s, QStringLiteral("File%1").arg(i + 1), m_files[i]);
    s->endGroup();
}

QString CRecentFileList::MenuText(int index) const {
    if (index < 0 || index >= m_files.size())
        return {};
    QString name = QDir::toNativeSeparators(m_files[index]);
    // The last 57 characters are kept behind "...", so the text is at most 60 characters and the
    // file name at the end stays visible.
    if (name.size() > 60)
        name = QStringLiteral("...") + name.right(57);
    // A '&' in a path is doubled so that it is shown rather than taken as a mnemonic. The leading
    // "&n" makes the entry number the mnemonic.
    name.replace(QLatin1Char('&'), QStringLiteral("&&"));
    return QStringLiteral("&%1 %2").arg(index + 1).arg(name);
}
