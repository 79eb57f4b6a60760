#pragma once
// File names are bytes on Linux and need not be UTF-8 (a GBK-named file or
// folder from an older system). QString cannot hold such bytes through
// QFile::decodeName, which turns them into U+FFFD for good. These two
// functions carry a path losslessly: valid UTF-8 decodes as usual, and every
// byte that is not part of valid UTF-8 becomes the lone surrogate
// U+DC80 + byte, which PathToBytes turns back into that byte. Such a path
// shows with placeholder characters but opens the right file. Qt's own file
// classes (QFile, QFileInfo) must not be given these strings: open them with
// the bytes.

#include <QString>

#include <string>

QString PathFromBytes(const std::string& bytes);
std::string PathToBytes(const QString& path);

// path made absolute against the current folder and cleaned ("a/../b"), as a
// string operation that keeps every character.
QString AbsolutePath(const QString& path);
// The last component of path.
QString PathFileName(const QString& path);
