#pragma once
// "数据库": where the real-time window streams its runs (a libpq connection
// string), whether it does, and a test of the connection that tells plainly
// what it found. The test runs on a thread of its own, so a server that does
// not answer never freezes the window. A connection string with a password
// is refused: passwords belong in ~/.pgpass, a service file or PGPASSWORD.

#include "databasesettings.h"
#include "dialog.h"
#include "historystreamer.h"

#include <QString>
#include <memory>

class QCheckBox;
class QLabel;
class QLineEdit;

class CDatabaseDlg : public CDialog {
    Q_OBJECT
public:
    static constexpr int IDC_CONNINFO = 1501;
    static constexpr int IDC_ENABLED = 1502;
    static constexpr int IDC_TEST = 1503;
    static constexpr int IDC_RESULT = 1504;

    explicit CDatabaseDlg(QWidget* parent = nullptr);
    ~CDatabaseDlg() override;
    bool OnInitDialog() override;
    void OnOK() override;
    void OnTest();

    // The settings as the dialog holds them (after OnOK: as stored).
    DatabaseSettings Settings() const;
    // The shown result of the last test ("" while one runs).
    QString TestResult() const;
    bool TestRunning() const { return m_testsRunning > 0; }

private:
    void ShowTestResult(const QString& text, bool ok);

    QLineEdit* m_conninfo;
    QCheckBox* m_enabled;
    QLabel* m_result;
    int m_testsRunning = 0;
    std::shared_ptr<bool> m_alive; // the test threads look here before answering
};

// The status bar text for the streamer's state.
QString DatabaseStatusText(const StreamStatus& s);
