/*
 * Exercises the RIFF chunk reader on files built byte by byte and written into a temporary folder.
 * Each search first descends into the RIFF chunk of form WAVE and then looks for a chunk inside
 * it. Ascending leaves a chunk so that the next search starts after it. The tests pin down how
 * searches skip chunks and their pad bytes, stay inside their parent and never move backwards.
 * They also check how sizes that claim more than the file holds are clamped, and how a chunk
 * header at an offset is recognised without moving the read position.
 */
#include <gtest/gtest.h>

#include "platform/byte_order.h"
#include "platform/mmio.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wav_builder.h"

namespace {

using namespace rv::mmio;
using rv::fourcc;
using rvtest::WavBuilder;

// The fixture owns the temporary folder. Each open writes its bytes to the same file name and
// records a failed open as a test failure, while still returning the empty result.
class RiffReader : public testing::Test {
protected:
    std::unique_ptr<RiffFile> open(const std::string& bytes) {
        auto f = RiffFile::open(dir.write("f.wav", bytes));
        EXPECT_TRUE(f);
        return f;
    }
    rvtest::TempDir dir;
};

TEST_F(RiffReader, FindsChunksPastOddPaddedOnesAndAscendsOverPads) {
    auto f = open(WavBuilder()
                      .chunk("LIST", std::string("INFOabc", 7))  // odd: one pad byte follows
                      .chunk("fmt ", "0123456789", true)
                      .chunk("junk", "x")
                      .data("ABCDE")
                      .bytes());
    ChunkInfo riff;
    riff.formType = fourcc("WAVE");
    ASSERT_EQ(f->descend(riff, nullptr, kFindRiff), kOk);
    // The RIFF size counts everything after its eight-byte id and size header, so a well-formed
    // file gives the file size minus 8.
    EXPECT_EQ(riff.size, f->size() - 8);

    ChunkInfo fmt;
    fmt.id = fourcc("fmt ");
    // The search starts after the form type and must skip the LIST chunk's seven bytes plus its
    // pad byte to land on fmt.
    ASSERT_EQ(f->descend(fmt, &riff, kFindChunk), kOk);
    EXPECT_EQ(fmt.size, 10u);
    char buf[4];
    ASSERT_EQ(f->read(buf, 4), 4u);
    EXPECT_EQ(std::string(buf, 4), "0123");
    // Ascending after reading 4 of the 10 bytes moves past the rest of fmt. The next search then
    // begins at the junk chunk, whose single byte is followed by a pad.
    ASSERT_EQ(f->ascend(fmt), kOk);

    ChunkInfo data;
    data.id = fourcc("data");
    ASSERT_EQ(f->descend(data, &riff, kFindChunk), kOk);
    EXPECT_EQ(data.size, 5u);
    char five[8];
    ASSERT_EQ(f->read(five, 5), 5u);
    EXPECT_EQ(std::string(five, 5), "ABCDE");
}

TEST_F(RiffReader, SearchStaysInsideItsParentAndStartsWhereItIs) {
    // The RIFF chunk ends before the trailing "data" chunk.
    std::string inside = WavBuilder().format(1, 8000, 8).bytes();
    std::string file = inside + rvtest::chunk("data", "ABCD");
    auto f = open(file);
    ChunkInfo riff;
    riff.formType = fourcc("WAVE");
    ASSERT_EQ(f->descend(riff, nullptr, kFindRiff), kOk);
    ChunkInfo data;
    data.id = fourcc("data");
    // The data chunk lies past the RIFF chunk's stated end, so a search bounded by riff fails even
    // though the bytes are in the file.
    EXPECT_EQ(f->descend(data, &riff, kFindChunk), kErrChunkNotFound);

    // A chunk before the current position is not found again.
    auto g = open(WavBuilder().data("AB").format(1, 8000, 8).bytes());
    ASSERT_EQ(g->descend(riff, nullptr, kFindRiff), kOk);
    ChunkInfo fmt;
    fmt.id = fourcc("fmt ");
    ASSERT_EQ(g->descend(fmt, &riff, kFindChunk), kOk);
    g->ascend(fmt);
    // Here data comes before fmt, and the search resumes from the end of fmt rather than from the
    // start of the parent, so data is not found.
    EXPECT_EQ(g->descend(data, &riff, kFindChunk), kErrChunkNotFound);
}

TEST_F(RiffReader, LyingSizesNeverReachPastTheFile) {
    const std::string wave = WavBuilder().format(1, 8000, 8).bytes();
    // held is the part of a chunk the file actually backs: the stated size when it fits, otherwise
    // what remains after the header.
    const std::uint64_t rest = wave.size() - 8;  // what the file holds after the RIFF header
    struct Case {
        const char* what;
        std::string bytes;
        Result riffResult;
        std::uint64_t held;
    } cases[] = {
        {"RIFF as large as the file", wave, kOk, rest},
        {"RIFF larger than the file", WavBuilder().format(1, 8000, 8).riffSize(1000).bytes(), kOk, rest},
        {"RIFF of 4 GiB", WavBuilder().format(1, 8000, 8).riffSize(0xFFFFFFFFu).bytes(), kOk, rest},
        {"RIFF of size 0, left by a streaming writer", WavBuilder().format(1, 8000, 8).riffSize(0).bytes(), kOk,
         rest},
        {"RIFF smaller than the file", WavBuilder().format(1, 8000, 8).riffSize(12).bytes(), kOk, 12},
        {"RIFF too small for its form, cut short", std::string("RIFF\x02\0\0\0WA", 10), kErrChunkNotFound, 0},
        {"another form", WavBuilder().form("AVI ").bytes(), kErrChunkNotFound, 0},
        {"not RIFF", "hello world, this is text", kErrChunkNotFound, 0},
        {"empty", "", kErrChunkNotFound, 0},
    };
    // Stated sizes of 1000, 4 GiB and 0 all fall back to what the file holds; only a size smaller
    // than the file, 12 here, is kept as held.
    for (const Case& c : cases) {
        auto f = open(c.bytes);
        ChunkInfo riff;
        riff.formType = fourcc("WAVE");
        EXPECT_EQ(f->descend(riff, nullptr, kFindRiff), c.riffResult) << c.what;
        if (c.riffResult == kOk) {
            EXPECT_EQ(riff.held, c.held) << c.what;
        }
    }

    // A skipped chunk that claims more than its parent holds ends the search.
    auto f = open(WavBuilder().chunk("junk", "abc", true, 0x7FFFFFF0u).data("ABCD").bytes());
    ChunkInfo riff;
    riff.formType = fourcc("WAVE");
    ASSERT_EQ(f->descend(riff, nullptr, kFindRiff), kOk);
    ChunkInfo data;
    data.id = fourcc("data");
    // The junk chunk's claimed size runs past the RIFF chunk's end, so the search stops there
    // instead of jumping beyond the parent.
    EXPECT_EQ(f->descend(data, &riff, kFindChunk), kErrChunkNotFound);

    // A found chunk keeps its stated size and is held up to the file's end;
    // reading stops there.
    auto g = open(WavBuilder().chunk("data", "ABCD", true, 0xFFFFFFF0u).bytes());
    ASSERT_EQ(g->descend(riff, nullptr, kFindRiff), kOk);
    ASSERT_EQ(g->descend(data, &riff, kFindChunk), kOk);
    // size reports the header's claim unchanged, while held is the 4 payload bytes left in the
    // file, and a 64-byte read returns only those 4.
    EXPECT_EQ(data.size, 0xFFFFFFF0u);
    EXPECT_EQ(data.held, 4u);
    std::string buf(64, '\0');
    EXPECT_EQ(g->read(buf.data(), buf.size()), 4u);
}

// Whether a chunk starts at an offset: four printable characters and data
// that lies in the file. The position does not move.
TEST_F(RiffReader, TellsWhetherAChunkStartsAtAnOffset) {
    // The header takes 12 bytes, so each candidate chunk header begins at offset 12.
    const std::string head = "RIFF" + rvtest::le32(0) + "WAVE";  // 12 bytes
    struct Case {
        const char* what;
        std::string after;
        bool chunk;
    } cases[] = {
        {"a LIST of text", "LIST" + rvtest::le32(8) + "INFOabcd", true},
        {"a chunk whose pad byte is missing", "LIST" + rvtest::le32(7) + "INFOabc", true},
        {"a chunk of size 0 at the end", "junk" + rvtest::le32(0), true},
        {"a size past the end", "LIST" + rvtest::le32(9) + "INFOabcd", false},
        {"an id with a control character", std::string("LI\x01T", 4) + rvtest::le32(0), false},
        {"an id with a byte above 0x7E", std::string("LIS\x80", 4) + rvtest::le32(0), false},
        {"8-bit samples", std::string(40, '\x80'), false},
        {"a header cut short", "LIST" + rvtest::le32(0).substr(0, 3), false},
        {"nothing", "", false},
    };
    // A missing pad byte is tolerated, but a size of 9 with only 8 bytes present is not. An id
    // with a control byte or a byte above 0x7E fails, and so do a header shorter than eight bytes
    // and an empty tail.
    for (const Case& c : cases) {
        auto f = open(head + c.after);
        char first[4];
        // The first read leaves the position at 4. The second read must then return the RIFF size
        // bytes, which shows that chunkStartsAt put the position back.
        ASSERT_EQ(f->read(first, 4), 4u);
        EXPECT_EQ(f->chunkStartsAt(12), c.chunk) << c.what;
        EXPECT_EQ(f->position(), 4u) << c.what;
        ASSERT_EQ(f->read(first, 4), 4u);
        EXPECT_EQ(std::string(first, 4), rvtest::le32(0)) << c.what;
    }
}

// Both a missing name and the temporary folder itself give no reader.
TEST_F(RiffReader, OpenFailsForMissingFilesAndFolders) {
    EXPECT_FALSE(RiffFile::open(dir.path() / "missing.wav"));
    EXPECT_FALSE(RiffFile::open(dir.path()));
}

}  // namespace
