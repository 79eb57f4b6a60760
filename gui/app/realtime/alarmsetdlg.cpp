/*
 * Reads and writes the device's three holding registers without blocking the dialog. Each button
 * queues a Modbus RTU exchange on the line thread through Transact, which opens the port first if
 * it is closed. The result returns to the GUI thread as a queued call that refills the fields, and
 * the buttons stay disabled until it arrives. The dialog uses the given acquisition engine's
 * thread or creates its own. The destructor queues a port close unless an acquisition is running,
 * then flushes the line. ComParaLine maps the stored indexes to line settings.
 */
#include "alarmsetdlg.h"

#include "linetables.h"
#include "promptservice.h"
#include "vantrel.h"
#include "zorcomm.h"
#include "zormodbusrtu.h"

#include <QApplication>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <algorithm>

SerialLine ComParaLine(const ComPara& c) {
    // Each index is clamped into its table: -1 picks the first entry and any index past the end
    // picks the last.
    auto pick = [](auto& table, int32_t i) {
        const int n = int(std::size(table));
        return table[std::clamp<int32_t>(i, 0, n - 1)];
    };
    SerialLine l;
    // The stored port is 0-based and the line's is 1-based: nPort 0 opens port 1.
    l.port = c.nPort + 1;
    l.baud = pick(kBaudRates, c.nBaud);
    l.byteSize = pick(kDataBits, c.nByteSize);
    l.parity = pick(kParityCodes, c.nParity);
    l.stopBits = pick(kStopBitCodes, c.nStopBits);
    return l;
}

namespace {

// Modbus slave address of the device.
constexpr uint8_t kSlave = 1;

// Opens the port when it is closed (the serial library says why it cannot).
// Runs on the line's thread, which owns the port flag while it exists.
bool EnsurePortOpen() {
    ComPara& c = theApp.m_ComPara;
    if (!c.bOpen) {
        SerialLine l = ComParaLine(c);
        // bOpen takes the open result, so a failed open leaves it false and the next transaction
        // tries again.
        c.bOpen = Open_Com(uint8_t(l.port), l.baud, l.byteSize, l.parity, l.stopBits);
    }
    return c.bOpen != 0;
}

} // namespace

CAlarmSetDlg::CAlarmSetDlg(QWidget* parent, CAcquisitionEngine* line)
    : CDialog(parent), m_line(line) {
    // Without an engine the dialog builds one on the application's receive buffer and open flag
    // with an empty listener; m_ownLine keeps it alive as long as the dialog, and m_line points to
    // whichever is used.
    if (!m_line) {
        m_ownLine = std::make_unique<CAcquisitionEngine>(
            theApp.m_ComPara.m_RxBuf, theApp.m_ComPara.bOpen, CAcquisitionEngine::Listener{});
        m_line = m_ownLine.get();
    }
    setWindowTitle(QStringLiteral("设备参数设置"));
    auto* grid = new QGridLayout(this);
    auto row = [&](int r, const QString& label, int id, const QString& unit) {
        grid->addWidget(new QLabel(label, this), r, 0);
        grid->addWidget(AddControl(id, new QLineEdit(this)), r, 1);
        if (!unit.isEmpty())
            grid->addWidget(new QLabel(unit, this), r, 2);
    };
    row(0, QStringLiteral("通道数："), IDC_CHANNELS, QString());
    row(1, QStringLiteral("上限报警值："), IDC_ALARM_HIGH, QStringLiteral("℃"));
    row(2, QStringLiteral("下限报警值："), IDC_ALARM_LOW, QStringLiteral("℃"));
    grid->addWidget(AddButton(IDC_READ, QStringLiteral("读")), 3, 0);
    grid->addWidget(AddButton(IDC_WRITE, QStringLiteral("写")), 3, 1);
    OnButton(IDC_READ, [this] { OnRead(); });
    OnButton(IDC_WRITE, [this] { OnWrite(); });
}

CAlarmSetDlg::~CAlarmSetDlg() {
    // A running acquisition keeps the port; otherwise it is closed, also
    // when this dialog failed to open it (after its transaction in flight).
    if (!theApp.m_bAcquiring)
        m_line->Post([] {
            Close_Com(uint8_t(theApp.m_ComPara.nPort + 1));
            theApp.m_ComPara.bOpen = 0;
        });
    m_line->Flush();
}

void CAlarmSetDlg::Transact(std::function<void(Exchange&)> work,
                            std::function<void(const Exchange&)> done) {
    SetBusy(true);
    // The QPointer lets the answer find out whether the dialog still exists; a result arriving
    // after closing is dropped.
    QPointer<CAlarmSetDlg> self(this);
    m_line->Post([self, work = std::move(work), done = std::move(done)] {
        Exchange x;
        x.portOpen = EnsurePortOpen();
        // When the port fails to open, work is skipped and done is not called; only the buttons
        // are re-enabled.
        if (x.portOpen)
            work(x);
        // Queued on qApp, so the reply runs on the GUI thread with its own copy of the Exchange.
        QMetaObject::invokeMethod(
            qApp,
            [self, x, done] {
                if (!self)
                    return;
                self->SetBusy(false);
                if (x.portOpen)
                    done(x);
            },
            Qt::QueuedConnection);
    });
}

void CAlarmSetDlg::WaitForLine() {
    // Flush waits for the line, and delivering the posted meta-calls runs the queued reply, so
    // done has run when this returns.
    m_line->Flush();
    QCoreApplication::sendPostedEvents(qApp, QEvent::MetaCall);
}

void CAlarmSetDlg::SetBusy(bool busy) {
    for (int id : {IDC_READ, IDC_WRITE})
        if (QWidget* button = GetDlgItem(id))
            button->setEnabled(!busy);
}

void CAlarmSetDlg::ShowValues() {
    SetDlgItemText(IDC_CHANNELS, QString::number(m_values[0]));
    SetDlgItemText(IDC_ALARM_HIGH, QString::number(m_values[1]));
    SetDlgItemText(IDC_ALARM_LOW, QString::number(m_values[2]));
}

bool CAlarmSetDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    // Zeroed first, so a failed read shows 0 in each field.
    std::fill(std::begin(m_values), std::end(m_values), 0);
    const int port = theApp.m_ComPara.nPort + 1;
    // The fields stay empty when the port cannot be opened; a failed read shows 0.
    Transact(
        [port](Exchange& x) {
            x.result = OnReadMRegister(port, kSlave, kFirstRegister, 3, &theApp.m_ComPara.m_RxBuf,
                                       x.values);
        },
        [this](const Exchange& x) {
            // Only an RTU_OK answer counts as device values; a failed read still copies the
            // zero-initialized Exchange values.
            m_bValuesFromDevice = x.portOpen && x.result == RTU_OK;
            std::copy(std::begin(x.values), std::end(x.values), m_values);
            ShowValues();
        });
    return true;
}

void CAlarmSetDlg::OnRead() {
    const int port = theApp.m_ComPara.nPort + 1;
    Transact(
        [port](Exchange& x) {
            x.result = OnReadMRegister(port, kSlave, kFirstRegister, 3, &theApp.m_ComPara.m_RxBuf,
                                       x.values);
        },
        [this](const Exchange& x) {
            // On failure the fields keep their previous values.
            if (x.result != RTU_OK) {
                Prompt().MessageBox(QStringLiteral("读数据失败!"));
                return;
            }
            std::copy(std::begin(x.values), std::end(x.values), m_values);
            m_bValuesFromDevice = true;
            ShowValues();
        });
}

void CAlarmSetDlg::OnWrite() {
    const int ids[3] = {IDC_CHANNELS, IDC_ALARM_HIGH, IDC_ALARM_LOW};
    for (int i = 0; i < 3; ++i) {
        bool ok = false;
        // Text that does not parse counts as 0.
        long long v = GetDlgItemText(ids[i]).trimmed().toLongLong(&ok);
        // Out-of-range numbers wrap: 70000 becomes 4464 and -1 becomes 65535.
        m_values[i] = uint16_t(ok ? v : 0); // the low 16 bits
    }
    m_bValuesFromDevice = false; // typed values, not yet the device's
    const int port = theApp.m_ComPara.nPort + 1;
    // The request carries its own copy of the values, so the line thread never reads m_values.
    Exchange request;
    std::copy(std::begin(m_values), std::end(m_values), request.values);
    Transact(
        [port, request](Exchange& x) {
            x.result = OnWriteMRegister(port, kSlave, kFirstRegister, 3, &theApp.m_ComPara.m_RxBuf,
                                        request.values);
        },
        [this](const Exchange& x) {
            // Only success is announced; a failed write shows no message.
            if (x.portOpen && x.result == RTU_OK) {
                m_bValuesFromDevice = true;
                Prompt().MessageBox(QStringLiteral("写数据成功!"));
            }
        });
}
