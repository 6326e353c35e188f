/*
 * Each channel operation accepts a null channel and then does nothing, so a missing component or a
 * bad number anywhere in the lookup chain ends quietly. DdsdControlSounds passes its stored
 * component through the silent lookup into these operations.
 */
#include "simulator/core/sound/channels.h"

#include <cmath>

#include "components/ddsd.h"
#include "simulator/core/numeric.h"

namespace rv {

TDDSDChannel* soundChannel(TDDSD* sound, std::int64_t number) {
    // The negative test comes before the unsigned cast, so a negative number cannot wrap into a
    // large index. Any other number at or past the list size gives null.
    if (!sound || number < 0 || static_cast<std::uint64_t>(number) >= sound->Channels.size()) return nullptr;
    return sound->Channels[static_cast<std::size_t>(number)].get();
}

TDDSDChannel* reportedChannel(TDDSD* sound, std::int32_t number) {
    return sound ? sound->GetChannel(number) : nullptr;
}

bool channelIdle(TDDSDChannel* ch) { return !ch || ch->GetStatus() == 0; }

bool playingOnce(TDDSDChannel* ch) { return ch && ch->GetStatus() == 1; }

void restartOnce(TDDSDChannel* ch) {
    if (!ch) return;
    ch->Stop();
    ch->Play();
}

void restartLoop(TDDSDChannel* ch) {
    if (!ch) return;
    ch->Stop();
    ch->PlayLoop();
}

void playLooped(TDDSDChannel* ch) {
    if (ch) ch->PlayLoop();
}

void stopChannel(TDDSDChannel* ch) {
    if (ch) ch->Stop();
}

void setVolume(TDDSDChannel* ch, std::int32_t hundredthsDb) {
    if (ch) ch->SetVolume(hundredthsDb);
}

void setRate(TDDSDChannel* ch, long double rate) {
    if (ch) ch->SetFrequencyRate(static_cast<double>(rate));
}

// Play restarts the channel even when it is already playing, because restartOnce stops it first.
void DdsdControlSounds::Play(std::int32_t channel) { restartOnce(soundChannel(sound_, channel)); }

void DdsdControlSounds::Stop(std::int32_t channel) { stopChannel(soundChannel(sound_, channel)); }

bool DdsdControlSounds::Playing(std::int32_t channel) { return !channelIdle(soundChannel(sound_, channel)); }

std::int32_t volumeOfPercent(long double percent) {
    // The test also rejects NaN, since NaN > 0 is false; log10 of 0 or of a negative number has no
    // finite value. Example: 50 percent gives round(2000 x log10 0.5) = round(-602.06) = -602.
    if (!(percent > 0)) throw ArithmeticError("no volume for a loudness of 0");
    return roundToInt32(2000 * std::log10(percent / 100));
}

}  // namespace rv
