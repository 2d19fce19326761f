// Decoding three minutes of stereo music in 4096-byte pieces, through the library's decoders
// and, side by side in the same run, through vorbisfile and libsndfile called directly.
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <unistd.h>

#include <benchmark/benchmark.h>
#include <sndfile.h>
#include <vorbis/vorbisfile.h>

#include <ravoved/decoders/oggdecoder.h>
#include <ravoved/decoders/sampledecoder.h>
#include <ravoved/netlib/message.h>

#include "audiofixtures.h"

namespace {

// Generates one stereo tone, writes it as an Ogg Vorbis and a 16-bit WAV file, and times how fast
// each is decoded from opening to the end. Each format runs once through the library's decoder and
// once through the C library beneath, with pieces of the same size, so the two byte rates can be
// compared. The files are made once and shared, but an iteration opens its file anew, so the cost
// of opening is part of the time. The last benchmark gathers a whole decoded file in one message
// and reports the capacity it ended with.
constexpr int rate = 44100;
constexpr int seconds = 180;
constexpr unsigned int pieceSize = 4096;

// The directory has to stay the first member: members are initialized in declaration order, and
// both paths are made by calling it.
struct Music {
    Mivo::Testing::TempDir directory;
    std::string ogg = directory.file("music.ogg");
    std::string wav = directory.file("music.wav");
    Music() {
        const auto samples = Mivo::Testing::toneSamples(2, rate * seconds, rate);
        Mivo::Testing::writeOggVorbis(ogg, 2, rate, samples);
        Mivo::Testing::writeSoundFile(wav, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, rate, samples);
    }
};

// The static is built on the first call, and the benchmarks call this ahead of their loops, so
// encoding is never timed.
const Music& music() {
    static Music files;
    return files;
}

// Every piece through the decoder interface; the bytes delivered.
long long decodeThrough(Mivo::Decoder& decoder, const std::string& path) {
    alignas(short) char piece[pieceSize];
    decoder.openFile(path.c_str());
    long long total = 0;
    int count = 0;
    // Either sign ends the loop: a failed call, or a successful one that delivered nothing, which
    // would otherwise repeat forever.
    while (decoder.decode(piece, pieceSize, &count) && count > 0) {
        benchmark::DoNotOptimize(piece);
        total += count;
    }
    return total;
}

void finish(benchmark::State& state, long long bytes) {
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * bytes);
}

void OggThroughDecoder(benchmark::State& state) {
    const std::string& path = music().ogg;
    long long bytes = 0;
    for (auto _ : state) {
        Mivo::OggDecoder decoder;
        bytes = decodeThrough(decoder, path);
    }
    finish(state, bytes);
}

void OggThroughVorbisfile(benchmark::State& state) {
    const std::string& path = music().ogg;
    char piece[pieceSize];
    long long bytes = 0;
    for (auto _ : state) {
        OggVorbis_File file;
        // After a successful open the FILE belongs to vorbisfile, so ov_clear() closes it and
        // there is no fclose().
        ov_open(std::fopen(path.c_str(), "rb"), &file, nullptr, 0);
        int section = 0;
        long n = 0;
        bytes = 0;
        // Asks for little-endian, 16-bit, signed samples. A call may deliver less than a full
        // piece; 0 is the end of the stream and a negative value an error.
        while ((n = ov_read(&file, piece, pieceSize, 0, 2, 1, &section)) > 0) {
            benchmark::DoNotOptimize(piece);
            bytes += n;
        }
        ov_clear(&file);
    }
    finish(state, bytes);
}

void WavThroughDecoder(benchmark::State& state) {
    const std::string& path = music().wav;
    long long bytes = 0;
    // Its four lines per open go to /dev/null, not into the report.
    std::fflush(stdout);
    // Keeps the real standard output reachable while descriptor 1 points elsewhere. The switch
    // surrounds the whole loop, so its system calls are not timed.
    const int report = dup(STDOUT_FILENO);
    const int discard = open("/dev/null", O_WRONLY);
    dup2(discard, STDOUT_FILENO);
    for (auto _ : state) {
        Mivo::SampleDecoder decoder;
        bytes = decodeThrough(decoder, path);
    }
    // Lines still in stdio's buffer must leave while descriptor 1 is /dev/null, or they would turn
    // up in the report.
    std::fflush(stdout);
    dup2(report, STDOUT_FILENO);
    close(report);
    close(discard);
    finish(state, bytes);
}

void WavThroughLibsndfile(benchmark::State& state) {
    const std::string& path = music().wav;
    short piece[pieceSize / 2];
    long long bytes = 0;
    for (auto _ : state) {
        SF_INFO info{};
        SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
        sf_count_t n = 0;
        bytes = 0;
        // Counts single samples, not stereo frames: 2048 shorts are 4096 bytes, the same piece as
        // elsewhere, hence the 2 * n below.
        while ((n = sf_read_short(file, piece, pieceSize / 2)) > 0) {
            benchmark::DoNotOptimize(piece);
            bytes += 2 * n;
        }
        sf_close(file);
    }
    finish(state, bytes);
}

// What a sound buffer collects before its upload: the copy's capacity against its contents.
void CollectWholeOggIntoMessage(benchmark::State& state) {
    const std::string& path = music().ogg;
    double ratio = 0;
    for (auto _ : state) {
        Mivo::OggDecoder decoder;
        decoder.openFile(path.c_str());
        Mivo::Message collected;
        alignas(short) char piece[pieceSize];
        int count = 0;
        while (decoder.decode(piece, pieceSize, &count)) {
            collected.append(piece, static_cast<unsigned int>(count));
            if (count == 0) {
                break;
            }
        }
        // 1.0 means no spare room, 2.0 a buffer twice as large as the music in it.
        ratio = static_cast<double>(collected.getBufferSize()) / collected.getMessageSize();
    }
    state.counters["capacity_per_decoded_byte"] = ratio;
}

}  // namespace

BENCHMARK(OggThroughDecoder)->Unit(benchmark::kMillisecond);
BENCHMARK(OggThroughVorbisfile)->Unit(benchmark::kMillisecond);
BENCHMARK(WavThroughDecoder)->Unit(benchmark::kMillisecond);
BENCHMARK(WavThroughLibsndfile)->Unit(benchmark::kMillisecond);
BENCHMARK(CollectWholeOggIntoMessage)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
