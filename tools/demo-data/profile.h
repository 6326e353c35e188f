#pragma once
// The filming speed profile of a cab-ride video and the distance along the
// line at a frame, computed with the same row formulas the simulator's
// distance tables use, so that every position the route file names is where
// the video shows it.
#include <cstdint>
#include <vector>

namespace rv::demo {

struct SpeedRow {
    int fs = 0, fe = 0;  // frames fs <= F < fe
    int vs = 0, ve = 0;  // filming speed in km/h at fs and at fe
};

// Whole row and part of a row up to p (p may end in .5), in cm, as the
// simulator's distance tables compute them.
std::int64_t rowDistance(const SpeedRow& r);
std::int64_t rowPartDistance(const SpeedRow& r, long double p);

class Profile {
public:
    // Adds a row from the current end frame: `frames` long, ending at `vEnd`.
    void add(int frames, int vEnd);
    void start(int v) { v_ = v; }
    int speedNow() const { return v_; }
    int frames() const { return rows_.empty() ? 0 : rows_.back().fe; }
    const std::vector<SpeedRow>& rows() const { return rows_; }

    // Index of the row that holds frame f (fs <= f < fe; the last row also holds its end).
    int rowOf(long double f) const;
    // Distance in cm at position f: the rows before f's row summed, plus the part up to f.
    std::int64_t distanceCm(long double f) const;
    // The first whole frame whose distance reaches `cm`.
    int frameAt(std::int64_t cm) const;
    // Whether f is a row's start or end frame.
    bool onBoundary(int f) const;
    // Filming speed at frame f (km/h, linear in the frame inside its row).
    double speedAt(double f) const;

private:
    std::vector<SpeedRow> rows_;
    std::vector<std::int64_t> cumBefore_;
    int v_ = 0;
};

}  // namespace rv::demo
