#pragma once
// The pictures of the data set, drawn with QPainter. Pictures that the
// simulator shows with transparency have the key colour (magenta) in their
// lower-left pixel and nowhere in what must be seen; they are drawn without
// anti-aliasing so that no edge blends into the key.
#include <vector>

#include "tools/demo-data/files.h"
#include "tools/demo-data/metafiles.h"
#include "tools/demo-data/plan.h"
#include "tools/demo-data/vehicles.h"

namespace rv::demo {

constexpr Rgb kKey{255, 0, 255};
// Needle colours, dark against the light dial faces of the day and tunnel panels.
constexpr Rgb kNeedleBlack{20, 20, 20};
constexpr Rgb kNeedleRed{170, 10, 10};

Picture titlePicture(int index);  // 640 x 480, index 1..9
Picture panelPicture(const VehiclePlan& v, bool tunnel);
Picture lampPicture(const LampDef& lamp);
// The caption of a lamp's picture as WMF shapes, one rectangle of its ink per
// run of ink pixels: the same pixels in a metafile, whose text libwmf could
// only set in Latin faces.
std::vector<MetaShape> lampCaptionShapes(const LampDef& lamp);
Picture needlePicture(int size, Rgb colour, int width);
Picture notchPicture(const VehiclePlan& v, char kind, int index);
Picture stopLinePicture(const VehiclePlan& v);  // 50 x 50
Picture platePicture(const VehiclePlan& v);
Picture signalPicture(int index);                // 50 x 100
Picture gradientBoard(bool up);                  // 50 x 50
Picture boardPicture(const std::string& kind);   // 100 x 50: time, limitNN, whistle, tunnel
Picture staffCard(const RoutePlan& r);
Picture startPicture(const RoutePlan& r);        // 480 x 240

}  // namespace rv::demo
