// The audio update thread's work: one pass over 16 playing streams and 200 managed sources, and
// the thread's share of a core while 8 streams play.
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sndfile.h>
#include <unistd.h>

#include <ravoved/sfx/sfxdevice.h>
#include <ravoved/sfx/soundsource.h>
#include <ravoved/sfx/soundstream.h>

#include "audiofixtures.h"

namespace {

// Measures the sound device's recurring update work in two ways. The first benchmark calls the
// three update methods itself and times a pass; the second leaves the work to the device's own
// thread and reads from /proc how much processor time that thread used in a fixed window. Both
// play generated files that are made once per process. The device is initialized before anything
// is created on it and deinitialized at the end, so neither benchmark inherits the other's sounds.
constexpr int rate = 44100;
constexpr int musicSeconds = 60;

// Runs during static initialization, before main() and so before a device is opened, because
// OpenAL Soft takes its driver choice from this variable. The final 0 leaves a value already set
// in the environment alone.
const bool nullBackend = [] {
    setenv("ALSOFT_DRIVERS", "null", 0);
    return true;
}();

// The music's 60 seconds outlast the three-second window, so no stream runs dry while it is
// measured; the blip is 4410 samples, a tenth of a second.
struct Files {
    Mivo::Testing::TempDir directory;
    std::string music = directory.file("music.ogg");
    std::string blip = directory.file("blip.wav");
    Files() {
        Mivo::Testing::writeOggVorbis(music, 2, rate,
                                      Mivo::Testing::toneSamples(2, rate * musicSeconds, rate));
        Mivo::Testing::writeSoundFile(blip, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, rate,
                                      Mivo::Testing::toneSamples(1, rate / 10, rate));
    }
};

const Files& files() {
    static Files made;
    return made;
}

// The sampled-sound decoder prints four lines per file; they stay out of the report.
class QuietStandardOutput {
public:
    // Text printed earlier is flushed to the real output before the switch. The extra descriptor
    // can be closed at once, since descriptor 1 now refers to /dev/null itself.
    QuietStandardOutput() : saved_(dup(STDOUT_FILENO)) {
        std::fflush(stdout);
        const int discard = open("/dev/null", O_WRONLY);
        dup2(discard, STDOUT_FILENO);
        close(discard);
    }
    // Flushes first, so that what was printed meanwhile still goes to /dev/null, and only then
    // puts the saved output back.
    ~QuietStandardOutput() {
        std::fflush(stdout);
        dup2(saved_, STDOUT_FILENO);
        close(saved_);
    }

private:
    int saved_;
};

std::vector<Mivo::SoundStream*> playStreams(int count) {
    std::vector<Mivo::SoundStream*> streams;
    for (int index = 0; index < count; ++index) {
        Mivo::SoundStream* stream =
            Mivo::SfxDevice::getInstance()->createSoundStream(files().music);
        stream->play();
        streams.push_back(stream);
    }
    return streams;
}

void OneUpdatePass16Streams200Sources(benchmark::State& state) {
    constexpr int streamCount = 16;
    constexpr int sourceCount = 200;
    constexpr int playingSources = 20;
    Mivo::SfxDevice* device = Mivo::SfxDevice::getInstance();
    device->initialize();
    unsigned int buffer = 0;
    {
        QuietStandardOutput quiet;
        device->createSoundBufferFromFile(files().blip, &buffer);
    }
    std::vector<Mivo::SoundSource*> sources;
    for (int index = 0; index < sourceCount; ++index) {
        sources.push_back(device->createSoundSource(buffer));
    }
    // Looped, because a blip would end after 0.1 s and leave later passes with less to do. The
    // other 180 sources are managed but never started.
    for (int index = 0; index < playingSources; ++index) {
        sources[index]->playLooped();
    }
    playStreams(streamCount);
    for (auto _ : state) {
        device->updateSources();
        device->updateStreams();
        device->updateTemporarySources();
    }
    device->deinitialize();
}

std::set<int> taskIds() {
    std::set<int> ids;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
        ids.insert(std::stoi(entry.path().filename().string()));
    }
    return ids;
}

// Nanoseconds the task has spent on a processor.
double cpuNanoseconds(int task) {
    std::ifstream in("/proc/self/task/" + std::to_string(task) + "/schedstat");
    // Only the first number of the line is read; the result stays 0 if the file cannot be opened.
    double nanoseconds = 0;
    in >> nanoseconds;
    return nanoseconds;
}

void UpdateThreadShareWhile8StreamsPlay(benchmark::State& state) {
    constexpr int streamCount = 8;
    constexpr auto window = std::chrono::seconds(3);
    Mivo::SfxDevice* device = Mivo::SfxDevice::getInstance();
    double share = 0;
    for (auto _ : state) {
        // Must be taken before initialize(), as the new threads are found by comparing against it.
        const std::set<int> before = taskIds();
        device->initialize();
        // The update thread starts after OpenAL Soft's own threads: the newest task.
        int updateThread = 0;
        // With tasks {100} before and {100, 104, 107} after, 107 is chosen: ids are normally
        // handed out in rising order, so the highest new one started last.
        for (int task : taskIds()) {
            if (before.count(task) == 0) {
                updateThread = std::max(updateThread, task);
            }
        }
        playStreams(streamCount);
        // Read after the streams are created, so opening them, and encoding the files on first
        // use, stays out of the share.
        const double cpuBefore = cpuNanoseconds(updateThread);
        const auto wallBefore = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(window);
        const double cpu = cpuNanoseconds(updateThread) - cpuBefore;
        const double wall =
            std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - wallBefore)
                .count();
        // Both are nanoseconds: 30 ms of processor time in a 3 s window gives 0.01.
        share = cpu / wall;
        device->deinitialize();
    }
    state.counters["update_thread_core_share"] = share;
}

}  // namespace

BENCHMARK(OneUpdatePass16Streams200Sources)->Unit(benchmark::kMicrosecond);
BENCHMARK(UpdateThreadShareWhile8StreamsPlay)->Iterations(1)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
