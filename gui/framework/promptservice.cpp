/*
 * Provides the process-wide prompt service and the filter and extension helpers shared by the file
 * dialogs. Prompt() returns the installed service, or a Qt service built on first use. Every
 * service's file dialog results pass through ResolvePickedPath before they are returned.
 */
#include "promptservice.h"

#include "bytepath.h"
#include "qtpromptservice.h"

#include <QFileInfo>
#include <QPointer>
#include <QRegularExpression>
#include <QWidget>

namespace {
IPromptService* g_installed = nullptr;
// A guarded pointer, so a destroyed parent widget reads as null.
QPointer<QWidget> g_parent;
} // namespace

QString IPromptService::SaveFileDialog(const QString& filter, const QString& defaultExt,
                                       bool overwritePrompt) {
    return ResolvePickedPath(ShowSaveDialog(filter, defaultExt, overwritePrompt),
                             PickedFor::Saving);
}

QString IPromptService::OpenFileDialog(const QString& filter) {
    return ResolvePickedPath(ShowOpenDialog(filter), PickedFor::Opening);
}

IPromptService& Prompt() {
    // A function-local static, built on the first call to Prompt even when a service is installed.
    static CQtPromptService qtService;
    return g_installed ? *g_installed : qtService;
}

IPromptService* InstallPrompt(IPromptService* service) {
    IPromptService* previous = g_installed;
    g_installed = service;
    return previous;
}

void SetPromptParent(QWidget* parent) {
    g_parent = parent;
}
QWidget* PromptParent() {
    return g_parent.data();
}

QString QtFilterFromBars(const QString& filter) {
    QStringList parts = filter.split(QLatin1Char('|'));
    QStringList out;
    // "A|a|B|b|" splits into A, a, B, b and an empty piece. The loop takes (A,a) and (B,b) and
    // ignores the odd piece at the end.
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        const QString desc = parts[i];
        QString patterns = parts[i + 1];
        if (desc.isEmpty() && patterns.isEmpty())
            continue;
        if (patterns.isEmpty()) {
            // "位图文件(*.bmp)": take the pattern from the description.
            static const QRegularExpression inParens(QStringLiteral("\\(([^)]*)\\)"));
            auto m = inParens.match(desc);
            patterns = m.hasMatch() ? m.captured(1) : QStringLiteral("*");
        }
        // "Bitmaps(*.bmp;*.dib)" with an empty pattern becomes "Bitmaps(*.bmp;*.dib) (*.bmp
        // *.dib)".
        patterns.replace(QLatin1Char(';'), QLatin1Char(' '));
        // Qt's "all files" is "*"; "*.*" would hide names without a dot.
        patterns.replace(QLatin1String("*.*"), QLatin1String("*"));
        out << desc + QStringLiteral(" (") + patterns + QLatin1Char(')');
    }
    return out.join(QStringLiteral(";;"));
}

QString DefaultSuffix(const QString& defaultExt) {
    QString ext = defaultExt;
    // "*.tda", ".tda" and "tda" all give "tda". "*.*" loses every character and gives an empty
    // suffix, so nothing is appended.
    while (ext.startsWith(QLatin1Char('*')) || ext.startsWith(QLatin1Char('.')))
        ext.remove(0, 1);
    return ext;
}

QString ApplyDefaultExtension(const QString& path, const QString& defaultExt) {
    const QString ext = DefaultSuffix(defaultExt);
    if (path.isEmpty() || ext.isEmpty())
        return path;
    const QFileInfo info(path);
    // Any dot in the file name counts, so "data.v2" is left unchanged. An existing directory is
    // returned as it is.
    if (info.isDir() || info.fileName().contains(QLatin1Char('.')))
        return path;
    return path + QLatin1Char('.') + ext;
}
