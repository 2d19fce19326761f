// Plays sound effects: a one-shot that cleans up after itself, then a positional source that
// moves from the listener's left to the right.
//   play-sound [WAV_OR_OGG_FILE]
#include <cstdio>
#include <string>

#include <ravoved/ravoved.h>

int main(int argc, char** argv) {
    const std::string assets = RAVOVED_EXAMPLE_ASSETS;
    const std::string file = argc > 1 ? argv[1] : assets + "/chime.wav";
    Mivo::SfxDevice* sfx = Mivo::getSfxDevice();
    if (!sfx->initialize()) {
        std::fprintf(stderr, "play-sound: no audio device (try ALSOFT_DRIVERS=null)\n");
        return 1;
    }

    unsigned int chime = 0, hum = 0;
    if (!sfx->createSoundBufferFromFile(file.c_str(), &chime) ||
        !sfx->createSoundBufferFromFile((assets + "/hum.wav").c_str(), &hum)) {
        std::fprintf(stderr, "play-sound: cannot decode %s\n", file.c_str());
        sfx->deinitialize();
        return 1;
    }

    // Fire and forget: the update thread destroys the source when the sound has ended.
    sfx->playSoundBuffer(chime, false, nullptr, nullptr, 1.0f, 1.0f, 1.0f);
    Mivo::Thread::sleep(400);

    // A source of our own, kept between plays. Only mono sounds are placed in space.
    Mivo::SoundSource* source = sfx->createSoundSource(hum);
    source->setGain(0.5f);
    source->playLooped();
    for (int step = 0; step <= 20; ++step) {
        source->setPosition(-4.0f + step * 0.4f, 0.0f, -1.0f);
        Mivo::Thread::sleep(50);
    }
    source->stop();
    std::printf("play-sound: played %s and a moving hum\n", file.c_str());
    sfx->deinitialize();  // destroys buffers and sources
    return 0;
}
