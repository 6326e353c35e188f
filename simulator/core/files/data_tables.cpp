#include "simulator/core/files/controller_tables.h"
#include "simulator/core/files/route_data.h"
#include "simulator/core/files/string_data.h"
#include "simulator/core/files/vehicle_data.h"

namespace rv {

// Each table lives from first use to program end; a drive only writes into it.
VehicleData& vehicleData() {
    static VehicleData data;
    return data;
}

RouteData& routeData() {
    static RouteData data;
    return data;
}

StringData& stringData() {
    static StringData data;
    return data;
}

ControllerTables& controllerTables() {
    static ControllerTables data;
    return data;
}

}  // namespace rv
