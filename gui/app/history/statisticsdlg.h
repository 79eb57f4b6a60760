#pragma once
// CStatisticsDlg, "统计": the statistics of a span of a recording (per shown
// channel the smallest and largest value with their times, the mean, and the
// rows the file lacks), for the span the window shows or one typed in. The
// table can be copied as text or exported as CSV. The numbers and texts are
// CTrendStatistics'; this dialog only shows them.

#include "curveparameters.h"
#include "dialog.h"
#include "trendstatistics.h"

#include <string>

class QDateTimeEdit;
class QTableWidget;

class CStatisticsDlg : public CDialog {
    Q_OBJECT
public:
    static constexpr int IDC_FROM = 1305;
    static constexpr int IDC_TO = 1306;
    static constexpr int IDC_COMPUTE = 1001;
    static constexpr int IDC_COPY = 1002;
    static constexpr int IDC_EXPORT = 1003;
    static constexpr int IDC_TABLE = 1500;
    static constexpr const char* kCsvFilter = "CSV 文件(*.csv)|*.csv|所有文件(*.*)|*.*|";
    static constexpr const char* kReadFailed = "读数据失败!";
    static constexpr const char* kSaveFailed = "文件保存错误!";

    // Rows firstRow .. lastRow - 1 of the file at path; the channels whose
    // bit in para's visibility is set, or all of them with allChannels.
    CStatisticsDlg(QWidget* parent, std::string path, const CurveParameters& para,
                   const ChannelNameTable& names, long long firstRow, long long lastRow,
                   bool allChannels, bool fahrenheit);

    bool OnInitDialog() override;
    // Computes the span the two time edits give and fills the table.
    void OnCompute();
    void OnCopy();
    void OnExport();

    const SpanStatistics& Statistics() const { return m_stats; }

private:
    bool Compute(long long first, long long last);
    void FillTable();

    std::string m_path;
    CurveParameters m_para;
    ChannelNameTable m_names;
    long long m_firstRow, m_lastRow;
    bool m_allChannels, m_fahrenheit;
    TdaHeader m_header{};
    SpanStatistics m_stats;
    QDateTimeEdit* m_from = nullptr;
    QDateTimeEdit* m_to = nullptr;
    QTableWidget* m_table = nullptr;
};
