/*
 * Shows statistics for a row span of one recording and lets the span be changed by time. The
 * dialog keeps the path, curve parameters and names it was built with. OnInitDialog computes the
 * caller's span and sets both pickers from the times in the result. Each Compute reopens the file,
 * keeps its header so picked times can be turned into rows, fills m_stats, and rebuilds the table
 * from the result's text form. Copy and CSV export both work from the last m_stats.
 */
#include "statisticsdlg.h"

#include "bytepath.h"
#include "promptservice.h"
#include "tdafile.h"
#include "tdasummary.h"

#include <QClipboard>
#include <QDateTimeEdit>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>

#include <utility>

namespace {

QDateTime ToDateTime(const SYSTEMTIME& t) {
    return QDateTime(QDate(t.wYear, t.wMonth, t.wDay), QTime(t.wHour, t.wMinute, t.wSecond));
}

SYSTEMTIME ToSystemTime(const QDateTime& d) {
    // Fields not set below stay zero from the value-initialisation.
    SYSTEMTIME t{};
    t.wYear = uint16_t(d.date().year());
    t.wMonth = uint16_t(d.date().month());
    t.wDay = uint16_t(d.date().day());
    t.wHour = uint16_t(d.time().hour());
    t.wMinute = uint16_t(d.time().minute());
    t.wSecond = uint16_t(d.time().second());
    return t;
}

// The tab-separated lines of the table part of the text form.
QStringList TableLines(const SpanStatistics& s) {
    QStringList lines = QString::fromStdString(CTrendStatistics::Text(s)).split(QLatin1Char('\n'));
    // Blank lines, including the one after a final newline, are dropped before the two title lines
    // are skipped, so text with two or fewer non-blank lines gives an empty list.
    lines.removeAll(QString());
    return lines.mid(2); // after the two title lines
}

} // namespace

CStatisticsDlg::CStatisticsDlg(QWidget* parent, std::string path, const CurveParameters& para,
                               const ChannelNameTable& names, long long firstRow, long long lastRow,
                               bool allChannels, bool fahrenheit)
    : CDialog(parent), m_path(std::move(path)), m_para(para), m_names(names), m_firstRow(firstRow),
      m_lastRow(lastRow), m_allChannels(allChannels), m_fahrenheit(fahrenheit) {
    setWindowTitle(QStringLiteral("统计"));
    auto* grid = new QGridLayout(this);
    // The lambda registers each picker under its id and gives both the same date-and-time display
    // format.
    auto timeEdit = [&](int id) {
        auto* e = AddControl(id, new QDateTimeEdit(this));
        e->setDisplayFormat(QStringLiteral("yyyy-M-d H:mm:ss"));
        return e;
    };
    grid->addWidget(new QLabel(QStringLiteral("起始时间："), this), 0, 0);
    m_from = timeEdit(IDC_FROM);
    grid->addWidget(m_from, 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("结束时间："), this), 0, 2);
    m_to = timeEdit(IDC_TO);
    grid->addWidget(m_to, 0, 3);
    grid->addWidget(AddButton(IDC_COMPUTE, QStringLiteral("统计")), 0, 4);
    m_table = AddControl(IDC_TABLE, new QTableWidget(this));
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->verticalHeader()->hide();
    m_table->setMinimumSize(720, 300);
    grid->addWidget(m_table, 1, 0, 1, 5);
    grid->addWidget(AddButton(IDC_COPY, QStringLiteral("复制")), 2, 2);
    grid->addWidget(AddButton(IDC_EXPORT, QStringLiteral("导出CSV...")), 2, 3);
    grid->addWidget(AddButton(IDCANCEL_RESULT, QStringLiteral("关闭")), 2, 4);
    OnButton(IDC_COMPUTE, [this] { OnCompute(); });
    OnButton(IDC_COPY, [this] { OnCopy(); });
    OnButton(IDC_EXPORT, [this] { OnExport(); });
}

bool CStatisticsDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    // If the first computation fails, the pickers keep their defaults and the dialog still opens,
    // showing an empty table after the failure message.
    if (!Compute(m_firstRow, m_lastRow))
        return true;
    m_from->setDateTime(ToDateTime(m_stats.from));
    m_to->setDateTime(ToDateTime(m_stats.to));
    return true;
}

bool CStatisticsDlg::Compute(long long first, long long last) {
    CTdaFile file;
    bool ok = file.Open(m_path) == TdaError::None && file.IntervalValid();
    if (ok) {
        // The header is kept for OnCompute, which needs it to turn picked times into row numbers.
        m_header = file.Header();
        // The shared summary answers at once where it is built; the rest of
        // the span is read from the file.
        const auto summary = SharedTdaSummary(file);
        ok = CTrendStatistics::Compute(file, summary.get(), first, last, m_para, m_names,
                                       m_fahrenheit, m_allChannels, m_stats);
    }
    if (!ok) {
        // On failure the result is reset, so the table and any later copy or export use an empty
        // result rather than the previous one.
        m_stats = SpanStatistics{};
        Prompt().MessageBox(QString::fromUtf8(kReadFailed));
    }
    FillTable();
    return ok;
}

void CStatisticsDlg::OnCompute() {
    const SYSTEMTIME from = ToSystemTime(m_from->dateTime());
    const SYSTEMTIME to = ToSystemTime(m_to->dateTime());
    // The start time maps to the first row at or after it and the end time to the rows up to it;
    // the pickers keep what the user entered.
    Compute(CTrendStatistics::RowAtOrAfter(m_header, from),
            CTrendStatistics::RowsUpTo(m_header, to));
}

void CStatisticsDlg::FillTable() {
    const QStringList lines = TableLines(m_stats);
    // clear() removes items and header labels but keeps the dimensions, so the row count is zeroed
    // too; an empty result leaves an empty table.
    m_table->clear();
    m_table->setRowCount(0);
    if (lines.isEmpty())
        return;
    const QStringList header = lines.front().split(QLatin1Char('\t'));
    m_table->setColumnCount(int(header.size()));
    m_table->setHorizontalHeaderLabels(header);
    // The first line is the header, so a header with three data lines gives three rows, line r
    // going to row r - 1.
    m_table->setRowCount(int(lines.size()) - 1);
    for (int r = 1; r < lines.size(); ++r) {
        const QStringList cells = lines[r].split(QLatin1Char('\t'));
        for (int c = 0; c < cells.size(); ++c)
            m_table->setItem(r - 1, c, new QTableWidgetItem(cells[c]));
    }
    m_table->resizeColumnsToContents();
}

void CStatisticsDlg::OnCopy() {
    // The clipboard gets the full text form, title lines included, while the table skips them.
    if (QClipboard* clipboard = QGuiApplication::clipboard())
        clipboard->setText(QString::fromStdString(CTrendStatistics::Text(m_stats)));
}

void CStatisticsDlg::OnExport() {
    const QString path =
        Prompt().SaveFileDialog(QString::fromUtf8(kCsvFilter), QStringLiteral("csv"), true);
    // An empty path is taken as a cancelled save dialog, and nothing is written.
    if (path.isEmpty())
        return;
    // A failed save only shows the message; m_stats is left as it was.
    if (!CTrendStatistics::SaveCsv(PathToBytes(path), m_stats))
        Prompt().MessageBox(QString::fromUtf8(kSaveFailed));
}
