#include "components/ddsd.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include <QtGlobal>

#include "platform/byte_order.h"
#include "platform/mmio.h"
#include "platform/paths.h"
#include "platform/sound/null.h"
#include "platform/text.h"

namespace rv {
namespace {

// A message of this unit in the program's code page.
std::string msg(const char* utf8) { return utf8ToCp932(utf8); }

void raiseDDSD(const std::string& text) { throw EDDSD(text); }

// Runs a release check inside a destructor, where nothing may escape.
template <class F>
void quietly(F&& f) {
    try {
        f();
    } catch (...) {
    }
}

}  // namespace

std::string EDDSD::utf8Message() const { return cp932ToUtf8(what()); }

DebugReporter& ddsdReporter() {
    static DebugReporter r("ddsd.debug", "ddsd", raiseDDSD);
    return r;
}

void ReportDDSDError(const std::string& Text) { ddsdReporter().report(Text); }

std::int32_t CheckDDSDResult(std::int32_t Code, const std::string& Text) {
    return ddsdReporter().check(Code, Text);
}

// ---------------------------------------------------------------- 3-D records

TDDSDParams3D::TDDSDParams3D(TDDSDChannel* Channel) : channel_(Channel) {}

void TDDSDParams3D::GetParams(ds::Buffer3DParams& Params) {
    if (channel_ && channel_->SoundBuffer3D) channel_->SoundBuffer3D->getAllParameters(BufferParams);
    Params = BufferParams;
}

void TDDSDParams3D::Assign(TDDSDParams3D& Source) {
    ds::Buffer3DParams p;
    Source.GetParams(p);
    BufferParams = p;
    if (channel_ && channel_->SoundBuffer3D)
        CheckDDSDResult(channel_->SoundBuffer3D->setAllParameters(BufferParams),
                        msg("Params3Dに指定されたパラメータが不適切です"));
}

TDDSDListener::TDDSDListener(TDDSD* Owner) : owner_(Owner) {
    if (owner_ && owner_->ListenerInterface)
        CheckDDSDResult(owner_->ListenerInterface->setAllParameters(ListenerParams),
                        msg("Listenerに指定されたパラメータが不適切です"));
}

// ---------------------------------------------------------------- waves

TDDSDGenWave::TDDSDGenWave(TDDSD* Owner, const std::string& FileName, bool Is3D) : owner_(Owner) {
    if (!Owner || !Owner->SoundDevice) return;
    load(FileName, Is3D);
}

void TDDSDGenWave::load(const std::string& fileName, bool is3D) {
    auto file = mmio::RiffFile::open(resolveDataPath(fileName));
    if (!file) {
        ReportDDSDError(fileName + msg("が、見つかりません"));
        return;
    }
    mmio::ChunkInfo riff;
    riff.formType = fourcc("WAVE");
    if (file->descend(riff, nullptr, mmio::kFindRiff) != mmio::kOk) {
        file.reset();
        ReportDDSDError(fileName + msg("は、WAVEファイルではありません"));
        return;
    }
    // The chunks are read within the file's own length, as FFmpeg reads them,
    // whatever the RIFF size says: an unfinished writer leaves it counting the
    // header alone or too little.
    riff.held = file->size() - riff.dataOffset;
    mmio::ChunkInfo fmt;
    fmt.id = fourcc("fmt ");
    if (file->descend(fmt, &riff, mmio::kFindChunk) != mmio::kOk) {
        file.reset();
        ReportDDSDError(fileName + msg("には、fmtチャンクが有りません"));
        return;
    }
    unsigned char raw[18] = {};
    const std::size_t ask = std::min<std::size_t>(fmt.size, sizeof raw);
    // A format chunk that claims more than its RIFF chunk holds is as bad as a
    // short one: whatever follows it cannot be found.
    if (file->read(raw, ask) != ask || fmt.end() > riff.heldEnd()) {
        file.reset();
        ReportDDSDError(fileName + msg("のfmtチャンクが不正です"));
        return;
    }
    WaveFormat.formatTag = readLE16(raw);
    WaveFormat.channels = readLE16(raw + 2);
    WaveFormat.samplesPerSec = readLE32(raw + 4);
    WaveFormat.avgBytesPerSec = readLE32(raw + 8);
    WaveFormat.blockAlign = readLE16(raw + 12);
    WaveFormat.bitsPerSample = readLE16(raw + 14);
    WaveFormat.extraSize = readLE16(raw + 16);
    file->ascend(fmt);

    mmio::ChunkInfo data;
    data.id = fourcc("data");
    if (file->descend(data, &riff, mmio::kFindChunk) != mmio::kOk) {
        file.reset();
        ReportDDSDError(fileName + msg("には、dataチャンクが有りません"));
        return;
    }
    // The samples the file holds: a data chunk cut short by the end of the
    // file (a lost pad byte, a streaming writer's unknown size, a truncated
    // copy) plays what is there. A data size of 0 is empty when another chunk
    // follows it; with nothing after it, it is a streaming or unfinished
    // writer's unknown size (its RIFF size may still be the header's alone)
    // and the samples run to the end of the file.
    std::uint64_t held = data.held;
    if (data.size == 0 && !file->chunkStartsAt(data.dataOffset)) held = file->size() - data.dataOffset;
    DataSize = static_cast<std::uint32_t>(std::min<std::uint64_t>(held, UINT32_MAX));

    ds::BufferDesc desc;
    desc.size = 20;
    desc.flags = ds::kBufferStatic | ds::kBufferCtrlFrequency | ds::kBufferCtrlVolume |
                 (is3D ? ds::kBufferCtrl3D : ds::kBufferCtrlPan);
    if (owner_->StickyFocus) desc.flags |= ds::kBufferStickyFocus;
    desc.bufferBytes = DataSize;
    desc.format = &WaveFormat;
    CheckDDSDResult(owner_->SoundDevice->createSoundBuffer(desc, SoundBuffer),
                    msg("サウンドバッファの作成に失敗しました"));
    if (!SoundBuffer) return;

    void* p1 = nullptr;
    void* p2 = nullptr;
    std::uint32_t n1 = 0, n2 = 0;
    if (CheckDDSDResult(SoundBuffer->lock(0, DataSize, &p1, &n1, &p2, &n2),
                        msg("LoadWAV中に、サウンドバッファのロックが失敗しました")) != 0)
        return;
    std::size_t got = file->read(p1, n1);
    if (n2 != 0) got += file->read(p2, n2);
    CheckDDSDResult(SoundBuffer->unlock(p1, n1, p2, n2),
                    msg("LoadWAV中に、サウンドバッファのアンロックが失敗しました"));
    if (got != static_cast<std::size_t>(n1) + n2) {
        // The file shrank under us: play nothing that was not read.
        ds::release(SoundBuffer);
        file.reset();
        ReportDDSDError(fileName + msg("には、dataチャンクが有りません"));
        return;
    }
    SoundBuffer->setFrequency(WaveFormat.samplesPerSec);
}

TDDSDGenWave::~TDDSDGenWave() {
    if (owner_ && owner_->SoundDevice && SoundBuffer) {
        quietly([&] { CheckDDSDResult(ds::release(SoundBuffer), msg("二次バッファの解放に失敗しました")); });
    }
}

TDDSDWave3D::TDDSDWave3D(TDDSD* Owner, const std::string& FileName)
    : TDDSDGenWave(Owner, FileName, true), Params3D(std::make_unique<TDDSDParams3D>(nullptr)) {}

TDDSDWave3D::~TDDSDWave3D() { Params3D.reset(); }

// ---------------------------------------------------------------- channels

TDDSDChannel::TDDSDChannel(TDDSD* Owner)
    : Params3D(std::make_unique<TDDSDParams3D>(this)), owner_(Owner) {}

TDDSDChannel::~TDDSDChannel() {
    SoundBuffer3D.reset();
    SoundBuffer.reset();
}

void TDDSDChannel::SetWaveData(TDDSDGenWave* Wave) {
    if (!owner_->SoundDevice) return;
    if (SoundBuffer3D)
        CheckDDSDResult(ds::release(SoundBuffer3D), msg("setWaveData 3Dサウンドバッファの解放に失敗しました"));
    if (SoundBuffer)
        CheckDDSDResult(ds::release(SoundBuffer), msg("setWaveData サウンドバッファの解放に失敗しました"));
    if (!Wave) return;
    CheckDDSDResult(owner_->SoundDevice->duplicateSoundBuffer(Wave->SoundBuffer.get(), SoundBuffer),
                    msg("setWaveData サウンドバッファの複製に失敗しました"));
    if (auto* w3 = dynamic_cast<TDDSDWave3D*>(Wave)) {
        Is3D = true;
        if (SoundBuffer) {
            CheckDDSDResult(SoundBuffer->query3DBuffer(SoundBuffer3D),
                            msg("setWaveData 3Dサウンドバッファの作成に失敗しました"));
        }
        SetParams3D(*w3->Params3D);
    } else {
        Is3D = false;
    }
    BaseFrequency = Wave->WaveFormat.samplesPerSec;
}

void TDDSDChannel::Play() {
    if (!SoundBuffer) return;
    SoundBuffer->setCurrentPosition(0);
    SoundBuffer->play(0);
}

void TDDSDChannel::PlayLoop() {
    if (!SoundBuffer) return;
    SoundBuffer->setCurrentPosition(0);
    SoundBuffer->play(ds::kPlayLooping);
}

void TDDSDChannel::Stop() {
    if (SoundBuffer) SoundBuffer->stop();
}

void TDDSDChannel::SetFrequencyRate(double Rate) {
    if (!SoundBuffer) return;
    long double product = static_cast<long double>(BaseFrequency) * static_cast<long double>(Rate);
    long double whole = std::trunc(product);
    // Beyond 64 bits (or not a number) the truncation itself fails; within
    // them the low 32 bits are kept, as a 32-bit store does.
    if (!std::isfinite(whole) || std::fabs(whole) >= 9223372036854775808.0L)
        throw std::domain_error("frequency rate out of range");
    auto bits = static_cast<std::uint32_t>(static_cast<std::uint64_t>(static_cast<std::int64_t>(whole)));
    Frequency = static_cast<std::int32_t>(bits);
    SoundBuffer->setFrequency(bits);
}

void TDDSDChannel::SetVolume(std::int32_t Value) {
    if (!SoundBuffer) return;
    Volume = Value;
    SoundBuffer->setVolume(Value);
}

std::uint32_t TDDSDChannel::GetStatus() {
    if (!SoundBuffer) return 0;
    std::uint32_t status = 0;
    if (ds::failed(SoundBuffer->getStatus(status))) return 0;
    return status;
}

void TDDSDChannel::SetParams3D(TDDSDParams3D& Params) { Params3D->Assign(Params); }

// ---------------------------------------------------------------- component

TDDSD::TDDSD(QObject* Owner) : QObject(Owner) {
    ChannelCount = 8;
    StickyFocus = true;
    Use3D = false;
    SetDebugOption(dsoHaltOnError);
}

void TDDSD::Loaded() {
    SetDebugOption(debugOption_);
    Initialize();
}

void TDDSD::SetDebugOption(TDDSDDebugOption Value) {
    debugOption_ = Value;
    ddsdReporter().setFlags((Value & dsoHaltOnError) != 0, (Value & dsoDebugMessage) != 0,
                            (Value & dsoExceptOnError) != 0);
}

void TDDSD::releaseDevice() {
    Listener.reset();
    if (ListenerInterface)
        CheckDDSDResult(ds::release(ListenerInterface), msg("DirectSound3D Listnerの解放に失敗しました"));
    if (PrimaryBuffer) CheckDDSDResult(ds::release(PrimaryBuffer), msg("一次バッファの解放に失敗しました"));
    if (SoundDevice) CheckDDSDResult(ds::release(SoundDevice), msg("DirectSoundの解放に失敗しました"));
}

bool TDDSD::Initialize() {
    Channels.clear();
    releaseDevice();
    Initialized = false;

    const std::uint32_t count = std::max<std::uint32_t>(ChannelCount, 1);
    Channels.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i) Channels.push_back(std::make_unique<TDDSDChannel>(this));

    if (ds::createDevice(SoundDevice) != ds::kOk || !SoundDevice) {
        // No sound on this machine: the component runs on a device that plays
        // nothing but keeps each sound's time, so that whatever waits for a
        // sound to end (the doors for the melody) waits as long as with sound.
        if (!silenceLogged_) qWarning("no sound device opens: the drive runs without sound");
        silenceLogged_ = true;
        SoundDevice = ds::makeNullDevice();
        ds::BufferDesc desc;
        desc.flags = ds::kBufferPrimary | (Use3D ? ds::kBufferCtrl3D : 0);
        SoundDevice->createSoundBuffer(desc, PrimaryBuffer);
        if (Use3D && PrimaryBuffer) PrimaryBuffer->queryListener(ListenerInterface);
        Initialized = false;
        return false;
    }
    Initialized = true;
    CheckDDSDResult(SoundDevice->setCooperativeLevel(parent(), ds::kLevelPriority),
                    msg("DirectSoundの協調レベルの設定に失敗しました"));
    ds::BufferDesc desc;
    desc.size = 20;
    desc.flags = ds::kBufferPrimary | (Use3D ? ds::kBufferCtrl3D : 0);
    CheckDDSDResult(SoundDevice->createSoundBuffer(desc, PrimaryBuffer), msg("一次バッファの作成に失敗しました"));
    if (!Use3D) return true;
    if (PrimaryBuffer) {
        CheckDDSDResult(PrimaryBuffer->queryListener(ListenerInterface),
                        msg("DirectSound3D Listenerの作成に失敗しました"));
    }
    Listener = std::make_unique<TDDSDListener>(this);
    return true;
}

TDDSDChannel* TDDSD::GetChannel(std::int32_t Index) {
    if (Index >= 0 && static_cast<std::size_t>(Index) < Channels.size()) return Channels[Index].get();
    char text[160];
    std::snprintf(text, sizeof text, "チャンネル番号%dは無効です、%d～%dの範囲で指定してください", Index, 0,
                  static_cast<int>(Channels.size()) - 1);
    std::string report = msg(text);
    ReportDDSDError(report);
    ddsdReporter().haltIfSet(report);
    return nullptr;
}

void TDDSD::SetPrimaryFormat(std::int32_t SamplesPerSec, std::uint16_t BitsPerSample, bool Stereo) {
    if (!SoundDevice || !PrimaryBuffer) return;
    ds::WaveFormat f;
    f.formatTag = ds::kFormatPcm;
    f.channels = Stereo ? 2 : 1;
    f.samplesPerSec = static_cast<std::uint32_t>(SamplesPerSec);
    f.blockAlign = static_cast<std::uint16_t>((BitsPerSample / 8) * f.channels);
    f.avgBytesPerSec = f.blockAlign * f.samplesPerSec;
    f.bitsPerSample = BitsPerSample;
    f.extraSize = 0;
    CheckDDSDResult(PrimaryBuffer->setFormat(f), msg("プライマリ・バッファのフォーマットの設定に失敗しました"));
}

TDDSD::~TDDSD() {
    Channels.clear();
    quietly([&] { releaseDevice(); });
}

}  // namespace rv
