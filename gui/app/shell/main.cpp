// Vantrel: multi-channel temperature acquisition and trend display.
//
//   Vantrel [file.tda] [--acquire]
//
// With a file argument the recording opens in a history window; without
// one the main window opens with no document window. --acquire opens the
// real-time window and starts acquiring from the configured port.
// VANTREL_STALL_LOG=FILE logs the longest event-loop stall every 10 s.

#include "appids.h"
#include "bytepath.h"
#include "fonts.h"
#include "language.h"
#include "launchprobe.h"
#include "mainfrm.h"
#include "programversion.h"
#include "stallprobe.h"
#include "vantrel.h"

#include <QApplication>
#include <QCommandLineParser>

namespace {
// The one positional argument, from argv itself (QApplication has removed
// its own options): QCommandLineParser decodes it and loses bytes that are
// not UTF-8.
QString RawFileArgument(int argc, char* argv[]) {
    for (int i = 1; i < argc; ++i)
        if (argv[i][0] != '-')
            return PathFromBytes(argv[i]);
    return {};
}
} // namespace

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Vantrel"));
    QApplication::setApplicationVersion(QString::fromUtf8(vantrel::ProgramVersion()));
    QApplication::setDesktopFileName(QStringLiteral("org.vantrel.Vantrel"));
    InstallChineseFonts();
    InstallChineseLanguage();

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("多通道温度数据采集与趋势曲线"));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addPositionalArgument(QStringLiteral("file"), QStringLiteral("要打开的记录文件 (.tda)"),
                                 QStringLiteral("[file.tda]"));
    // ---- Program options: declare them here ... ----
    QCommandLineOption acquireOption(
        QStringLiteral("acquire"),
        QStringLiteral(
            "打开实时数据采集窗口并开始采集 (open the real-time window and start acquiring)"));
    parser.addOption(acquireOption);

    parser.process(app);
    const QStringList files = parser.positionalArguments();
    if (files.size() > 1)
        parser.showHelp(1);
    // The file name as the system gave it: its bytes need not be UTF-8.
    theApp.m_cmdInfo.m_strFileName = files.isEmpty() ? QString() : RawFileArgument(argc, argv);

    if (!theApp.InitInstance()) {
        theApp.ExitInstance();
        return 0;
    }
    // ---- ... and act on them here, once the main window is shown. ----

    InstallLaunchProbe(theApp.MainFrame());
    InstallStallProbe(&app);
    if (parser.isSet(acquireOption)) {
        if (CMainFrame* frame = theApp.MainFrame()) {
            frame->SendCommand(cmd::ID_REALTIME);
            frame->SendCommand(cmd::ID_START_ACQUIRE);
        }
    }

    app.exec();
    return theApp.ExitInstance();
}
