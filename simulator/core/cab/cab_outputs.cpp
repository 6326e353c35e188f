/*
 * Per-tick cab output steps that share the signature (DriveContext, DisplayValues), so the display
 * tick can call them in turn. Each step reads the drive state and the vehicle and route data, and
 * it changes panel controls through setShown, drawPicture and similar helpers, or bumps a
 * control's Revision itself when the view must redraw it. Several steps also advance the drive
 * state: the meters, the reservoir pressure, the car gradients and the gear reset. timecalc fills
 * the clock text and hand lines in DisplayValues, and tickClock calls it.
 */
#include "simulator/core/cab/cab_outputs.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "simulator/core/CommonUtil.h"
#include "simulator/core/numeric.h"
#include "simulator/core/sound/callouts.h"
#include "simulator/core/sound/channels.h"

namespace rv {
namespace {

// A card whose Left is 640 lies wholly beyond the right edge, which makes it hidden.
constexpr std::int32_t kWindowRight = 640;   // the staff card's hidden left edge
constexpr std::int32_t kStaffStep = 30;      // pixels a tick
// In fixed units, this is the 100 V a tick that the voltmeter moves.
constexpr Fixed kVoltStep = 100 * kFixedScale;
constexpr Fixed kCompressorStep = 3000;      // 0.3 kPa a tick
// 2000 cm is the 20 m between shifts.
constexpr long double kShiftDistance = 2000;  // cm between two shifts of the car gradients
constexpr std::int32_t kStopLineMark = 232;  // marker top at the stop position

// Moves toward the target by 100, 50 or 10: first down, then up.
void approach(std::int32_t& value, std::int32_t target) {
    // The step shrinks as the gap closes. Going from 0 toward 230: the gap of 230 gives 100, the
    // gap of 130 gives 200, then steps of 10 lead through 210 and 220 to 230.
    auto step = [](std::int64_t gap) { return gap > 100 ? 100 : gap > 50 ? 50 : 10; };
    if (value == target) return;
    if (value > target) value -= step(static_cast<std::int64_t>(value) - target);
    if (value < target) value += step(static_cast<std::int64_t>(target) - value);
}

// Two digits for one-digit numbers, the decimal text otherwise.
std::string clockField(std::int64_t n) {
    std::string t = std::to_string(n);
    // For example, 7 gives "07", 12 gives "12" and 123 gives "123".
    return t.size() == 1 ? "0" + t : t;
}

}  // namespace

void completeDoorClose(DriveContext& c, DisplayValues&) {
    DriveState& s = c.State;
    PanelControl& lamp = c.Panel.PanelLamps[LampDoor];
    const SoundNumbers& n = c.Vehicle.Sounds;
    // A lit door lamp records that the close has already completed, so the departure sign and the
    // call-out happen once per close rather than on every tick.
    if (!s.DoorOpening && !playingOnce(soundChannel(c.Sound, n.Sound_DoorOpen)) &&
        !playingOnce(soundChannel(c.Sound, n.Sound_DoorClose)) && !(lamp.Exists && lamp.Visible)) {
        setShown(lamp, true);
        s.DoorsOpen = false;
        restartOnce(soundChannel(c.Sound, n.DepSign));
        kanko_queue_add(c, kankoClip(kClipDoorsClosed));
    }
    // After a completed close DoorsOpen is false, so this line only darkens the lamp while the
    // doors remain open.
    if (s.DoorsOpen) setShown(lamp, false);
}

void lightLamps(DriveContext& c, DisplayValues&) {
    const DriveState& s = c.State;
    const VehicleData& v = c.Vehicle;
    const long double speed = fixedToReal(s.Speed);
    const bool aboveFade = speed > v.Lose_elec;
    // Only service notches count here; the emergency notch at -Brake is left out.
    const bool serviceBrake = s.BrakeNotch < 0 && s.BrakeNotch > -v.Brake;
    const bool power = !s.DoorsOpen && s.PowerNotch > 0;
    auto& lamps = c.Panel.PanelLamps;
    setShown(lamps[LampPower], power);
    setShown(lamps[LampGen], (s.HoldEngaged && s.ForceResist > 0 && aboveFade) || (serviceBrake && aboveFade));
    // The upper limit here is taken from BrakeHandle, not from BrakeNotch as in serviceBrake.
    setShown(lamps[LampEle], power || (s.BrakeNotch < 0 && s.BrakeHandle > -v.Brake && aboveFade));
    setShown(lamps[LampAir], serviceBrake);
}

void showOtherPictures(DriveContext& c, DisplayValues&) {
    for (PanelControl& p : c.Panel.OtherPanelImages) setShown(p, true);
}

void slideStaffCard(DriveContext& c, DisplayValues&) {
    PanelControl& card = c.Panel.StaffImage;
    if (c.Route.StaffPicture.empty() || !card.Exists) return;
    // This keeps the card's right edge flush with the window edge. With a width of 200 the card
    // stops at 440, reached from 640 in seven ticks, the last one clamped.
    const std::int32_t shownLeft = kWindowRight - card.Width;
    const std::int32_t before = card.Left;
    if (!c.State.StaffShown && card.Left < kWindowRight)
        card.Left = std::min(card.Left + kStaffStep, kWindowRight);
    if (c.State.StaffShown && card.Left > shownLeft) card.Left = std::max(card.Left - kStaffStep, shownLeft);
    // Revision changes only when the card actually moved, so a card at rest causes no redraw.
    if (card.Left != before) ++card.Revision;
}

void blinkLimitBoard(DriveContext& c, DisplayValues&) {
    if (!c.State.LimitBlink) return;
    const std::int32_t t = c.State.TimerTicks;
    PanelControl& board = c.Panel.SpeedLimitImage;
    // The board is hidden at ticks 5, 15, 25 and so on, and shown at 10, 20 and so on. That leaves
    // it hidden for five of every ten ticks.
    if (t % 5 == 0 && t % 10 != 0) setShown(board, false);
    if (t % 10 == 0) setShown(board, true);
}

void timecalc(const ClockData& clock, std::int32_t t, DisplayValues& d) {
    // t is in 1/30 s. For t = 113400, s is 3780, which gives h = 1, m = 3 and sec = 0, so the text
    // reads "01:03:00".
    const std::int64_t s = t / 30;
    const std::int64_t h = s / 3600;
    const std::int64_t m = (s - 3600 * h) / 60;
    const std::int64_t sec = s - 3600 * h - 60 * m;
    d.ClockText = clockField(h) + ":" + clockField(m) + ":" + clockField(sec);
    // The text is always written. The hands are drawn only for a clock with a positive centre, and
    // otherwise ClockDrawn is left as it was.
    if (clock.CenterX <= 0 || clock.CenterY <= 0) return;
    // This is the middle of the 50 by 50 clock control that buildCabPanel places around the
    // vehicle's clock centre.
    constexpr std::int32_t centre = 25;
    const long double perDegree = std::numbers::pi_v<long double> / 180;
    // The hour hand is 0.6 of the hand length, so a length of 20 gives 12.
    const std::int32_t hourLength = static_cast<std::int32_t>(roundHalfEven(clock.HandLength * 0.6L));
    const struct {
        long double degrees;
        std::int32_t length;
    } hands[3] = {
        {30.0L * h + 0.5L * m, hourLength},
        {6.0L * m + 0.1L * sec, clock.HandLength},
        {6.0L * sec, clock.HandLength},
    };
    for (int i = 0; i < 3; ++i) {
        const long double a = hands[i].degrees * perDegree;
        d.ClockHands[i] = {centre, centre, PolarX(hands[i].length, centre, a), PolarY(hands[i].length, centre, a)};
    }
    d.ClockDrawn = true;
}

void tickClock(DriveContext& c, DisplayValues& d) {
    // Every tenth display tick redraws the clock from TickCount, the drive clock, rather than from
    // TimerTicks.
    if (c.State.TimerTicks % 10 != 0) return;
    timecalc(c.Vehicle.Clock, c.State.TickCount, d);
    if (d.ClockDrawn) ++c.Panel.ClockImage.Revision;  // the view draws the new hands
}

void moveMeters(DriveContext& c, DisplayValues&) {
    DriveState& s = c.State;
    if (s.Voltmeter != s.LineVoltage) {
        if (s.Voltmeter > s.LineVoltage) s.Voltmeter -= kVoltStep;
        if (s.Voltmeter < s.LineVoltage) s.Voltmeter += kVoltStep;
    }
    const long double v = fixedToReal(s.Speed);
    const long double mass = fixedToReal(c.Vehicle.Tons) * 1000;
    // The force is divided by the mass in kilograms and then multiplied by 3.6.
    const long double a = divide(3.6L * fixedToReal(s.ForceShown), mass);
    // Below 72 km/h the target grows with speed. At 60 km/h it is 360a, and from 72 km/h on it
    // stays at 420a.
    if (s.PowerNotch > 0 && v < 72)
        s.AmmeterTarget = roundToInt32(6 * a * v);
    else if (s.PowerNotch > 0)
        s.AmmeterTarget = roundToInt32(420 * a);
    else
        s.AmmeterTarget = 0;
    approach(s.Ammeter, s.AmmeterTarget);
}

void runCompressor(DriveContext& c, DisplayValues&) {
    DriveState& s = c.State;
    const VehicleData& v = c.Vehicle;
    const Fixed low = static_cast<Fixed>(v.LowAirPress) * kFixedScale;
    const Fixed high = static_cast<Fixed>(v.HighAirPress) * kFixedScale;
    // There is a band between the low and high pressure where the state is left alone. The start
    // and running sounds play only when the compressor switches from stopped to running.
    if (s.PressMR < low) {
        if (!s.CompressorRunning) {
            restartOnce(soundChannel(c.Sound, v.Sounds.CP_Start));
            restartLoop(soundChannel(c.Sound, v.Sounds.CP_Cnt));
        }
        s.CompressorRunning = true;
    }
    if (s.CompressorRunning && s.PressMR >= high) {
        restartOnce(soundChannel(c.Sound, v.Sounds.CP_End));
        stopChannel(soundChannel(c.Sound, v.Sounds.CP_Cnt));
        s.CompressorRunning = false;
    }
    // The pressure already rises in the tick the compressor starts, and it no longer rises in the
    // tick it stops.
    if (s.CompressorRunning) s.PressMR += kCompressorStep;
}

void shiftCarGradients(DriveContext& c, DisplayValues&) {
    DriveState& s = c.State;
    // fabs makes a move of more than 20 m in either direction from the last shift count.
    if (!(std::fabs(s.Distance - s.DistanceAtShift) > kShiftDistance)) return;
    // The car table holds 20 cars; the vehicle file's count is kept to it.
    const std::int32_t cars = c.Vehicle.Cars;
    // A count of zero or less stops the step here, before n is used as a divisor.
    if (cars <= 0) throw ArithmeticError("a train of no cars");
    const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(cars), kCarGradientEntries);
    s.DistanceAtShift = s.Distance;
    // Copying runs from the back, so each car's value is read before it is overwritten. With n = 1
    // the loop does not run.
    for (std::size_t k = n - 1; k >= 1; --k) s.CarGradients[k] = s.CarGradients[k - 1];
    s.CarGradients[0] = roundToInt32(fixedToReal(s.GradientAtHead));
    std::int64_t sum = 0;
    for (std::size_t k = 0; k < n; ++k) sum += s.CarGradients[k];
    // For three cars at 10, 0 and -5 the sum is 5, which gives a mean of about 1.67.
    s.Gradient = realToFixed(static_cast<long double>(sum) / static_cast<long double>(n));
}

void showSlopeBoard(DriveContext& c, DisplayValues& d) {
    DriveState& s = c.State;
    const RouteData& r = c.Route;
    PanelControl& board = c.Panel.SlopeImage;
    const std::int32_t f = s.FramePos;
    // The row count is limited to the table's size, so a bad SlopeCount cannot index past it.
    const std::int32_t rows = std::clamp<std::int32_t>(r.SlopeCount, 0, kRouteRows);
    auto clear = [&] {
        clearPicture(board);
        s.GradientAtHead = 0;
        d.SlopeText.clear();
    };
    for (std::int32_t i = 0; i < rows; ++i) {
        const SlopeData& row = r.SlopeTable[static_cast<std::size_t>(i)];
        // The bounds are strict, so a head standing exactly on a Start or End matches no row. A
        // picture is drawn only when the gradient's sign is non-zero and the gradient differs from
        // the one under the head; a level row only sets the text.
        if (row.Start < f && f < row.End) {
            if (row.Gradient > 0 && row.Gradient != s.GradientAtHead) drawPicture(board, 1);
            if (row.Gradient < 0 && row.Gradient != s.GradientAtHead) drawPicture(board, 2);
            s.GradientAtHead = row.Gradient;
            d.SlopeText = fixedText(row.Gradient, 1);
        }
        // A head strictly inside the gap between this row's end and the next row's start clears
        // the board. Before the first row nothing is cleared.
        if (i + 1 < rows && row.End < f && f < r.SlopeTable[static_cast<std::size_t>(i) + 1].Start) clear();
    }
    if (rows > 0 && f > r.SlopeTable[static_cast<std::size_t>(rows) - 1].End) clear();
}

void showGearAndReset(DriveContext& c, DisplayValues&) {
    DriveState& s = c.State;
    PanelControl& gear = c.Panel.Lamp_Gear;
    auto show = [&](std::int32_t picture) {
        // Picture 0 is the no-power picture, so gear n shows picture n + 1.
        gear.PictureIndex = picture;  // the view draws nothing for a picture the list lacks
        ++gear.Revision;
    };
    if (s.PowerNotch > 0 && s.GearShown != s.GearNow) {
        show(s.GearNow + 1);
        s.GearShown = s.GearNow;
    }
    // This runs after the block above, so during a shift the board is blanked in the very tick a
    // gear would have been shown.
    if (s.GearShown != -1 && (s.PowerNotch == 0 || s.GearShifting)) {
        show(0);
        s.GearShown = -1;
    }
    // 25 km/h is compared in fixed units. Below it the gear falls back to 0 and any shift ends.
    const bool slow = s.Speed < 25 * kFixedScale;
    if (s.GearNow > 0 && slow) s.GearNow = 0;
    if (slow) s.GearShifting = false;
}

void placeStopMarker(DriveContext& c, DisplayValues&) {
    PanelControl& marker = c.Panel.stopline;
    // DistanceToStop is in cm, and d is the same distance in metres.
    const long double d = c.State.DistanceToStop / 100;
    const std::int32_t before = marker.Top;
    // At 50 m to go the marker Top is 232 - 60 = 172, and 50 m past the stop it is 292. A value of
    // exactly -100 m matches no branch and leaves the marker where it was.
    if (d >= 200)
        marker.Top = -20;
    else if (d > -100)
        marker.Top = kStopLineMark - roundToInt32(1.2L * d);
    else if (d < -100)
        marker.Top = 366;
    if (marker.Top != before) ++marker.Revision;
}

}  // namespace rv
