#pragma once
// The drive session: the load of the drive chosen on the title menu and the
// end of a drive, with no window. The driving form makes one session per
// drive, asks it to load, then builds its views from what the load left in
// the model (drive state, tables, cab panel, handle labels) and in
// loaded(). Tests load and drive the demo data through the same session.
//
// What the session cannot do itself reaches it through ports: the pictures
// (DrivePictures), the route video (VideoPort), the sound component (a TDDSD
// the caller owns; the session sets it up), messages, progress texts, the
// ticks' timers and calls queued for the main thread.
//
// Threads: load() runs on the main thread while no tick runs. stationJump()
// and the queued handle display take the drive lock themselves; end() stops
// the ticks through the port before it takes the lock.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "simulator/core/cab/handle_display.h"
#include "simulator/core/drive_context.h"
#include "simulator/core/drive_pictures.h"
#include "simulator/core/drive_video.h"
#include "simulator/core/files/string_data.h"

namespace rv {

class TDDSD;
class TDDIDEX;

// The choice of the title menu (UTF-8 file names); kept from one drive to the
// next.
struct TitleChoice {
    std::string VehicleFileName;
    std::string RouteFileName;
    bool AlternateTrain = false;
};
TitleChoice& titleChoice();

// The files of route button `route` (0..3: Train1, Train2, Train3, train4);
// `alternate` (Shift held) takes the alternate vehicle where the route has
// one. Out-of-range routes give route 1.
TitleChoice titleChoiceFor(int route, bool alternate);

// A load that failed: its message has been shown; the program ends with
// Status.
struct DriveLoadFailed {
    int Status = 1;
};

// The message boxes of a sound component that cannot be re-initialised at the
// end of a drive.
constexpr const char* kSoundResetFailedMessage = "DirectSoundを初期化できませんでした。";
constexpr const char* kSoundResetEndMessage = "安全のため一旦終了いたします。";

struct DriveSessionPorts {
    DrivePictures* Pictures = nullptr;  // required
    VideoPort* Video = nullptr;         // required
    TDDSD* Sound = nullptr;             // required: the drive's sound component
    // Status texts of the load (UTF-8), for the title menu's status line.
    std::function<void(const std::string&)> Progress;
    // A modal message (UTF-8); the load's errors and the end's failure.
    std::function<void(DriveMessageKind, const std::string&)> ShowMessage;
    // The end of a drive: removes the idle drawing, stops the physics timer
    // (joining it) and the display tick, closes the serial port.
    std::function<void()> StopTicks;
    // Runs a call later on the main thread (queued; may be called from the
    // timer thread with the drive lock held, so it must not block).
    std::function<void(std::function<void()>)> CallOnMain;
    // After a queued refresh of the handle display (the labels changed).
    std::function<void()> HandlesShown;
    // Posts a virtual key-down to the driving form (see DriveContext).
    std::function<void(std::uint16_t key, std::uint8_t shift)> PostKey;
    // Posts a typed character to the driving form (see DriveContext).
    std::function<void(char ch)> PostChar;
    // The driving form's input component, which the console controller poll
    // reads; null: no joystick.
    TDDIDEX* Input = nullptr;
};

// A station item of the Move menu.
struct MoveItem {
    std::int32_t Station = 0;  // index in StationTable
    std::string Name;          // "Sta" followed by the index
    std::string Caption;       // the station's name (CP932)
};

// What the load leaves for the driving form's own controls.
struct LoadedDrive {
    std::vector<MoveItem> MoveItems;  // ascending station order
    MenuCaptions Captions;            // menu captions of the string file
    std::string Label4;               // station name: row 0 of StationTable, the jumped-to station (CP932)
    std::string CarsText;             // CarsLabel: "[Cars]" followed by "両" (CP932)
    bool GearLabelShown = false;      // diesel trains only
    std::string StartPictureFile;     // the start picture, "[Staf]" line 2 (CP932)
    std::int32_t VideoFrameCount = -1;
};

class DriveSession {
public:
    explicit DriveSession(DriveSessionPorts ports);
    ~DriveSession();
    DriveSession(const DriveSession&) = delete;
    DriveSession& operator=(const DriveSession&) = delete;

    // The whole load of a drive, in order, leaving the initial state: stands
    // at the start position, doors open, brake in emergency, clock at the
    // start time, not started. A data-file error, a picture that does not
    // load, more sounds than channels or too few brake notches shows its
    // message through the port and throws DriveLoadFailed. A missing
    // "mascon.dat" is shown and the load goes on.
    void load(const TitleChoice& choice);

    // The end of the drive: stops the ticks (port), clears the protection
    // state, stops the drive's sound channels, frees the waves and bitmaps,
    // closes the video and re-initialises the sound component. False when
    // the sound component cannot be re-initialised: both messages have been
    // shown and the program must end. Safe to call twice; the second call
    // does nothing.
    bool end();

    // The jump to a station of the Move menu (may run while the ticks run).
    void stationJump(std::int32_t station);
    // The station of a Move item's name: "Sta" + index, else 0.
    static std::int32_t stationOfItem(const std::string& name, std::int32_t stationCount);

    // Empties the call-out queue (the Display menu's sound reset).
    void soundReset();

    // The driver's inputs, through the core key and wheel handlers under the
    // drive lock. Nothing happens before a load.
    void typeKey(char& key);                          // a character key
    void pressKey(std::uint16_t key, std::uint8_t shift);  // a virtual key-down
    void wheelStep(bool towardBrake);                 // one wheel notch
    // Adds a wheel turn (in eighths of a degree, 120 a notch, positive away
    // from the driver) and returns the whole notches it completes: positive
    // toward the brake, negative toward power; the rest stays in `angleSum`.
    static int wheelNotches(int& angleSum, int delta);

    // One display tick under the drive lock: the index of the step that
    // failed, or -1.
    int displayTick();

    DriveContext& context() { return *context_; }
    ControlContext& controls() { return *controls_; }
    const HandleLabels& labels() const { return labels_; }
    const LoadedDrive& loaded() const { return loaded_; }
    // Identity of this drive's form for the panel controls it shows.
    std::uint32_t formSerial() const { return formSerial_; }
    bool ended() const { return ended_; }

private:
    [[noreturn]] void fail(const std::string& utf8);
    void say(const std::string& utf8);
    void setInitialState(const TitleChoice& choice);

    DriveSessionPorts ports_;
    std::uint32_t formSerial_;
    std::unique_ptr<DdsdControlSounds> sounds_;
    HandleLabels labels_;
    std::unique_ptr<DriveContext> context_;
    std::unique_ptr<ControlContext> controls_;
    LoadedDrive loaded_;
    bool loadedOnce_ = false;
    bool ended_ = false;
};

}  // namespace rv
