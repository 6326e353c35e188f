#pragma once
// The figures of the value display window: the numbers behind the drive as
// the window's value labels show them, and its three force bars. The display
// tick fills them while the window shows; the window only displays them.
#include <cstdint>
#include <string>

#include "simulator/core/drive_state.h"
#include "simulator/core/files/vehicle_data.h"

namespace rv {

constexpr std::int32_t kValueBarLimit = 500000;  // bars range over -500000..500000 N

struct ValueFigures {
    std::string Label1 = "0 km/h";     // Speed
    std::string Label6 = "0 km/h/s";   // Accelaration
    std::string Label27 = "0 Permil";  // Slope
    std::string Label23 = "Normal";    // Wheel statement
    std::string Label7 = "0 N";        // Power
    std::string Label25 = "0 N";       // Resistance
    std::string Label8 = "0";          // Adhesive coefficient
    std::string Label9 = "0 N";        // Adhesive limit(P)
    std::string Label20 = "0 N";       // Adhesive limit(B)
    std::string Label2 = "0 kPa";      // BC Pressure
    std::string Label3 = "0 kPa";      // SAP Pressure
    std::string Label4 = "0 kPa";      // ER Pressure
    std::string Label5 = "0 kPa";      // MR Pressure
    std::string Label30 = "0";         // Frame
    std::string Label31 = "0 km/h";    // Projected (filming speed)
    std::string Label37 = "0";         // Next station (empty after the last stop)
    std::string Label33 = "0";         // Remain (empty after the last stop)
    std::string Label35 = "0";         // Total
    // Bar positions, kept to the bars' range: the tractive force, the traction
    // adhesion limit and the (negative) braking adhesion limit.
    std::int32_t ProgressBar1 = 0;
    std::int32_t ProgressBar2 = -kValueBarLimit;
    std::int32_t ProgressBar3 = -kValueBarLimit;
};

// The figures of the drive state. Throws ArithmeticError for a train of no
// mass (the tick ends at this step).
void fillValueFigures(const DriveState& s, const VehicleData& v, ValueFigures& f);

}  // namespace rv
