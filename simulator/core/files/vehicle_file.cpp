/*
 * Reads the vehicle file into VehicleData through the keyed-file reader, loading the pictures it
 * names through a PicturePort. The key table is built once (vehicleFormat) and holds no data: each
 * key's lambda reaches the vehicle and the picture port through the reader's target, a
 * VehicleTarget made per read. After the keys are read, checkDivisors refuses values the drive
 * divides or counts by. The brake-step and speed-limit checks are separate calls, because they
 * depend on the brake type or on the route.
 */
#include "simulator/core/files/vehicle_file.h"

#include <cmath>
#include <optional>

#include "platform/text.h"
#include "simulator/core/files/keyed_file.h"

namespace rv {

namespace {

// Built once, in CP932 like the file text. It is used both as the format's label and as the label
// that refusals of general-group values name.
const std::string& generalLabel() {
    static const std::string s = utf8ToCp932("- 列車の基本設定");
    return s;
}

// A 64-bit real field: the value must fit a double.
double nextDouble(KeyedReader& r) {
    // Where long double is wider than double, a value such as 1e400 can be read but becomes
    // infinite as a double. isfinite catches that and fails the read.
    const long double v = r.nextReal();
    const double d = static_cast<double>(v);
    if (!std::isfinite(d)) r.fail("real out of range");
    return d;
}

// What a read fills; the format is built once and reaches them through the reader.
struct VehicleTarget {
    // References to the caller's objects. The target is a local of the read functions and lives
    // only for the duration of that read.
    VehicleData& vehicle;
    PicturePort& pictures;
};

// Every key lambda goes through these two, so the static format can serve any VehicleData and
// PicturePort.
VehicleData& vehicleOf(const KeyedReader& r) { return r.target<VehicleTarget>().vehicle; }
PicturePort& picturesOf(const KeyedReader& r) { return r.target<VehicleTarget>().pictures; }

// The member pointer picks the scalar, so one helper covers every plain int key.
KeySpec intKey(const char* key, std::int32_t VehicleData::*into, std::optional<std::string> group = {}) {
    return {key, std::move(group), [into](KeyedReader& r) { vehicleOf(r).*into = r.nextInt(); }};
}

KeySpec fixedKey(const char* key, Fixed VehicleData::*into) {
    return {key, std::nullopt, [into](KeyedReader& r) { vehicleOf(r).*into = r.nextFixed(); }};
}

KeySpec soundKey(const char* key, std::int32_t SoundNumbers::*into) {
    return {key, std::nullopt, [into](KeyedReader& r) { vehicleOf(r).Sounds.*into = r.nextInt(); }};
}

// Reads the picture file name, then X, then Y, into the PanelLamps slot given by lamp.
KeySpec lampKey(const char* key, std::size_t lamp, std::optional<std::string> group = {}) {
    return {key, std::move(group), [lamp](KeyedReader& r) {
                Lamp& l = vehicleOf(r).PanelLamps[lamp];
                l.PictureFile = r.nextText();
                l.X = r.nextInt();
                l.Y = r.nextInt();
            }};
}

// The label is converted to CP932 to match the file text. The seven values are read in the order
// the Meter fields are declared.
KeySpec needleKey(const char* key, const char* label, std::size_t meter) {
    return {key, utf8ToCp932(label), [meter](KeyedReader& r) {
                Meter& m = vehicleOf(r).PanelMeters[meter];
                m.PictureFile = r.nextText();
                m.Left = r.nextInt();
                m.Top = r.nextInt();
                m.Width = r.nextInt();
                m.Height = r.nextInt();
                m.ZeroAngle = r.nextInt();
                m.Scale = r.nextReal();
            }};
}

// x and y of the picture control, then the pictures of the form's image list.
// Each named picture is loaded into LoadBitmap; the list then takes
// LoadBitmap's size (which empties it when the size changes); a named picture
// is appended. An empty line only re-applies the size of the last picture.
KeySpec pictureListKey(const char* key, PicturePosition VehicleData::*position, ImageListId list) {
    // The group label is the key itself. X and Y come first, then each list line is one picture.
    return {key, std::string(key), [position, list](KeyedReader& r) {
                PicturePosition& pos = vehicleOf(r).*position;
                PicturePort& pictures = picturesOf(r);
                pos.X = r.nextInt();
                pos.Y = r.nextInt();
                r.readList([&](std::size_t) {
                    const bool named = !r.line().empty();
                    // A picture that fails to load fails the whole read through failPicture.
                    // Nothing is resized or appended for it.
                    if (named && !pictures.loadBitmap(r.line())) r.failPicture();
                    pictures.sizeListToLoadBitmap(list);
                    if (named) pictures.appendLoadBitmap(list);
                });
            }};
}

// The traction divides by V1, V2 and K^V2 of the notch in use.
bool notchRowUsable(const NotchData& n) {
    // Example: V1 30, V2 60, K 0.98 gives 0.98^60 ≈ 0.30, so the row is usable. K 1e-30 with V2
    // 200 gives 1e-6000, which underflows to 0, so the row is refused. Only whether the power is
    // zero matters, so the sign of K is dropped.
    return n.V1 > 0 && n.V2 > 0 && n.K != 0 &&
           std::pow(std::fabs(static_cast<long double>(n.K)), static_cast<long double>(n.V2)) != 0;
}

KeyedFileFormat buildVehicleFormat() {
    using V = VehicleData;
    using S = SoundNumbers;
    std::vector<KeySpec> keys = keyTable({
        intKey("[Handle]", &V::Handle),
        intKey("[BrakeType]", &V::BrakeType),
        intKey("[Brake]", &V::Brake),
        intKey("[Power]", &V::Power),
        intKey("[Hold]", &V::Hold),
        fixedKey("[BrakeRate]", &V::BrakeRate),
        intKey("[PowerDelay]", &V::PowerDelay),
        intKey("[BrakeDelay]", &V::BrakeDelay),
        intKey("[SAPDelay]", &V::SAPDelay),
        intKey("[BrakeUp]", &V::BrakeUp),
        intKey("[BrakeDown]", &V::BrakeDown),
        intKey("[EBPress]", &V::EBPress),
        intKey("[SAPPress]", &V::SAPPress),
        intKey("[HighAirPress]", &V::HighAirPress),
        intKey("[LowAirPress]", &V::LowAirPress),
        intKey("[Curr1]", &V::Curr1),
        intKey("[Curr2]", &V::Curr2),
        intKey("[Engine_Type]", &V::Engine_Type),
        intKey("[DoorType]", &V::DoorType),
        fixedKey("[Mt]", &V::Mt),
        fixedKey("[Tt]", &V::Tt),
        intKey("[Cars]", &V::Cars),
        {"[StopLine]", std::nullopt, [](KeyedReader& r) {
             // The stop-line picture must load; failPicture ends the read otherwise. It is then
             // appended to SignImageList.
             VehicleData& v = vehicleOf(r);
             PicturePort& pictures = picturesOf(r);
             v.StopLine = r.nextText();
             if (!pictures.loadBitmap(v.StopLine)) r.failPicture();
             pictures.appendLoadBitmap(ImageListId::SignImageList);
         }},
        fixedKey("[Tons]", &V::Tons),
        intKey("[EB]", &V::EB),
        intKey("[MaxSpeed]", &V::MaxSpeed),
        intKey("[Lose_elec]", &V::Lose_elec),
        intKey("[Mc]", &V::Mc),
        intKey("[ATS_Type]", &V::ATS_Type),
        intKey("[ATS_Alert]", &V::ATS_Alert),
        intKey("[ATS_Time]", &V::ATS_Time),
        intKey("[ATS_Cnt]", &V::ATS_Cnt),

        soundKey("[Sound_br1]", &S::Sound_br1),
        soundKey("[Sound_br2]", &S::Sound_br2),
        soundKey("[Sound_EB]", &S::Sound_EB),
        soundKey("[Sound_Ats1]", &S::Sound_Ats1),
        soundKey("[Sound_Ats2]", &S::Sound_Ats2),
        soundKey("[Sound_Atc]", &S::Sound_Atc),
        soundKey("[Sound_Horn]", &S::Sound_Horn),
        soundKey("[Sound_Horn2]", &S::Sound_Horn2),
        soundKey("[Sound_Horn3]", &S::Sound_Horn3),
        soundKey("[Sound_DoorOpen]", &S::Sound_DoorOpen),
        soundKey("[Sound_DoorClose]", &S::Sound_DoorClose),
        soundKey("[Sound_EBring]", &S::Sound_EBring),
        soundKey("[Sound_squeak]", &S::Sound_squeak),
        soundKey("[CP_Start]", &S::CP_Start),
        soundKey("[CP_Cnt]", &S::CP_Cnt),
        soundKey("[CP_End]", &S::CP_End),
        soundKey("[Stop]", &S::Stop),
        {"[Buzzer]", std::nullopt, [](KeyedReader& r) {
             SoundNumbers& s = vehicleOf(r).Sounds;
             // Reads as many ints as the array holds: two buzzer channels here, and three
             // engine-sound channels under [EngineSound].
             for (auto& b : s.Buzzer) b = r.nextInt();
         }},
        soundKey("[DepSign]", &S::DepSign),
        {"[EngineSound]", std::nullopt, [](KeyedReader& r) {
             SoundNumbers& s = vehicleOf(r).Sounds;
             for (auto& e : s.EngineSound) e = r.nextInt();
         }},
        {"[Gear_Type]", std::nullopt, [](KeyedReader& r) {
             VehicleData& v = vehicleOf(r);
             // Any text other than "AT" or "MT" leaves Gear_Type as it was, which is the previous
             // drive's value or 0.
             r.nextLine();
             if (r.lineIs("AT")) v.Gear_Type = 0;
             if (r.lineIs("MT")) v.Gear_Type = 1;
         }},

        {"[Notch]", std::string("[Notch]"), [](KeyedReader& r) {
             VehicleData& v = vehicleOf(r);
             // The first value of each row is the list line itself (lineReal); the others follow
             // with next*. readList stops at kNotchRows and returns the number of rows read.
             const std::size_t rows = r.readList([&](std::size_t i) {
                 NotchData& n = v.NotchTable[i];
                 n.A0 = static_cast<double>(r.lineReal());
                 if (!std::isfinite(n.A0)) r.fail("real out of range");
                 n.A1 = nextDouble(r);
                 n.V1 = r.nextInt();
                 n.V2 = r.nextInt();
                 n.K = nextDouble(r);
                 if (!notchRowUsable(n)) r.fail("notch row divides by zero");
             }, kNotchRows);
             // Engine_Type is checked after the list, so it must already have been read from the
             // file. A missing key counts as 0 (diesel) and is refused.
             if (v.Engine_Type == 0)
                 throw DataCheckError(utf8ToCp932("動力が気動車なのにNotch指定があります"),
                                      "[Notch] list with [Engine_Type] 0 (or not given before it): a diesel "
                                      "railcar takes an [Engine] list, and [Engine_Type] must stand before [Notch]");
             // Example: [Power] 5 with a 4-row list is refused, as is a list read before [Power]
             // was given, since Power is then still 0 or the previous drive's value.
             if (rows != static_cast<std::size_t>(v.Power))
                 throw DataCheckError(utf8ToCp932("Power指定とNotch指定が矛盾しています"),
                                      "[Notch] list of " + std::to_string(rows) + " rows with [Power] " +
                                          std::to_string(v.Power) +
                                          ": the list must have a row for every power notch, and [Power] "
                                          "must stand before [Notch]");
         }},
        {"[Engine]", std::string("[Engine]"), [](KeyedReader& r) {
             VehicleData& v = vehicleOf(r);
             // The count is reset first, so a list that fails partway leaves 0 rather than the
             // previous drive's count paired with partly overwritten rows.
             v.EngineCount = 0;
             v.EngineCount = static_cast<std::int32_t>(r.readList([&](std::size_t i) {
                 EngineData& e = v.EngineTable[i];
                 e.S0 = r.lineInt();
                 e.S1 = r.nextInt();
                 // Example: S0 10 and S1 10 would make S1 - S0 zero, so the row is refused. The
                 // same applies to S2 and S1 below.
                 if (e.S1 == e.S0) r.fail("S1 - S0 is a divisor");
                 e.S2 = r.nextInt();
                 if (e.S2 == e.S1) r.fail("S2 - S1 is a divisor");
                 e.F0 = nextDouble(r);
                 e.F1 = nextDouble(r);
                 e.F2 = nextDouble(r);
             }, kEngineRows));
             // Only Engine_Type 1 is refused here; 0, or a key that is not given, accepts the
             // diesel table.
             if (v.Engine_Type == 1)
                 throw DataCheckError(utf8ToCp932("動力が電車なのにEngine指定があります"),
                                      "[Engine] list with [Engine_Type] 1: an electric train takes a [Notch] list");
         }},
        {"[MotorSound]", std::string("[MotorSound]"), [](KeyedReader& r) {
             VehicleData& v = vehicleOf(r);
             v.MotorSoundCount = 0;
             v.MotorSoundCount = static_cast<std::int32_t>(r.readList([&](std::size_t i) {
                 MotorSoundData& m = v.MotorSoundTable[i];
                 // The WAV name is the list line itself; the kind and six reals follow.
                 m.WaveFile = r.line();
                 m.Kind = r.nextInt();
                 m.SpeedLow = r.nextReal();
                 m.SpeedHigh = r.nextReal();
                 m.RateLow = r.nextReal();
                 m.RateHigh = r.nextReal();
                 m.VolumeLow = r.nextReal();
                 m.VolumeHigh = r.nextReal();
             }, kMotorSoundRows));
         }},
        {"[DriveSound]", std::string("[DriveSound]"), [](KeyedReader& r) {
             VehicleData& v = vehicleOf(r);
             v.DriveSoundCount = 0;
             // Row i names the sound on channel i. The count is reset first, as with [Engine].
             v.DriveSoundCount = static_cast<std::int32_t>(r.readList(
                 [&](std::size_t i) { v.DriveSoundFiles[i] = r.line(); }, kDriveSoundNames));
         }},
        {"[Clock]", utf8ToCp932("- アナログ時計"), [](KeyedReader& r) {
             VehicleData& v = vehicleOf(r);
             // Center X, center Y, then hand length, in that order.
             v.Clock.CenterX = r.nextInt();
             v.Clock.CenterY = r.nextInt();
             v.Clock.HandLength = r.nextInt();
         }},

        lampKey("[Panel]", LampPanel, utf8ToCp932("- 運転台パネル")),
        lampKey("[Panel2]", LampPanel2),
        lampKey("[Lamp_Door]", LampDoor),
        lampKey("[Lamp_Power]", LampPower),
        lampKey("[Lamp_EB]", LampEB),
        lampKey("[Lamp_Gen]", LampGen),
        lampKey("[Lamp_Air]", LampAir),
        lampKey("[Lamp_Ele]", LampEle),
        lampKey("[Lamp_Ats]", LampAts),
        lampKey("[Lamp_ATSP1]", LampATSP1),
        lampKey("[Lamp_ATSP2]", LampATSP2),
        lampKey("[Lamp_G]", LampG),
        lampKey("[Lamp_YG]", LampYG),
        lampKey("[Lamp_Y]", LampY),
        lampKey("[Lamp_YY]", LampYY),
        lampKey("[Lamp_R]", LampR),
        lampKey("[Lamp_Fwd]", LampFwd),
        lampKey("[Lamp_Back]", LampBack),

        needleKey("[Needle_Speed]", "- 速度計", NeedleSpeed),
        needleKey("[Needle_BC]", "- BC圧力計", NeedleBC),
        needleKey("[Needle_SAP]", "- SAP圧力計", NeedleSAP),
        needleKey("[Needle_ER]", "- ER圧力計", NeedleER),
        needleKey("[Needle_BP]", "- BP圧力計", NeedleBP),
        needleKey("[Needle_MR]", "- MR圧力計", NeedleMR),
        needleKey("[Needle_V]", "- 電圧計", NeedleV),
        needleKey("[Needle_I]", "- 電流計", NeedleI),

        pictureListKey("[NotchImageP]", &V::LampP, ImageListId::NotchImageP),
        pictureListKey("[NotchImageB]", &V::LampB, ImageListId::NotchImageB),
        pictureListKey("[GearImageList]", &V::LampGear, ImageListId::GearImageList),
        {"[Others]", std::string("[Others]"), [](KeyedReader& r) {
             VehicleData& v = vehicleOf(r);
             v.OtherPanelImageCount = 0;
             // Each row is a picture name taken from the list line, followed by X and Y. At most
             // kOtherPanelImages rows are read.
             v.OtherPanelImageCount = static_cast<std::int32_t>(r.readList([&](std::size_t i) {
                 Lamp& l = v.OtherPanelImages[i];
                 l.PictureFile = r.line();
                 l.X = r.nextInt();
                 l.Y = r.nextInt();
             }, kOtherPanelImages));
         }},
    });
    return {DataFileKind::Vehicle, generalLabel(), std::move(keys)};
}

const KeyedFileFormat& vehicleFormat() {
    // A function-local static is initialised once, on the first call, even when several threads
    // call at once.
    static const KeyedFileFormat format = buildVehicleFormat();
    return format;
}

// A key and its value for the log; 0 is also what a key that no file gave
// leaves.
std::string keyValue(const char* key, std::int64_t value) {
    // Example: keyValue("[Cars]", 0) gives "[Cars] 0 (or not given)", while keyValue("[Cars]", 25)
    // gives "[Cars] 25".
    return std::string(key) + " " + std::to_string(value) + (value == 0 ? " (or not given)" : "");
}

[[noreturn]] void refuse(std::string_view name, const std::string& label, const std::string& why) {
    // refuse is [[noreturn]], so refuseAfterReading must not come back here.
    refuseAfterReading(DataFileKind::Vehicle, name, label, why);
}

// Values the drive divides by or counts with; also refused when the key was
// never given (the value is still 0).
void checkDivisors(const VehicleData& v, std::string_view name) {
    // Tons is fixed-point ×10000, so any mass above 0.0001 t passes.
    if (v.Tons == 0) refuse(name, generalLabel(), keyValue("[Tons]", 0) + ": the train's mass must not be 0");
    // Example: 0 cars or 21 cars is refused; 1 to 20 passes.
    if (v.Cars < 1 || v.Cars > 20)
        refuse(name, generalLabel(), keyValue("[Cars]", v.Cars) + ": the number of cars must be 1 to 20");
    if (v.EBPress == 0)
        refuse(name, generalLabel(),
               keyValue("[EBPress]", 0) + ": the emergency brake-cylinder pressure must not be 0");
    if (v.ATS_Type == 1 && v.BrakeRate == 0)
        refuse(name, generalLabel(),
               keyValue("[BrakeRate]", 0) + " with [ATS_Type] 1: the speed pattern divides by the brake rate");
    // An electric train drives every notch up to [Power] from its row, which
    // may come from an earlier file or none when this one has no [Notch].
    if (v.Engine_Type == 1) {
        // A Power above the table's 11 rows would send the loop below past the end of NotchTable,
        // so it is refused first.
        if (v.Power > kNotchRows)
            refuse(name, "[Notch]",
                   "[Power] " + std::to_string(v.Power) + " of an electric train: the [Notch] table has " +
                       std::to_string(kNotchRows) + " rows");
        // Rows 0 to Power - 1 are checked. A row written by an earlier drive's file counts too. A
        // Power of 0 or less checks nothing.
        for (std::int32_t i = 0; i < v.Power; ++i)
            if (!notchRowUsable(v.NotchTable[i]))
                refuse(name, "[Notch]",
                       "[Power] " + std::to_string(v.Power) + " of an electric train, but no usable [Notch] row " +
                           std::to_string(i + 1) + " (V1 and V2 above 0, K not 0): each power notch drives " +
                           "by its row");
    }
}

}  // namespace

void readVehicleFile(const std::filesystem::path& file, VehicleData& data, PicturePort& pictures) {
    VehicleTarget target{data, pictures};
    // The file name goes into any refusal, so the log can say which file is at fault.
    readKeyedFile(file, vehicleFormat(), KeyedTarget(target));
    checkDivisors(data, file.string());
}

void readVehicleBytes(std::string bytes, VehicleData& data, PicturePort& pictures) {
    VehicleTarget target{data, pictures};
    readKeyedBytes(std::move(bytes), vehicleFormat(), KeyedTarget(target));
    // Bytes have no file name, so refusals are logged with an empty name.
    checkDivisors(data, {});
}

void settleVehicleBrakeSteps(VehicleData& data) {
    // The automatic air brake always gets 4 notches, whatever [Brake] said.
    if (data.BrakeType == 0) data.Brake = 4;
}

void checkVehicleBrakeSteps(const VehicleData& data, std::string_view name) {
    // Example: BrakeType 2 with Brake 2 is logged with the values, then throws a DataCheckError
    // that carries only the message shown to the user.
    if (data.BrakeType != 0 && data.Brake < 3) {
        logRefusedAfterReading(DataFileKind::Vehicle, name,
                               keyValue("[Brake]", data.Brake) + " with [BrakeType] " + std::to_string(data.BrakeType) +
                                   ": a brake other than the automatic air brake needs at least 3 notches");
        throw DataCheckError(utf8ToCp932("ブレーキの段数を3段以上に設定してください"));
    }
}

void checkBrakeRateForSpeedLimits(const VehicleData& data, std::int32_t speedLimitCount, std::string_view name,
                                  std::string_view routeName) {
    // With no speed limits on the route, a BrakeRate of 0 is accepted.
    if (speedLimitCount > 0 && data.BrakeRate == 0)
        refuse(name, generalLabel(),
               keyValue("[BrakeRate]", 0) + " where the route has speed limits (" + std::to_string(speedLimitCount) +
                   " [SpeedLimit] rows" + (routeName.empty() ? "" : " in " + std::string(routeName)) +
                   "): the speed-limit announcement divides by the brake rate");
}

}  // namespace rv
