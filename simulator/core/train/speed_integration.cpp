#include "simulator/core/train/speed_integration.h"

#include <cmath>

namespace rv {

namespace {

using Real = long double;

constexpr Real kGravity = 9.8L;

Real real(Fixed f) { return static_cast<Real>(f) / kFixedScale; }

// Stores a value in newtons (or km/h) into a fixed-point variable plus delta.
Fixed plus(Fixed f, Real delta) { return roundHalfEven(static_cast<Real>(f) + delta * kFixedScale); }

// Speed change in km/h of a force in N (given as fixed point) over 0.1 s.
Real speedChange(Fixed force, Real mass) { return divide(3.6L * real(force), mass) / 10; }

bool reachesOrPassesZero(Fixed speed, Fixed projected) {
    return (speed > 0 && projected <= 0) || (speed < 0 && projected >= 0);
}

}  // namespace

long double shoeFriction(long double x) { return divide(0.32L * (1 + 0.01L * x), 1 + 0.05L * x); }

Fixed integrateSpeed(DriveState& s, const VehicleData& veh) {
    const Real v = real(s.Speed);
    const Real speed = std::fabs(v);
    const Real m = real(veh.Tons) * 1000;
    const Real tons = real(veh.Tons);
    const Real loseElec = veh.Lose_elec;
    const Fixed traction = s.ForceMain;  // of the last physics tick, signed by the reverser

    // 1. Brake rate, by the shoe friction below the speed where the
    // electric brake fades, and halved below 3 km/h.
    s.BrakeRateNow = veh.BrakeRate;
    if (0 < v && v < loseElec)
        s.BrakeRateNow =
            realToFixed(divide(real(veh.BrakeRate) * shoeFriction(v), shoeFriction(loseElec)));
    if (v < 3) s.BrakeRateNow = roundHalfEven(static_cast<Real>(s.BrakeRateNow) * 0.5L);

    // 2. Brake force against the motion.
    if (s.PressBC > 0) {
        const Real fb = real(s.BrakeRateNow) * divide(real(s.PressBC), veh.EBPress) / 3.6L * m;
        if (v > 0) s.ForceMain = plus(s.ForceMain, -fb);
        else if (v < 0) s.ForceMain = plus(s.ForceMain, fb);
        if (v > loseElec && s.BrakeNotch != -veh.Brake && !s.SafetyEmergency) s.ForceShown = s.ForceMain;
    }

    // 3. Adhesion at this speed.
    s.Adhesion = roundHalfEven(
        divide(static_cast<Real>(s.AdhesionBase) * (1 + 0.05L * speed), 1 + 0.1L * speed));

    // 4. Gradient force.
    const Real g = real(s.Gradient);
    const Real slope = std::sqrt(g * g + 1000.0L * 1000.0L);
    const Real cosine = 1000 / slope;
    s.ForceResist = plus(s.ForceResist, -(kGravity * m * g / slope));

    // 5. Adhesion limits of the handle in use.
    const Real mu = real(s.Adhesion);
    if (s.PowerHandle > 0) {
        const Real motored = real(veh.Mt) * 1000;
        if (real(s.ForceMain) > mu * motored * kGravity * cosine) {
            s.ForceMain = realToFixed(mu / 2 * motored * kGravity);
            s.WheelState = "Racing";
        } else {
            s.WheelState = "Normal";
        }
    } else if (s.BrakeHandle < 0) {
        if (-real(s.ForceMain) > mu * m * kGravity * cosine) {
            s.ForceMain = realToFixed(-(mu * m * kGravity));
            s.WheelState = "Sliding";
        } else {
            s.WheelState = "Normal";
        }
    } else {
        s.WheelState = "Normal";
    }

    // 6. Starting resistance, falling to 0 at 8 km/h.
    if (speed < 8 && v != 0) {
        const Real r0 = kGravity * tons * (8 - speed);
        s.ForceResist = plus(s.ForceResist, v > 0 ? -r0 : r0);
    }

    // 7. Running resistance.
    if (speed > 0.1L) {
        const Real r = kGravity * ((1.32L + 0.0164L * speed) * tons +
                                   (0.028L + 0.0078L * (veh.Cars - 1)) * v * v);
        s.ForceResist = plus(s.ForceResist, v > 0 ? -r : r);
    }

    // 8. Holding brake on a down-grade: the net force is the traction alone.
    if (s.ForceResist > 0 && s.HoldEngaged && s.Gradient < 0) s.ForceMain = s.ForceMain - s.ForceResist;

    // 9. Speed one tick ahead.
    Fixed projected = plus(s.Speed, speedChange(s.ForceMain, m));
    projected = plus(projected, speedChange(s.ForceResist, m));

    // 10. Stop clamp: brakes stop a moving train rather than reverse it. At
    // rest it does not act, so a train can start either way. A train that
    // still rolls a little against its traction (standing on a grade, where
    // it never settles at exactly 0) keeps that traction: only the brake is
    // cancelled, and it starts the way the driver asks.
    if (v != 0 && s.ForceMain < 0 && std::llabs(s.ForceMain) > std::llabs(s.ForceResist) &&
        reachesOrPassesZero(s.Speed, projected)) {
        const bool tractionAgainstMotion = (traction < 0 && s.Speed > 0) || (traction > 0 && s.Speed < 0);
        s.Speed = 0;
        s.ForceMain = tractionAgainstMotion ? traction : 0;
    }

    // 11. Speed step, resistance first.
    s.Speed = plus(s.Speed, speedChange(s.ForceResist, m));
    s.Speed = plus(s.Speed, speedChange(s.ForceMain, m));
    return projected;
}

}  // namespace rv
