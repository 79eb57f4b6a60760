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

class QSettings;
class QUrl;

QString PathFromBytes(const std::string& bytes);
std::string PathToBytes(const QString& path);

// path made absolute against the current folder and cleaned ("a/../b"), as a
// string operation that keeps every character.
QString AbsolutePath(const QString& path);
// The last component of path.
QString PathFileName(const QString& path);

// Whether path names something that exists (checked with its bytes).
bool PathExists(const QString& path);

// What a file dialog's answer is for.
enum class PickedFor { Opening, Saving };
// The real name of a path a file dialog returned. Qt's dialogs decode names
// with QFile::decodeName, which turns bytes that are not UTF-8 into U+FFFD:
// the string no longer names the file. A path that does not exist as given
// is walked from the root; each component that does not exist is matched
// against the folder's entries as the dialog decoded them. For saving, a last
// component that matches nothing is a new name and stays as typed (unless it
// shows U+FFFD, which only a picked name does). Only when exactly one real
// path fits is it returned; when none or several fit, the path comes back
// unchanged: a name is never guessed.
QString ResolvePickedPath(const QString& picked, PickedFor purpose);

// The local file a file: URL names, as PathFromBytes makes it: the URL's
// percent-escapes are the name's bytes, which QUrl::toLocalFile would read as
// UTF-8 and lose where they are not. Empty for a URL that is no local file.
QString PathFromFileUrl(const QUrl& url);
// The file: URL of path, every byte of the name escaped as itself.
QUrl PathToFileUrl(const QString& path);

// A path in the program's profile. The profile is UTF-8 text, where the
// escaped bytes of a name that is not UTF-8 would turn into replacement
// characters: such a path is kept under key as text (what an older version
// reads) and, byte for byte, percent-encoded under key + "Bytes".
// ReadPathSetting prefers the bytes and reads a plain entry as before.
void WritePathSetting(QSettings& settings, const QString& key, const QString& path);
QString ReadPathSetting(const QSettings& settings, const QString& key);
