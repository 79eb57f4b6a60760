/*
 * Runs the export dialog. CreateControls builds the widgets, and LoadSource puts the current
 * recording's span into the date and time pickers. StartExport checks and clamps the request, asks
 * for the target and starts one worker thread running CExportJob. The worker reports through
 * CQueuedProgress and ends with a queued call to OnExportFinished, which joins it and shows the
 * job's message. m_exporting is set when the worker starts and cleared only in OnExportFinished;
 * while it is set, a second export cannot start and the dialog cannot close. Cancelling raises the
 * shared g_exportCancel flag, which StartExport resets before each run.
 */
#include "excelexport.h"

#include "bytepath.h"
#include "exportcancelevent.h"
#include "promptservice.h"
#include "tablewriter.h"
#include "vantrel.h"

#include <QCoreApplication>
#include <QDateEdit>
#include <QElapsedTimer>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QThread>
#include <QTimeEdit>
#include <algorithm>
#include <cstdlib>

// Progress of the worker, carried to the progress bar on the GUI thread. The
// worker reports every row; only changes the bar can show are sent on.
class CExcelExport::CQueuedProgress : public IWorksheetProgress {
public:
    // Lives on the worker's stack for one run. Its fields are touched only by the thread that
    // calls its methods, and each posted lambda carries copied values, so the GUI thread reads
    // none of them.
    explicit CQueuedProgress(CExcelExport* dialog) : m_dialog(dialog) {}

    // A new range clears m_sentAny, so the next position is posted even if it equals the last one
    // sent.
    void SetRange(int lower, int upper) override {
        m_lower = lower;
        m_upper = std::max(lower, upper);
        m_sentAny = false;
        Post([lower, upper](QProgressBar* bar) { bar->setRange(lower, upper); });
        Send(m_pos);
    }
    void SetPos(int pos) override { Send(pos); }
    void SetStep(int step) override { m_step = step; }
    // Clamped to the upper end: with range 0..1000, position 995 and step 10, it sends 1000.
    void StepIt() override { Send(std::min(m_pos + m_step, m_upper)); }

private:
    void Send(int pos) {
        m_pos = pos;
        // The grain is 1/200 of the range, at least 1. For 0..10000 it is 50: after 100 was
        // posted, 120 is dropped and 150 goes out. For 0..150 it is 1, so every change is posted.
        const long long grain = std::max(1, (m_upper - m_lower) / 200);
        // A position at either end is posted even within one grain of the last value, so the bar
        // can show empty and full.
        const bool edge = pos <= m_lower || pos >= m_upper;
        if (m_sentAny && (pos == m_sent || (!edge && std::llabs((long long)pos - m_sent) < grain)))
            return;
        m_sentAny = true;
        m_sent = pos;
        Post([pos](QProgressBar* bar) { bar->setValue(pos); });
    }
    template <class F> void Post(F f) {
        // The call is queued to the dialog's thread. The QPointer becomes null if the dialog is
        // deleted before the call runs, and the call then does nothing.
        QPointer<CExcelExport> dialog = m_dialog;
        QMetaObject::invokeMethod(
            m_dialog,
            [dialog, f] {
                if (dialog)
                    f(dialog->m_progress);
            },
            Qt::QueuedConnection);
    }

    CExcelExport* m_dialog;
    int m_lower = 0, m_upper = 100, m_pos = 0, m_step = 1, m_sent = 0;
    bool m_sentAny = false;
};

CExcelExport::CExcelExport(QWidget* parent) : CDialog(parent) {
    setWindowTitle("Excel 导出");
    CreateControls();
}

CExcelExport::~CExcelExport() {
    // The worker uses this dialog's members until it ends.
    if (m_worker.joinable()) {
        // The flag is raised before the join, so the job is told to stop rather than left to run
        // to its end while the destructor waits.
        g_exportCancel.Set();
        m_worker.join();
    }
}

void CExcelExport::CreateControls() {
    const QString startText = "开始时间：", endText = "结束时间：", stepText = "间        隔：";
    // The labels' column is as wide as the widest label in the dialog's font
    // (at least the 70 units of the layout); everything right of it moves.
    const QFontMetrics metrics(font());
    int labelWidth = 70;
    for (const QString& text : {startText, endText, stepText})
        labelWidth = std::max(labelWidth, metrics.horizontalAdvance(text) + 4);
    // dx is how far the labels' column exceeds 70. A widest label 90 wide gives labelWidth 94 and
    // dx 24: the dialog becomes 354 wide and the pickers start at 114.
    const int dx = labelWidth - 70;
    setFixedSize(330 + dx, 210);
    auto* group = new QGroupBox("时间设置", this);
    group->setGeometry(10, 6, 310 + dx, 86);
    auto label = [this](const QString& text, int x, int y, int w) {
        auto* l = new QLabel(text, this);
        l->setGeometry(x, y, w, 22);
    };
    auto picker = [this, dx](int dateId, int timeId, int y) {
        auto* d = AddControl(dateId, new QDateEdit(this));
        d->setDisplayFormat("yyyy-M-d");
        d->setGeometry(90 + dx, y, 100, 22);
        auto* t = AddControl(timeId, new QTimeEdit(this));
        t->setDisplayFormat("H:mm:ss");
        t->setGeometry(194 + dx, y, 76, 22);
    };
    label(startText, 20, 28, labelWidth);
    picker(IDC_START_DATE, IDC_START_TIME, 28);
    AddButton(IDC_TO_START, "|<—")->setGeometry(274 + dx, 28, 38, 22);
    label(endText, 20, 58, labelWidth);
    picker(IDC_END_DATE, IDC_END_TIME, 58);
    AddButton(IDC_TO_END, "—>|")->setGeometry(274 + dx, 58, 38, 22);
    label(stepText, 20, 104, labelWidth);
    AddControl(IDC_STEP, new QLineEdit(this))->setGeometry(90 + dx, 104, 60, 22);
    label("记录间隔", 156 + dx, 104, std::max(60, metrics.horizontalAdvance("记录间隔") + 4));
    // The buttons move by dx/2, which keeps the pair centred in the widened dialog: their middle,
    // 165 at dx 0, becomes (330 + dx) / 2.
    AddButton(IDC_EXPORT, "导出...")->setGeometry(70 + dx / 2, 140, 80, 26);
    AddButton(IDC_CANCEL_EXPORT, "取消")->setGeometry(180 + dx / 2, 140, 80, 26);
    m_progress = AddControl(IDC_PROGRESS, new QProgressBar(this));
    m_progress->setGeometry(10, 178, 310 + dx, 18);
    m_progress->setTextVisible(false);
    m_progress->setRange(0, 100);
    m_progress->setValue(0);

    OnButton(IDC_TO_START, [this] { SetStartPickers(m_header.runStartTime); });
    OnButton(IDC_TO_END, [this] { SetEndPickers(CExportJob::FileEndTime(m_header)); });
    OnButton(IDC_EXPORT, [this] { StartExport(); });
    OnButton(IDC_CANCEL_EXPORT, [this] { CancelExport(); });
}

bool CExcelExport::OnInitDialog() {
    LoadSource();
    return true;
}

void CExcelExport::LoadSource() {
    m_sourcePath = theApp.m_strCurrentFile;
    m_recordStep = 1;
    SetDlgItemText(IDC_STEP, "1");
    m_exporting = false;
    // On failure m_sourceLoaded stays false and the pickers keep what they held; StartExport then
    // refuses with a message.
    m_sourceLoaded = CExportJob::ReadSourceHeader(PathToBytes(m_sourcePath), m_header);
    if (!m_sourceLoaded)
        return; // the dialog holds no file; exporting says so
    SetStartPickers(m_header.runStartTime);
    SetEndPickers(CExportJob::FileEndTime(m_header));
}

void CExcelExport::SetPickers(int dateId, int timeId, const SYSTEMTIME& t) {
    // The date picker shows the date, the time picker the time of day.
    Control<QDateEdit>(dateId)->setDate(QDate(t.wYear, t.wMonth, t.wDay));
    Control<QTimeEdit>(timeId)->setTime(QTime(t.wHour, t.wMinute, t.wSecond));
}

void CExcelExport::SetStartPickers(const SYSTEMTIME& t) {
    SetPickers(IDC_START_DATE, IDC_START_TIME, t);
}

void CExcelExport::SetEndPickers(const SYSTEMTIME& t) {
    SetPickers(IDC_END_DATE, IDC_END_TIME, t);
}

SYSTEMTIME CExcelExport::PickerTime(int dateId, int timeId) const {
    const QDate d = Control<QDateEdit>(dateId)->date();
    const QTime t = Control<QTimeEdit>(timeId)->time();
    SYSTEMTIME s{};
    s.wYear = uint16_t(d.year());
    s.wMonth = uint16_t(d.month());
    s.wDay = uint16_t(d.day());
    s.wHour = uint16_t(t.hour());
    s.wMinute = uint16_t(t.minute());
    s.wSecond = uint16_t(t.second());
    return s;
}

void CExcelExport::StartExport() {
    if (m_exporting)
        return; // one export at a time; the button is disabled meanwhile
    if (!m_sourceLoaded) {
        Prompt().MessageBox("无法打开数据文件，导出未进行！", MB_OK | MB_ICONEXCLAMATION);
        return;
    }
    m_exportStart = PickerTime(IDC_START_DATE, IDC_START_TIME);
    m_exportEnd = PickerTime(IDC_END_DATE, IDC_END_TIME);
    bool stepOk = false;
    // A step that is not an integer reaches CheckRequest as 0, to be judged together with the
    // span.
    const int step = GetDlgItemText(IDC_STEP).trimmed().toInt(&stepOk);
    // Refusals come before anything starts: the span, the step, the file.
    std::string why =
        CExportJob::CheckRequest(m_header, m_exportStart, m_exportEnd, stepOk ? step : 0);
    if (!why.empty()) {
        Prompt().MessageBox(QString::fromStdString(why), MB_OK | MB_ICONEXCLAMATION);
        return;
    }
    CExportJob::ClampSpan(m_header, m_exportStart, m_exportEnd);
    // The clamped span is written to the pickers and read back, so the request carries exactly the
    // times the pickers show, to the second.
    SetStartPickers(m_exportStart);
    SetEndPickers(m_exportEnd);
    m_exportStart = PickerTime(IDC_START_DATE, IDC_START_TIME);
    m_exportEnd = PickerTime(IDC_END_DATE, IDC_END_TIME);
    m_recordStep = step;

    const QString path = Prompt().SaveFileDialog(kTargetFilter, "*.xls", false);
    if (path.isEmpty() || !MayReplace(path))
        return;
    m_targetPath = path;

    ExportRequest request;
    request.sourcePath = PathToBytes(m_sourcePath);
    request.targetPath = PathToBytes(m_targetPath);
    request.start = m_exportStart;
    request.end = m_exportEnd;
    request.step = m_recordStep;
    request.fahrenheit = theApp.m_nTempUnit != 0;

    m_exporting = true;
    g_exportCancel.Reset();
    GetDlgItem(IDC_EXPORT)->setEnabled(false);
    // Assigning to a std::thread that is still joinable calls std::terminate, so any earlier
    // worker is joined first.
    if (m_worker.joinable())
        m_worker.join();
    // The request is copied into the thread. The worker reaches the dialog only through
    // CQueuedProgress's queued calls and the final queued call, so OnExportFinished runs on the
    // GUI thread.
    m_worker = std::thread([this, request] {
        CQueuedProgress progress(this);
        ExportResult result = CExportJob(request, &progress).Run();
        QMetaObject::invokeMethod(
            this, [this, result] { OnExportFinished(result); }, Qt::QueuedConnection);
    });
}

bool CExcelExport::MayReplace(const QString& path) {
    // An .xls export changes only its sheet of the workbook; the other
    // targets are replaced whole, so an existing one is asked about first.
    if (ITableWriter::HasExtension(PathToBytes(path), ".xls") || !PathExists(path))
        return true;
    return Prompt().MessageBox(QString(kReplaceQuestion).arg(PathFileName(path)),
                               MB_YESNO | MB_ICONEXCLAMATION) == IDYES;
}

void CExcelExport::CancelExport() {
    // Only raises the flag for the job to see. The worker still ends through OnExportFinished,
    // which clears m_exporting and re-enables the export button.
    g_exportCancel.Set();
    m_progress->setValue(m_progress->minimum());
}

void CExcelExport::OnExportFinished(const ExportResult& result) {
    if (m_worker.joinable())
        m_worker.join();
    m_exporting = false;
    GetDlgItem(IDC_EXPORT)->setEnabled(true);
    // Progress calls queued before the worker saw the cancel flag run ahead of this one, and they
    // may have moved the bar after CancelExport reset it. Resetting again leaves the bar at its
    // minimum.
    if (result.status == ExportStatus::Cancelled)
        m_progress->setValue(m_progress->minimum());
    if (!result.message.empty()) {
        const unsigned icon =
            result.status == ExportStatus::Succeeded ? MB_ICONINFORMATION : MB_ICONEXCLAMATION;
        Prompt().MessageBox(QString::fromStdString(result.message), MB_OK | icon);
    }
}

bool CExcelExport::WaitForExport(int timeoutMs) {
    QElapsedTimer timer;
    timer.start();
    // m_exporting is cleared only by the queued OnExportFinished, so events must be processed here
    // for the loop to end. The 1 ms sleep keeps the loop from spinning.
    while (m_exporting) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(1);
    }
    return true;
}

void CExcelExport::RefuseWhileExporting() {
    Prompt().MessageBox(kStopFirstText, MB_OK | MB_ICONEXCLAMATION);
}

void CExcelExport::OnOK() {
    // Closing is refused while the worker runs, since it uses this dialog's members until it ends.
    if (m_exporting) {
        RefuseWhileExporting();
        return;
    }
    CDialog::OnOK();
}

void CExcelExport::OnCancel() {
    if (m_exporting) {
        RefuseWhileExporting();
        return;
    }
    CDialog::OnCancel();
}
