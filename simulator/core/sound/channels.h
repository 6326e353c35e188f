#pragma once
// Every way the drive's steps and controls play a channel of the driving
// form's sound component: a lookup from a channel number, then the
// operations on the channel it gives. A number comes from a data file or from
// arithmetic on one, so either lookup checks it first: a number the component
// does not have, or no component at all, gives no channel, and every
// operation on none does nothing (a bad number plays nothing and never ends
// the program by itself).
//
// The two lookups differ in what they say of a bad number:
// - soundChannel is silent: the running and route sounds, the call-outs,
//   the compressor, the stations, the vigilance and stop alarms and the
//   driver's controls take the channel from the component's channel list.
// - reportedChannel goes through TDDSD::GetChannel, which reports the number
//   with its range message as the component reports every error (its debug
//   option may log it, raise it or end the program; the driving form's empty
//   option does none of these). The signals and the train protection ask the
//   component for their channels that way.
#include <cstdint>

namespace rv {

class TDDSD;
class TDDSDChannel;

// Channel `number` of `sound`, or null; silent.
TDDSDChannel* soundChannel(TDDSD* sound, std::int64_t number);
// Channel `number` of `sound` through GetChannel, or null; a bad number is
// reported.
TDDSDChannel* reportedChannel(TDDSD* sound, std::int32_t number);

// Status 0: the channel plays nothing (none counts as idle).
bool channelIdle(TDDSDChannel* ch);
// Status 1: the channel plays once (a looping one does not).
bool playingOnce(TDDSDChannel* ch);
// Stops the channel, then plays it from the start, once or looping.
void restartOnce(TDDSDChannel* ch);
void restartLoop(TDDSDChannel* ch);
// Loops the channel from where it stands.
void playLooped(TDDSDChannel* ch);
void stopChannel(TDDSDChannel* ch);
void setVolume(TDDSDChannel* ch, std::int32_t hundredthsDb);
void setRate(TDDSDChannel* ch, long double rate);

// The channel volume of a loudness factor f in percent:
// Round(2000 x log10(f / 100)) hundredths of a decibel (0 at 100 percent).
std::int32_t volumeOfPercent(long double percent);

// The sound channels the driver's controls start and stop, by channel
// number: a port, so that the controls' tests can record what they play.
class ControlSounds {
public:
    virtual ~ControlSounds() = default;
    virtual void Play(std::int32_t channel) = 0;  // stop, then play once from the start
    virtual void Stop(std::int32_t channel) = 0;
    virtual bool Playing(std::int32_t channel) = 0;  // status not 0
};

// ControlSounds on the driving form's sound component, through the silent
// lookup; a null component plays nothing.
class DdsdControlSounds : public ControlSounds {
public:
    explicit DdsdControlSounds(TDDSD* sound) : sound_(sound) {}
    void Play(std::int32_t channel) override;
    void Stop(std::int32_t channel) override;
    bool Playing(std::int32_t channel) override;

private:
    TDDSD* sound_;
};

}  // namespace rv
