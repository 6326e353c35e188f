// The renderer's row arithmetic: the double-precision path against the
// extended-precision definition, over the matrices the needle control sets
// and around the places where the two could round apart.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "components/RotateImage.h"

namespace rv {
namespace {

void expectFastRowsExact(const RotateMatrix& m, int sw, int sh, const char* what, int at) {
    int ow, oh;
    if (!RotatedSize(m, sw, sh, ow, oh) || ow > 4000 || oh > 4000) return;
    const RowSampler rows(m, sw, sh, ow, oh);
    for (int j = 0; j < oh; ++j) {
        const RowRun fast = rows.Fast(j), exact = rows.Exact(j);
        ASSERT_EQ(fast, exact) << what << " " << at << ", " << sw << "x" << sh << " row " << j
                               << ": " << fast.lo << ".." << fast.hi << " at " << fast.X << ","
                               << fast.Y << " against " << exact.lo << ".." << exact.hi << " at "
                               << exact.X << "," << exact.Y;
    }
}

TEST(RotateRowArithmetic, FastRowsAreExactForEveryNeedleAngle) {
    struct Case {
        int sw, sh, zoom, tenthsStep;
    };
    const Case cases[] = {
        {200, 200, 100, 1}, {31, 9, 100, 1},  {9, 7, 100, 1},    {3, 2, 100, 1},
        {1, 1, 100, 1},     {40, 10, 100, 1}, {21, 5, 250, 1},   {200, 200, 25, 10},
        {200, 200, 37, 10}, {200, 200, 137, 10}, {200, 200, 400, 10}, {64, 5, 400, 3},
    };
    TRotateImage angles;   // without a picture: only its matrix
    for (const auto& c : cases) {
        angles.SetZoom(c.zoom);
        for (int t = 0; t < 3600; t += c.tenthsStep) {
            angles.SetAngleEx(t);
            expectFastRowsExact(angles.Matrix(), c.sw, c.sh, "tenths", t);
        }
    }
}

TEST(RotateRowArithmetic, FastRowsAreExactForShearsAndOddScales) {
    std::mt19937 rng(20001122);
    std::uniform_real_distribution<float> unit(-1, 1);
    std::uniform_int_distribution<int> decade(-6, 1);
    const std::pair<int, int> sizes[] = {{9, 7}, {200, 200}, {3, 2}, {64, 5}};
    for (int k = 0; k < 3000; ++k) {
        float e[4];
        for (float& x : e) x = unit(rng) * std::pow(10.0f, float(decade(rng)));
        const RotateMatrix m{e[0], e[1], e[2], e[3]};
        for (auto [sw, sh] : sizes) expectFastRowsExact(m, sw, sh, "matrix", k);
    }
}

// ceil(t + 0.1) and floor(t - 0.1) of a float t near a whole number, for
// every whole number the spans can reach and a few floats either side.
TEST(RotateRowArithmetic, TenthMarginsNearWholeNumbers) {
    std::vector<long double> wholes;
    for (int n = -40000; n <= 40000; ++n) wholes.push_back(n);
    for (int k = 16; k <= 40; ++k)
        for (int d = -2; d <= 2; ++d) wholes.push_back(std::ldexp(1.0L, k) + d);
    for (float step : {1.0f, -1.0f}) {
        // With limit 0 both bounds of the span come from t = -a / step.
        const AxisSpanner span(0, 1 << 30, step);
        for (long double n : wholes)
            for (long double edge : {n - 0.1L, n + 0.1L}) {
                float t = float(edge);
                for (int k = 0; k < 4; ++k) t = std::nextafter(t, -HUGE_VALF);
                for (int k = 0; k < 9; ++k, t = std::nextafter(t, HUGE_VALF)) {
                    const float a = -t * step;
                    AxisRange got;
                    ASSERT_TRUE(span.Fast(a, got)) << t;
                    ASSERT_EQ(got, span.Exact(a)) << "t " << t;
                }
            }
    }
}

// Start values over the whole float range against real steps: where the
// fast path answers, it answers as the definition does.
TEST(RotateRowArithmetic, AxisSpansOverTheFloatRange) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> unit(-1, 1);
    std::uniform_int_distribution<int> exponent(-40, 20);
    const float steps[] = {1,          -1,     0.70710677f, -0.0174524f, 0.9998477f, 4,
                           -0.25f,     1.0001e-4f, 1e-5f, -4.371139e-8f, 0.5f, 3.0e-3f};
    for (float step : steps)
        for (float limit : {1.0f, 9.0f, 200.0f, 32767.0f}) {
            const AxisSpanner span(limit, 1200, step);
            for (int k = 0; k < 20000; ++k) {
                const float a = std::ldexp(unit(rng), exponent(rng));
                AxisRange got;
                if (span.Fast(a, got)) {
                    ASSERT_EQ(got, span.Exact(a)) << a << " " << step << " " << limit;
                }
            }
            // The first and last columns' edge: a just below and at limit - 0.1.
            float a = float(limit - 0.1L);
            for (int k = 0; k < 3; ++k) a = std::nextafter(a, -HUGE_VALF);
            for (int k = 0; k < 7; ++k, a = std::nextafter(a, HUGE_VALF)) {
                AxisRange got;
                if (span.Fast(a, got)) {
                    ASSERT_EQ(got, span.Exact(a)) << a << " " << step << " " << limit;
                }
            }
        }
}

}  // namespace
}  // namespace rv
