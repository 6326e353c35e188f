/*
 * Runs one 1/30 s physics tick. It clears the forces and adds traction only while there is line
 * voltage and the speed is below the maximum. Then it steps the air brake, counts the brake handle
 * delays and advances the position. Diesel gear changes run over a fixed number of ticks, and the
 * form is told through the link's callback when one completes. The timer handler wraps the tick in
 * the drive lock and swallows ArithmeticError.
 */
#include "simulator/core/train/physics_tick.h"

#include <cmath>

#include "simulator/core/train/air_brake.h"
#include "simulator/core/train/position_advance.h"

namespace rv {

namespace {

using Real = long double;

// At 30 ticks per second, a change lasts 80 / 30 s.
constexpr std::int32_t kGearShiftLength = 80;  // ticks without traction

Real kmh(Fixed speed) { return static_cast<Real>(speed) / kFixedScale; }

// K raised to a whole power by repeated multiplication.
Real wholePower(Real k, std::int64_t m) {
    Real p = 1;
    // A power of 0 or below gives 1.
    for (std::int64_t i = 0; i < m; ++i) p *= k;
    return p;
}

// Counts one tick of a handle delay; at its end the effective notch takes the
// handle position of this moment.
void countDelay(bool& armed, std::int32_t& ticks, std::int32_t length, std::int32_t& notch,
                std::int32_t handle) {
    if (!armed) return;
    ++ticks;
    // A length of 0 or 1 completes on the first counted tick.
    if (ticks >= length) {
        ticks = 0;
        armed = false;
        notch = handle;
    }
}

const EngineData& engineRow(const VehicleData& v, std::int32_t gear) {
    if (gear < 0 || gear >= v.EngineCount || gear >= static_cast<std::int32_t>(v.EngineTable.size()))
        throw ArithmeticError("gear outside the engine table");
    return v.EngineTable[gear];
}

void electricTraction(DriveState& s, const VehicleData& v) {
    // Notch 1 uses table row 0; this is called only with PowerNotch > 0.
    const std::int32_t row = s.PowerNotch - 1;
    if (row >= static_cast<std::int32_t>(v.NotchTable.size()))
        throw ArithmeticError("notch outside the notch table");
    const Real a = notchAcceleration(v.NotchTable[row], std::fabs(kmh(s.Speed)));
    const Real T = static_cast<Real>(v.Tons);
    // Adds a / 3.6 x T x 1000 to ForceMain, with a in km/h per second. For example, a = 3.6 and 10
    // tons add 10000.
    s.ForceMain = roundHalfEven(static_cast<Real>(s.ForceMain) + a / 3.6L * T * 1000);
}

// Automatic gear choice: up above S2 of the gear in effect, down below S0 - 5.
void chooseGear(DriveState& s, const VehicleData& v) {
    const EngineData& row = engineRow(v, s.GearNow);
    const Real speed = std::fabs(kmh(s.Speed));
    // Both the up and the down test can fire in one tick; each moves GearTarget by one.
    if (speed > row.S2 && s.GearTarget < v.EngineCount - 1) {
        s.GearTarget += 1;
        s.GearShifting = true;
    }
    if (std::fabs(kmh(s.Speed + 5 * kFixedScale)) < row.S0 && s.GearTarget > 0) {
        s.GearTarget -= 1;
        s.GearShifting = true;
    }
}

void dieselTraction(DriveState& s, const VehicleData& v) {
    const Real a = engineAcceleration(engineRow(v, s.GearNow), std::fabs(kmh(s.Speed)));
    const Real T = static_cast<Real>(v.Tons);
    // The engine-table effort is scaled by rpm / 100 and by PowerNotch / Power.
    const Real f = divide(a * s.EngineRpm / 100 / 3.6L * T * 1000, v.Power) * s.PowerNotch;
    s.ForceMain = roundHalfEven(static_cast<Real>(s.ForceMain) + f);
}

void countGearChange(DriveState& s, const PhysicsLink& link) {
    ++s.GearShiftTicks;
    if (s.GearShiftTicks >= kGearShiftLength) {
        s.GearShiftTicks = 0;
        s.GearNow = s.GearTarget;
        s.GearShifting = false;
        // The callback is optional; an empty one is skipped.
        if (link.GearChangeDone) link.GearChangeDone();
    }
}

void powerStep(DriveState& s, const VehicleData& v, const PhysicsLink& link) {
    // With doors open or any safety brake, traction, gear changes and the power delay all stand
    // still this tick.
    if (!(s.DoorsOpen || s.SpeedCheckBrake || s.SafetyEmergency)) {
        if (v.Engine_Type == 1 && s.PowerNotch > 0) electricTraction(s, v);
        if (v.Engine_Type == 0 && !s.GearShifting) {
            if (v.Gear_Type == 0) chooseGear(s, v);
            if (s.PowerNotch > 0) dieselTraction(s, v);
        }
        // Also a change that the gear choice has just begun counts this tick.
        if (v.Engine_Type == 0 && s.GearShifting) countGearChange(s, link);
        countDelay(s.PowerDelayArmed, s.PowerDelayTicks, v.PowerDelay, s.PowerNotch, s.PowerHandle);
        // Neutral drops the traction, and reverse turns it against the motion.
        if (s.Reverser == 0) s.ForceMain = 0;
        else if (s.Reverser == -1) s.ForceMain = -s.ForceMain;
    }
    s.ForceShown = s.ForceMain;
}

}  // namespace

PhysicsLink& physicsLink() {
    static PhysicsLink link;
    return link;
}

long double notchAcceleration(const NotchData& row, long double v) {
    const Real A0 = row.A0, A1 = row.A1, K = row.K;
    const Real V1 = row.V1, V2 = row.V2;
    if (v < V1) return A0 + divide(v * (A1 - A0), V1);
    if (v < V2) return divide(V1 * A1, v);
    const Real atV2 = divide(V1 * A1, V2) * V2;
    return divide(divide(atV2, wholePower(K, row.V2)) * wholePower(K, roundHalfEven(v)), v);
}

long double engineAcceleration(const EngineData& row, long double v) {
    const Real F0 = row.F0, F1 = row.F1, F2 = row.F2;
    const Real S0 = row.S0, S1 = row.S1, S2 = row.S2;
    if (v < S1) return F0 + divide(std::fabs(v - S0) * (F1 - F0), S1 - S0);
    if (v < S2) return F1 + divide(std::fabs(v - S1) * (F2 - F1), S2 - S1);
    return 0;
}

void physicsTick(DriveState& s, const VehicleData& v, const RouteData& r, const PhysicsLink& link) {
    // Both forces start from 0 each tick, so nothing carries over between ticks.
    s.ForceMain = 0;
    s.ForceResist = 0;
    // At or above MaxSpeed the power step, including the power delay count and ForceShown, is
    // skipped.
    if (s.LineVoltage > 0 && s.Speed < static_cast<Fixed>(v.MaxSpeed) * kFixedScale)
        powerStep(s, v, link);
    runAirBrake(s, v);
    countDelay(s.BrakeDelayArmed, s.BrakeDelayTicks, v.BrakeDelay, s.BrakeNotch, s.BrakeHandle);
    // The straight-air pipe's delay also takes the brake handle's position.
    countDelay(s.SapDelayArmed, s.SapDelayTicks, v.SAPDelay, s.SapNotch, s.BrakeHandle);
    // The position advances last, on the speed that the integration left.
    advancePosition(s, r, link.VideoFrameCount);
}

void physicsTimerTick() {
    std::lock_guard<std::mutex> lock(driveMutex());
    try {
        // This catch also covers errors thrown by the air brake and the position advance.
        physicsTick(drive(), vehicleData(), routeData(), physicsLink());
    } catch (const ArithmeticError&) {
        // The tick ends at the failing step; the next one starts afresh.
    }
}

}  // namespace rv
