#pragma once
// The sound component: a sound device, its primary buffer and a fixed array
// of numbered playback channels. A wave object holds one WAV file in a
// static buffer; binding it to a channel gives the channel its own duplicate,
// so one wave sounds on several channels at once, each with its own volume,
// frequency and position.
//
// Lifecycle: construct, set ChannelCount, Use3D and the debug option, then
// call Loaded() (which initializes). Without a sound device (Initialized
// false) the component runs silent on the null device (platform/sound/null.h):
// waves load and channels bind, play, stop and take volumes and frequencies as
// with a device, and a channel reports playing for its sound's own length;
// the log says once that there is no sound. All calls come from the main
// thread.
//
// Texts (messages, file names) are CP932 bytes, as the debug file holds them.
#include <QObject>
#include <QPointer>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "components/debug_report.h"
#include "platform/dsound.h"

namespace rv {

// Debug option flags, combined with |.
using TDDSDDebugOption = std::uint8_t;
constexpr TDDSDDebugOption dsoHaltOnError = 1 << 0;
constexpr TDDSDDebugOption dsoDebugMessage = 1 << 1;
constexpr TDDSDDebugOption dsoExceptOnError = 1 << 2;

// Raised under dsoExceptOnError; what() is the report text in CP932.
class EDDSD : public std::runtime_error {
public:
    explicit EDDSD(const std::string& cp932Text) : std::runtime_error(cp932Text) {}
    std::string utf8Message() const;
};

// The unit-wide reporter: flags of the last debug option set by any
// component, the count of debug lines, the debug file "ddsd.debug".
DebugReporter& ddsdReporter();
void ReportDDSDError(const std::string& Text);
std::int32_t CheckDDSDResult(std::int32_t Code, const std::string& Text);

class TDDSD;
class TDDSDChannel;

// 3-D parameters of one channel's buffer (or of a 3-D wave, for its
// channels to take over).
class TDDSDParams3D {
public:
    explicit TDDSDParams3D(TDDSDChannel* Channel);
    // Refreshes from the channel's 3-D buffer when there is one, then copies.
    void GetParams(ds::Buffer3DParams& Params);
    // Takes over Source's parameters and applies them to the own channel's
    // 3-D buffer.
    void Assign(TDDSDParams3D& Source);

    ds::Buffer3DParams BufferParams;

private:
    TDDSDChannel* channel_;
};

class TDDSDListener {
public:
    explicit TDDSDListener(TDDSD* Owner);
    ds::ListenerParams ListenerParams;

private:
    TDDSD* owner_;
};

// One WAV file in a static buffer of the owner's device.
class TDDSDGenWave {
public:
    // Loads FileName (CP932 bytes as a data file names it, relative to the
    // current folder). A file that cannot be loaded is reported and the wave
    // stays empty.
    TDDSDGenWave(TDDSD* Owner, const std::string& FileName, bool Is3D);
    virtual ~TDDSDGenWave();
    TDDSDGenWave(const TDDSDGenWave&) = delete;
    TDDSDGenWave& operator=(const TDDSDGenWave&) = delete;

    std::unique_ptr<ds::SoundBuffer> SoundBuffer;
    ds::WaveFormat WaveFormat;
    std::uint32_t DataSize = 0;

private:
    void load(const std::string& fileName, bool is3D);
    QPointer<TDDSD> owner_;
};

class TDDSDWaveData : public TDDSDGenWave {
public:
    TDDSDWaveData(TDDSD* Owner, const std::string& FileName) : TDDSDGenWave(Owner, FileName, false) {}
};

// A wave with 3-D control and the parameters its channels take over.
class TDDSDWave3D : public TDDSDGenWave {
public:
    TDDSDWave3D(TDDSD* Owner, const std::string& FileName);
    ~TDDSDWave3D() override;
    std::unique_ptr<TDDSDParams3D> Params3D;
};

class TDDSDChannel {
public:
    explicit TDDSDChannel(TDDSD* Owner);
    ~TDDSDChannel();
    TDDSDChannel(const TDDSDChannel&) = delete;
    TDDSDChannel& operator=(const TDDSDChannel&) = delete;

    // Binds a duplicate of the wave's buffer; none empties the channel.
    void SetWaveData(TDDSDGenWave* Wave);
    void Play();
    void PlayLoop();
    void Stop();
    // Frequency := BaseFrequency x Rate, truncated toward zero. A rate whose
    // product is not a number or beyond 64 bits throws std::domain_error.
    void SetFrequencyRate(double Rate);
    void SetVolume(std::int32_t Value);
    std::uint32_t GetStatus();
    void SetParams3D(TDDSDParams3D& Params);

    std::unique_ptr<ds::SoundBuffer> SoundBuffer;
    std::unique_ptr<ds::Sound3DBuffer> SoundBuffer3D;
    bool Is3D = false;
    std::int32_t Frequency = 0;
    std::uint32_t BaseFrequency = 0;
    std::int32_t Volume = 0;  // hundredths of a decibel, 0 full, -10000 silent
    std::unique_ptr<TDDSDParams3D> Params3D;

private:
    TDDSD* owner_;
};

class TDDSD : public QObject {
public:
    explicit TDDSD(QObject* Owner = nullptr);
    ~TDDSD() override;

    // After the owner has set the properties: applies the debug option and
    // initializes (the result is not examined).
    void Loaded();
    // Frees all channels, releases the device and builds everything anew.
    // False only when no sound device can be created (the component then
    // runs silent).
    bool Initialize();
    // Channel Index, or null (reported with the range message) for an index
    // outside the channels of the last Initialize.
    TDDSDChannel* GetChannel(std::int32_t Index);
    void SetPrimaryFormat(std::int32_t SamplesPerSec, std::uint16_t BitsPerSample, bool Stereo);
    void SetDebugOption(TDDSDDebugOption Value);
    TDDSDDebugOption DebugOption() const { return debugOption_; }

    std::unique_ptr<ds::SoundDevice> SoundDevice;
    std::unique_ptr<ds::SoundBuffer> PrimaryBuffer;
    std::unique_ptr<ds::Sound3DListener> ListenerInterface;
    std::vector<std::unique_ptr<TDDSDChannel>> Channels;
    std::uint32_t ChannelCount = 8;  // channels the next Initialize creates (at least 1)
    bool Initialized = false;
    bool Use3D = false;
    std::unique_ptr<TDDSDListener> Listener;
    bool StickyFocus = true;

private:
    void releaseDevice();
    TDDSDDebugOption debugOption_ = 0;
    bool silenceLogged_ = false;
};

}  // namespace rv
