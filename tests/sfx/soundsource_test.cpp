/*
 * Tests how sound sources and one-shots share a small pool of OpenAL channels, judged by the
 * channels' own state and by exact log lines. The fixture opens a device and loads a 50 ms and a
 * three second sound. A typical test predicts the channel with nextChannel(), starts a source and
 * reads that channel back from OpenAL. The prediction must come before the start, since a start
 * takes the lowest free channel. Meanwhile the device's update pass takes back the channels of
 * ended sounds, so such results are awaited with eventually() instead of being read at once.
 */
#include <string>
#include <vector>

#include <AL/al.h>
#include <gtest/gtest.h>
#include <sndfile.h>

#include <ravoved/foundation/thread.h>
#include <ravoved/sfx/sfxdevice.h>
#include <ravoved/sfx/soundsource.h>

#include "audiofixtures.h"
#include "devicefixture.h"
#include "foundation/address.h"
#include "logcapture.h"

using Mivo::SfxDevice;
using Mivo::SoundSource;
using Mivo::Testing::eventually;
using Mivo::Testing::LogCapture;
using Mivo::Testing::TempDir;

namespace {

// Must match the sources = 5 setting below, because the tests compare it with the number of
// channels they can really take.
constexpr int poolSize = 5;
// The comma expression runs configureOpenAl() while globals are initialised, so the settings are
// in place before main() starts a test. The value itself only carries that call.
const bool configured = (Mivo::Testing::configureOpenAl("null", "[general]\nsources = 5\n"), true);

// Builds the exact text of a log line that names an object. Only the pointer's number is used, so
// the address of an object destroyed meanwhile works too.
std::string about(const char* opening, const void* object, const char* closing) {
    return opening + std::to_string(Mivo::addressAsInt(object)) + closing;
}

// The address that a message names right after its opening (one-shots are never handed out).
std::string addressAfter(const std::string& message, const std::string& opening) {
    // Another opening gives an empty string, which tests compare against to see that the message
    // was the expected one.
    if (message.compare(0, opening.size(), opening) != 0) {
        return "";
    }
    // For an opening followed by "1234\n" the search stops at the line break and "1234" is
    // returned. Without such a character the count becomes huge and substr() takes the rest.
    const size_t end = message.find_first_not_of("-0123456789", opening.size());
    return message.substr(opening.size(), end - opening.size());
}

const std::string createdOneShot = "SfxDevice: created temporary SoundSource at ";

// Gives each test an initialised device and two sounds whose lengths matter: the short one ends
// while a test waits, the long one outlasts the steps made while it plays.
class SoundSources : public Mivo::Testing::AudioDeviceTest {
protected:
    void SetUp() override {
        AudioDeviceTest::SetUp();
        // A fatal failure in SetUp() makes gtest skip the test body, so no test runs on a device
        // that did not open.
        ASSERT_TRUE(device->initialize());
        shortSound = bufferOf("short.wav", 2205);  // 50 ms
        longSound = bufferOf("long.wav", 3 * 44100);
    }

    // Writes a mono 16-bit tone and loads it, so frames / 44100 is its length in seconds. The
    // checks are EXPECT because ASSERT only fits functions that return void.
    unsigned int bufferOf(const std::string& name, int frames) {
        const std::string path = directory.file(name);
        EXPECT_TRUE(Mivo::Testing::writeSoundFile(path, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 44100,
                                                  Mivo::Testing::toneSamples(1, frames, 44100)));
        unsigned int handle = 0;
        EXPECT_TRUE(device->createSoundBufferFromFile(path, &handle));
        return handle;
    }
    // The channel the next acquisition gets: the lowest free one.
    unsigned int nextChannel() {
        // Acquiring and releasing at once leaves the pool as it was. The answer holds only until
        // somebody else takes a channel.
        unsigned int source = 0;
        EXPECT_TRUE(device->acquireChannel(source));
        device->releaseChannel(source);
        return source;
    }
    // Takes every free channel but the given number.
    std::vector<unsigned int> holdChannelsLeaving(int free) {
        std::vector<unsigned int> held;
        unsigned int source = 0;
        while (device->acquireChannel(source)) {
            held.push_back(source);
        }
        // Gives back from the end, so the caller keeps the channels acquired first and has to
        // release them later. If fewer are held than asked for, the loop ends when none is left.
        for (int index = 0; index < free && !held.empty(); ++index) {
            device->releaseChannel(held.back());
            held.pop_back();
        }
        return held;
    }
    // Takes every free channel and hands all of them back, so the pool is empty for a moment but
    // ends unchanged. While one source plays, four of the five can be taken and the result is 4.
    int freeChannels() {
        std::vector<unsigned int> held = holdChannelsLeaving(0);
        for (unsigned int source : held) {
            device->releaseChannel(source);
        }
        return static_cast<int>(held.size());
    }
    // The start value -1 is none of the states, flags or buffer names expected here, so a query
    // that writes nothing makes an equality check fail.
    static ALint sourceInt(unsigned int source, ALenum what) {
        ALint value = -1;
        alGetSourcei(source, what, &value);
        return value;
    }
    static float sourceFloat(unsigned int source, ALenum what) {
        ALfloat value = -1.0f;
        alGetSourcef(source, what, &value);
        return value;
    }
    // Position and velocity are written as three floats, so the vector needs that size before its
    // data() is handed over.
    static std::vector<float> sourceVector(unsigned int source, ALenum what) {
        std::vector<float> values(3, -1.0f);
        alGetSourcefv(source, what, values.data());
        return values;
    }

    TempDir directory;
    unsigned int shortSound = 0;
    unsigned int longSound = 0;
};

// The setters run while the source holds no channel, so the values can reach OpenAL only when
// playLooped() takes one and applies them. No property is set to its OpenAL default, so one left
// out would be noticed.
TEST_F(SoundSources, StartHandsEveryStoredPropertyToTheChannel) {
    SoundSource* source = device->createSoundSource(longSound);
    ASSERT_NE(source, nullptr);
    source->setPosition(1.0f, 2.0f, 3.0f);
    source->setVelocity(-1.0f, 0.5f, 0.0f);
    source->setGain(0.25f);
    source->setPitch(1.5f);
    source->setRollOff(2.0f);
    source->setRelativeToListener(true);
    const unsigned int channel = nextChannel();

    LogCapture log;
    source->playLooped();
    EXPECT_TRUE(log.messages().empty());
    EXPECT_TRUE(source->isPlaying());
    EXPECT_EQ(sourceInt(channel, AL_BUFFER), static_cast<ALint>(longSound));
    EXPECT_EQ(sourceInt(channel, AL_SOURCE_STATE), AL_PLAYING);
    EXPECT_EQ(sourceInt(channel, AL_LOOPING), AL_TRUE);
    EXPECT_EQ(sourceInt(channel, AL_SOURCE_RELATIVE), AL_TRUE);
    EXPECT_FLOAT_EQ(sourceFloat(channel, AL_GAIN), 0.25f);
    EXPECT_FLOAT_EQ(sourceFloat(channel, AL_PITCH), 1.5f);
    EXPECT_FLOAT_EQ(sourceFloat(channel, AL_ROLLOFF_FACTOR), 2.0f);
    EXPECT_EQ(sourceVector(channel, AL_POSITION), (std::vector<float>{1.0f, 2.0f, 3.0f}));
    EXPECT_EQ(sourceVector(channel, AL_VELOCITY), (std::vector<float>{-1.0f, 0.5f, 0.0f}));
}

TEST_F(SoundSources, PlayingAgainWhilePlayingChangesNothing) {
    SoundSource* source = device->createSoundSource(longSound);
    const unsigned int channel = nextChannel();
    source->play();
    Mivo::Thread::sleep(100);
    // 100 ms are about 4410 of the sound's 132300 frames. The offset has to be above 0 here, or a
    // restart could not be told from playing on.
    const ALint before = sourceInt(channel, AL_SAMPLE_OFFSET);
    ASSERT_GT(before, 0);
    LogCapture log;
    source->play();
    source->playLooped();
    EXPECT_TRUE(log.messages().empty());
    EXPECT_GE(sourceInt(channel, AL_SAMPLE_OFFSET), before);  // not started over
    // playLooped() on a playing source does not switch looping on either, and no second channel is
    // taken.
    EXPECT_EQ(sourceInt(channel, AL_LOOPING), AL_FALSE);
    EXPECT_EQ(freeChannels(), poolSize - 1);
}

TEST_F(SoundSources, PauseKeepsTheChannelAndPlayResumesWhereItPaused) {
    SoundSource* source = device->createSoundSource(longSound);
    const unsigned int channel = nextChannel();
    source->play();
    Mivo::Thread::sleep(100);

    LogCapture log;
    source->pause();
    EXPECT_EQ(log.messages(), std::vector<std::string>{
                                  about("SoundSource:: paused SoundSource at ", source, " \n")});
    EXPECT_TRUE(source->isPaused());
    EXPECT_FALSE(source->isPlaying());
    EXPECT_FALSE(source->isStopped());
    const ALint pausedAt = sourceInt(channel, AL_SAMPLE_OFFSET);
    EXPECT_GT(pausedAt, 0);
    Mivo::Thread::sleep(100);  // several update passes: a paused source keeps its channel
    EXPECT_EQ(sourceInt(channel, AL_SAMPLE_OFFSET), pausedAt);
    EXPECT_EQ(freeChannels(), poolSize - 1);

    // Only a change of state is logged: a second pause is silent, and play() on a paused source
    // reports that it was unpaused.
    log.clear();
    source->pause();
    EXPECT_TRUE(log.messages().empty());
    source->play();
    EXPECT_EQ(log.messages(), std::vector<std::string>{
                                  about("SoundSource:: unpaused SoundSource at ", source, " \n")});
    EXPECT_TRUE(source->isPlaying());
    const ALint resumedAt = sourceInt(channel, AL_SAMPLE_OFFSET);
    EXPECT_GE(resumedAt, pausedAt);
    // The margin is one second: paused near frame 4410, the source must be below about 48510 now.
    // The lower bound rules out a restart, this one a jump ahead.
    EXPECT_LT(resumedAt, pausedAt + 44100);  // from where it paused, not from the start
}

TEST_F(SoundSources, StopGivesTheChannelBackAndIsQuietWhenNothingPlays) {
    SoundSource* source = device->createSoundSource(longSound);
    LogCapture log;
    source->stop();
    source->pause();
    EXPECT_TRUE(log.messages().empty());
    // All three queries are false for a source without a channel, so isStopped() is not the
    // opposite of isPlaying().
    EXPECT_FALSE(source->isPlaying() || source->isPaused() || source->isStopped());

    const unsigned int channel = nextChannel();
    source->play();
    source->stop();
    EXPECT_EQ(log.messages(), std::vector<std::string>{
                                  about("SoundSource:: stopped SoundSource at ", source, " \n")});
    EXPECT_FALSE(source->isStopped());  // it holds no channel any more
    EXPECT_NE(sourceInt(channel, AL_SOURCE_STATE), AL_PLAYING);
    EXPECT_EQ(freeChannels(), poolSize);
    EXPECT_EQ(nextChannel(), channel);

    log.clear();
    source->stop();
    EXPECT_TRUE(log.messages().empty());
}

TEST_F(SoundSources, EndedSoundKeepsItsChannelUntilTheUpdatePassTakesItBack) {
    SoundSource* source = device->createSoundSource(shortSound);
    // The capture has to be in place before play(): the sound lasts only 50 ms, and an update pass
    // may log soon after.
    LogCapture log;
    source->play();
    const std::string freed =
        about("SfxDevice: found stopped SoundSource at ", source, " freeing channel\n");
    ASSERT_TRUE(eventually([&] { return log.contains(freed); }));
    // For a source in the device's list, isStopped() is true only between the end of the sound and
    // the pass that finds it.
    EXPECT_FALSE(source->isStopped());
    EXPECT_FALSE(source->isPlaying());
    EXPECT_EQ(freeChannels(), poolSize);
    EXPECT_EQ(log.count(freed), 1);  // a freed source is not found again

    // Without the clear, the last check would find the old message instead of waiting for the
    // second freeing.
    log.clear();
    source->play();  // a source whose channel was taken back starts again
    EXPECT_TRUE(log.messages().empty());
    EXPECT_TRUE(eventually([&] { return log.contains(freed); }));
}

// A source of the game's own is not in the device's list: no update pass touches it.
TEST_F(SoundSources, EndedSoundIsStoppedAndStartsAgainOnTheChannelItStillHolds) {
    SoundSource source;
    ASSERT_TRUE(source.setSoundBuffer(shortSound));
    const unsigned int channel = nextChannel();
    source.play();
    ASSERT_TRUE(eventually([&] { return source.isStopped(); }));
    EXPECT_FALSE(source.isPlaying());
    // Three periods leave time for passes that would free a listed source. This one stays stopped
    // and keeps its channel.
    Mivo::Thread::sleep(3 * SfxDevice::updatePeriodMs);
    EXPECT_TRUE(source.isStopped());

    const auto others = holdChannelsLeaving(0);  // no channel is free for anybody else
    // Four, not five: the ended source owns the remaining one, so its restart needs nothing from
    // the empty pool.
    ASSERT_EQ(others.size(), static_cast<size_t>(poolSize - 1));
    LogCapture log;
    source.play();
    EXPECT_TRUE(log.messages().empty());
    EXPECT_TRUE(source.isPlaying());
    EXPECT_EQ(sourceInt(channel, AL_SOURCE_STATE), AL_PLAYING);
    for (unsigned int other : others) {
        device->releaseChannel(other);
    }
}

// A failed start is not a failed call for one-shots: playSoundBuffer() still returns true when the
// buffer is known but no channel is free.
TEST_F(SoundSources, NoFreeChannelMeansNoSoundForSourcesAndOneShots) {
    SoundSource* source = device->createSoundSource(longSound);
    const auto held = holdChannelsLeaving(0);
    ASSERT_EQ(held.size(), static_cast<size_t>(poolSize));

    LogCapture log;
    source->play();
    EXPECT_EQ(log.messages(),
              std::vector<std::string>{about("SoundSource:: couldn't play SoundSource at ", source,
                                             " because no channel could be acquired\n")});
    EXPECT_FALSE(source->isPlaying());

    log.clear();
    EXPECT_TRUE(device->playSoundBuffer(shortSound, false, nullptr, nullptr, 1.0f, 1.0f, 1.0f));
    const auto messages = log.messages();
    ASSERT_EQ(messages.size(), 2u);
    // The source logs its failed start before the device logs the creation, so the address is read
    // from the second message and then used to check the first.
    const std::string address = addressAfter(messages[1], createdOneShot);
    ASSERT_NE(address, "");
    EXPECT_EQ(messages[0], "SoundSource:: couldn't play SoundSource at " + address +
                               " because no channel could be acquired\n");
    EXPECT_EQ(messages[1], "SfxDevice: created temporary SoundSource at " + address + "\n");
    // A one-shot that could not start is not playing, so an update pass removes it just like a
    // finished one.
    EXPECT_TRUE(eventually([&] {
        return log.contains("SfxDevice: temporary SoundSource at " + address +
                            " is finished playing and now destroyed\n");
    }));
    for (unsigned int channel : held) {
        device->releaseChannel(channel);
    }
}

TEST_F(SoundSources, OneShotPlaysAtTheOriginWithItsSettingsAndCleansUpAfterItself) {
    const unsigned int channel = nextChannel();
    LogCapture log;
    // The last three arguments are pitch, gain and roll-off. Null for position and velocity means
    // the origin and no movement, and the gain of -0.5 is clamped to 0.
    ASSERT_TRUE(device->playSoundBuffer(longSound, true, nullptr, nullptr, 1.25f, -0.5f, 3.0f));
    ASSERT_EQ(log.messages().size(), 1u);
    EXPECT_NE(addressAfter(log.messages()[0], createdOneShot), "");
    EXPECT_EQ(sourceInt(channel, AL_SOURCE_STATE), AL_PLAYING);
    EXPECT_EQ(sourceVector(channel, AL_POSITION), (std::vector<float>{0.0f, 0.0f, 0.0f}));
    EXPECT_EQ(sourceVector(channel, AL_VELOCITY), (std::vector<float>{0.0f, 0.0f, 0.0f}));
    EXPECT_EQ(sourceInt(channel, AL_SOURCE_RELATIVE), AL_TRUE);
    EXPECT_FLOAT_EQ(sourceFloat(channel, AL_PITCH), 1.25f);
    EXPECT_FLOAT_EQ(sourceFloat(channel, AL_GAIN), 0.0f);
    EXPECT_FLOAT_EQ(sourceFloat(channel, AL_ROLLOFF_FACTOR), 3.0f);

    float position[3] = {4.0f, 5.0f, 6.0f};
    float velocity[3] = {0.0f, -1.0f, 0.0f};
    const unsigned int second = nextChannel();
    ASSERT_TRUE(device->playSoundBuffer(shortSound, false, position, velocity, 1.0f, 1.0f, 1.0f));
    EXPECT_EQ(sourceVector(second, AL_POSITION), (std::vector<float>{4.0f, 5.0f, 6.0f}));
    EXPECT_EQ(sourceVector(second, AL_VELOCITY), (std::vector<float>{0.0f, -1.0f, 0.0f}));
    // Message 0 belongs to the long one-shot and message 1 to this one, so the wait below is for
    // the right address.
    const std::string address = addressAfter(log.messages()[1], createdOneShot);
    EXPECT_TRUE(eventually([&] {
        return log.contains("SfxDevice: temporary SoundSource at " + address +
                            " is finished playing and now destroyed\n");
    }));
    EXPECT_EQ(freeChannels(), poolSize - 1);  // the long one-shot plays on
}

TEST_F(SoundSources, UnknownBuffersAreRefusedWithTheirMessages) {
    // Larger than either handle and so equal to neither: with handles 1 and 2 it is 103.
    const unsigned int unknown = longSound + shortSound + 100;
    LogCapture log;
    EXPECT_EQ(device->createSoundSource(unknown), nullptr);
    EXPECT_FALSE(device->playSoundBuffer(unknown, false, nullptr, nullptr, 1.0f, 1.0f, 1.0f));
    const std::string handle = std::to_string(unknown);
    EXPECT_EQ(log.messages(),
              (std::vector<std::string>{
                  "SfxDevice: couldn't create SoundSource from SoundBuffer with handle " + handle +
                      " because SoundBuffer doesn't exist\n",
                  "SfxDevice: couldn't create temporary SoundSource from SoundBuffer with handle " +
                      handle + " because SoundSource.setSoundBuffer() failed\n",
              }));

    SoundSource* source = device->createSoundSource(longSound);
    // A refused handle leaves the earlier buffer assigned, which the start below proves by playing
    // the long sound.
    EXPECT_FALSE(source->setSoundBuffer(unknown));
    const unsigned int channel = nextChannel();
    source->play();
    EXPECT_EQ(sourceInt(channel, AL_BUFFER), static_cast<ALint>(longSound));

    // A buffer destroyed after it was set: the source cannot start any more.
    SoundSource* orphan = device->createSoundSource(shortSound);
    device->destroySoundBuffer(shortSound);
    // destroySoundBuffer() logs a line of its own, which has to go before the exact comparison.
    log.clear();
    orphan->play();
    EXPECT_EQ(log.messages(),
              std::vector<std::string>{about("SoundSource:: couldn't play SoundSource at ", orphan,
                                             " because assigned SoundBuffer does not exist\n")});
}

// Assigning a buffer to a playing source does not touch its channel: the long sound stays attached
// until stop() and a new play() bring in the short one.
TEST_F(SoundSources, NewBufferSoundsFromTheNextStart) {
    SoundSource* source = device->createSoundSource(longSound);
    const unsigned int channel = nextChannel();
    source->play();
    ASSERT_TRUE(source->setSoundBuffer(shortSound));
    EXPECT_EQ(sourceInt(channel, AL_BUFFER), static_cast<ALint>(longSound));
    source->stop();
    source->play();
    EXPECT_EQ(sourceInt(channel, AL_BUFFER), static_cast<ALint>(shortSound));
}

// OpenAL refuses to delete a buffer that a source has attached, and gives a deleted buffer's
// name to the next one it creates.
TEST_F(SoundSources, DestroyedBufferLeavesItsChannelsAndItsReusedHandlePlaysOnlyTheNewSound) {
    // Sets up three users of one buffer: a playing source, a paused one and a one-shot. Each
    // channel is asked for just before its start, because the lowest free one moves on every time.
    const unsigned int playingChannel = nextChannel();
    SoundSource* playing = device->createSoundSource(longSound);
    playing->play();
    const unsigned int pausedChannel = nextChannel();
    SoundSource* paused = device->createSoundSource(longSound);
    paused->play();
    paused->pause();
    const unsigned int oneShotChannel = nextChannel();
    ASSERT_TRUE(device->playSoundBuffer(longSound, false, nullptr, nullptr, 1.0f, 1.0f, 1.0f));
    ASSERT_EQ(sourceInt(oneShotChannel, AL_BUFFER), static_cast<ALint>(longSound));

    LogCapture log;
    device->destroySoundBuffer(longSound);
    // Exactly one line: the sources are silenced by the destruction without logging a stop.
    EXPECT_EQ(log.messages(), std::vector<std::string>{"SfxDevice: destroying SoundBuffer with "
                                                       "handle " +
                                                       std::to_string(longSound) + "\n"});
    EXPECT_EQ(alIsBuffer(longSound), AL_FALSE) << "the buffer is still alive in OpenAL";
    for (unsigned int channel : {playingChannel, pausedChannel, oneShotChannel}) {
        EXPECT_NE(sourceInt(channel, AL_SOURCE_STATE), AL_PLAYING);
        EXPECT_EQ(sourceInt(channel, AL_BUFFER), 0);
    }
    EXPECT_FALSE(playing->isPlaying());
    ASSERT_TRUE(eventually([&] { return freeChannels() == poolSize; }));  // the passes took back

    const unsigned int reused = bufferOf("other.wav", 44100);
    // What follows has a meaning only if the number is the same, so any other handle ends the test
    // here.
    ASSERT_EQ(reused, longSound) << "OpenAL did not give the name again";
    log.clear();
    // Both sources were given this very number, so comparing handles alone would start the wrong
    // sound. The old assignment has to be refused until setSoundBuffer() is called again.
    playing->play();
    paused->play();
    EXPECT_EQ(log.messages(), (std::vector<std::string>{
                                  about("SoundSource:: couldn't play SoundSource at ", playing,
                                        " because assigned SoundBuffer does not exist\n"),
                                  about("SoundSource:: couldn't play SoundSource at ", paused,
                                        " because assigned SoundBuffer does not exist\n")}));
    EXPECT_FALSE(playing->isPlaying());
    EXPECT_FALSE(paused->isPlaying());
    SoundSource* fresh = device->createSoundSource(reused);
    fresh->play();
    EXPECT_TRUE(fresh->isPlaying());
    ASSERT_TRUE(playing->setSoundBuffer(reused));  // given again, the handle plays the new sound
    playing->play();
    EXPECT_TRUE(playing->isPlaying());
}

TEST_F(SoundSources, SettersClampAtZeroAndReachAHeldChannelAtOnce) {
    // Member pointers let one loop drive three properties: set and get go through the source,
    // while parameter reads the same value from the channel.
    struct Row {
        const char* name;
        void (SoundSource::*set)(float);
        float (SoundSource::*get)();
        ALenum parameter;
    };
    const Row rows[] = {
        {"gain", &SoundSource::setGain, &SoundSource::getGain, AL_GAIN},
        {"pitch", &SoundSource::setPitch, &SoundSource::getPitch, AL_PITCH},
        {"roll-off", &SoundSource::setRollOff, &SoundSource::getRollOff, AL_ROLLOFF_FACTOR}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        SoundSource* source = device->createSoundSource(longSound);
        EXPECT_EQ((source->*row.get)(), 1.0f);
        const unsigned int channel = nextChannel();
        (source->*row.set)(-0.5f);  // no channel: stored only
        EXPECT_EQ((source->*row.get)(), 0.0f);
        // Still 1.0, although the row before left 0.75 on this channel: each row looks at another
        // parameter, and the earlier sources applied 1.0 to that one when they started.
        EXPECT_FLOAT_EQ(sourceFloat(channel, row.parameter), 1.0f);
        source->play();
        EXPECT_FLOAT_EQ(sourceFloat(channel, row.parameter), 0.0f);
        (source->*row.set)(0.75f);
        EXPECT_FLOAT_EQ(sourceFloat(channel, row.parameter), 0.75f);
        EXPECT_EQ((source->*row.get)(), 0.75f);
        device->destroySoundSource(source);
    }

    SoundSource* source = device->createSoundSource(longSound);
    const unsigned int channel = nextChannel();
    source->play();
    source->setPosition(7.0f, 8.0f, 9.0f);
    source->setVelocity(1.0f, 1.0f, 2.0f);
    source->setRelativeToListener(true);
    EXPECT_EQ(sourceVector(channel, AL_POSITION), (std::vector<float>{7.0f, 8.0f, 9.0f}));
    EXPECT_EQ(sourceVector(channel, AL_VELOCITY), (std::vector<float>{1.0f, 1.0f, 2.0f}));
    EXPECT_EQ(sourceInt(channel, AL_SOURCE_RELATIVE), AL_TRUE);
    float x = 0, z = 0;
    // Null skips a coordinate. z holds 9 afterwards, so the 2 read below shows that getVelocity()
    // wrote it anew.
    source->getPosition(&x, nullptr, &z);
    EXPECT_EQ(x, 7.0f);
    EXPECT_EQ(z, 9.0f);
    source->getVelocity(nullptr, nullptr, &z);
    EXPECT_EQ(z, 2.0f);
    EXPECT_TRUE(source->isRelativeToListener());

    // Once the channel is back in the pool, a setter leaves it alone.
    source->stop();
    unsigned int taken = 0;
    ASSERT_TRUE(device->acquireChannel(taken));
    ASSERT_EQ(taken, channel);
    // The gain marks the channel as somebody else's. The position covers the other case: release
    // and acquisition do not reset a channel, so 7, 8, 9 remain from the earlier hold unless
    // setPosition() reaches it.
    alSourcef(taken, AL_GAIN, 0.125f);
    source->setGain(0.9f);
    source->setPosition(-1.0f, -1.0f, -1.0f);
    EXPECT_FLOAT_EQ(sourceFloat(taken, AL_GAIN), 0.125f);
    EXPECT_EQ(sourceVector(taken, AL_POSITION), (std::vector<float>{7.0f, 8.0f, 9.0f}));
    device->releaseChannel(taken);
}

TEST_F(SoundSources, DestroyingStopsTheSoundAndIgnoresForeignPointers) {
    SoundSource* first = device->createSoundSource(longSound);
    SoundSource* second = device->createSoundSource(longSound);
    const unsigned int channel = nextChannel();
    first->play();
    SoundSource own;

    LogCapture log;
    // The device acts only on sources it created; a game's own source and null pass without a
    // message.
    device->destroySoundSource(&own);
    device->destroySoundSource(nullptr);
    EXPECT_TRUE(log.messages().empty());

    device->destroySoundSource(first);
    EXPECT_EQ(log.messages(),
              std::vector<std::string>{about("SfxDevice: destroyed SoundSource at ", first, "\n")});
    EXPECT_NE(sourceInt(channel, AL_SOURCE_STATE), AL_PLAYING);
    EXPECT_EQ(freeChannels(), poolSize);
    log.clear();
    // first is only an address now. No source was created since, so it cannot name a new one, and
    // the call is ignored.
    device->destroySoundSource(first);
    EXPECT_TRUE(log.messages().empty());
    second->play();
    EXPECT_TRUE(second->isPlaying());
}

TEST_F(SoundSources, DeinitializeDestroysOneShotsThenSourcesOldestFirst) {
    SoundSource* first = device->createSoundSource(longSound);
    SoundSource* second = device->createSoundSource(longSound);
    first->play();
    LogCapture log;
    // The one-shot is created last yet destroyed first, so the order goes by kind and then by age.
    ASSERT_TRUE(device->playSoundBuffer(longSound, false, nullptr, nullptr, 1.0f, 1.0f, 1.0f));
    const std::string address = addressAfter(log.messages()[0], createdOneShot);
    log.clear();
    device->deinitialize();
    const auto messages = log.messages();
    // At least three, because lines about the two buffers may follow; their order is left open
    // here, and only the closing line is fixed again.
    ASSERT_GE(messages.size(), 3u);
    EXPECT_EQ(messages[0], "SfxDevice: destroyed temporary SoundSource at " + address + "\n");
    EXPECT_EQ(messages[1], about("SfxDevice: destroyed SoundSource at ", first, "\n"));
    EXPECT_EQ(messages[2], about("SfxDevice: destroyed SoundSource at ", second, "\n"));
    EXPECT_EQ(messages.back(), "SfxDevice: deinitialized audio device\n");
}

}  // namespace
