/*
 * Picks the first face from a fixed preference list that the font database reports and maps 宋体 and
 * SimSun to it. It then makes that face the application font. When no listed face exists it
 * returns empty and changes nothing.
 */
#include "fonts.h"

#include <QApplication>
#include <QFont>
#include <QFontDatabase>

QString InstallChineseFonts(int pointSize) {
    const QStringList families = QFontDatabase::families();
    const QStringList candidates = {
        QStringLiteral("宋体"),
        QStringLiteral("SimSun"),
        QStringLiteral("AR PL UMing CN"),
        QStringLiteral("AR PL UMing TW"),
        QStringLiteral("Noto Serif CJK SC"),
        QStringLiteral("Noto Sans CJK SC"),
        QStringLiteral("WenQuanYi Zen Hei"),
        QStringLiteral("Droid Sans Fallback"),
    };
    QString face;
    for (const QString& c : candidates) {
        // The match ignores case, but the face keeps the list's own spelling.
        if (families.contains(c, Qt::CaseInsensitive)) {
            face = c;
            break;
        }
    }
    if (face.isEmpty())
        return {};
    // When 宋体 itself is installed no substitution is added.
    if (face != QStringLiteral("宋体")) {
        QFont::insertSubstitution(QStringLiteral("宋体"), face);
        QFont::insertSubstitution(QStringLiteral("SimSun"), face);
    }
    QFont font(face);
    // DejaVu Sans comes second, for characters the CJK face lacks.
    font.setFamilies({face, QStringLiteral("DejaVu Sans")});
    font.setPointSize(pointSize);
    QApplication::setFont(font);
    return face;
}
