/*
 * Measures event-loop stalls with a 10 ms precise timer. Each timeout records the gap since the
 * previous one and keeps the largest gap. Once 10 s have passed since the last report, it appends
 * that maximum to the file and starts over. The probe is a child of parent, which owns it.
 */
#include "stallprobe.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTimer>
#include <algorithm>

namespace {

constexpr int kPeriodMs = 10;
constexpr qint64 kReportEveryMs = 10000;

class StallProbe : public QObject {
public:
    StallProbe(QObject* parent, QString file) : QObject(parent), m_file(std::move(file)) {
        m_clock.start();
        m_lastEvent = m_lastReport = 0;
        auto* timer = new QTimer(this);
        timer->setTimerType(Qt::PreciseTimer);
        connect(timer, &QTimer::timeout, this, [this] { OnTimer(); });
        timer->start(kPeriodMs);
    }

private:
    void OnTimer() {
        const qint64 now = m_clock.elapsed();
        // Both times start at 0 when the probe is built, so the first gap is measured from
        // construction.
        m_longest = std::max(m_longest, now - m_lastEvent);
        m_lastEvent = now;
        if (now - m_lastReport < kReportEveryMs)
            return;
        QFile f(m_file);
        if (f.open(QIODevice::Append | QIODevice::Text))
            f.write(QByteArray("stall_ms ") + QByteArray::number(m_longest) + '\n');
        m_longest = 0;
        m_lastReport = now;
    }

    QString m_file;
    QElapsedTimer m_clock;
    qint64 m_lastEvent;
    qint64 m_lastReport;
    qint64 m_longest = 0;
};

} // namespace

void InstallStallProbe(QObject* parent) {
    const QString file = qEnvironmentVariable("VANTREL_STALL_LOG");
    if (!file.isEmpty())
        new StallProbe(parent, file);
}
