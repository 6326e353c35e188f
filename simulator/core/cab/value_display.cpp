/*
 * Turns the drive state and vehicle data into the value display window's texts and force-bar
 * positions. fillValueFigures converts the fixed-point state to reals, derives the acceleration
 * and both adhesion limits, and writes every label and bar of a ValueFigures in one pass.
 * barPosition rounds a force half to even and clamps it to the bar range.
 */
#include "simulator/core/cab/value_display.h"

#include <algorithm>
#include <cmath>

#include "simulator/core/numeric.h"

namespace rv {
namespace {

std::int32_t barPosition(long double newtons) {
    // Ties go to the even integer and the result is then clamped: 600000.4 N gives 500000, and 2.5
    // N gives 2.
    const std::int64_t n = roundHalfEven(newtons);
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(n, -kValueBarLimit, kValueBarLimit));
}

// A real value rounded to four decimals first, then shown with `decimals`.
std::string realText(long double value, int decimals) { return fixedText(realToFixed(value), decimals); }

}  // namespace

void fillValueFigures(const DriveState& s, const VehicleData& v, ValueFigures& f) {
    const long double m = fixedToReal(v.Tons) * 1000;
    const long double motored = fixedToReal(v.Mt) * 1000;
    const long double mu = fixedToReal(s.Adhesion);
    const long double g = fixedToReal(s.Gradient);
    // Cosine of the slope angle from a per-mille gradient: 25 per mille gives 1000 / sqrt(625 +
    // 1000000), about 0.9997. The bars use it and the adhesion labels do not.
    const long double cosine = 1000 / std::sqrt(g * g + 1000 * 1000);
    f.Label1 = fixedText(s.Speed, 1) + " km/h";
    f.Label2 = fixedText(s.PressBC, 0) + " kPa";
    f.Label3 = fixedText(s.PressSAP, 0) + " kPa";
    f.Label4 = fixedText(s.PressBP, 0) + " kPa";
    f.Label5 = fixedText(s.PressMR, 0) + " kPa";
    f.Label30 = std::to_string(s.FramePos);
    f.Label31 = std::to_string(s.FrameSpeed) + " km/h";
    // Net force over the mass in kg, times 3.6 for km/h/s: 20000 N on 40 t gives 1.8.
    const long double accel = divide(3.6L * (fixedToReal(s.ForceMain) + fixedToReal(s.ForceResist)), m);
    f.Label6 = realText(accel, 1) + " km/h/s";
    f.Label7 = fixedText(s.ForceMain, 0) + " N";
    f.Label25 = fixedText(s.ForceResist, 0) + " N";
    f.Label27 = fixedText(s.Gradient, 0) + " Permil";
    f.ProgressBar1 = barPosition(fixedToReal(s.ForceMain));
    f.ProgressBar2 = barPosition(cosine * mu * motored * 9.8L);
    f.ProgressBar3 = barPosition(-(cosine * mu * m * 9.8L));
    f.Label8 = fixedText(s.Adhesion, 2);
    f.Label9 = realText(mu * motored * 9.8L, 0) + " N";
    f.Label20 = realText(-(mu * m * 9.8L), 0) + " N";
    // After the last stop there is no next stop to measure to.
    const bool nextStop = s.NextStopDistance < kNoNextStop;
    f.Label33 = nextStop ? realText(s.DistanceToStop / 100, 0) + " m" : "";
    f.Label35 = realText(s.Distance / 100, 0) + " m";
    f.Label37 = nextStop ? realText(s.NextStopDistance / 100, 0) + " m" : "";
    f.Label23 = s.WheelState;
}

}  // namespace rv
