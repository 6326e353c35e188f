#pragma once
// Small vehicles and a small route for the physics tests, built in code.
#include <memory>
#include <mutex>

#include "simulator/core/drive_state.h"
#include "simulator/core/files/route_data.h"
#include "simulator/core/files/vehicle_data.h"
#include "simulator/core/train/physics_tick.h"

namespace rvtest {

// A pressure (or any value) in its unit, as a fixed-point value.
inline rv::Fixed fx(long double value) { return rv::realToFixed(value); }

// An electric train of 40 t: four power notches of one curve (3.0 km/h/s at
// rest, 2.5 at 40 km/h, constant power to 80 km/h, fall-off 0.98 per km/h),
// an electric command brake with 8 notches (U 90, D 120 kPa/s, E 440 kPa).
inline std::unique_ptr<rv::VehicleData> electricTrain() {
    auto v = std::make_unique<rv::VehicleData>();
    v->BrakeType = 2;
    v->Brake = 8;
    v->Power = 4;
    v->BrakeRate = 40000;
    v->PowerDelay = 5;
    v->BrakeDelay = 3;
    v->SAPDelay = 3;
    v->BrakeUp = 90;
    v->BrakeDown = 120;
    v->EBPress = 440;
    v->SAPPress = 440;
    v->HighAirPress = 780;
    v->LowAirPress = 690;
    v->Engine_Type = 1;
    v->Mt = 400000;
    v->Cars = 1;
    v->Tons = 400000;
    v->MaxSpeed = 100;
    v->Lose_elec = 30;
    v->Mc = 0;
    for (int n = 0; n < 4; ++n) v->NotchTable[n] = {3.0, 2.5, 40, 80, 0.98};
    return v;
}

// A diesel railcar of 40 t with four notches and two gears: the torque
// converter 0..30..60 km/h (2.0, 1.5, 0.5 km/h/s) and one direct gear
// 30..50..80 km/h (1.2, 1.0, 0.4 km/h/s), automatic gear choice.
inline std::unique_ptr<rv::VehicleData> dieselRailcar() {
    auto v = electricTrain();
    v->Engine_Type = 0;
    v->Gear_Type = 0;
    v->EngineTable[0] = {0, 30, 60, 2.0, 1.5, 0.5};
    v->EngineTable[1] = {30, 50, 80, 1.2, 1.0, 0.4};
    v->EngineCount = 2;
    return v;
}

// A line of 900 frames filmed at 60 km/h to frame 300, slowing to 30 km/h at
// frame 600 and at 30 km/h to the end; the preceding train runs at 15 frames
// per second.
inline std::unique_ptr<rv::RouteData> testLine() {
    auto r = std::make_unique<rv::RouteData>();
    r->FrameRate = 15;
    r->SpeedUnitTable[0] = {0, 300, 60, 60, 16667};
    r->SpeedUnitTable[1] = {300, 600, 60, 30, 29167};
    r->SpeedUnitTable[2] = {600, 900, 30, 30, 37500};
    r->SpeedUnitCount = 3;
    return r;
}

// A drive state as a load leaves it for the electric train at frame 0: brake
// released, reverser forward, 1500 V, reservoir charged.
inline rv::DriveState readyToRun() {
    rv::DriveState s;
    s.Reverser = 1;
    s.LineVoltage = 15000000;
    s.AdhesionBase = 3450;
    s.PressMR = fx(780);
    s.FrameSpeed = 60;
    s.EngineRpm = 100;
    s.WheelState = "Normal";
    return s;
}

// Puts the program-wide drive, tables and physics link back as they were,
// for tests that run the physics tick on its timer thread.
struct ProgramWideSnapshot {
    rv::DriveState drive = rv::drive();
    std::unique_ptr<rv::VehicleData> vehicle = std::make_unique<rv::VehicleData>(rv::vehicleData());
    std::unique_ptr<rv::RouteData> route = std::make_unique<rv::RouteData>(rv::routeData());
    rv::PhysicsLink link = rv::physicsLink();
    ~ProgramWideSnapshot() {
        std::lock_guard<std::mutex> lock(rv::driveMutex());
        rv::drive() = drive;
        rv::vehicleData() = *vehicle;
        rv::routeData() = *route;
        rv::physicsLink() = link;
    }
};

}  // namespace rvtest
