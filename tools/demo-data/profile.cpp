/*
 * Keeps a filming speed profile as rows of frames laid end to end, each row running linearly from
 * a start speed to an end speed, and maps frame positions to distances in cm and back. add caches
 * each row's distance total before it, so distanceCm needs only rowOf's binary search plus one
 * partial-row call. frameAt inverts distanceCm by bisection.
 */
#include "tools/demo-data/profile.h"

#include "simulator/core/train/distance_tables.h"

#include <algorithm>
#include <stdexcept>

namespace rv::demo {

namespace {
SpeedUnitData unit(const SpeedRow& r) {
    SpeedUnitData u;
    u.Start = r.fs;
    u.End = r.fe;
    u.SpeedStart = r.vs;
    u.SpeedEnd = r.ve;
    return u;
}
}  // namespace

// The simulator's own row functions, so that the frames written here land on
// the distances the drive computes.
std::int64_t rowDistance(const SpeedRow& r) { return wholeRowDistance(unit(r)); }
std::int64_t rowPartDistance(const SpeedRow& r, long double p) { return partRowDistance(unit(r), p); }

void Profile::add(int count, int vEnd) {
    if (count <= 0) throw std::logic_error("a profile row needs at least one frame");
    SpeedRow r{frames(), 0, v_, vEnd};
    r.fe = r.fs + count;
    // The new row's prefix is the previous row's prefix plus that row's whole distance; the first
    // row starts at 0, so cumBefore_ always has one entry per row.
    std::int64_t before = rows_.empty() ? 0 : cumBefore_.back() + rowDistance(rows_.back());
    rows_.push_back(r);
    cumBefore_.push_back(before);
    v_ = vEnd;
}

int Profile::rowOf(long double f) const {
    if (rows_.empty()) throw std::logic_error("empty profile");
    auto it = std::upper_bound(rows_.begin(), rows_.end(), f,
                               [](long double v, const SpeedRow& r) { return v < r.fs; });
    // upper_bound returns the first row starting after f, so the row before it holds f; the clamp
    // sends an f before frame 0 to row 0 and an f at or past the end to the last row.
    int idx = int(it - rows_.begin()) - 1;
    return std::clamp(idx, 0, int(rows_.size()) - 1);
}

std::int64_t Profile::distanceCm(long double f) const {
    const int i = rowOf(f);
    return cumBefore_[std::size_t(i)] + rowPartDistance(rows_[std::size_t(i)], f);
}

int Profile::frameAt(std::int64_t cm) const {
    int lo = 0, hi = frames();
    while (lo < hi) {
        int mid = (lo + hi) / 2;
        if (distanceCm(mid) >= cm)
            hi = mid;
        else
            lo = mid + 1;
    }
    return lo;
}

bool Profile::onBoundary(int f) const {
    for (const auto& r : rows_)
        if (r.fs == f || r.fe == f) return true;
    return false;
}

double Profile::speedAt(double f) const {
    const auto& r = rows_[std::size_t(rowOf(f))];
    return r.vs + double(r.ve - r.vs) * (f - r.fs) / double(r.fe - r.fs);
}

}  // namespace rv::demo
