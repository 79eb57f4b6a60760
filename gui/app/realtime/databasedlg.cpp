/*
 * Builds the database settings dialog and runs its connection test without blocking the window.
 * The constructor lays out the controls, OnInitDialog fills them from the stored settings, and
 * OnOK checks them and saves them before closing. OnTest runs TestDatabaseConnection on a detached
 * thread and posts the answer back to the event loop of the application object. The answer is
 * shown only if the shared m_alive flag, which the destructor clears, is still true.
 * DatabaseStatusText turns a streamer status into the status bar text.
 */
#include "databasedlg.h"

#include "datafolder.h"
#include "promptservice.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMetaObject>
#include <QPushButton>
#include <thread>

namespace {

// Shown by OnOK when ConninfoHasPassword finds a password. Nothing is saved and the dialog stays
// open.
const QString kPasswordRefused =
    QStringLiteral("连接字符串中不保存口令。请把口令写在 ~/.pgpass、服务文件或 PGPASSWORD "
                   "环境变量中。");

} // namespace

// m_alive lives on the heap and is shared with every test thread, so the flag outlives the dialog
// that created it.
CDatabaseDlg::CDatabaseDlg(QWidget* parent) : CDialog(parent), m_alive(new bool(true)) {
    setWindowTitle(QStringLiteral("数据库"));
    auto* grid = new QGridLayout(this);
    grid->addWidget(new QLabel(QStringLiteral("连接字符串："), this), 0, 0);
    m_conninfo = AddControl(IDC_CONNINFO, new QLineEdit(this));
    m_conninfo->setPlaceholderText(QStringLiteral("host=server dbname=vantrel user=vantrel"));
    m_conninfo->setMinimumWidth(420);
    grid->addWidget(m_conninfo, 0, 1, 1, 2);
    m_enabled = AddControl(IDC_ENABLED, new QCheckBox(QStringLiteral("采集时写入数据库"), this));
    grid->addWidget(m_enabled, 1, 1, 1, 2);
    grid->addWidget(AddButton(IDC_TEST, QStringLiteral("测试连接")), 2, 0);
    m_result = AddControl(IDC_RESULT, new QLabel(this));
    m_result->setWordWrap(true);
    m_result->setTextInteractionFlags(Qt::TextSelectableByMouse);
    grid->addWidget(m_result, 2, 1, 1, 2);
    grid->addWidget(AddButton(IDOK_RESULT, QStringLiteral("确定")), 3, 1);
    grid->addWidget(AddButton(IDCANCEL_RESULT, QStringLiteral("取消")), 3, 2);
    // Only the test button gets a handler here; the OK and cancel buttons end the dialog through
    // their result ids in CDialog.
    OnButton(IDC_TEST, [this] { OnTest(); });
}

// Once the flag is false, any test answer still queued returns at once and never touches the
// destroyed widgets or counter.
CDatabaseDlg::~CDatabaseDlg() {
    *m_alive = false;
}

bool CDatabaseDlg::OnInitDialog() {
    // Read from the data folder each time the dialog opens, so it shows what is stored rather than
    // what was last typed.
    const DatabaseSettings s = LoadDatabaseSettings(vantrel::DataFolder());
    m_conninfo->setText(QString::fromStdString(s.conninfo));
    m_enabled->setChecked(s.enabled);
    return true;
}

DatabaseSettings CDatabaseDlg::Settings() const {
    // Trimmed, so a string of blanks alone counts as empty in OnOK's check.
    return {m_enabled->isChecked(), m_conninfo->text().trimmed().toStdString()};
}

QString CDatabaseDlg::TestResult() const {
    return m_result->text();
}

void CDatabaseDlg::ShowTestResult(const QString& text, bool ok) {
    m_result->setText(text);
    m_result->setStyleSheet(ok ? QStringLiteral("color: darkgreen") : QStringLiteral("color: red"));
}

void CDatabaseDlg::OnTest() {
    // Taken by value before the thread starts, so the worker never reads the widgets.
    const std::string conninfo = Settings().conninfo;
    ShowTestResult(QStringLiteral("正在连接……"), true);
    // A counter, not a flag: two quick clicks give 2, and TestRunning stays true until both
    // answers have arrived.
    ++m_testsRunning;
    std::shared_ptr<bool> alive = m_alive;
    std::thread([this, alive, conninfo] {
        bool ok = false;
        const std::string text = TestDatabaseConnection(conninfo, ok);
        // The queued call runs on the application object's thread, which is the GUI thread, so the
        // widgets are only touched there.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [this, alive, ok, text] {
                // The dialog is gone; the counter belonged to it, so it is not decremented.
                if (!*alive)
                    return;
                --m_testsRunning;
                ShowTestResult((ok ? QStringLiteral("成功：") : QStringLiteral("失败：")) +
                                   QString::fromStdString(text),
                               ok);
            },
            Qt::QueuedConnection);
    }).detach();
}

// Checked in order: password, then an empty string while enabled, then the write. Any failure
// keeps the dialog open with what the user typed.
void CDatabaseDlg::OnOK() {
    const DatabaseSettings s = Settings();
    if (ConninfoHasPassword(s.conninfo)) {
        Prompt().MessageBox(kPasswordRefused);
        return;
    }
    // A disabled setting with an empty string is accepted and stored.
    if (s.enabled && s.conninfo.empty()) {
        Prompt().MessageBox(QStringLiteral("请输入连接字符串。"));
        return;
    }
    if (!SaveDatabaseSettings(vantrel::DataFolder(), s)) {
        Prompt().MessageBox(QStringLiteral("文件保存错误!"));
        return;
    }
    CDialog::OnOK();
}

QString DatabaseStatusText(const StreamStatus& s) {
    // For example, stored 90 and recorded 100 give "（已存 90/100 行）".
    const QString rows = QStringLiteral("（已存 %1/%2 行）").arg(s.stored).arg(s.recorded);
    switch (s.state) {
    case StreamState::Connecting:
        return QStringLiteral("数据库：正在连接");
    case StreamState::Streaming:
        return QStringLiteral("数据库：已连接") + rows;
    case StreamState::CatchingUp:
        return QStringLiteral("数据库：正在补传") + rows;
    case StreamState::Down:
        return QStringLiteral("数据库：不可用，数据照常记录在文件中，恢复后补传") + rows +
               QStringLiteral(" — ") + QString::fromStdString(s.message);
    // Idle yields an empty string.
    case StreamState::Idle:
        break;
    }
    return QString();
}
