// Turning a 200 x 200 needle picture through every whole degree: the needle
// control's own rendering (matrix, row spans and the image the widget paints)
// next to QPainter drawing the same picture rotated into an image of the same
// size, in the same run. The ratio of the two is printed. A third run also
// reads the mask at every angle, as the hit test of a control with
// TransparentMouse does, which builds the rotated image and its mask.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include "components/RotateImage.h"

namespace {

constexpr int kSize = 200;

// A needle: a shaft with a tip on a key-coloured ground.
rv::Bitmap needleBitmap() {
    rv::Bitmap b;
    b.SetPicture(kSize, kSize, 24);
    for (int y = 0; y < kSize; ++y) {
        std::uint8_t* row = b.ScanLine(y);
        for (int x = 0; x < kSize; ++x) {
            const bool shaft = y >= 94 && y < 106 && x >= 20;
            const std::uint32_t c = !shaft ? 0xF0F0E6 : x >= 170 ? 0x1428D2 : 0xC81E32;
            row[3 * x] = std::uint8_t(c);
            row[3 * x + 1] = std::uint8_t(c >> 8);
            row[3 * x + 2] = std::uint8_t(c >> 16);
        }
    }
    return b;
}

QImage needleImage(const rv::Bitmap& b) {
    QImage img(kSize, kSize, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < kSize; ++y) {
        const std::uint8_t* row = const_cast<rv::Bitmap&>(b).ScanLine(kSize - 1 - y);
        for (int x = 0; x < kSize; ++x) {
            const std::uint32_t c = row[3 * x] | (row[3 * x + 1] << 8) | (row[3 * x + 2] << 16);
            img.setPixel(x, y, c == 0xF0F0E6 ? 0u : 0xFF000000u | c);
        }
    }
    return img;
}

// The needle control as the cab panel sets it up.
void setUpNeedle(rv::TRotateImage& needle) {
    needle.resize(300, 300);
    needle.SetTransparent(true);
    needle.SetBitmap(needleBitmap());
}

void BM_RotateImageEveryDegree(benchmark::State& state) {
    rv::TRotateImage needle;
    setUpNeedle(needle);
    for (auto _ : state) {
        for (int a = 1; a <= 360; ++a) needle.SetAngle(a);
        benchmark::DoNotOptimize(needle.PaintedPixels());
    }
    state.SetItemsProcessed(state.iterations() * 360);
}

void BM_RotateImageWithMaskEveryDegree(benchmark::State& state) {
    rv::TRotateImage needle;
    setUpNeedle(needle);
    for (auto _ : state) {
        for (int a = 1; a <= 360; ++a) {
            needle.SetAngle(a);
            benchmark::DoNotOptimize(needle.MaskDIB().Memory());
        }
    }
    state.SetItemsProcessed(state.iterations() * 360);
}

void BM_QPainterEveryDegree(benchmark::State& state) {
    const QImage picture = needleImage(needleBitmap());
    QImage target(284, 284, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        for (int a = 1; a <= 360; ++a) {
            target.fill(Qt::transparent);
            QPainter p(&target);
            p.translate(142, 142);
            p.rotate(a);
            p.drawImage(-kSize / 2, -kSize / 2, picture);
        }
        benchmark::DoNotOptimize(target.constBits());
    }
    state.SetItemsProcessed(state.iterations() * 360);
}

BENCHMARK(BM_RotateImageEveryDegree)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RotateImageWithMaskEveryDegree)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QPainterEveryDegree)->Unit(benchmark::kMillisecond);

// Keeps each benchmark's time per iteration to print the ratio at the end.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> perIteration;
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs)
            if (r.iterations > 0) perIteration[r.benchmark_name()] = r.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
};

}  // namespace

int main(int argc, char** argv) {
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const auto ours = reporter.perIteration.find("BM_RotateImageEveryDegree");
    const auto qt = reporter.perIteration.find("BM_QPainterEveryDegree");
    const auto masked = reporter.perIteration.find("BM_RotateImageWithMaskEveryDegree");
    if (ours != reporter.perIteration.end() && qt != reporter.perIteration.end() && qt->second > 0)
        std::printf("needle control / QPainter time for 360 degrees: %.2f\n", ours->second / qt->second);
    if (masked != reporter.perIteration.end() && qt != reporter.perIteration.end() && qt->second > 0)
        std::printf("with the mask read at every angle / QPainter: %.2f\n", masked->second / qt->second);
    benchmark::Shutdown();
    return 0;
}
