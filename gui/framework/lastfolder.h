#pragma once
// The folder the file dialogs start in: the folder of the last file the user
// opened or saved, kept in the program's profile across runs. Without one
// (first run, or the folder is gone) the home folder.

#include <QString>

class CLastFolder {
public:
    static QString Get();
    // Remembers the folder of filePath (a file opened or saved).
    static void Remember(const QString& filePath);
};
