/*
 * Synthesises the data set's sounds as float waves at kRate and reads spoken clips from espeak-ng.
 * synth looks up a named recipe in a table built once; the recipes combine sines, decaying strikes
 * and low-passed noise, then wrap the result either as a loop whose tail is cross-faded into its
 * head (seamless) or as a one-shot with short fades (shot). speak runs espeak-ng as a child
 * process into a scratch WAV, parses that file, reduces it to mono floats, resamples to kRate and
 * normalises the peak.
 */
#include "tools/demo-data/sound.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <map>
#include <numbers>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

// The process environment, passed on to espeak-ng by posix_spawnp.
extern char** environ;

namespace rv::demo {
namespace {

constexpr float kTwoPi = 2.0f * std::numbers::pi_v<float>;

// Truncates, so 0.6 s gives 13230 samples at 22050 Hz.
int samplesOf(double seconds) { return int(seconds * kRate); }

float sine(double hz, int i) { return std::sin(float(kTwoPi * hz * i / kRate)); }

// A loop of n samples from a generator of n + fade samples: the tail is
// cross-faded into the head, so the end runs on into the start.
Wave seamless(int n, const std::function<float(int)>& gen) {
    // The fade is at most a quarter of the loop and at most 2205 samples, 0.1 s at kRate; a loop
    // of kRate / 2 = 11025 samples gets the full 2205.
    const int fade = std::min(n / 4, 2205);
    std::vector<float> x(std::size_t(n + fade));
    for (int i = 0; i < n + fade; ++i) x[std::size_t(i)] = gen(i);
    Wave out(x.begin(), x.begin() + n);
    for (int i = 0; i < fade; ++i) {
        float a = float(i) / float(fade);
        // At i = 0 the weight a is 0, so the loop opens with sample n, the one the generator made
        // right after the loop's last sample; playback therefore runs from the end into the start
        // without a jump, and by i = fade the head is its own signal again.
        out[std::size_t(i)] = x[std::size_t(i)] * a + x[std::size_t(n + i)] * (1 - a);
    }
    return out;
}

// A one-shot with short fades at both ends.
Wave shot(double seconds, const std::function<float(int)>& gen) {
    const int n = samplesOf(seconds);
    // At most an eighth of the sound or 220 samples (10 ms) at each end.
    const int fade = std::min(n / 8, 220);
    Wave w(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        float g = 1.0f;
        if (i < fade) g = float(i) / float(fade);
        // The fade-out is measured from the last sample, which gets gain 0; where the fades would
        // overlap in a very short shot the smaller gain wins.
        if (n - 1 - i < fade) g = std::min(g, float(n - 1 - i) / float(fade));
        w[std::size_t(i)] = gen(i) * g;
    }
    return w;
}

// Low-passed noise, one pole.
struct Hiss {
    Noise noise;
    float state = 0;
    float pole;
    Hiss(std::uint32_t seed, float pole) : noise(seed), pole(pole) {}
    float next() {
        // One-pole low-pass: state moves a fraction pole of the way towards each new noise sample,
        // so a smaller pole gives a darker, quieter hiss.
        state += pole * (noise.next() - state);
        return state;
    }
};

// A sine that starts at t = 0 and decays by e every `decay` seconds; a negative t gives silence,
// so a delayed strike can be written as strike(hz, t - delay, ...).
float strike(double hz, double t, double decay) {
    if (t < 0) return 0;
    return float(std::exp(-t / decay) * std::sin(kTwoPi * hz * t));
}

// Clicks of rail joints at `perSecond` within a loop of one second.
Wave rolling(int band) {
    const double kmh = band * 10.0;
    // Clicks per second from the speed band, 4 clicks per 25 m rail: band 6 is 60 km/h, 16.67 m/s,
    // 0.667 rails per second, 2.67 clicks, rounded to 3; the minimum is one click.
    const int clicks = std::max(1, int(kmh / 3.6 / 25.0 * 4.0 + 0.5));
    // Each band has its own noise seed, and higher bands get a brighter hiss and a higher level.
    Hiss h(100 + std::uint32_t(band), 0.05f + 0.02f * float(band));
    const float level = 0.08f + 0.025f * float(band);
    return seamless(kRate, [&](int i) {
        // The pattern repeats every kRate samples; the fade samples past kRate wrap to the loop's
        // start, so the cross-fade joins matching sound.
        double t = double(i % kRate) / kRate;
        double slot = 1.0 / clicks;
        // Time inside the current click slot, so each slot restarts both strikes; the second
        // strike begins 4 ms after the first.
        double local = std::fmod(t, slot);
        float click = 0.5f * strike(90 + band * 6, local, 0.015) + 0.3f * strike(180, local - 0.004, 0.01);
        return level * (h.next() * 2.5f + click) + 0.03f * sine(50, i);
    });
}

Wave melody(const std::vector<int>& notes, double noteSeconds) {
    // Notes are semitones above A4; a negative value is a rest.
    const double total = noteSeconds * double(notes.size()) + 0.6;
    return shot(total, [&](int i) {
        double t = double(i) / kRate;
        float v = 0;
        for (std::size_t k = 0; k < notes.size(); ++k) {
            if (notes[k] < 0) continue;
            double t0 = double(k) * noteSeconds;
            // A note sounds from its start until 2.5 note lengths later, so neighbouring notes
            // overlap and ring together.
            if (t < t0 || t > t0 + noteSeconds * 2.5) continue;
            // Equal temperament from 440 Hz: a note value of 3 gives 440 * 2^(3/12), about 523.3
            // Hz, and 12 gives 880 Hz.
            double hz = 440.0 * std::pow(2.0, notes[k] / 12.0);
            double dt = t - t0;
            v += 0.35f * strike(hz, dt, noteSeconds * 0.9) + 0.12f * strike(hz * 2, dt, noteSeconds * 0.5) +
                 0.05f * strike(hz * 3, dt, noteSeconds * 0.3);
        }
        return v;
    });
}

using Recipe = std::function<Wave()>;

const std::map<std::string, Recipe>& recipes() {
    // Built on the first call only; a function-local static is initialised once, even with
    // concurrent callers.
    static const std::map<std::string, Recipe> table = [] {
        std::map<std::string, Recipe> r;
        r["ambience"] = [] {
            Hiss h(7, 0.02f);
            return seamless(kRate, [&](int i) { return 0.04f * h.next() + 0.02f * sine(100, i); });
        };
        // band1 to band12, each capturing its band number by value.
        for (int b = 1; b <= 12; ++b) r["band" + std::to_string(b)] = [b] { return rolling(b); };
        r["motor_power"] = [] {
            return seamless(kRate, [](int i) {
                return 0.25f * sine(300, i) + 0.12f * sine(600, i) + 0.07f * sine(1200, i) + 0.04f * sine(1800, i);
            });
        };
        r["motor_brake"] = [] {
            return seamless(kRate, [](int i) { return 0.22f * sine(240, i) + 0.12f * sine(720, i) + 0.05f * sine(1440, i); });
        };
        r["blower"] = [] {
            Hiss h(11, 0.15f);
            return seamless(kRate, [&](int i) { return 0.12f * h.next() + 0.05f * sine(120, i); });
        };
        r["gear_whine"] = [] {
            return seamless(kRate, [](int i) { return 0.15f * sine(500, i) + 0.08f * sine(1000, i); });
        };
        r["brake_apply"] = [] {
            Hiss h(21, 0.4f);
            return shot(0.6, [&](int i) { return 0.5f * h.next() * float(std::exp(-double(i) / kRate / 0.3)); });
        };
        r["brake_release"] = [] {
            Hiss h(22, 0.5f);
            return shot(1.5, [&](int i) { return 0.6f * h.next() * float(std::exp(-double(i) / kRate / 0.6)); });
        };
        r["eb"] = [] {
            Hiss h(23, 0.6f);
            return shot(2.5, [&](int i) { return 0.8f * h.next() * float(std::exp(-double(i) / kRate / 1.2)); });
        };
        r["ats_bell"] = [] {
            // A half-second loop holding five bell strikes, one every 0.1 s.
            return seamless(kRate / 2, [](int i) {
                double t = std::fmod(double(i) / kRate, 0.1);
                return 0.5f * strike(1250, t, 0.02) + 0.3f * strike(2650, t, 0.012);
            });
        };
        r["ats_chime"] = [] {
            return seamless(kRate, [](int i) {
                double t = std::fmod(double(i) / kRate, 0.5);
                return 0.45f * strike(880, t, 0.12) + 0.2f * strike(1760, t, 0.06);
            });
        };
        r["atc_chime"] = [] {
            return shot(0.6, [](int i) { return 0.5f * strike(1046, double(i) / kRate, 0.15); });
        };
        r["horn"] = [] {
            return shot(1.2, [](int i) {
                float a = sine(330, i) + sine(415, i);
                return 0.3f * std::clamp(a * 2.0f, -1.0f, 1.0f);
            });
        };
        r["whistle"] = [] {
            Hiss h(31, 0.3f);
            return shot(0.8, [&](int i) { return 0.45f * sine(740, i) + 0.05f * h.next(); });
        };
        r["door_open"] = [] {
            Hiss h(41, 0.3f);
            return shot(2.0, [&](int i) {
                double t = double(i) / kRate;
                float hiss = t < 0.4 ? 0.4f * h.next() : 0.0f;
                return hiss + 0.5f * strike(70, t - 1.6, 0.08) + 0.1f * sine(180, i) * float(t > 0.3 && t < 1.6);
            });
        };
        r["door_close"] = [] {
            Hiss h(42, 0.3f);
            return shot(2.2, [&](int i) {
                double t = double(i) / kRate;
                float chime = 0.3f * strike(660, t, 0.25) + 0.3f * strike(550, t - 0.35, 0.25);
                float hiss = (t > 0.6 && t < 1.0) ? 0.35f * h.next() : 0.0f;
                return chime + hiss + 0.6f * strike(60, t - 1.9, 0.07);
            });
        };
        r["eb_ring"] = [] {
            return shot(1.0, [](int i) {
                double t = std::fmod(double(i) / kRate, 0.25);
                return t < 0.15 ? 0.4f * sine(2000, i) : 0.0f;
            });
        };
        r["squeak"] = [] {
            return seamless(kRate / 2, [](int i) {
                float am = 0.6f + 0.4f * sine(6, i);
                return 0.25f * am * (sine(2200, i) + 0.5f * sine(3300, i));
            });
        };
        r["cp_start"] = [] {
            return shot(0.8, [](int i) {
                double t = double(i) / kRate;
                return 0.35f * float(t / 0.8) * sine(60, i) + 0.1f * sine(120, i);
            });
        };
        r["cp_run"] = [] {
            Hiss h(51, 0.1f);
            return seamless(kRate / 2, [&](int i) {
                double t = std::fmod(double(i) / kRate, 0.125);
                return 0.3f * sine(60, i) + 0.4f * strike(110, t, 0.03) + 0.05f * h.next();
            });
        };
        r["cp_end"] = [] {
            Hiss h(52, 0.5f);
            return shot(1.0, [&](int i) { return 0.45f * h.next() * float(std::exp(-double(i) / kRate / 0.4)); });
        };
        r["stop_alarm"] = [] {
            return seamless(kRate, [](int i) {
                double t = std::fmod(double(i) / kRate, 0.5);
                return t < 0.25 ? 0.4f * sine(880, i) : 0.0f;
            });
        };
        r["buzzer_short"] = [] {
            // A square wave at 300 Hz, taken from the sign of the sine.
            return shot(0.3, [](int i) { return sine(300, i) > 0 ? 0.3f : -0.3f; });
        };
        r["buzzer_long"] = [] {
            return shot(1.0, [](int i) { return sine(300, i) > 0 ? 0.3f : -0.3f; });
        };
        r["dep_sign"] = [] {
            return shot(1.5, [](int i) {
                double t = std::fmod(double(i) / kRate, 0.05);
                return 0.4f * strike(1600, t, 0.01) + 0.1f * sine(400, i);
            });
        };
        r["engine"] = [] {
            return seamless(kRate / 2, [](int i) {
                double t = std::fmod(double(i) / kRate, 0.025);
                return 0.25f * sine(40, i) + 0.15f * sine(80, i) + 0.35f * strike(160, t, 0.006);
            });
        };
        r["engine_idle"] = [] {
            Hiss h(61, 0.05f);
            return seamless(kRate, [&](int i) { return 0.12f * sine(30, i) + 0.06f * sine(60, i) + 0.05f * h.next(); });
        };
        r["engine_idle_open"] = [] {
            Hiss h(62, 0.1f);
            return seamless(kRate, [&](int i) { return 0.10f * sine(30, i) + 0.05f * sine(60, i) + 0.09f * h.next(); });
        };
        r["melody1"] = [] { return melody({3, 7, 10, 15, 10, 7, 3, 7, 10, 15, 19, 22}, 0.4); };
        r["melody2"] = [] { return melody({0, 4, 7, 12, 7, 4, 5, 9, 12, 17, 12, 9, 7}, 0.38); };
        r["melody3"] = [] { return melody({-2, 2, 5, 10, 5, 2, 0, 3, 7, 12}, 0.45); };
        r["melody4"] = [] { return melody({5, 9, 12, 17, 16, 12, 9, 5, 7, 12}, 0.42); };
        r["opening"] = [] { return melody({0, 4, 7, 12, -1, 7, 12, 16, 19, 24}, 0.3); };
        r["crossing_bell"] = [] {
            return shot(6.0, [](int i) {
                double t = std::fmod(double(i) / kRate, 0.6);
                return 0.45f * strike(760, t, 0.08) + 0.45f * strike(700, t - 0.3, 0.08);
            });
        };
        r["tunnel_rumble"] = [] {
            Hiss h(71, 0.03f);
            return seamless(kRate, [&](int i) { return 0.5f * h.next() * 3.0f + 0.08f * sine(45, i); });
        };
        r["passing_train"] = [] {
            Hiss h(81, 0.3f);
            return seamless(kRate, [&](int i) {
                double t = std::fmod(double(i) / kRate, 0.125);
                return 0.3f * h.next() + 0.3f * strike(120, t, 0.02) + 0.1f * sine(600, i);
            });
        };
        return r;
    }();
    return table;
}

struct WavData {
    int rate = 0, bits = 0, channels = 0;
    std::string data;
};

// Little-endian: the last byte is shifted in first, so it ends up most significant; bytes 0x44
// 0xAC read as 0xAC44, 44100.
std::uint32_t le(const std::string& s, std::size_t at, int bytes) {
    std::uint32_t v = 0;
    for (int k = bytes - 1; k >= 0; --k) v = (v << 8) | std::uint8_t(s[at + std::size_t(k)]);
    return v;
}

// Reads a PCM WAV as espeak-ng writes it: "fmt " then "data" (whose size a
// streaming writer may leave open, so the data runs to the end of the file).
WavData parseWav(const std::string& s) {
    // A RIFF header is 12 bytes: the "RIFF" tag, a size, and the "WAVE" tag; chunks follow from
    // offset 12.
    if (s.size() < 12 || s.compare(0, 4, "RIFF") != 0 || s.compare(8, 4, "WAVE") != 0)
        throw std::runtime_error("espeak-ng wrote no WAV file");
    WavData w;
    std::size_t at = 12;
    while (at + 8 <= s.size()) {
        std::string id = s.substr(at, 4);
        // Each chunk is a 4-byte id and a 4-byte little-endian body size, then the body.
        std::uint32_t size = le(s, at + 4, 4);
        std::size_t body = at + 8;
        if (id == "fmt " && body + 16 <= s.size()) {
            w.channels = int(le(s, body + 2, 2));
            w.rate = int(le(s, body + 4, 4));
            w.bits = int(le(s, body + 14, 2));
        } else if (id == "data") {
            // The data size is clamped to the bytes actually present, so a size left open or too
            // large reads to the end of the file.
            std::size_t n = std::min<std::size_t>(size, s.size() - body);
            w.data = s.substr(body, n);
            break;
        }
        // A chunk claiming more than the whole file ends the scan instead of jumping past the end.
        if (size > s.size()) break;
        // RIFF pads odd-sized chunk bodies with one byte, so the next chunk starts at the next
        // even offset.
        at = body + size + (size & 1);
    }
    // Only 8- and 16-bit PCM with at least one channel is read; a missing "fmt " chunk leaves rate
    // 0 and lands here too.
    if (w.rate <= 0 || (w.bits != 8 && w.bits != 16) || w.channels < 1)
        throw std::runtime_error("espeak-ng wrote a WAV format this generator does not read");
    return w;
}

}  // namespace

float Noise::next() {
    // A linear congruential step modulo 2^32 from the constructor's seed; the sequence depends
    // only on the seed.
    s_ = s_ * 1664525u + 1013904223u;
    // The state read as a signed 32-bit value and divided by 2^31 gives -1 up to just below 1.
    return float(std::int32_t(s_)) / 2147483648.0f;
}

std::vector<std::uint8_t> toPcm8(const Wave& w) {
    std::vector<std::uint8_t> out(w.size());
    for (std::size_t i = 0; i < w.size(); ++i) {
        float v = std::clamp(w[i], -1.0f, 1.0f);
        // Adding 0.5 before floor rounds to nearest: -1 maps to 1, 0 to 128 and 1 to 255; clamping
        // the input first keeps the outer clamp from ever acting on ordinary values.
        out[i] = std::uint8_t(std::clamp(int(std::floor(128.0f + v * 127.0f + 0.5f)), 0, 255));
    }
    return out;
}

Wave synth(const std::string& kind) {
    // Each call runs the recipe afresh, so a sound is regenerated on every request rather than
    // cached.
    auto it = recipes().find(kind);
    if (it == recipes().end()) throw std::runtime_error("no sound recipe named " + kind);
    return it->second();
}

namespace {

// Runs espeak-ng with args and returns its exit status, or -1 when it cannot be started, when
// waiting for it fails, or when it ended without exiting normally, for instance on a signal.
int runEspeak(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>("espeak-ng"));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // The child's standard output and error go to /dev/null, so espeak-ng prints nothing into the
    // generator's own output.
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    // posix_spawnp looks the program up on PATH; argv[0] is its name and the vector ends with the
    // null pointer exec requires.
    int rc = posix_spawnp(&pid, "espeak-ng", &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) return -1;
    int status = 0;
    // waitpid is retried when a signal interrupts it; any other failure gives -1.
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

// A clean exit from `--version` counts as available.
bool speechAvailable() { return runEspeak({"--version"}) == 0; }

Wave speak(const std::string& utf8Text, const std::filesystem::path& scratchWav) {
    std::error_code ec;
    // Removing any earlier scratch file means that what is read afterwards can only come from this
    // run; if espeak-ng writes nothing, the empty read then fails in parseWav.
    std::filesystem::remove(scratchWav, ec);
    // "--" keeps a text that begins with "-" from being read as an option.
    int rc = runEspeak({"-v", "ja", "-s", "150", "-w", scratchWav.string(), "--", utf8Text});
    if (rc < 0)
        throw std::runtime_error("espeak-ng cannot be started: install the Debian package espeak-ng "
                                 "(scripts/install-deps does) to make the spoken clips");
    if (rc != 0) throw std::runtime_error("espeak-ng failed (exit status " + std::to_string(rc) + ")");
    std::ifstream in(scratchWav, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    in.close();
    std::filesystem::remove(scratchWav, ec);
    WavData w = parseWav(bytes);
    // Bytes per sample frame across all channels: 16-bit stereo gives 4. Only the first channel of
    // each frame is read; a trailing partial frame is dropped.
    const int step = w.bits / 8 * w.channels;
    const std::size_t frames = w.data.size() / std::size_t(step);
    std::vector<float> mono(frames);
    for (std::size_t i = 0; i < frames; ++i) {
        std::size_t at = i * std::size_t(step);
        // 16-bit samples are signed, scaled by 32768; 8-bit samples are unsigned around 128, so
        // 128 maps to 0 and 0 maps to -1.
        mono[i] = w.bits == 16 ? float(std::int16_t(le(w.data, at, 2))) / 32768.0f
                               : (float(std::uint8_t(w.data[at])) - 128.0f) / 128.0f;
    }
    // Resample to 22050 Hz by linear interpolation where the voice speaks at another rate.
    Wave out;
    if (w.rate == kRate) {
        out = std::move(mono);
    } else if (!mono.empty()) {
        // The output length scales with the rate ratio: 1000 frames at 44100 Hz give 500 samples
        // at 22050 Hz, each reading source position i * 2.
        const std::size_t n = std::size_t(double(frames) * kRate / w.rate);
        out.resize(n);
        for (std::size_t i = 0; i < n; ++i) {
            double src = double(i) * w.rate / kRate;
            // Both neighbours are clamped to the last frame, so positions at or past the end
            // repeat the last sample instead of reading beyond it.
            std::size_t a = std::min(std::size_t(src), frames - 1);
            std::size_t b = std::min(a + 1, frames - 1);
            float f = float(src - double(a));
            out[i] = mono[a] * (1 - f) + mono[b] * f;
        }
    }
    // Raise quiet speech to a clear level; 8-bit samples lose soft voices.
    float peak = 0;
    for (float v : out) peak = std::max(peak, std::fabs(v));
    // The peak is scaled to 0.9; speech whose peak is 0.01 or less is left as it is, and an empty
    // wave stays empty.
    if (peak > 0.01f)
        for (float& v : out) v *= 0.9f / peak;
    return out;
}

}  // namespace rv::demo
