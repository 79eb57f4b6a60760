// vantrel-cli print: a real recording printed to a PDF file without printer
// or screen, read back with pdftotext and pdftoppm; and its refusals.

#include "tdafile.h"
#include "testsupport.h"
#include "timearith.h"

#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <vector>

namespace {

// exitCode stays -1 when the tool did not finish in time or did not exit normally.
struct ToolRun {
    int exitCode = -1;
    QString out;
    QString err;
};

// Waits up to 60 s. On timeout the run returns with exit code -1 and no output read, and an
// abnormal exit also gives -1.
ToolRun RunTool(const QString& program, const QStringList& args) {
    QProcess p;
    p.start(program, args);
    ToolRun r;
    if (!p.waitForFinished(60000))
        return r;
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

ToolRun Cli(const QStringList& args) {
    return RunTool(VANTREL_CLI, args);
}

using testsupport::Time;

// Three channels at 2 s, 20 minutes long, shown 10 minutes at a time; the
// second channel is named.
std::string WriteRecording(const QString& path, bool damageSum = false) {
    // 600 rows at 2 s make 20 minutes; the values 1000 + 600 sin stay within 400..1600, inside the
    // y range 0..2000 set below.
    const int channels = 3;
    const int rows = 600;
    TdaHeader h = BeginTdaHeader(2, channels, Time(2025, 6, 30, 23, 55, 0));
    std::vector<int16_t> values;
    for (int i = 0; i < rows; ++i) {
        AccountForSample(h, Time(2025, 6, 30, 23, 55, 0));
        for (int c = 0; c < channels; ++c)
            values.push_back(int16_t(1000 + 600 * std::sin(i / 40.0 + c)));
    }
    // Raising the stored checksum by one makes it wrong for the file; the print below refuses such
    // a file with exit code 1.
    if (damageSum)
        h.checksum += 1;
    CurveParameters p = MakeFreshCurveParameters();
    p.channelCount = channels;
    p.timeLength = 10;
    p.timeLengthInSeconds = 0;
    p.yMinTenths = 0;
    p.yMaxTenths = 2000;
    p.hasChannelNames = 1;
    ChannelNameTable names = MakeEmptyChannelNameTable();
    names.customNamesEnabled = 1;
    SetChannelNameUtf8(names, 1, "炉膛A");
    EXPECT_TRUE(WriteTdaFile(path.toStdString(), h, p, values, &names));
    return path.toStdString();
}

} // namespace

TEST(CliPrint, WritesTheFirstWindowOnALandscapeA4Page) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString tda = dir.filePath("run.tda");
    const QString pdf = dir.filePath("run.pdf");
    WriteRecording(tda);

    // The PDF is written straight to a file; exit code 0 is required before anything is read back,
    // with stderr shown on failure.
    const ToolRun r = Cli({"print", tda, pdf});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();

    // The header's texts are in the PDF as text.
    const ToolRun text = RunTool("pdftotext", {"-layout", pdf, "-"});
    ASSERT_EQ(text.exitCode, 0);
    EXPECT_TRUE(text.out.contains("设备名称：总貌")) << text.out.toStdString();
    EXPECT_TRUE(text.out.contains("打印时间："));
    // 10 minutes at 2 s: 301 rows, from 23:55:00 to 0:05:00 of the next day.
    EXPECT_TRUE(text.out.contains("时间范围：2025-6-30 23:55:0 => 2025-7-1 0:5:0"))
        << text.out.toStdString();
    EXPECT_TRUE(text.out.contains("通道1:"));
    EXPECT_TRUE(text.out.contains("炉膛A"));
    EXPECT_TRUE(text.out.contains("通道3:"));

    // pdfinfo must report one page of 842 by 595 points: A4 with the long side across.
    const ToolRun info = RunTool("pdfinfo", {pdf});
    EXPECT_TRUE(info.out.contains(QRegularExpression("Pages:\\s+1\\n"))) << info.out.toStdString();
    EXPECT_TRUE(info.out.contains(QRegularExpression("Page size:\\s+842 x 595 pts")))
        << "landscape A4";

    // At 48 dpi the page rasterises to about 561 by 397 pixels; strongly red pixels are counted
    // below the top quarter only, away from the header.
    const ToolRun raster =
        RunTool("pdftoppm", {"-r", "48", "-png", "-singlefile", pdf, dir.filePath("page")});
    ASSERT_EQ(raster.exitCode, 0);
    const QImage page(dir.filePath("page.png"));
    ASSERT_FALSE(page.isNull());
    EXPECT_GT(page.width(), page.height()); // landscape
    int red = 0;
    for (int y = page.height() / 4; y < page.height(); ++y)
        for (int x = 0; x < page.width(); ++x) {
            const QRgb p = page.pixel(x, y);
            red += qRed(p) > 200 && qGreen(p) < 90 && qBlue(p) < 90;
        }
    EXPECT_GT(red, 100) << "channel 1's curve";
}

TEST(CliPrint, RefusesWhatCannotBePrintedAndWritesNothing) {
    QTemporaryDir dir;
    const QString good = dir.filePath("good.tda");
    const QString damaged = dir.filePath("damaged.tda");
    WriteRecording(good);
    WriteRecording(damaged, true);
    const QString pdf = dir.filePath("out.pdf");

    // Exit code 1 for a missing or damaged recording, and 2 for a missing output name or an
    // unknown option; each must print to stderr and leave no PDF behind.
    const struct {
        QStringList args;
        int exitCode;
    } cases[] = {
        {{"print", dir.filePath("missing.tda"), pdf}, 1},
        {{"print", damaged, pdf}, 1},
        {{"print", good}, 2},
        {{"print", good, pdf, "--bogus"}, 2},
    };
    for (const auto& c : cases) {
        const ToolRun r = Cli(c.args);
        EXPECT_EQ(r.exitCode, c.exitCode) << c.args.join(' ').toStdString();
        EXPECT_FALSE(r.err.isEmpty());
        EXPECT_FALSE(QFile::exists(pdf)) << c.args.join(' ').toStdString();
    }

    // An output folder that does not exist gives exit code 1 and a message containing "cannot
    // write".
    const ToolRun r = Cli({"print", good, dir.filePath("no/such/folder/out.pdf")});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.err.contains("cannot write")) << r.err.toStdString();
}

// The output name is bytes: a GBK-named folder and file (not UTF-8) get the
// page under exactly that name, replacing the old file whole.
TEST(CliPrint, WritesIntoAGbkNamedFolderUnderTheNameGiven) {
    QTemporaryDir dir;
    const QString tda = dir.filePath("run.tda");
    WriteRecording(tda);
    const std::string folder = dir.path().toStdString() + "/\xca\xfd\xbe\xdd"; // 数据
    std::filesystem::create_directory(folder);
    const std::string pdf = folder + "/\xb2\xe2\xca\xd4.pdf"; // 测试
    testsupport::WriteFileBytes(pdf, "old page");

    // The command goes through a shell with every path in single quotes, so the GBK bytes reach
    // the tool unchanged; stderr is folded into the output shown on failure.
    const testsupport::CommandRun r = testsupport::RunCommand(
        std::string("'") + VANTREL_CLI + "' print '" + tda.toStdString() + "' '" + pdf + "' 2>&1");
    ASSERT_EQ(r.status, 0) << r.output;
    // The old contents are gone: the file now starts with the PDF signature.
    EXPECT_EQ(testsupport::ReadFileBytes(pdf).substr(0, 5), "%PDF-");
    const testsupport::CommandRun info = testsupport::RunCommand("pdfinfo '" + pdf + "'");
    EXPECT_NE(info.output.find("842 x 595 pts"), std::string::npos) << info.output;
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), {}), 1)
        << "nothing written under another name";
}

TEST(CliRender, BmpHoldsTheSamePictureAsALosslessPng) {
    QTemporaryDir dir;
    const QString tda = dir.filePath("run.tda");
    WriteRecording(tda);
    const QString bmp = dir.filePath("shot.bmp");
    const QString png = dir.filePath("shot.png");
    ASSERT_EQ(Cli({"render", tda, bmp, "--size", "101x61", "--readout", "60"}).exitCode, 0);
    ASSERT_EQ(Cli({"render", tda, png, "--size", "101x61", "--readout", "60"}).exitCode, 0);

    QFile f(bmp);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    // A row of 101 pixels at 3 bytes is 303 bytes, padded to 304, a multiple of four; 61 rows plus
    // the 54-byte header make 18,598 bytes.
    ASSERT_EQ(bytes.size(), 304 * 61 + 54);
    EXPECT_EQ(bytes.mid(28, 2), QByteArray("\x18\x00", 2)); // 24 bits per pixel
    EXPECT_EQ(bytes.mid(38, 16), QByteArray(16, '\0'));     // no resolution, no colour table

    const QImage fromBmp = QImage(bmp).convertToFormat(QImage::Format_RGB32);
    const QImage fromPng = QImage(png).convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(fromBmp.size(), QSize(101, 61));
    ASSERT_EQ(fromPng.size(), fromBmp.size());
    // Both files come from the same render options, so every pixel must match once both are read
    // as RGB32.
    for (int y = 0; y < 61; ++y)
        for (int x = 0; x < 101; ++x)
            ASSERT_EQ(fromBmp.pixel(x, y), fromPng.pixel(x, y)) << x << "," << y;
}
