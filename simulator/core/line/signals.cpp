/*
 * Works out signal aspects and the cab's signal display once per display tick. runSignals first
 * rebuilds every aspect from the preceding train's position, then lays the fixed aspects over it
 * and sets the tunnel panel picture. Last, it walks the signals in view, rewriting each in-view
 * aspect in place as its picture index and drawing it. The aspect field of the signal table is
 * shared by all four steps and by the protection tests called from the last one.
 */
#include "simulator/core/line/signals.h"

#include <algorithm>

#include "simulator/core/line/train_protection.h"
#include "simulator/core/sound/channels.h"

namespace rv {
namespace {

// The rows of a table that a count names, never beyond its capacity.
std::int32_t rowsOf(std::int32_t count, std::size_t capacity) {
    // A negative count gives no rows.
    return std::clamp<std::int32_t>(count, 0, static_cast<std::int32_t>(capacity));
}

std::int64_t past(std::int32_t frame, std::int32_t point) {
    // Computed in 64 bits, so the difference of two 32-bit values cannot overflow.
    return static_cast<std::int64_t>(frame) - point;
}

}  // namespace

std::int32_t signalPicture(std::int32_t type, std::int32_t aspect) {
    static constexpr std::int32_t kPictures[6][5] = {
        {0, 1, 1, 1, 2}, {3, 3, 4, 4, 4}, {6, 6, 7, 7, 8}, {9, 9, 10, 11, 12}, {13, 14, 15, 15, 16}, {17, 18, 19, 20, 21},
    };
    // An aspect outside 0..4 passes through unchanged. For example, type 2 with aspect 3 gives
    // picture 7.
    if (aspect < 0 || aspect > 4) return aspect;
    const std::int32_t row = type >= 0 && type <= 4 ? type : 5;
    return kPictures[row][aspect];
}

SignalSet signalSet(std::int32_t picture) {
    switch (picture) {
        case 0: case 3: case 6: case 9: case 13: case 17: return SignalSet::Red;
        case 14: case 18: return SignalSet::DoubleYellow;
        case 4: case 7: case 10: case 15: case 19: return SignalSet::Yellow;
        case 11: case 20: return SignalSet::YellowGreen;
        case 2: case 5: case 8: case 12: case 16: case 21: return SignalSet::Green;
        default: return SignalSet::None;
    }
}

void workOutBlocks(RouteData& r, std::int32_t precedingFrame) {
    auto& rows = r.SignalTable;
    const std::int32_t count = rowsOf(r.SignalCount, rows.size());
    for (std::int32_t s = 0; s < count; ++s) {
        // Every row starts green. Rows before s were settled in earlier iterations and are never
        // reset again, so the aspects set by the backward walk below stay.
        rows[s].Aspect = 4;
        if (rows[s].Type == 0) continue;
        std::int32_t n = s + 1;
        while (n < count && rows[n].Type == 0) ++n;
        // The block of s runs from its view end (exclusive) to the view end of
        // the next typed signal (inclusive): a train standing exactly on a view
        // end still holds the block it is leaving. Behind the last typed signal
        // the block runs to the end of the line.
        const bool aheadEnds = n >= count || rows[n].ViewEnd >= precedingFrame;
        // A signal turns red only when a preceding train exists and stands past this signal's view
        // end, up to and including the next typed signal's view end.
        if (precedingFrame == 0 || !(rows[s].ViewEnd < precedingFrame) || !aheadEnds) continue;
        rows[s].Aspect = 0;
        // Walking back, untyped rows copy the current aspect, the first typed row behind becomes 2
        // and the next becomes 4. The walk stops at the typed row after that. With typed rows 0, 1
        // and 2 and the train in row 2's block, the rows get 4, 2 and 0.
        std::int32_t v = 0;
        for (std::int32_t b = s - 1; b >= 0; --b) {
            if (rows[b].Type == 0) {
                rows[b].Aspect = v;
                continue;
            }
            if (v == 4) break;
            v += 2;
            rows[b].Aspect = v;
        }
    }
}

void applyFixedAspects(RouteData& r, std::int32_t tickCount) {
    const std::int32_t count = rowsOf(r.SignalCount, r.SignalTable.size());
    for (std::int32_t s = 0; s < count; ++s) {
        SignalData& row = r.SignalTable[s];
        // Kind 1 holds its fixed aspect while Time is still above the tick count, and kind 2
        // always does. Either one overrides the block pass.
        if ((row.FixedKind == 1 && row.Time > tickCount) || row.FixedKind == 2) row.Aspect = row.FixedAspect;
    }
}

void showTunnelPanel(DriveContext& c) {
    const RouteData& r = c.Route;
    const std::int32_t f = c.State.FramePos;
    const std::int32_t count = rowsOf(r.TunnelCount, r.TunnelTable.size());
    bool inside = false;
    for (std::int32_t t = 0; t < count; ++t)
        if (r.TunnelTable[t].Start < f && f < r.TunnelTable[t].End) inside = true;
    setShown(c.Panel.PanelLamps[LampPanel2], inside);
}

namespace {

// The cab-signal lamps: the one of the picture's set, or none.
void lightCabSignal(CabPanel& panel, std::int32_t picture) {
    // Picture 1 and unknown pictures light no lamp.
    const SignalSet set = signalSet(picture);
    setShown(panel.PanelLamps[LampG], set == SignalSet::Green);
    setShown(panel.PanelLamps[LampYG], set == SignalSet::YellowGreen);
    setShown(panel.PanelLamps[LampY], set == SignalSet::Yellow);
    setShown(panel.PanelLamps[LampYY], set == SignalSet::DoubleYellow);
    setShown(panel.PanelLamps[LampR], set == SignalSet::Red);
}

void showInView(DriveContext& c, std::int32_t i) {
    DriveState& s = c.State;
    SignalData& row = c.Route.SignalTable[i];
    CabPanel& panel = c.Panel;
    // The aspect becomes the picture in place, so anything reading this row later in the tick sees
    // a picture index.
    row.Aspect = signalPicture(row.Type, row.Aspect);
    s.SignalShown = row.Aspect;
    s.SignalInView = i;
    // Picture, label and chime change only when the shown picture differs from the drawn one.
    if (s.SignalShown == s.SignalDrawn) return;
    const std::int32_t ats = c.Vehicle.ATS_Type;
    if (ats < 2) {
        setPicture(panel.SignalImage, -1);
        // Types 6 and above leave the picture cleared and do not show the label, but they still
        // set its caption.
        if (row.Type < 6) {
            setPicture(panel.SignalImage, s.SignalShown);
            setShown(panel.SignalLabel, true);
        }
        s.SignalDrawn = s.SignalShown;
        s.SignalNumber = row.Number;
        setCaption(panel.SignalLabel, row.Name);
    } else if (ats == 2) {
        restartOnce(reportedChannel(c.Sound, c.Vehicle.Sounds.Sound_Atc));
        setShown(panel.SignalLabel, false);
        setCaption(panel.SignalLabel, row.Name);
        s.SignalDrawn = s.SignalShown;
        s.SignalNumber = row.Number;
        lightCabSignal(panel, s.SignalShown);
    }
}

}  // namespace

void showSignalsInView(DriveContext& c) {
    DriveState& s = c.State;
    RouteData& r = c.Route;
    const std::int32_t count = rowsOf(r.SignalCount, r.SignalTable.size());
    for (std::int32_t i = 0; i < count; ++i) {
        const SignalData& row = r.SignalTable[i];
        // A signal is in view from ViewStart up to, but not including, ViewEnd.
        if (row.ViewStart <= s.FramePos && s.FramePos < row.ViewEnd) showInView(c, i);
        // The protection tests run for every signal on each tick, whether in view or not.
        testAtsPoint(c, row);
        testCheckPoint(c, row);
        const std::int64_t left = past(s.FramePos, row.ViewEnd);
        // The view is cleared on ticks that find the train 1 to 9 frames past ViewEnd. At ViewEnd
        // itself the signal is neither in view nor cleared.
        if (0 < left && left < 10) {
            s.AtsHandled = false;
            setPicture(c.Panel.SignalImage, -1);
            setCaption(c.Panel.SignalLabel, "");
            s.SignalShown = s.SignalDrawn = s.SignalNumber = s.SignalInView = kNone;
        }
    }
}

void runSignals(DriveContext& c, DisplayValues&) {
    // Order matters: the block pass resets every aspect, the fixed aspects must follow it, and the
    // in-view step comes last because it turns aspects into picture indices.
    workOutBlocks(c.Route, c.State.PrecedingFrame);
    applyFixedAspects(c.Route, c.State.TickCount);
    showTunnelPanel(c);
    showSignalsInView(c);
}

}  // namespace rv
