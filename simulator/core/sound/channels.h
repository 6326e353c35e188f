#pragma once
// The channel operations the drive's steps use on the driving form's sound
// component. A channel number comes from a data file or from arithmetic on
// one, so it is checked first: a number the component does not have, or no
// component at all, gives no channel, and every operation on none does
// nothing (a bad number plays nothing and never ends the program).
#include <cstdint>

namespace rv {

class TDDSD;
class TDDSDChannel;

// Channel `number` of `sound`, or null.
TDDSDChannel* soundChannel(TDDSD* sound, std::int64_t number);

// Status 0: the channel plays nothing (none counts as idle).
bool channelIdle(TDDSDChannel* ch);
// Status 1: the channel plays once (a looping one does not).
bool playingOnce(TDDSDChannel* ch);
// Stops the channel, then plays it from the start, once or looping.
void restartOnce(TDDSDChannel* ch);
void restartLoop(TDDSDChannel* ch);
void stopChannel(TDDSDChannel* ch);
void setVolume(TDDSDChannel* ch, std::int32_t hundredthsDb);
void setRate(TDDSDChannel* ch, long double rate);

// The channel volume of a loudness factor f in percent:
// Round(2000 x log10(f / 100)) hundredths of a decibel (0 at 100 percent).
std::int32_t volumeOfPercent(long double percent);

}  // namespace rv
