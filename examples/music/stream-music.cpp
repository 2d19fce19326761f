// Streams music: the file is decoded piece by piece while it plays, on the audio device's
// update thread, so a long piece costs two small buffers instead of its whole length.
//   stream-music [SECONDS] [OGG_OR_WAV_FILE]   (SECONDS: stop early; 0 plays to the end)
#include <cstdio>
#include <cstdlib>
#include <string>

#include <ravoved/ravoved.h>

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::atof(argv[1]) : 0.0;
    const std::string file =
        argc > 2 ? argv[2] : std::string(RAVOVED_EXAMPLE_ASSETS) + "/music.ogg";
    Mivo::SfxDevice* sfx = Mivo::getSfxDevice();
    if (!sfx->initialize()) {
        std::fprintf(stderr, "stream-music: no audio device (try ALSOFT_DRIVERS=null)\n");
        return 1;
    }
    Mivo::SoundStream* music = sfx->createSoundStream(file.c_str());
    if (!music) {
        std::fprintf(stderr, "stream-music: cannot stream %s\n", file.c_str());
        sfx->deinitialize();
        return 1;
    }

    music->play();
    Mivo::Timer timer;
    timer.start();
    // The game's thread only watches; the update thread keeps the stream fed.
    while (music->isPlaying() && (seconds <= 0.0 || timer.getDuration() < seconds)) {
        Mivo::Thread::sleep(100);
    }
    music->stop();
    std::printf("stream-music: streamed %s for %.1f seconds\n", file.c_str(), timer.getDuration());
    sfx->deinitialize();  // destroys the stream too
    return 0;
}
