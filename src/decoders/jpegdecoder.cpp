#include <ravoved/decoders/jpegdecoder.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <new>

// jpeglib.h needs the stdio declarations above.
#include <jpeglib.h>

#include <jerror.h>

#include "decoders/imagesize.h"

namespace Mivo {

namespace {

constexpr int channelBits = 8;
constexpr std::size_t bgrBytes = 3;
constexpr unsigned char marker = 0xFF;
constexpr unsigned char startOfImage = 0xD8;

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

// libjpeg's state, its error handling and the way back from an error: plain C data, so that a
// jump out of libjpeg skips no destructor.
struct Reader {
    jpeg_decompress_struct info;
    jpeg_error_mgr errors;
    jpeg_progress_mgr progress;
    std::jmp_buf escape;
    bool created;
};

Reader& readerOf(j_common_ptr common) {
    return *static_cast<Reader*>(common->client_data);
}

// libjpeg's default handler exits the process; this one jumps back to the reading step.
[[noreturn]] void escapeFromLibjpeg(j_common_ptr common) {
    std::longjmp(readerOf(common).escape, 1);
}

// Warnings are not printed. Data that ends early, at the end of the file or at a marker, would
// come out as grey blocks: such a file is refused at once instead of decoded in vain.
void noteWarning(j_common_ptr common, int level) {
    const int code = common->err->msg_code;
    if (level < 0 && (code == JWRN_JPEG_EOF || code == JWRN_HIT_MARKER)) {
        escapeFromLibjpeg(common);
    }
}

void silence(j_common_ptr) {}

// A progressive file may hold any number of scans, each a pass over the whole image.
void limitScans(j_common_ptr common) {
    auto* info = reinterpret_cast<j_decompress_ptr>(common);
    if (info->input_scan_number > JpegDecoder::maximumScans) {
        escapeFromLibjpeg(common);
    }
}

bool hasStartOfImage(std::FILE* file) {
    unsigned char bytes[3] = {};
    const bool found = std::fread(bytes, 1, sizeof bytes, file) == sizeof bytes &&
                       bytes[0] == marker && bytes[1] == startOfImage && bytes[2] == marker;
    std::rewind(file);
    return found;
}

bool readHeader(Reader& reader, std::FILE* file) {
    reader.info.err = jpeg_std_error(&reader.errors);
    reader.errors.error_exit = escapeFromLibjpeg;
    reader.errors.emit_message = noteWarning;
    reader.errors.output_message = silence;
    reader.info.client_data = &reader;
    if (setjmp(reader.escape) != 0) {
        return false;
    }
    jpeg_create_decompress(&reader.info);
    reader.created = true;
    reader.progress.progress_monitor = limitScans;
    reader.info.progress = &reader.progress;
    jpeg_stdio_src(&reader.info, file);
    return jpeg_read_header(&reader.info, TRUE) == JPEG_HEADER_OK;
}

// Grey and colour come out blue first; four-channel files are not colours a surface can show.
bool start(Reader& reader) {
    const J_COLOR_SPACE space = reader.info.jpeg_color_space;
    if (space == JCS_CMYK || space == JCS_YCCK || reader.info.num_components > 3) {
        return false;
    }
    if (!ImageSize::isAcceptable(reader.info.image_width, reader.info.image_height)) {
        return false;
    }
    if (setjmp(reader.escape) != 0) {
        return false;
    }
    reader.info.out_color_space = JCS_EXT_BGR;
    return jpeg_start_decompress(&reader.info) == TRUE && reader.info.output_components == 3;
}

bool readRows(Reader& reader, unsigned char* image) {
    if (setjmp(reader.escape) != 0) {
        return false;
    }
    const std::size_t rowBytes = std::size_t{reader.info.output_width} * bgrBytes;
    while (reader.info.output_scanline < reader.info.output_height) {
        JSAMPROW row = image + std::size_t{reader.info.output_scanline} * rowBytes;
        if (jpeg_read_scanlines(&reader.info, &row, 1) != 1) {
            return false;
        }
    }
    return true;
}

}  // namespace

JpegDecoder::~JpegDecoder() {
    closeFile();
}

Decoder* JpegDecoder::createInstance() {
    return new JpegDecoder();
}

bool JpegDecoder::openFile(const char* fileName) {
    closeFile();
    if (fileName == nullptr) {
        return false;
    }
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(fileName, "rb"));
    if (!file || !hasStartOfImage(file.get())) {
        return false;
    }
    auto reader = std::unique_ptr<Reader>(new (std::nothrow) Reader{});
    if (!reader) {
        return false;
    }
    bool read = readHeader(*reader, file.get()) && start(*reader);
    if (read) {
        const std::size_t bytes = std::size_t{reader->info.output_width} *
                                  std::size_t{reader->info.output_height} * bgrBytes;
        image_.reset(new (std::nothrow) unsigned char[bytes]);
        read = image_ && readRows(*reader, image_.get());
    }
    if (read) {
        source_info_.width = static_cast<int>(reader->info.output_width);
        source_info_.height = static_cast<int>(reader->info.output_height);
        source_info_.bits_per_pixel = static_cast<int>(bgrBytes) * channelBits;
    } else {
        image_.reset();
    }
    if (reader->created) {
        jpeg_destroy_decompress(&reader->info);  // also after an error: it frees libjpeg's pools
    }
    return read;
}

bool JpegDecoder::decode(char* buffer, unsigned int size, int* decodedBytes) {
    if (!image_ || buffer == nullptr) {
        return false;
    }
    const std::size_t imageBytes = static_cast<std::size_t>(source_info_.width) *
                                   static_cast<std::size_t>(source_info_.height) * bgrBytes;
    const std::size_t copied = std::min<std::size_t>(size, imageBytes);
    std::memcpy(buffer, image_.get(), copied);
    if (decodedBytes != nullptr) {
        *decodedBytes = static_cast<int>(copied);
    }
    image_.reset();
    return true;
}

bool JpegDecoder::closeFile() {
    image_.reset();
    return true;
}

}  // namespace Mivo
