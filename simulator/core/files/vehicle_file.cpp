#include "simulator/core/files/vehicle_file.h"

#include <cmath>
#include <optional>

#include "platform/text.h"
#include "simulator/core/files/keyed_file.h"

namespace rv {

namespace {

const std::string& generalLabel() {
    static const std::string s = utf8ToCp932("- 列車の基本設定");
    return s;
}

// A 64-bit real field: the value must fit a double.
double nextDouble(KeyedReader& r) {
    const long double v = r.nextReal();
    const double d = static_cast<double>(v);
    if (!std::isfinite(d)) r.fail("real out of range");
    return d;
}

KeySpec intKey(const char* key, std::int32_t& into, std::optional<std::string> group = {}) {
    return {key, std::move(group), [&into](KeyedReader& r) { into = r.nextInt(); }};
}

KeySpec fixedKey(const char* key, Fixed& into) {
    return {key, std::nullopt, [&into](KeyedReader& r) { into = r.nextFixed(); }};
}

KeySpec lampKey(const char* key, Lamp& lamp, std::optional<std::string> group = {}) {
    return {key, std::move(group), [&lamp](KeyedReader& r) {
                lamp.PictureFile = r.nextText();
                lamp.X = r.nextInt();
                lamp.Y = r.nextInt();
            }};
}

KeySpec needleKey(const char* key, const char* label, Meter& m) {
    return {key, utf8ToCp932(label), [&m](KeyedReader& r) {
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
KeySpec pictureListKey(const char* key, PicturePosition& pos, ImageListId list, PicturePort& pictures) {
    return {key, std::string(key), [&pos, list, &pictures](KeyedReader& r) {
                pos.X = r.nextInt();
                pos.Y = r.nextInt();
                r.readList([&](std::size_t) {
                    const bool named = !r.line().empty();
                    if (named && !pictures.loadBitmap(r.line())) r.fail("picture not loaded");
                    pictures.sizeListToLoadBitmap(list);
                    if (named) pictures.appendLoadBitmap(list);
                });
            }};
}

// The traction divides by V1, V2 and K^V2 of the notch in use.
bool notchRowUsable(const NotchData& n) {
    return n.V1 > 0 && n.V2 > 0 && n.K != 0 &&
           std::pow(std::fabs(static_cast<long double>(n.K)), static_cast<long double>(n.V2)) != 0;
}

KeyedFileFormat vehicleFormat(VehicleData& v, PicturePort& pictures) {
    SoundNumbers& s = v.Sounds;
    std::vector<KeySpec> keys = keyTable({
        intKey("[Handle]", v.Handle),
        intKey("[BrakeType]", v.BrakeType),
        intKey("[Brake]", v.Brake),
        intKey("[Power]", v.Power),
        intKey("[Hold]", v.Hold),
        fixedKey("[BrakeRate]", v.BrakeRate),
        intKey("[PowerDelay]", v.PowerDelay),
        intKey("[BrakeDelay]", v.BrakeDelay),
        intKey("[SAPDelay]", v.SAPDelay),
        intKey("[BrakeUp]", v.BrakeUp),
        intKey("[BrakeDown]", v.BrakeDown),
        intKey("[EBPress]", v.EBPress),
        intKey("[SAPPress]", v.SAPPress),
        intKey("[HighAirPress]", v.HighAirPress),
        intKey("[LowAirPress]", v.LowAirPress),
        intKey("[Curr1]", v.Curr1),
        intKey("[Curr2]", v.Curr2),
        intKey("[Engine_Type]", v.Engine_Type),
        intKey("[DoorType]", v.DoorType),
        fixedKey("[Mt]", v.Mt),
        fixedKey("[Tt]", v.Tt),
        intKey("[Cars]", v.Cars),
        {"[StopLine]", std::nullopt, [&v, &pictures](KeyedReader& r) {
             v.StopLine = r.nextText();
             if (!pictures.loadBitmap(v.StopLine)) r.fail("picture not loaded");
             pictures.appendLoadBitmap(ImageListId::SignImageList);
         }},
        fixedKey("[Tons]", v.Tons),
        intKey("[EB]", v.EB),
        intKey("[MaxSpeed]", v.MaxSpeed),
        intKey("[Lose_elec]", v.Lose_elec),
        intKey("[Mc]", v.Mc),
        intKey("[ATS_Type]", v.ATS_Type),
        intKey("[ATS_Alert]", v.ATS_Alert),
        intKey("[ATS_Time]", v.ATS_Time),
        intKey("[ATS_Cnt]", v.ATS_Cnt),

        intKey("[Sound_br1]", s.Sound_br1),
        intKey("[Sound_br2]", s.Sound_br2),
        intKey("[Sound_EB]", s.Sound_EB),
        intKey("[Sound_Ats1]", s.Sound_Ats1),
        intKey("[Sound_Ats2]", s.Sound_Ats2),
        intKey("[Sound_Atc]", s.Sound_Atc),
        intKey("[Sound_Horn]", s.Sound_Horn),
        intKey("[Sound_Horn2]", s.Sound_Horn2),
        intKey("[Sound_Horn3]", s.Sound_Horn3),
        intKey("[Sound_DoorOpen]", s.Sound_DoorOpen),
        intKey("[Sound_DoorClose]", s.Sound_DoorClose),
        intKey("[Sound_EBring]", s.Sound_EBring),
        intKey("[Sound_squeak]", s.Sound_squeak),
        intKey("[CP_Start]", s.CP_Start),
        intKey("[CP_Cnt]", s.CP_Cnt),
        intKey("[CP_End]", s.CP_End),
        intKey("[Stop]", s.Stop),
        {"[Buzzer]", std::nullopt, [&s](KeyedReader& r) {
             for (auto& b : s.Buzzer) b = r.nextInt();
         }},
        intKey("[DepSign]", s.DepSign),
        {"[EngineSound]", std::nullopt, [&s](KeyedReader& r) {
             for (auto& e : s.EngineSound) e = r.nextInt();
         }},
        {"[Gear_Type]", std::nullopt, [&v](KeyedReader& r) {
             r.nextLine();
             if (r.lineIs("AT")) v.Gear_Type = 0;
             if (r.lineIs("MT")) v.Gear_Type = 1;
         }},

        {"[Notch]", std::string("[Notch]"), [&v](KeyedReader& r) {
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
             if (v.Engine_Type == 0)
                 throw DataCheckError(utf8ToCp932("動力が気動車なのにNotch指定があります"));
             if (rows != static_cast<std::size_t>(v.Power))
                 throw DataCheckError(utf8ToCp932("Power指定とNotch指定が矛盾しています"));
         }},
        {"[Engine]", std::string("[Engine]"), [&v](KeyedReader& r) {
             v.EngineCount = 0;
             v.EngineCount = static_cast<std::int32_t>(r.readList([&](std::size_t i) {
                 EngineData& e = v.EngineTable[i];
                 e.S0 = r.lineInt();
                 e.S1 = r.nextInt();
                 if (e.S1 == e.S0) r.fail("S1 - S0 is a divisor");
                 e.S2 = r.nextInt();
                 if (e.S2 == e.S1) r.fail("S2 - S1 is a divisor");
                 e.F0 = nextDouble(r);
                 e.F1 = nextDouble(r);
                 e.F2 = nextDouble(r);
             }, kEngineRows));
             if (v.Engine_Type == 1)
                 throw DataCheckError(utf8ToCp932("動力が電車なのにEngine指定があります"));
         }},
        {"[MotorSound]", std::string("[MotorSound]"), [&v](KeyedReader& r) {
             v.MotorSoundCount = 0;
             v.MotorSoundCount = static_cast<std::int32_t>(r.readList([&](std::size_t i) {
                 MotorSoundData& m = v.MotorSoundTable[i];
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
        {"[DriveSound]", std::string("[DriveSound]"), [&v](KeyedReader& r) {
             v.DriveSoundCount = 0;
             v.DriveSoundCount = static_cast<std::int32_t>(r.readList(
                 [&](std::size_t i) { v.DriveSoundFiles[i] = r.line(); }, kDriveSoundNames));
         }},
        {"[Clock]", utf8ToCp932("- アナログ時計"), [&v](KeyedReader& r) {
             v.Clock.CenterX = r.nextInt();
             v.Clock.CenterY = r.nextInt();
             v.Clock.HandLength = r.nextInt();
         }},

        lampKey("[Panel]", v.PanelLamps[LampPanel], utf8ToCp932("- 運転台パネル")),
        lampKey("[Panel2]", v.PanelLamps[LampPanel2]),
        lampKey("[Lamp_Door]", v.PanelLamps[LampDoor]),
        lampKey("[Lamp_Power]", v.PanelLamps[LampPower]),
        lampKey("[Lamp_EB]", v.PanelLamps[LampEB]),
        lampKey("[Lamp_Gen]", v.PanelLamps[LampGen]),
        lampKey("[Lamp_Air]", v.PanelLamps[LampAir]),
        lampKey("[Lamp_Ele]", v.PanelLamps[LampEle]),
        lampKey("[Lamp_Ats]", v.PanelLamps[LampAts]),
        lampKey("[Lamp_ATSP1]", v.PanelLamps[LampATSP1]),
        lampKey("[Lamp_ATSP2]", v.PanelLamps[LampATSP2]),
        lampKey("[Lamp_G]", v.PanelLamps[LampG]),
        lampKey("[Lamp_YG]", v.PanelLamps[LampYG]),
        lampKey("[Lamp_Y]", v.PanelLamps[LampY]),
        lampKey("[Lamp_YY]", v.PanelLamps[LampYY]),
        lampKey("[Lamp_R]", v.PanelLamps[LampR]),
        lampKey("[Lamp_Fwd]", v.PanelLamps[LampFwd]),
        lampKey("[Lamp_Back]", v.PanelLamps[LampBack]),

        needleKey("[Needle_Speed]", "- 速度計", v.PanelMeters[NeedleSpeed]),
        needleKey("[Needle_BC]", "- BC圧力計", v.PanelMeters[NeedleBC]),
        needleKey("[Needle_SAP]", "- SAP圧力計", v.PanelMeters[NeedleSAP]),
        needleKey("[Needle_ER]", "- ER圧力計", v.PanelMeters[NeedleER]),
        needleKey("[Needle_BP]", "- BP圧力計", v.PanelMeters[NeedleBP]),
        needleKey("[Needle_MR]", "- MR圧力計", v.PanelMeters[NeedleMR]),
        needleKey("[Needle_V]", "- 電圧計", v.PanelMeters[NeedleV]),
        needleKey("[Needle_I]", "- 電流計", v.PanelMeters[NeedleI]),

        pictureListKey("[NotchImageP]", v.LampP, ImageListId::NotchImageP, pictures),
        pictureListKey("[NotchImageB]", v.LampB, ImageListId::NotchImageB, pictures),
        pictureListKey("[GearImageList]", v.LampGear, ImageListId::GearImageList, pictures),
        {"[Others]", std::string("[Others]"), [&v](KeyedReader& r) {
             v.OtherPanelImageCount = 0;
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

// Values the drive divides by or counts with; also refused when the key was
// never given (the value is still 0).
void checkDivisors(const VehicleData& v) {
    const bool bad = v.Tons == 0 || v.Cars < 1 || v.Cars > 20 || v.EBPress == 0 ||
                     (v.ATS_Type == 1 && v.BrakeRate == 0);
    if (bad) throw DataFileError(DataFileKind::Vehicle, generalLabel(), "");
    // An electric train drives every notch up to [Power] from its row, which
    // may come from an earlier file or none when this one has no [Notch].
    if (v.Engine_Type == 1) {
        bool rowsUsable = v.Power <= kNotchRows;
        for (std::int32_t i = 0; rowsUsable && i < v.Power; ++i) rowsUsable = notchRowUsable(v.NotchTable[i]);
        if (!rowsUsable) throw DataFileError(DataFileKind::Vehicle, "[Notch]", "");
    }
}

}  // namespace

void readVehicleFile(const std::filesystem::path& file, VehicleData& data, PicturePort& pictures) {
    readKeyedFile(file, vehicleFormat(data, pictures));
    checkDivisors(data);
}

void readVehicleBytes(std::string bytes, VehicleData& data, PicturePort& pictures) {
    readKeyedBytes(std::move(bytes), vehicleFormat(data, pictures));
    checkDivisors(data);
}

void settleVehicleBrakeSteps(VehicleData& data) {
    if (data.BrakeType == 0) data.Brake = 4;
}

void checkVehicleBrakeSteps(const VehicleData& data) {
    if (data.BrakeType != 0 && data.Brake < 3)
        throw DataCheckError(utf8ToCp932("ブレーキの段数を3段以上に設定してください"));
}

void checkBrakeRateForSpeedLimits(const VehicleData& data, std::int32_t speedLimitCount) {
    if (speedLimitCount > 0 && data.BrakeRate == 0)
        throw DataFileError(DataFileKind::Vehicle, generalLabel(), "");
}

}  // namespace rv
