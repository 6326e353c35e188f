#pragma once
// Signals and tunnels, worked out on every display tick: the aspect of every
// signal from the blocks the preceding train occupies and the fixed aspects,
// the second panel picture inside tunnels, and the signal in view with its
// picture and name (or, with the cab signal, its lamps and chime).
//
// Aspect codes: 0 red, 1 double yellow, 2 yellow, 3 yellow-green, 4 green.
// The aspect field of the signal in view is overwritten by its picture index
// in the same tick, so what the train protection reads from that field is a
// picture index for that signal and an aspect code for every other.
#include <cstdint>

#include "simulator/core/display_values.h"
#include "simulator/core/drive_context.h"

namespace rv {

// Picture of SignalImageList for a signal type and aspect code. Types 5 and
// above take the pictures of type 5 (so do negative types); an aspect outside
// 0..4 is already a picture index and comes back unchanged.
std::int32_t signalPicture(std::int32_t type, std::int32_t aspect);

// The picture sets that lamps, checks and call-outs tell apart. Picture 1
// belongs to none.
enum class SignalSet { None, Red, DoubleYellow, Yellow, YellowGreen, Green };
SignalSet signalSet(std::int32_t picture);

// Block pass: every signal from scratch, red behind the preceding train at
// `precedingFrame` (0: none), 2 and then 4 on the typed signals behind it.
// A block runs from past its signal's view end up to and including the next
// typed signal's view end; the last typed signal's block reaches the end of
// the line.
void workOutBlocks(RouteData& r, std::int32_t precedingFrame);
// Fixed aspects over the block result.
void applyFixedAspects(RouteData& r, std::int32_t tickCount);
// The second panel picture, shown strictly inside a tunnel.
void showTunnelPanel(DriveContext& c);
// The signal in view, with the protection's tests of each signal's alarm and
// speed-check points, and the end of the view.
void showSignalsInView(DriveContext& c);

// The step of the display tick: the four above in that order.
void runSignals(DriveContext& c, DisplayValues& d);

}  // namespace rv
