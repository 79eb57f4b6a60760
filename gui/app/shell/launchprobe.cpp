/*
 * Watches the main window for its first paint and, on the next turn of the event loop, writes the
 * wall-clock nanoseconds into the probe file. It optionally saves a screenshot next to that file,
 * then closes the window and quits the application.
 */
#include "launchprobe.h"

#include <QApplication>
#include <QEvent>
#include <QFile>
#include <QPixmap>
#include <QTimer>
#include <QWidget>
#include <chrono>

namespace {

class LaunchProbe : public QObject {
public:
    LaunchProbe(QWidget* window, QString file)
        : QObject(window), m_window(window), m_file(std::move(file)) {}

protected:
    // Returning false lets the paint still reach the window, and m_done stops later paints from
    // scheduling Finish again.
    bool eventFilter(QObject* watched, QEvent* e) override {
        if (watched == m_window && e->type() == QEvent::Paint && !m_done) {
            m_done = true;
            // Record after this paint has been handled.
            QTimer::singleShot(0, this, [this] { Finish(); });
        }
        return false;
    }

private:
    void Finish() {
        const auto now = std::chrono::system_clock::now().time_since_epoch();
        QFile f(m_file);
        if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            f.write(QByteArray::number(
                qint64(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count())));
        f.close();
        if (qEnvironmentVariableIsSet("VANTREL_LAUNCH_SHOT"))
            m_window->grab().save(m_file + QStringLiteral(".png"));
        m_window->close();
        QApplication::quit();
    }

    QWidget* m_window;
    QString m_file;
    bool m_done = false;
};

} // namespace

// The probe is parented to the window, so it is deleted along with it.
void InstallLaunchProbe(QWidget* mainWindow) {
    const QString file = qEnvironmentVariable("VANTREL_LAUNCH_PROBE");
    if (file.isEmpty() || !mainWindow)
        return;
    mainWindow->installEventFilter(new LaunchProbe(mainWindow, file));
}
