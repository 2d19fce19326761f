/*
 * Keeps a list of prototype decoders and finds one that can open a given file. Registering hands
 * the prototype over to the list, which deletes it when all are unregistered, at exit at the
 * latest. Lookups try the prototypes in the order of registration, so the first that opens the
 * file wins.
 */
#include <ravoved/decoders/decoder.h>

#include <atomic>
#include <cstdlib>

namespace Mivo {

// Constant-initialised: decoders register themselves while the library is still loading.
constinit std::vector<Decoder*>* Decoder::registered_decoders_ = nullptr;
constinit bool Decoder::decoders_registered_ = false;

namespace {

// Read by image decoders on whichever thread opens them.
constinit std::atomic<std::size_t> pixel_budget{Decoder::defaultPixelBudget};

void unregisterAtExit() {
    Decoder::unregisterAllDecoders();
}

}  // namespace

void Decoder::registerDecoder(Decoder* prototype) {
    if (!decoders_registered_) {
        decoders_registered_ = true;
        registered_decoders_ = new std::vector<Decoder*>();
        std::atexit(unregisterAtExit);
    }
    registered_decoders_->push_back(prototype);
}

Decoder* Decoder::getDecoder(const char* fileName) {
    if (!decoders_registered_) {
        return nullptr;
    }
    for (Decoder* prototype : *registered_decoders_) {
        // Each try opens a fresh instance, never the prototype. The one that succeeds passes to
        // the caller, who gives it back through destroyDecoder.
        Decoder* candidate = prototype->createInstance();
        if (candidate->openFile(fileName)) {
            return candidate;
        }
        candidate->closeFile();
        delete candidate;
    }
    return nullptr;
}

void Decoder::destroyDecoder(Decoder* decoder) {
    delete decoder;
}

void Decoder::unregisterAllDecoders() {
    // Makes a second call harmless, such as the exit handler running after an explicit call.
    if (!decoders_registered_) {
        return;
    }
    while (!registered_decoders_->empty()) {
        delete registered_decoders_->front();
        registered_decoders_->erase(registered_decoders_->begin());
    }
    delete registered_decoders_;
    registered_decoders_ = nullptr;
    decoders_registered_ = false;
}

void Decoder::setPixelBudget(std::size_t pixels) {
    // Relaxed order is enough, as no other data is published through this value.
    pixel_budget.store(pixels, std::memory_order_relaxed);
}

std::size_t Decoder::getPixelBudget() {
    return pixel_budget.load(std::memory_order_relaxed);
}

}  // namespace Mivo
