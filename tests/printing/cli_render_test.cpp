// vantrel-cli render: the history view's picture of a file as an image.

#include "tdafixture.h"

#include <QImage>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

int Render(const std::string& args) {
    const std::string cmd = std::string(VANTREL_CLI_PATH) + " render " + args + " 2>/dev/null";
    return WEXITSTATUS(std::system(cmd.c_str()));
}

} // namespace

TEST(CliRender, DrawsTheFirstWindowAtTheAskedSize) {
    TempDir tmp;
    const std::string file = tmp.File("r.tda");
    WriteFixture(file, FixtureOptions{});
    const std::string png = tmp.File("r.png");
    ASSERT_EQ(Render(file + " " + png + " --size 640x480 --readout 100"), 0);
    QImage image(QString::fromStdString(png));
    ASSERT_EQ(image.size(), QSize(640, 480));
    EXPECT_EQ(image.pixel(100, 300) & 0xFFFFFF, 0xFF0000u); // the red cursor line
    EXPECT_EQ(image.pixel(500, 35) & 0xFFFFFF, 0xF5F5F5u);  // the box, opposite side
    EXPECT_EQ(image.pixel(40, 100) & 0xFFFFFF, 0x008000u);  // a vertical grid line
    const std::string bmp = tmp.File("r.bmp");
    EXPECT_EQ(Render(file + " " + bmp), 0);
    EXPECT_EQ(QImage(QString::fromStdString(bmp)).size(), QSize(1280, 800));
}

TEST(CliRender, RefusesWhatTheViewRefuses) {
    TempDir tmp;
    const std::string file = tmp.File("r.tda");
    WriteFixture(file, FixtureOptions{});
    EXPECT_EQ(Render(tmp.File("missing.tda") + " " + tmp.File("a.png")), 1);
    EXPECT_EQ(Render(file + " " + tmp.File("a.unknownformat")), 1);
    EXPECT_EQ(Render(file + " " + tmp.File("a.png") + " --size 0x5"), 2);
    EXPECT_EQ(Render(file), 2);
}

TEST(CliRender, ExtremesShowTheSpikeThatThinningSkips) {
    TempDir tmp;
    const std::string file = tmp.File("spike.tda");
    // 3000 rows of 20.0 at 1 s with one row of 250.0, in a 1-hour window
    // thinned to 1200 points that skip the spike's row.
    TdaHeader h = BeginTdaHeader(1, 1, Time(2020, 3, 1, 0, 0, 0));
    h.sampleCount = 3000;
    h.checksum = ComputeTdaChecksum(h);
    CurveParameters p = MakeFreshCurveParameters();
    p.timeLength = 60;
    std::vector<int16_t> rows(3000, 200);
    rows[1001] = 2500;
    ASSERT_TRUE(WriteTdaFile(file, h, p, rows, nullptr));
    auto redAbove = [](const QImage& image, int y) {
        for (int x = 0; x < image.width(); ++x)
            for (int yy = 30; yy < y; ++yy)
                if ((image.pixel(x, yy) & 0xFFFFFF) == 0xFF0000u)
                    return true;
        return false;
    };
    const std::string plain = tmp.File("plain.png"), extremes = tmp.File("extremes.png");
    ASSERT_EQ(Render(file + " " + plain + " --size 800x600"), 0);
    ASSERT_EQ(Render(file + " " + extremes + " --size 800x600 --extremes"), 0);
    // 250.0 lies at y 120 of the plot 30 .. 570; 20.0 at 534.
    EXPECT_FALSE(redAbove(QImage(QString::fromStdString(plain)), 500));
    EXPECT_TRUE(redAbove(QImage(QString::fromStdString(extremes)), 130));
}
