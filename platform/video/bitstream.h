#pragma once
// What a picture's own bitstream says of itself: whether a decode can start at
// it (MPEG-4, H.264), an MPEG-4 stream's layer headers, and its not-coded pictures.
#include <cstddef>
#include <cstdint>

namespace rv::avi {

// What a picture's own bitstream says of it as a place to start decoding.
enum class Access { Key, NotKey, Unknown };

// H.264: the access unit holds an IDR picture, or a recovery point before its
// first slice. NAL units follow start codes, or with `nalLength` > 0 each is led by
// its length in that many bytes.
Access h264Access(const uint8_t* p, size_t n, int nalLength);

// H.264: the access unit's first slice is of an IDR picture, which no picture after
// it refers past. -1 when p[0..n) holds no slice.
int h264Idr(const uint8_t* p, size_t n, int nalLength);

// H.264: every slice of the access unit has nal_ref_idc 0, so that no picture
// refers to it. False when p[0..n) holds no slice.
bool h264Unreferenced(const uint8_t* p, size_t n, int nalLength);

// Where the bytes after the first start code 00 00 01 `code` (any of `code` to
// `code + span`) begin in p[0..n), or n.
size_t afterStartCode(const uint8_t* p, size_t n, uint8_t code, uint8_t span = 0);

// What an MPEG-4 stream's headers say that its frames need: how many bits a
// picture's time increment takes (0 when there is no layer header), and whether
// its B-frames are packed, each with the anchor before it in one chunk (the
// encoder's user data string says so).
struct Mpeg4Layer {
    int timeBits = 0;
    bool packed = false;
    bool interlaced = false;  // its pictures may be coded as fields
};
Mpeg4Layer mpeg4Layer(const uint8_t* p, size_t n);

// The chunk's first picture (VOP) is one that says it is not coded.
bool notCodedVop(const uint8_t* p, size_t n, int timeBits);

// MPEG-4 video: the chunk's first picture is an I-VOP that is coded. XviD's
// placeholder after a packed chunk is an I-VOP without a picture; a decode that
// starts there has nothing to refer to. With `timeBits` 0 (no layer header seen)
// every I-VOP counts.
Access mpeg4Access(const uint8_t* p, size_t n, int timeBits);

// MPEG-4 video: the pictures (VOPs) of a chunk, in order, with their coding type
// (0 I, 1 P, 2 B, 3 S) and whether they are coded (with `timeBits` 0, every one
// counts as coded); `closedGroup` when a group header before the first one says
// its group is closed. At most `most` pictures are listed.
struct Mpeg4Vop {
    int type = 0;
    bool coded = true;
};
struct Mpeg4Chunk {
    bool closedGroup = false;
    int count = 0;
    Mpeg4Vop vops[4];
};
Mpeg4Chunk mpeg4Chunk(const uint8_t* p, size_t n, int timeBits);

// A packed MPEG-4 chunk that the next not-coded chunk only holds the place of: its
// first picture is a B-frame, or a second picture follows the first. False when
// p[0..n) may hold a second picture further on.
bool carriesPictureOn(const uint8_t* p, size_t n);


// The older codecs whose pictures say in their bytes whether a decode can start
// at them, from a fresh decoder, with every pixel its own. Each takes the first
// n bytes of a chunk of `size`; where a look needs the whole chunk and n is
// less, or the bytes do not say, the answer is Unknown.
struct PictureShape {
    int width = 0, height = 0;
    int bits = 0;  // bits per pixel of the coded picture
};
// MPEG-1 and MPEG-2 video: an I picture after a sequence header.
Access mpeg12Access(const uint8_t* p, size_t n);
// DivX 3 and the Windows Media codecs of its family (MS-MPEG-4 v2, v3, WMV1;
// `wmv2`: WMV2): the picture type the chunk starts with.
Access msmpeg4Access(const uint8_t* p, size_t n, bool wmv2);
// ZMBV: the frame header's key flag.
Access zmbvAccess(const uint8_t* p, size_t n);
// Cinepak: a frame whose codebooks are its own, all of its strips key strips.
Access cinepakAccess(const uint8_t* p, size_t n, size_t size);
// MS Video 1: no block of the frame is skipped (kept from the picture before).
Access msvideo1Access(const uint8_t* p, size_t n, size_t size, const PictureShape& shape);
// MS RLE, 4 and 8 bits: every pixel of every row is written, none skipped.
Access msrleAccess(const uint8_t* p, size_t n, size_t size, const PictureShape& shape);

}  // namespace rv::avi
