// A program outside the project: it must compile against the installed headers and link and
// run against the installed library.
#include <cstdio>

#include <ravoved/ravoved.h>

int main() {
    Mivo::Timer timer;
    timer.start();
    Mivo::String text("installed ravoved works");
    timer.stop();
    std::printf("%s (%u bytes, %s)\n", text.c_str(), text.size(),
                timer.getDuration() >= 0.0 ? "clock ok" : "clock broken");
    return timer.getDuration() >= 0.0 ? 0 : 1;
}
