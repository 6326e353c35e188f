#include "platform/jpeg.h"

#include <csetjmp>
#include <cstdio>
// jpeglib.h needs size_t and FILE declared first, and jerror.h its configuration.
#include <jpeglib.h>
#include <jerror.h>

namespace rv {

namespace {

struct Check {
    jpeg_error_mgr mgr;
    std::jmp_buf stop;
    char fault[JMSG_LENGTH_MAX];
};

// The warnings that mean part of the picture is missing or wrong.
bool damaging(int code) {
    switch (code) {
        case JWRN_JPEG_EOF:
        case JWRN_HIT_MARKER:
        case JWRN_HUFF_BAD_CODE:
#if JPEG_LIB_VERSION >= 70 || defined(C_ARITH_CODING_SUPPORTED) || defined(D_ARITH_CODING_SUPPORTED)
        case JWRN_ARITH_BAD_CODE:
#endif
        case JWRN_MUST_RESYNC:
        case JWRN_NOT_SEQUENTIAL:
        case JWRN_BOGUS_PROGRESSION:
            return true;
        default:
            return false;
    }
}

void stopAtError(j_common_ptr cinfo) {
    auto* check = reinterpret_cast<Check*>(cinfo->err);
    cinfo->err->format_message(cinfo, check->fault);
    std::longjmp(check->stop, 1);
}

void noteWarning(j_common_ptr cinfo, int level) {
    auto* check = reinterpret_cast<Check*>(cinfo->err);
    if (level < 0) {
        ++cinfo->err->num_warnings;
        if (!check->fault[0] && damaging(cinfo->err->msg_code)) cinfo->err->format_message(cinfo, check->fault);
    }
}

void noOutput(j_common_ptr) {}

// The whole decode, at an eighth of the size: every byte of entropy data is
// still read, so each fault is met, for a fraction of the work. Nothing with a
// destructor lives here, as the error handler leaves by longjmp.
void decode(jpeg_decompress_struct* cinfo, Check* check, const std::uint8_t* data, std::size_t size) {
    if (setjmp(check->stop)) return;
    jpeg_create_decompress(cinfo);
    jpeg_mem_src(cinfo, data, static_cast<unsigned long>(size));
    jpeg_read_header(cinfo, TRUE);
    cinfo->out_color_space = cinfo->jpeg_color_space;  // no colour conversion is needed to find faults
    cinfo->scale_num = 1;
    cinfo->scale_denom = 8;
    cinfo->dct_method = JDCT_IFAST;
    cinfo->do_fancy_upsampling = FALSE;
    jpeg_start_decompress(cinfo);
    const std::size_t row = std::size_t(cinfo->output_width) * std::size_t(cinfo->output_components);
    JSAMPARRAY line = (*cinfo->mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(cinfo), JPOOL_IMAGE,
                                                   JDIMENSION(row ? row : 1), 1);
    while (cinfo->output_scanline < cinfo->output_height && !check->fault[0]) jpeg_read_scanlines(cinfo, line, 1);
    if (!check->fault[0]) jpeg_finish_decompress(cinfo);
}

}  // namespace

std::string jpegDamage(const std::uint8_t* data, std::size_t size) {
    if (!data || size == 0) return "empty file";
    Check check{};
    jpeg_decompress_struct cinfo{};
    cinfo.err = jpeg_std_error(&check.mgr);
    check.mgr.error_exit = stopAtError;
    check.mgr.emit_message = noteWarning;
    check.mgr.output_message = noOutput;
    decode(&cinfo, &check, data, size);
    jpeg_destroy_decompress(&cinfo);
    return check.fault;
}

}  // namespace rv
