/*
 * Stores the folder of the last used file in the user's INI profile and returns it, falling back
 * to the home folder.
 */
#include "lastfolder.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>

namespace {
const QString kKey = QStringLiteral("Settings/LastFolder");

// A fresh QSettings on each call, INI format, organisation and application both "Vantrel".
QSettings Profile() {
    return QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Vantrel"),
                     QStringLiteral("Vantrel"));
}
} // namespace

QString CLastFolder::Get() {
    const QString folder = Profile().value(kKey).toString();
    // A stored folder that is no longer a directory is ignored.
    if (!folder.isEmpty() && QFileInfo(folder).isDir())
        return folder;
    return QDir::homePath();
}

void CLastFolder::Remember(const QString& filePath) {
    if (filePath.isEmpty())
        return;
    // Stores the containing folder: "/data/run1.tda" saves "/data".
    Profile().setValue(kKey, QFileInfo(filePath).absolutePath());
}
