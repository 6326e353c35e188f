#include "simulator/core/train/air_brake.h"

namespace rv {

namespace {

using Real = long double;

Real kpa(Fixed p) { return static_cast<Real>(p) / kFixedScale; }

// P := R(P + rate x 10000), rate in kPa (negative to lower the pressure).
void add(Fixed& p, Real rate) { p = roundHalfEven(static_cast<Real>(p) + rate * kFixedScale); }

void clampAtZero(Fixed& p) {
    if (p < 0) p = 0;
}

struct Rates {
    Real U, D, E;
    int B;
};

Rates ratesOf(const VehicleData& v) {
    return {static_cast<Real>(v.BrakeUp), static_cast<Real>(v.BrakeDown),
            static_cast<Real>(v.EBPress), v.Brake};
}

// Automatic air brake: the cylinder follows the brake pipe.
void automaticBrake(DriveState& s, const Rates& r, bool safety) {
    const Real U = r.U, D = r.D, E = r.E;
    const int position = safety ? -4 : s.BrakeNotch;
    switch (position) {
    case 0:  // release
        if (kpa(s.PressBC) < kpa(s.PressBP)) add(s.PressBC, -(D / 30));
        add(s.PressBP, D / 30 / 2.5L);
        clampAtZero(s.PressBC);
        if (kpa(s.PressBP) > 490) s.PressBP = 490 * kFixedScale;
        else add(s.PressMR, -(U / 600));
        break;
    case -1:  // running
        if (kpa(s.PressBP) < 490) {
            add(s.PressBP, D / 30 / 2.5L);
            add(s.PressMR, -(U / 600));
        }
        break;
    case -2:  // lap
        break;
    case -3:  // service
        if (kpa(s.PressBC) < E && kpa(s.PressBC) < 2.5L * (490 - kpa(s.PressBP))) {
            add(s.PressBC, U / 30);
            add(s.PressSAP, -(U / 90));
        }
        add(s.PressBP, -(U / 75));
        clampAtZero(s.PressBP);
        clampAtZero(s.PressSAP);
        break;
    case -4:  // emergency, and every safety brake
        if (kpa(s.PressBC) < E) {
            add(s.PressBC, U / 9);
            add(s.PressMR, -(U / 99));
            add(s.PressSAP, -(D / 90));
        }
        add(s.PressBP, -(U / 18));
        clampAtZero(s.PressSAP);
        clampAtZero(s.PressBP);
        break;
    default:
        break;
    }
}

// Emergency of the straight-air brake: the cylinder fills at the given rate
// from the main reservoir, and both pipes vent.
void straightAirEmergency(DriveState& s, Real U, Real E, Real cylinderRate) {
    if (kpa(s.PressBC) < E) {
        add(s.PressBC, cylinderRate);
        add(s.PressMR, -(U / 150));
    }
    add(s.PressBP, -(U / 10));
    add(s.PressSAP, -(U / 10));
    clampAtZero(s.PressBP);
    clampAtZero(s.PressSAP);
}

// Straight air brake with its straight air pipe; the brake pipe is the
// emergency pipe and must be charged to the threshold before the cylinder
// releases.
void straightAirBrake(DriveState& s, const VehicleData& v, const Rates& r, bool safety) {
    const Real U = r.U, D = r.D, E = r.E;
    const int B = r.B;
    const Real T = brakePipeThreshold(v);
    if (safety) {
        straightAirEmergency(s, U, E, U / 15);
    } else {
        if (-B < s.SapNotch && s.SapNotch < 0) {
            const Real target = divide(v.SAPPress, B - 1) * -s.SapNotch;
            if (kpa(s.PressSAP) + 10 < target) add(s.PressSAP, U / 30 / 1.5L);
            if (kpa(s.PressSAP) > target) add(s.PressSAP, -(D / 30 / 1.5L));
        }
        if (-B < s.BrakeNotch && s.BrakeNotch < 0) {
            const Real target = divide(E, B - 1) * -s.BrakeNotch;
            if (kpa(s.PressBC) + 10 < target) {
                add(s.PressBC, U / 30 / 1.5L);
                add(s.PressMR, -(U / 300));
            }
            if (kpa(s.PressBC) > target && kpa(s.PressBP) >= T) add(s.PressBC, -(D / 30 / 1.5L));
            clampAtZero(s.PressBC);
            clampAtZero(s.PressSAP);
        }
        if (s.BrakeNotch == -B) straightAirEmergency(s, U, E, U / 30 * 3);
        if (s.PressBC > 0 && s.BrakeNotch == 0 && kpa(s.PressBP) >= T) {
            // Each band tests the value the band before it left.
            if (kpa(s.PressBC) > 200) add(s.PressBC, -(D / 30));
            if (kpa(s.PressBC) > 100 && kpa(s.PressBC) <= 200) add(s.PressBC, -(D / 60));
            if (kpa(s.PressBC) <= 100) add(s.PressBC, -(D / 120));
            if (kpa(s.PressSAP) > 200) add(s.PressSAP, -(D / 30));
            if (kpa(s.PressSAP) > 50 && kpa(s.PressSAP) <= 200) add(s.PressSAP, -(D / 60));
            if (kpa(s.PressSAP) <= 50) add(s.PressSAP, -(D / 120));
            clampAtZero(s.PressBC);
            clampAtZero(s.PressSAP);
        }
    }
    // The brake pipe recharges in every position but emergency.
    if (s.BrakeNotch >= -B + 1) {
        add(s.PressBP, D / 150);
        if (kpa(s.PressBP) > 500) s.PressBP = 500 * kFixedScale;
    }
}

// Electric command brake: the handle sets the cylinder directly.
void electricCommandBrake(DriveState& s, const Rates& r, bool safety) {
    const Real U = r.U, D = r.D, E = r.E;
    const int B = r.B;
    if (safety) {
        if (kpa(s.PressBC) < E) add(s.PressBC, U / 30 * 1.3L);
        return;
    }
    if (-B < s.BrakeNotch && s.BrakeNotch < 0) {
        const Real target = divide(E, B) * -s.BrakeNotch;
        if (kpa(s.PressBC) + 10 < target) {
            add(s.PressBC, U / 30 / 1.5L);
            add(s.PressMR, -(U / 300));
        }
        if (kpa(s.PressBC) > target) add(s.PressBC, -(D / 30 / 1.5L));
        clampAtZero(s.PressBC);
    }
    if (s.BrakeNotch == -B) {
        if (kpa(s.PressBC) < E) add(s.PressBC, U / 30 * 1.3L);
    }
    if (s.PressBC > 0 && s.BrakeNotch == 0) {
        // Each band tests the value the band before it left.
        if (kpa(s.PressBC) >= 200) add(s.PressBC, -(D / 30));
        if (kpa(s.PressBC) >= 100 && kpa(s.PressBC) < 200) add(s.PressBC, -(D / 60));
        if (kpa(s.PressBC) < 100) add(s.PressBC, -(D / 120));
        clampAtZero(s.PressBC);
    }
}

// The brake-cylinder gauge; with electric-brake blending it shows 50 kPa while
// the electric brake carries the braking.
void brakeCylinderGauge(DriveState& s, const VehicleData& v, const Rates& r) {
    if (v.Mc == 0) {
        s.PressBCShown = s.PressBC;
        return;
    }
    if (v.Mc != 1) return;
    const Real speed = static_cast<Real>(s.Speed) / kFixedScale;
    const Real loseElec = v.Lose_elec;
    if (kpa(s.PressBP) < brakePipeThreshold(v) || s.BrakeNotch == -r.B || speed < loseElec ||
        (speed > loseElec && kpa(s.PressBC) < 50)) {
        s.PressBCShown = s.PressBC;
        return;
    }
    if (kpa(s.PressBCShown) < 50) add(s.PressBCShown, r.U / 30 / 1.5L);
    if (kpa(s.PressBCShown) > 50) add(s.PressBCShown, -(r.U / 30 / 1.5L));
}

}  // namespace

long double brakePipeThreshold(const VehicleData& v) {
    const Real E = v.EBPress;
    return E - divide(E, v.Brake);
}

void runAirBrake(DriveState& s, const VehicleData& v) {
    const Rates r = ratesOf(v);
    const bool safety = s.SafetyEmergency || s.SpeedCheckBrake;
    switch (v.BrakeType) {
    case 0: automaticBrake(s, r, safety); break;
    case 1: straightAirBrake(s, v, r, safety); break;
    case 2: electricCommandBrake(s, r, safety); break;
    default: break;
    }
    brakeCylinderGauge(s, v, r);
}

}  // namespace rv
