#include "platform/video/source.h"

#include <QtGlobal>
#include <algorithm>
#include <utility>

namespace rv::avi {

std::unique_ptr<Source> openSource(const std::filesystem::path& file, FormatPtr fmt, Descriptor chunks,
                                   int streamIndex, int32_t length, bool walk, int32_t* result,
                                   std::unique_ptr<FrameTable> walked) {
    int32_t ignored = kAviOk;
    int32_t& why = result ? *result : ignored;
    auto src = std::make_unique<Source>();
    src->file = openVideoFile(file, std::move(fmt), std::move(chunks), streamIndex, length, walk, &why,
                              std::move(walked));
    if (!src->file) return nullptr;
    VideoFile& f = *src->file;
    src->run = std::make_unique<Decoding>(f, src->pictures, src->kept, src->chunksFed);
    why = kAviErrCodecOpen;
    if (!src->run->openDecoder()) return nullptr;
    why = kAviOk;
    // The timing of a stream with B-frames and drop frames, where the table says
    // there are drop frames between its pictures or only the small chunks' tests
    // could say (MPEG-4): without such drop frames FFmpeg's timing is the chunks'
    // own, so none is read for it now.
    if (ownKeyDetection(f.id)) {
        const uint8_t gaps = f.gapsFromTable();
        if (gaps != VideoFile::kUnknown) f.gaps.store(gaps);
        if (gaps != VideoFile::kNo) f.timing = timeFramesAsFFmpeg(*src->run);
    }
    // An index found lying on the way: the table from a walk over the chunks.
    if (f.lied) return openSource(file, nullptr, Descriptor(), streamIndex, length, true, result);
    if (f.table.chunks.size() < size_t(std::max(length, 0)))
        qWarning("video %s: cut short: the file holds %zu of the %d frames its header gives", file.string().c_str(),
                 f.table.chunks.size(), length);
    return src;
}

}  // namespace rv::avi
