// Fuzzed bytes as a file for the JPEG decoder, whose pixels must equal libjpeg's own decode of
// the same bytes from memory with the same settings, and which accepts exactly what that
// decode finishes without an error or a sign of data that ended early.
#include <cstdio>
// jpeglib.h needs the stdio declarations above.
#include <jpeglib.h>

#include <jerror.h>

#include <csetjmp>

#include <ravoved/decoders/jpegdecoder.h>

#include "imagefuzzing.h"

namespace {

using Mivo::Fuzzing::require;

// The result starts as refused, so each early return means a refusal. The rows in bgr are top
// first, three bytes a pixel, without padding.
struct Reference {
    Mivo::Fuzzing::Decoded result = Mivo::Fuzzing::Decoded::refused;
    JDIMENSION width = 0;
    JDIMENSION height = 0;
    std::vector<unsigned char> bgr;
};

// What the callbacks need to leave libjpeg: client_data points back here, and escape is the place
// to jump to.
struct Session {
    jpeg_decompress_struct info;
    jpeg_error_mgr errors;
    std::jmp_buf escape;
};

// An error_exit handler must not return to libjpeg, and the library's default one ends the
// process.
[[noreturn]] void escape(j_common_ptr common) {
    std::longjmp(static_cast<Session*>(common->client_data)->escape, 1);
}

// Negative levels are warnings, the others trace messages. Only the two signs of missing data
// refuse the file; after other warnings decoding goes on and the pixels still count.
void warning(j_common_ptr common, int level) {
    const int code = common->err->msg_code;
    if (level < 0 && (code == JWRN_JPEG_EOF || code == JWRN_HIT_MARKER)) {
        escape(common);
    }
}

void quiet(j_common_ptr) {}

// No object with a destructor lives in this frame, which libjpeg's errors jump out of.
bool readReference(Session& session, const std::uint8_t* data, std::size_t size,
                   Reference& reference) {
    // Returns 0 when the jump is set up and 1 when escape comes back here.
    if (setjmp(session.escape) != 0) {
        return false;
    }
    jpeg_mem_src(&session.info, data, static_cast<unsigned long>(size));
    jpeg_read_header(&session.info, TRUE);
    const J_COLOR_SPACE space = session.info.jpeg_color_space;
    if (space == JCS_CMYK || space == JCS_YCCK || session.info.num_components > 3) {
        return false;
    }
    reference.width = session.info.image_width;
    reference.height = session.info.image_height;
    // Decided from the header alone, before memory is taken for the pixels.
    if (std::size_t{reference.width} * reference.height > Mivo::Fuzzing::comparedPixelLimit) {
        reference.result = Mivo::Fuzzing::Decoded::tooLarge;
        return true;
    }
    // Blue first, the byte order in which compare reads bgr.
    session.info.out_color_space = JCS_EXT_BGR;
    jpeg_start_decompress(&session.info);
    reference.bgr.resize(std::size_t{reference.width} * reference.height * 3);
    // output_scanline advances with each row read, so the row pointer is worked out anew every
    // time.
    while (session.info.output_scanline < session.info.output_height) {
        JSAMPROW row =
            reference.bgr.data() + std::size_t{session.info.output_scanline} * reference.width * 3;
        jpeg_read_scanlines(&session.info, &row, 1);
    }
    reference.result = Mivo::Fuzzing::Decoded::image;
    return true;
}

Reference decodeReference(const std::uint8_t* data, std::size_t size) {
    Reference reference;
    // The size is tested first so that the three reads stay inside the input.
    if (size < 3 || data[0] != 0xFF || data[1] != 0xD8 || data[2] != 0xFF) {
        return reference;
    }
    Session session{};
    session.info.err = jpeg_std_error(&session.errors);
    session.errors.error_exit = escape;
    session.errors.emit_message = warning;
    session.errors.output_message = quiet;
    // Creating the decompressor clears the rest of the struct but keeps err and client_data, so
    // both are set before it.
    session.info.client_data = &session;
    jpeg_create_decompress(&session.info);
    if (!readReference(session, data, size, reference)) {
        reference.result = Mivo::Fuzzing::Decoded::refused;
    }
    // Reached after success, refusal and a jump alike, and frees what libjpeg holds even in
    // mid-decode.
    jpeg_destroy_decompress(&session.info);
    return reference;
}

void compare(const Mivo::Fuzzing::ArgbImage& image, const Reference& reference) {
    require(static_cast<JDIMENSION>(image.width) == reference.width &&
                static_cast<JDIMENSION>(image.height) == reference.height,
            "the size libjpeg reads");
    require(image.bitsPerPixel == 24, "24 bits per pixel");
    for (std::size_t i = 0; i < image.pixels.size(); ++i) {
        const unsigned char* p = &reference.bgr[i * 3];
        // Blue 10, green 20 and red 30 become 0xFF1E140A.
        const std::uint32_t expected =
            0xFF000000u | std::uint32_t{p[2]} << 16 | std::uint32_t{p[1]} << 8 | p[0];
        require(image.pixels[i] == expected, "every pixel as libjpeg decodes it");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Mivo::JpegDecoder prototype;
    static Mivo::Fuzzing::ScratchFile file;
    Mivo::Fuzzing::ArgbImage image;
    const Mivo::Fuzzing::Decoded decoded =
        Mivo::Fuzzing::decodeToArgb(prototype, file.write(data, size), image);
    const Reference reference = decodeReference(data, size);
    // A side that stopped at the pixel limit has not decoded anything, so it cannot say whether
    // the rest of the file is good.
    if (decoded == Mivo::Fuzzing::Decoded::tooLarge ||
        reference.result == Mivo::Fuzzing::Decoded::tooLarge) {
        return 0;
    }
    require(decoded == reference.result, "the decoder accepts exactly what libjpeg decodes");
    if (decoded == Mivo::Fuzzing::Decoded::image) {
        compare(image, reference);
    }
    return 0;
}
