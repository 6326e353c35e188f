/*
 * Renders a synthetic cab view frame by frame and encodes it as AVI with libavformat and
 * libavcodec. CabView::draw positions the camera at the profile's distance for the frame;
 * World::prepare integrates curvature and grade into per-metre lateral and height tables ahead of
 * the camera; background paints sky, hills and the ground by scanline; objects then collects the
 * route's lineside items, sorts them far to near and paints each over the ground. AviEncoder
 * converts each picture to YUV 4:2:0 and writes it as MPEG-4 part 2, optionally interleaved with
 * 16-bit PCM sound; writeVideo and writeOpeningMovie drive it, and probeVideo reads back a file's
 * streams.
 */
#include "tools/demo-data/video.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
}

#include <algorithm>
#include <array>
#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

namespace rv::demo {
namespace {

// Pinhole focal length in pixels: an object 1 m wide at 300 m ahead spans 1 px.
constexpr double kFocal = 300.0;   // px
constexpr double kEye = 2.7;       // m above the rails
// Screen row of the horizon: a point at eye height on level track projects onto it.
constexpr double kHorizon = 104.0;
// Nothing farther ahead than this is drawn; the lateral and rise tables reach exactly this far.
constexpr double kFar = 600.0;     // m
constexpr double kTrack2 = 3.8;    // lateral offset of the other track, m

struct Colour {
    int r, g, b;
};
Colour mix(Colour a, Colour b, double t) {
    return {int(a.r + (b.r - a.r) * t), int(a.g + (b.g - a.g) * t), int(a.b + (b.b - a.b) * t)};
}

// 3 x 5 digits for boards drawn in the film.
const char* const kDigits[10] = {"111101101101111", "010110010010111", "111001111100111", "111001111001111",
                                 "101101111001001", "111100111001111", "111100111101111", "111001001001001",
                                 "111101111101111", "111101111001111"};

// One lineside object to paint; z orders the painting and a, b hold the stretch of line it covers.
struct Item {
    double z;  // far distance, for drawing far to near
    int kind;
    int index;
    double a, b;  // distance range (m)
};

}  // namespace

// Holds the scene for one frame: the route plan, fixed curves, the camera position and the track
// shape tables rebuilt by prepare. out must point at the picture before any drawing call.
struct CabView::World {
    const RoutePlan& plan;
    std::vector<double> curveStart, curveEnd, curveK;  // arcs, m and 1/m
    Picture* out = nullptr;
    double cam = 0;                                      // m
    std::array<double, 602> lateral{}, rise{};          // per metre ahead
    bool inTunnel = false;

    // The curves are fixed for the life of the World and depend only on the plan, so every frame
    // of a film sees the same track.
    explicit World(const RoutePlan& p) : plan(p) {
        // Curves between the stations: gentle arcs of 600..1400 m radius.
        const double total = double(p.profile.distanceCm(p.profile.frames())) / 100.0;
        // The seed is taken from the data name, so different routes get different curves and the
        // same route always gets the same ones.
        std::uint32_t seed = 12345u + std::uint32_t(p.dataName.size()) * 977u + std::uint32_t(p.dataName[0]);
        auto rnd = [&]() {
            seed = seed * 1664525u + 1013904223u;
            // The top 24 bits of a linear congruential step, scaled to [0, 1).
            return double(seed >> 8) / double(1u << 24);
        };
        double s = 200;
        int sign = 1;
        while (s < total) {
            // Curve lengths run from 150 to 400 m, and the gap before the next one from 150 to 450
            // m.
            double len = 150 + rnd() * 250;
            bool nearStation = false;
            for (const auto& st : p.stations) {
                double stop = double(st.stopCm) / 100.0;
                double p0 = double(st.platformStartCm) / 100.0 - 60, p1 = double(st.platformEndCm) / 100.0 + 60;
                // A curve overlapping a platform or the 60 m before and after it is skipped, so
                // stations stay on straight track; its length and gap are still consumed.
                if (s + len > p0 && s < p1) nearStation = true;
                (void)stop;
            }
            if (!nearStation) {
                curveStart.push_back(s);
                curveEnd.push_back(s + len);
                // Radius 600 to 1400 m; the curvature is its inverse, its sign alternating between
                // the curves actually placed.
                curveK.push_back(sign / (600 + rnd() * 800));
                sign = -sign;
            }
            s += len + 150 + rnd() * 300;
        }
    }

    // Linear search; outside every curve the track is straight.
    double curvature(double s) const {
        for (std::size_t i = 0; i < curveStart.size(); ++i)
            if (s >= curveStart[i] && s < curveEnd[i]) return curveK[i];
        return 0;
    }
    double grade(double s) const {  // per mille
        for (const auto& sl : plan.slopes)
            if (s >= sl.startCm / 100.0 && s < sl.endCm / 100.0) return sl.value;
        return 0;
    }
    // Open at both portals, so the camera exactly on a portal counts as outside.
    bool tunnelAt(double s) const { return s > plan.tunnel.startCm / 100.0 && s < plan.tunnel.endCm / 100.0; }

    // Builds, for each metre k ahead of the camera, the lateral drift of the track and its height,
    // relative to the camera's own heading and grade.
    void prepare(double camM) {
        cam = camM;
        double heading = 0, x = 0, h = 0;
        const double g0 = grade(cam) / 1000.0;
        lateral[0] = rise[0] = 0;
        // 602 entries so lat and up can read index k + 1 at z = 600.
        for (int k = 1; k < int(lateral.size()); ++k) {
            // Each step samples curvature and grade at the middle of the metre; heading
            // accumulates curvature and lateral accumulates heading, a double integration.
            double s = cam + k - 0.5;
            heading += curvature(s);
            x += heading;
            // The camera's own grade is subtracted, so track at the camera's slope looks level and
            // only changes of grade show as rise or dip.
            h += grade(s) / 1000.0 - g0;
            lateral[std::size_t(k)] = x;
            rise[std::size_t(k)] = h;
        }
        inTunnel = tunnelAt(cam);
    }
    double lat(double z) const {
        // Clamping to 600 keeps k + 1 within the 602 entries; points beyond are drawn as if at 600
        // m.
        z = std::clamp(z, 0.0, 600.0);
        int k = int(z);
        double t = z - k;
        return lateral[std::size_t(k)] * (1 - t) + lateral[std::size_t(k + 1)] * t;
    }
    double up(double z) const {
        z = std::clamp(z, 0.0, 600.0);
        int k = int(z);
        double t = z - k;
        return rise[std::size_t(k)] * (1 - t) + rise[std::size_t(k + 1)] * t;
    }
    // Screen position of a point at distance s (m), lateral offset x (m, right
    // positive) and height y (m above the rails).
    bool project(double s, double x, double y, double& sx, double& sy) const {
        double z = s - cam;
        if (z < 0.5) return false;
        sx = kVideoW / 2.0 + kFocal * (x - lat(z)) / z;
        // With level track, a rail 27 m ahead projects to row 104 + 300 * 2.7 / 27 = 134.
        sy = kHorizon + kFocal * (kEye + up(z) - y) / z;
        return true;
    }

    void pixel(int x, int y, Colour c) {
        // Every write is clipped here, so the drawing routines may pass coordinates off the
        // picture.
        if (x < 0 || y < 0 || x >= kVideoW || y >= kVideoH) return;
        out->at(x, y) = {std::uint8_t(std::clamp(c.r, 0, 255)), std::uint8_t(std::clamp(c.g, 0, 255)),
                         std::uint8_t(std::clamp(c.b, 0, 255))};
    }
    void rect(double x0, double y0, double x1, double y1, Colour c) {
        // The pixel range covers every pixel the rectangle touches, then is clamped to the
        // picture.
        int a = std::max(0, int(std::floor(std::min(x0, x1)))), b = std::min(kVideoW - 1, int(std::ceil(std::max(x0, x1))) - 1);
        int t = std::max(0, int(std::floor(std::min(y0, y1)))), u = std::min(kVideoH - 1, int(std::ceil(std::max(y0, y1))) - 1);
        // An object thinner than one pixel still paints one column or row, so far poles and posts
        // stay visible.
        if (b < a) b = a;
        if (u < t) u = t;
        // Rectangles entirely right of, below, left of or above the picture are dropped.
        if (a >= kVideoW || t >= kVideoH || std::max(x0, x1) < 0 || std::max(y0, y1) < 0) return;
        for (int y = t; y <= u; ++y)
            for (int x = a; x <= b; ++x) pixel(x, y, c);
    }
    // Scanline fill at pixel centres between the leftmost and rightmost edge crossings, so a
    // concave outline is filled as its full span.
    void polygon(const std::vector<std::pair<double, double>>& pts, Colour c) {
        if (pts.size() < 3) return;
        double ymin = 1e9, ymax = -1e9;
        for (auto [x, y] : pts) {
            ymin = std::min(ymin, y);
            ymax = std::max(ymax, y);
        }
        int y0 = std::max(0, int(std::ceil(ymin - 0.5))), y1 = std::min(kVideoH - 1, int(std::floor(ymax - 0.5)));
        for (int y = y0; y <= y1; ++y) {
            double yc = y + 0.5, xl = 1e9, xr = -1e9;
            for (std::size_t i = 0; i < pts.size(); ++i) {
                auto [ax, ay] = pts[i];
                auto [bx, by] = pts[(i + 1) % pts.size()];
                // One end inclusive and one exclusive: a vertex on the scanline is counted once,
                // and horizontal edges never cross.
                if ((ay <= yc && by > yc) || (by <= yc && ay > yc)) {
                    double x = ax + (yc - ay) / (by - ay) * (bx - ax);
                    xl = std::min(xl, x);
                    xr = std::max(xr, x);
                }
            }
            if (xl > xr) continue;
            int a = std::max(0, int(std::ceil(xl - 0.5))), b = std::min(kVideoW - 1, int(std::floor(xr - 0.5)));
            for (int x = a; x <= b; ++x) pixel(x, y, c);
        }
    }
    // A quad standing across the line at distance s (a face towards the camera).
    void face(double s, double x0, double x1, double y0, double y1, Colour c) {
        double ax, ay, bx, by;
        // Both corners must lie at least 0.5 m ahead, else nothing is drawn; y0 is the lower edge
        // and projects to the larger screen row.
        if (!project(s, x0, y0, ax, ay) || !project(s, x1, y1, bx, by)) return;
        rect(ax, by, bx, ay, c);
    }
    // A surface along the line from s0 to s1 between (x0, y0) and (x1, y1).
    void ribbon(double s0, double s1, double x0, double y0, double x1, double y1, Colour c) {
        // Clipped to 1 m ahead of the camera and to kFar, the drawn range.
        s0 = std::max(s0, cam + 1.0);
        s1 = std::min(s1, cam + kFar);
        if (s1 <= s0) return;
        const double step = 8.0;
        // Far to near.
        for (double b = s1; b > s0 + 1e-6;) {
            // Segments are 8 m long up to 40 m ahead and grow with distance: at 200 m ahead a
            // segment is 40 m.
            double a = std::max(s0, b - step * std::max(1.0, (b - cam) / 40.0));
            std::vector<std::pair<double, double>> q(4);
            if (project(a, x0, y0, q[0].first, q[0].second) && project(a, x1, y1, q[1].first, q[1].second) &&
                project(b, x1, y1, q[2].first, q[2].second) && project(b, x0, y0, q[3].first, q[3].second))
                polygon(q, c);
            // Drawing from the far end keeps nearer segments painted over farther ones.
            b = a;
        }
    }
    void digits(double cx, double cy, double h, int value, Colour c) {
        std::string t = std::to_string(value);
        // Each glyph is 3 by 5 cells of size h / 5; below 0.6 px the number is not drawn.
        double px = h / 5.0;
        if (px < 0.6) return;
        // Digits stand 4 cells apart, three filled and one gap, and the last gap is dropped: "80"
        // at h = 10 is 2 * 4 * 2 - 2 = 14 px wide, centred on cx.
        double w = t.size() * 4 * px - px;
        double x = cx - w / 2;
        for (char ch : t) {
            const char* g = kDigits[ch - '0'];
            // Each glyph string is read row by row, three characters per row, and a '1' fills its
            // cell.
            for (int r = 0; r < 5; ++r)
                for (int k = 0; k < 3; ++k)
                    if (g[r * 3 + k] == '1') rect(x + k * px, cy - h / 2 + r * px, x + (k + 1) * px, cy - h / 2 + (r + 1) * px, c);
            x += 4 * px;
        }
    }

    void background(int frame) {
        // Sky and distant hills.
        for (int y = 0; y < kVideoH; ++y) {
            // The sky runs from deep blue at the top to pale at the horizon; the tunnel is a flat
            // dark.
            double t = std::clamp(y / kHorizon, 0.0, 1.0);
            Colour sky = inTunnel ? Colour{18, 16, 14} : mix({95, 150, 215}, {200, 220, 235}, t);
            for (int x = 0; x < kVideoW; ++x) pixel(x, y, sky);
        }
        if (!inTunnel) {
            for (int x = 0; x < kVideoW; ++x) {
                // The hills shift by 5% of the camera's travel, a slow parallax.
                double hx = (x + cam * 0.05) / 47.0;
                int top = int(kHorizon - 14 - 9 * std::sin(hx) - 5 * std::sin(hx * 2.7 + 1.3));
                for (int y = std::max(0, top); y < int(kHorizon) + 2; ++y) pixel(x, y, {100, 135, 110});
            }
        }
        // Ground by scanline, with the track's curve and rise.
        const double travel = plan.profile.speedAt(frame) / 3.6 / 30.0;
        for (int y = int(kHorizon) + 1; y < kVideoH; ++y) {
            double dy = y + 0.5 - kHorizon;
            // Inverse projection of the row onto flat ground: 30 px below the horizon is 300 * 2.7
            // / 30 = 27 m ahead.
            double z = kFocal * kEye / dy;
            // Three fixed-point passes take the track's rise into account, using the height found
            // at the previous estimate.
            for (int it = 0; it < 3; ++it) z = std::clamp(kFocal * (kEye + up(z)) / dy, 0.5, kFar);
            // A row whose ground lies at or beyond kFar gets one flat colour.
            if (z >= kFar) {  // beyond the drawn ground: distant fields (or the tunnel's dark)
                Colour c = inTunnel ? Colour{30, 28, 25} : Colour{88, 133, 67};
                for (int x = 0; x < kVideoW; ++x) pixel(x, y, c);
                continue;
            }
            const double s = cam + z;
            const double scale = kFocal / z;
            const double centre = kVideoW / 2.0 - lat(z) * scale;
            const bool dark = inTunnel || tunnelAt(s);
            // Grass alternates shade every 20 m of line.
            const bool stripe = int(std::floor(s / 20.0)) % 2 == 0;
            Colour grass = dark ? Colour{30, 28, 25} : (stripe ? Colour{92, 138, 70} : Colour{84, 128, 64});
            Colour ballast = dark ? Colour{45, 42, 40} : Colour{140, 130, 120};
            Colour sleeper = dark ? Colour{38, 34, 32} : Colour{112, 98, 86};
            Colour rail = dark ? Colour{90, 90, 95} : Colour{205, 205, 215};
            // Sleepers are fully shown up to 20 m ahead and fade into ballast by 60 m.
            const double fade = std::clamp((z - 20.0) / 40.0, 0.0, 1.0);
            // Share of the row's stretch of line covered by sleepers (0.21 m of every
            // 0.6 m), so that distant sleepers blend instead of flickering.
            const double zNear = kFocal * (kEye + up(z)) / (dy + 0.5), zFar = kFocal * (kEye + up(z)) / std::max(0.05, dy - 0.5);
            auto covered = [](double x) {
                double k = std::floor(x / 0.6);
                // Length of line covered by sleepers from 0 to x: each 0.6 m pitch holds 0.21 m of
                // sleeper.
                return k * 0.21 + std::min(x - k * 0.6, 0.21);
            };
            // The camera's travel during one frame blurs the pattern like a shutter.
            const double a0 = cam + zNear - travel, a1 = cam + zFar;
            // The covered share of the row's stretch: a span of exactly one pitch gives 0.21 / 0.6
            // = 0.35, so distant rows get an even tint instead of aliasing.
            const double cover = (covered(a1) - covered(a0)) / std::max(1e-6, a1 - a0);
            for (int x = 0; x < kVideoW; ++x) {
                double lx = (x + 0.5 - centre) / scale;  // metres right of our track
                Colour c = grass;
                // Our track at offset 0 and the other at kTrack2 share one pattern; the second one
                // tested wins where they overlap.
                for (double tc : {0.0, kTrack2}) {
                    double d = std::fabs(lx - tc);
                    if (d < 1.7) {
                        c = ballast;
                        // Sleepers lie within 1.25 m of the track centre, ballast out to 1.7 m.
                        if (d < 1.25) c = mix(ballast, sleeper, cover * (1 - fade));
                        double railW = std::max(0.5 / scale, 0.07);
                        // Rails sit 0.533 m each side of the centre, at least 0.07 m or half a
                        // pixel wide, so far rails do not break up.
                        if (std::fabs(d - 0.533) < railW) c = rail;
                    }
                }
                // A walkway beside our track on the left, 1.7 to 3 m out.
                if (!dark && lx < -1.7 && lx > -3.0) c = {120, 112, 100};  // cess path
                pixel(x, y, c);
            }
        }
        (void)frame;
    }

    // Painter's algorithm: each object becomes an Item keyed by its distance, all are sorted far
    // to near, then painted in that order over the ground.
    void objects(int frame) {
        const auto& p = plan;
        const double near = cam + 1.5, far = cam + kFar;
        // Open range from 1.5 m ahead to kFar.
        auto visible = [&](double s) { return s > near && s < far; };
        std::vector<Item> items;
        enum Kind { Pole, Signal, Limit, Sign, SlopePost, KmPost, Platform, Building, NameBoard, StopPost, Crossing,
                    Portal, TunnelLamp, Exit, Oncoming };
        if (p.electrified && !inTunnel)
            for (double s = std::ceil(near / 50.0) * 50.0; s < far; s += 50.0)
                if (!tunnelAt(s)) items.push_back({s - cam, Pole, 0, s, s});
        for (double s = std::ceil(near / 100.0) * 100.0; s < far; s += 100.0)
            if (!tunnelAt(s)) items.push_back({s - cam, KmPost, int(s / 100), s, s});
        for (std::size_t i = 0; i < p.signalRows.size(); ++i) {
            double s = p.signalRows[i].posCm / 100.0;
            if (visible(s)) items.push_back({s - cam, Signal, int(i), s, s});
        }
        for (std::size_t i = 0; i < p.limits.size(); ++i) {
            double s = p.limits[i].startCm / 100.0;
            if (visible(s)) items.push_back({s - cam, Limit, int(i), s, s});
        }
        for (std::size_t i = 0; i < p.signs.size(); ++i) {
            double s = p.signs[i].endCm / 100.0;
            if (visible(s)) items.push_back({s - cam, Sign, int(i), s, s});
        }
        for (std::size_t i = 0; i < p.slopes.size(); ++i)
            for (double s : {p.slopes[i].startCm / 100.0, p.slopes[i].endCm / 100.0})
                if (visible(s)) items.push_back({s - cam, SlopePost, int(i), s, s});
        for (std::size_t i = 0; i < p.stations.size(); ++i) {
            const auto& st = p.stations[i];
            double a = st.platformStartCm / 100.0, b = st.platformEndCm / 100.0;
            if (b > near && a < far) {
                // A platform sorts by its far end and the building by a point 4.5 m nearer than
                // the platform's far end, so the building paints over the platform.
                items.push_back({std::min(b, far) - cam, Platform, int(i), a, b});
                items.push_back({std::min(b - 5, far) - cam + 0.5, Building, int(i), a + 10, std::max(a + 10, b - 15)});
            }
            // The name board stands 25 m before the stopping point.
            double nb = st.stopCm / 100.0 - 25;
            if (visible(nb)) items.push_back({nb - cam, NameBoard, int(i), nb, nb});
            double sp = st.stopCm / 100.0;
            // Stations of kind 1 get no stop post.
            if (st.kind != 1 && visible(sp)) items.push_back({sp - cam, StopPost, int(i), sp, sp});
        }
        // The crossing sorts by its far edge, 3 m beyond its centre, since it spans from 3 m
        // before to 3 m after.
        if (visible(p.crossingCm / 100.0)) items.push_back({p.crossingCm / 100.0 - cam + 3, Crossing, 0, 0, 0});
        const double t0 = p.tunnel.startCm / 100.0, t1 = p.tunnel.endCm / 100.0;
        // The portal is drawn only while the camera is still before it.
        if (!inTunnel && cam < t0 && visible(t0)) items.push_back({t0 - cam, Portal, 0, t0, t0});
        if (inTunnel) {
            // Lamps every 25 m on whole multiples, up to the exit.
            for (double s = std::ceil(near / 25.0) * 25.0; s < std::min(far, t1); s += 25.0)
                items.push_back({s - cam, TunnelLamp, 0, s, s});
            // The exit sorts 1000 m farther than its true place, so it is painted first and the
            // lamps and other items cover it.
            if (visible(t1)) items.push_back({t1 - cam + 1000, Exit, 0, t1, t1});
        }
        // The oncoming train passes the cab at frame B, at 70 km/h.
        const double meetAt = p.profile.distanceCm(p.dopplerB) / 100.0;
        const double front = meetAt + (p.dopplerB - frame) / 30.0 * (70 / 3.6);
        // The train is 80 m long and drawn only within 900 frames (30 s) of the meeting, when any
        // part of it is in range.
        if (front < far && front + 80 > near && std::fabs(frame - p.dopplerB) < 900)
            items.push_back({std::min(front + 80, far) - cam, Oncoming, 0, front, front + 80});

        // stable_sort keeps items at equal distance in the order they were added.
        std::stable_sort(items.begin(), items.end(), [](const Item& a, const Item& b) { return a.z > b.z; });
        for (const auto& it : items) {
            switch (it.kind) {
                case Pole:
                    face(it.a, -3.1, -2.85, 0, 7.0, {70, 70, 72});
                    face(it.a, -3.1, 4.9, 6.3, 6.5, {80, 80, 84});
                    break;
                case KmPost:
                    face(it.a, -2.3, -2.15, 0, 0.7, {235, 235, 235});
                    break;
                case Signal: {
                    const auto& sg = p.signalRows[std::size_t(it.index)];
                    // Signal type 0 or 1 has 2 lamps, type 2 has 3, type 5 has 5, and every other
                    // type has 4.
                    int lamps = sg.type <= 1 ? 2 : (sg.type == 2 ? 3 : (sg.type == 5 ? 5 : 4));
                    double top = 4.4, hh = 0.32 * lamps + 0.2;
                    face(it.a, -2.45, -2.3, 0, top - hh, {90, 90, 90});
                    face(it.a, -2.65, -2.1, top - hh, top, {15, 15, 15});
                    for (int k = 0; k < lamps; ++k)
                        face(it.a - 0.01, -2.47, -2.28, top - 0.2 - k * 0.32 - 0.19, top - 0.2 - k * 0.32, {55, 55, 55});
                    face(it.a, -2.6, -2.15, 1.6, 2.0, {240, 240, 240});  // number plate
                    break;
                }
                case Limit: {
                    const auto& l = p.limits[std::size_t(it.index)];
                    face(it.a, -2.25, -2.15, 0, 1.9, {80, 80, 80});
                    face(it.a, -2.6, -1.8, 1.7, 2.5, {250, 250, 250});
                    double sx, sy, sx2, sy2;
                    if (project(it.a, -2.2, 2.1, sx, sy) && project(it.a, -2.2, 2.4, sx2, sy2))
                        digits(sx, sy, (sy - sy2) * 1.3, l.kmh, {10, 10, 10});
                    break;
                }
                case Sign: {
                    const auto& sg = p.signs[std::size_t(it.index)];
                    // Sign picture 4 gets a yellow board, every other picture a white one.
                    Colour c = sg.picture == 4 ? Colour{250, 220, 40} : Colour{250, 250, 250};
                    face(it.a, -2.25, -2.15, 0, 1.6, {80, 80, 80});
                    face(it.a, -2.6, -1.8, 1.5, 2.1, c);
                    face(it.a - 0.01, -2.4, -2.0, 1.65, 1.95, {20, 20, 20});
                    break;
                }
                case SlopePost: {
                    face(it.a, -2.1, -2.0, 0, 1.3, {240, 240, 240});
                    face(it.a, -2.5, -1.6, 1.1, 1.25, {20, 20, 20});
                    break;
                }
                case Platform: {
                    const auto& st = p.stations[std::size_t(it.index)];
                    double a = st.platformStartCm / 100.0, b = st.platformEndCm / 100.0;
                    ribbon(a, b, -1.75, 0.0, -1.75, 1.1, {110, 105, 100});
                    ribbon(a, b, -7.0, 1.1, -2.1, 1.1, {175, 172, 165});
                    ribbon(a, b, -2.1, 1.1, -1.75, 1.1, {230, 200, 60});
                    break;
                }
                case Building:
                    ribbon(it.a, it.b, -9.0, 0.0, -9.0, 4.5, {190, 175, 150});
                    ribbon(it.a, it.b, -9.0, 4.5, -13.0, 5.2, {120, 60, 50});
                    face(it.a, -14.0, -9.0, 0, 4.5, {170, 155, 130});
                    break;
                case NameBoard:
                    face(it.a, -4.9, -4.8, 1.1, 3.0, {70, 70, 70});
                    face(it.a, -3.2, -3.1, 1.1, 3.0, {70, 70, 70});
                    face(it.a, -5.0, -3.0, 2.3, 2.9, {250, 250, 250});
                    face(it.a - 0.01, -5.0, -3.0, 2.3, 2.42, {30, 90, 170});
                    break;
                case StopPost:
                    face(it.a, -2.05, -1.98, 1.1, 2.3, {60, 60, 60});
                    face(it.a, -2.25, -1.8, 2.0, 2.45, {250, 210, 30});
                    face(it.a - 0.01, -2.2, -1.85, 2.1, 2.35, {200, 30, 30});
                    break;
                case Crossing: {
                    double c = p.crossingCm / 100.0;
                    ribbon(c - 3, c + 3, -25, 0.03, 25, 0.03, {100, 100, 105});
                    // The two lamps of each crossing head swap every 15 frames, half a second at
                    // 30 frames per second.
                    bool on = (frame / 15) % 2 == 0;
                    for (double x : {-3.4, kTrack2 + 2.6}) {
                        face(c - 3.5, x - 0.08, x + 0.08, 0, 3.0, {30, 30, 30});
                        face(c - 3.5, x - 0.4, x + 0.4, 2.6, 3.2, {250, 220, 30});
                        face(c - 3.51, x - 0.3, x - 0.05, 2.1, 2.4, on ? Colour{255, 40, 30} : Colour{70, 20, 20});
                        face(c - 3.51, x + 0.05, x + 0.3, 2.1, 2.4, on ? Colour{70, 20, 20} : Colour{255, 40, 30});
                    }
                    break;
                }
                case Portal: {
                    Colour hill{70, 100, 70}, dark{12, 12, 12};
                    face(it.a, -45, -3.0, 0, 14, hill);
                    face(it.a, kTrack2 + 3.0, 45, 0, 14, hill);
                    face(it.a, -3.0, kTrack2 + 3.0, 6.5, 14, hill);
                    face(it.a - 0.01, -3.4, kTrack2 + 3.4, 6.5, 7.3, {140, 140, 135});
                    face(it.a, -3.0, kTrack2 + 3.0, 0, 6.5, dark);
                    break;
                }
                case TunnelLamp: {
                    double sx, sy;
                    if (project(it.a, -3.3, 4.2, sx, sy)) {
                        // A 0.25 m lamp shrinks with distance but never below 1 px.
                        double r = std::max(1.0, 0.25 * kFocal / it.z);
                        rect(sx - r, sy - r / 2, sx + r, sy + r / 2, {255, 220, 140});
                    }
                    break;
                }
                case Exit:
                    face(it.a, -3.0, kTrack2 + 3.0, 0, 6.5, {230, 235, 225});
                    break;
                case Oncoming: {
                    double f0 = it.a, f1 = it.b;
                    Colour body{200, 205, 215}, stripe{40, 120, 60}, window{40, 50, 60};
                    double x0 = kTrack2 - 1.45;
                    // The train's side runs from its front to its tail, clipped to just ahead of
                    // the camera.
                    ribbon(std::max(f0, near), f1, x0, 0.4, x0, 3.8, body);
                    ribbon(std::max(f0, near), f1, x0, 1.9, x0, 2.8, window);
                    ribbon(std::max(f0, near), f1, x0, 1.2, x0, 1.5, stripe);
                    // The front face and headlights are drawn only while the front itself is in
                    // view.
                    if (f0 > near) {
                        face(f0, x0, kTrack2 + 1.45, 0.4, 3.8, body);
                        face(f0 - 0.01, x0 + 0.3, kTrack2 + 1.15, 2.0, 3.0, window);
                        bool light = true;
                        Colour head = light ? Colour{255, 250, 210} : Colour{90, 90, 90};
                        face(f0 - 0.01, x0 + 0.3, x0 + 0.6, 0.9, 1.2, head);
                        face(f0 - 0.01, kTrack2 + 0.85, kTrack2 + 1.15, 0.9, 1.2, head);
                    }
                    break;
                }
            }
        }
    }
};

// The World is owned here through a raw pointer and deleted in the destructor.
CabView::CabView(const RoutePlan& plan) : world_(new World(plan)) {}
CabView::~CabView() { delete world_; }

// Order matters: prepare sets the camera and track tables that background and objects read, and
// objects paint over the ground.
void CabView::draw(int frame, Picture& out) {
    // A picture of the wrong size is replaced, since every drawing step clips only to kVideoW by
    // kVideoH.
    if (out.width != kVideoW || out.height != kVideoH) out = Picture(kVideoW, kVideoH);
    world_->out = &out;
    world_->prepare(double(world_->plan.profile.distanceCm(frame)) / 100.0);
    world_->background(frame);
    world_->objects(frame);
}

namespace {

std::string averr(int code) {
    char buf[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, buf, sizeof buf);
    return buf;
}

void check(int code, const char* what) {
    if (code < 0) throw std::runtime_error(std::string("video: ") + what + ": " + averr(code));
}

// RGB to YUV 4:2:0 with the usual integer BT.601 limited-range formulas: white gives Y = (220 *
// 255 + 128) / 256 + 16 = 235.
void toYuv(const Picture& p, AVFrame* f) {
    for (int y = 0; y < p.height; ++y) {
        uint8_t* row = f->data[0] + y * f->linesize[0];
        for (int x = 0; x < p.width; ++x) {
            const Rgb& c = p.at(x, y);
            row[x] = uint8_t((66 * c.r + 129 * c.g + 25 * c.b + 128) / 256 + 16);
        }
    }
    for (int y = 0; y < p.height / 2; ++y) {
        uint8_t* u = f->data[1] + y * f->linesize[1];
        uint8_t* v = f->data[2] + y * f->linesize[2];
        // Each chroma sample averages the 2 by 2 block of RGB pixels it covers.
        for (int x = 0; x < p.width / 2; ++x) {
            int r = 0, g = 0, b = 0;
            for (int k = 0; k < 4; ++k) {
                const Rgb& c = p.at(2 * x + (k & 1), 2 * y + (k >> 1));
                r += c.r;
                g += c.g;
                b += c.b;
            }
            r /= 4;
            g /= 4;
            b /= 4;
            u[x] = uint8_t(std::clamp((-38 * r - 74 * g + 112 * b + 128) / 256 + 128, 0, 255));
            v[x] = uint8_t(std::clamp((112 * r - 94 * g - 18 * b + 128) / 256 + 128, 0, 255));
        }
    }
}

// An AVI file being written: MPEG-4 part 2 video at 30 frames per second, a key
// frame every second and no B-frames, and optionally 16-bit mono PCM sound.
// Byte for byte the same for the same input.
class AviEncoder {
public:
    // Partly opened encoder state is released here, since the destructor does not run when the
    // constructor throws.
    AviEncoder(const std::filesystem::path& file, int width, int height, int soundRate) {
        try {
            open(file, width, height, soundRate);
        } catch (...) {
            release();
            throw;
        }
    }
    ~AviEncoder() { release(); }
    AviEncoder(const AviEncoder&) = delete;
    AviEncoder& operator=(const AviEncoder&) = delete;

    void picture(const Picture& pic) {
        // The encoder may still hold the previous frame's buffer; this gives a buffer that may be
        // written.
        check(av_frame_make_writable(frame_), "frame buffer");
        toYuv(pic, frame_);
        // pts counts frames, matching the codec's 1/30 s time base.
        frame_->pts = frames_;
        frame_->quality = ctx_->global_quality;  // the fixed quantiser is taken per frame
        // Every 30th frame is forced to be a key frame; the others are left to the encoder.
        frame_->pict_type = frames_ % 30 == 0 ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
        ++frames_;
        check(avcodec_send_frame(ctx_, frame_), "encoding");
        // Packets ready so far are written at once; written_ counts video packets.
        drain(ctx_, st_, &written_);
    }

    // Samples `from` to `from + count` (-1..1), appended to the sound stream.
    void sound(const std::vector<float>& samples, std::size_t from, std::size_t count) {
        AVFrame* f = av_frame_alloc();
        f->format = AV_SAMPLE_FMT_S16;
        f->sample_rate = actx_->sample_rate;
        f->nb_samples = int(count);
        av_channel_layout_default(&f->ch_layout, 1);
        const int r = av_frame_get_buffer(f, 0);
        // The frame is freed before check throws, so a failed allocation leaks nothing.
        if (r < 0) av_frame_free(&f);
        check(r, "sound buffer");
        auto* out = reinterpret_cast<int16_t*>(f->data[0]);
        for (std::size_t i = 0; i < count; ++i)
            out[i] = int16_t(std::lrint(std::clamp(samples[from + i], -1.0f, 1.0f) * 32767.0f));
        // pts counts samples, matching the sound codec's 1/soundRate time base.
        f->pts = soundSamples_;
        soundSamples_ += int64_t(count);
        const int sent = avcodec_send_frame(actx_, f);
        av_frame_free(&f);
        check(sent, "encoding the sound");
        drain(actx_, ast_, nullptr);
    }

    // Flushes the encoders and ends the file; the number of video frames written.
    int finish() {
        // A null frame puts the encoder into flush mode, so draining returns the remaining packets
        // and then end of stream.
        check(avcodec_send_frame(ctx_, nullptr), "flushing the encoder");
        drain(ctx_, st_, &written_);
        if (actx_) {
            check(avcodec_send_frame(actx_, nullptr), "flushing the sound encoder");
            drain(actx_, ast_, nullptr);
        }
        check(av_write_trailer(fmt_), "cannot finish the AVI file");
        // Without B-frames each picture gives one packet, so the counts must agree.
        if (written_ != frames_)
            throw std::runtime_error("video: the encoder wrote " + std::to_string(written_) + " of " +
                                     std::to_string(frames_) + " frames");
        return written_;
    }

private:
    // Both streams must exist before the file is opened and the header written; the picture frame
    // and packet are allocated last.
    void open(const std::filesystem::path& file, int width, int height, int soundRate) {
        std::filesystem::create_directories(file.parent_path());
        check(avformat_alloc_output_context2(&fmt_, nullptr, "avi", file.c_str()), "no AVI muxer");
        // Bit-exact flags on the muxer and encoders keep version strings and similar out of the
        // output, so the same input gives the same bytes.
        fmt_->flags |= AVFMT_FLAG_BITEXACT;
        const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_MPEG4);
        if (!codec) throw std::runtime_error("video: libavcodec has no MPEG-4 part 2 encoder");
        st_ = avformat_new_stream(fmt_, nullptr);
        ctx_ = avcodec_alloc_context3(codec);
        ctx_->width = width;
        ctx_->height = height;
        ctx_->pix_fmt = AV_PIX_FMT_YUV420P;
        ctx_->time_base = AVRational{1, 30};
        ctx_->framerate = AVRational{30, 1};
        ctx_->gop_size = 30;
        ctx_->max_b_frames = 0;
        // One thread keeps encoding deterministic.
        ctx_->thread_count = 1;
        ctx_->flags |= AV_CODEC_FLAG_QSCALE | AV_CODEC_FLAG_BITEXACT;
        // A fixed quantiser of 6 in lambda units; picture copies it to every frame.
        ctx_->global_quality = 6 * FF_QP2LAMBDA;
        // Some containers want codec headers in the stream header rather than in the bitstream.
        if (fmt_->oformat->flags & AVFMT_GLOBALHEADER) ctx_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        // Key frames exactly every second: no extra ones at scene changes (the tunnel).
        av_opt_set_int(ctx_, "sc_threshold", 1000000000, AV_OPT_SEARCH_CHILDREN);
        check(avcodec_open2(ctx_, codec, nullptr), "cannot open the MPEG-4 encoder");
        check(avcodec_parameters_from_context(st_->codecpar, ctx_), "stream parameters");
        st_->time_base = ctx_->time_base;
        if (soundRate > 0) {
            const AVCodec* pcm = avcodec_find_encoder(AV_CODEC_ID_PCM_S16LE);
            if (!pcm) throw std::runtime_error("video: libavcodec has no 16-bit PCM encoder");
            actx_ = avcodec_alloc_context3(pcm);
            actx_->sample_fmt = AV_SAMPLE_FMT_S16;
            actx_->sample_rate = soundRate;
            av_channel_layout_default(&actx_->ch_layout, 1);
            actx_->time_base = AVRational{1, soundRate};
            actx_->flags |= AV_CODEC_FLAG_BITEXACT;
            check(avcodec_open2(actx_, pcm, nullptr), "cannot open the PCM encoder");
            ast_ = avformat_new_stream(fmt_, nullptr);
            check(avcodec_parameters_from_context(ast_->codecpar, actx_), "sound stream parameters");
            ast_->time_base = actx_->time_base;
        }
        check(avio_open(&fmt_->pb, file.c_str(), AVIO_FLAG_WRITE), "cannot create the video file");
        check(avformat_write_header(fmt_, nullptr), "cannot write the AVI header");
        frame_ = av_frame_alloc();
        frame_->format = ctx_->pix_fmt;
        frame_->width = width;
        frame_->height = height;
        check(av_frame_get_buffer(frame_, 0), "frame buffer");
        pkt_ = av_packet_alloc();
    }

    // Each libav free call accepts a null pointer and resets what it frees, so this is safe after
    // a partial open and runs again harmlessly from the destructor.
    void release() {
        av_packet_free(&pkt_);
        av_frame_free(&frame_);
        avcodec_free_context(&ctx_);
        avcodec_free_context(&actx_);
        if (fmt_ && fmt_->pb) avio_closep(&fmt_->pb);
        avformat_free_context(fmt_);
        fmt_ = nullptr;
    }

    // Writes every packet the encoder has ready, stopping when it needs more input or has
    // finished, with timestamps rescaled from the codec's to the stream's time base.
    void drain(AVCodecContext* c, AVStream* st, int* count) {
        for (;;) {
            int rc = avcodec_receive_packet(c, pkt_);
            if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return;
            check(rc, "encoding");
            av_packet_rescale_ts(pkt_, c->time_base, st->time_base);
            pkt_->stream_index = st->index;
            check(av_interleaved_write_frame(fmt_, pkt_), "writing a frame");
            if (count) ++*count;
        }
    }

    AVFormatContext* fmt_ = nullptr;
    AVCodecContext* ctx_ = nullptr;
    AVCodecContext* actx_ = nullptr;
    AVStream* st_ = nullptr;
    AVStream* ast_ = nullptr;
    AVFrame* frame_ = nullptr;
    AVPacket* pkt_ = nullptr;
    int frames_ = 0, written_ = 0;
    int64_t soundSamples_ = 0;
};

}  // namespace

// One picture per profile frame and no sound; returns the frame count the encoder reports.
int writeVideo(const RoutePlan& plan, const std::filesystem::path& file) {
    AviEncoder avi(file, kVideoW, kVideoH, 0);
    CabView view(plan);
    Picture pic(kVideoW, kVideoH);
    const int n = plan.profile.frames();
    for (int f = 0; f < n; ++f) {
        view.draw(f, pic);
        avi.picture(pic);
    }
    return avi.finish();
}

int writeOpeningMovie(const RoutePlan& plan, const std::vector<float>& sound, int soundRate,
                      const std::filesystem::path& file) {
    AviEncoder avi(file, kMovieW, kMovieH, soundRate);
    CabView view(plan);
    Picture cab(kVideoW, kVideoH), pic(kMovieW, kMovieH);
    // Frames needed to cover the sound, rounded up: 55125 samples at 22050 Hz give exactly 75
    // frames.
    const int n = int((int64_t(sound.size()) * 30 + soundRate - 1) / soundRate);
    // From the middle of the film, where the train is under way; the middle of each picture.
    const int first = std::max(0, std::min(plan.profile.frames() - n, plan.profile.frames() / 2));
    // The movie is cut from the centre of each cab picture.
    const int left = (kVideoW - kMovieW) / 2, top = (kVideoH - kMovieH) / 2;
    std::size_t done = 0;
    for (int f = 0; f < n; ++f) {
        // Past the last frame the last one repeats.
        view.draw(std::min(first + f, std::max(0, plan.profile.frames() - 1)), cab);
        for (int y = 0; y < kMovieH; ++y)
            for (int x = 0; x < kMovieW; ++x) pic.at(x, y) = cab.at(left + x, top + y);
        avi.picture(pic);
        // The sound of this frame's thirtieth of a second, interleaved with the pictures.
        const std::size_t until = std::min(sound.size(), std::size_t(int64_t(f + 1) * soundRate / 30));
        if (until > done) avi.sound(sound, done, until - done);
        done = std::max(done, until);
    }
    // Rounding can leave a tail of samples after the last frame; it is appended here.
    if (done < sound.size()) avi.sound(sound, done, sound.size() - done);
    return avi.finish();
}

VideoInfo probeVideo(const std::filesystem::path& file) {
    VideoInfo info;
    AVFormatContext* fmt = nullptr;
    // A file that cannot be opened gives VideoInfo as default-constructed.
    if (avformat_open_input(&fmt, file.c_str(), nullptr, nullptr) < 0) return info;
    if (avformat_find_stream_info(fmt, nullptr) >= 0) {
        const int sound = av_find_best_stream(fmt, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
        if (sound >= 0) info.soundRate = fmt->streams[sound]->codecpar->sample_rate;
        int idx = av_find_best_stream(fmt, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
        if (idx >= 0) {
            AVStream* st = fmt->streams[idx];
            // The frame count is the one the container records for the stream.
            info.frames = int(st->nb_frames);
            info.width = st->codecpar->width;
            info.height = st->codecpar->height;
            info.fps = av_q2d(st->avg_frame_rate);
        }
    }
    avformat_close_input(&fmt);
    return info;
}

}  // namespace rv::demo
