// Progress lines on a terminal's standard error; a pipe or file gets none, so output stays clean.
#include "progress.h"

#include <cstdio>

#include <unistd.h>

namespace brellis_tool {

Progress::Progress() : enabled_(isatty(STDERR_FILENO) != 0) {}

Progress::~Progress() { finish(); }

void Progress::stage(const std::string& name) {
    stage_ = name;
    last_update_ = std::chrono::steady_clock::now();
    show("brellis: " + name + " ...");
}

void Progress::fraction(double done) {
    if (!enabled_) return;
    // Redrawing costs a system call; ten times a second is enough for the eye.
    const auto now = std::chrono::steady_clock::now();
    if (now - last_update_ < std::chrono::milliseconds(100)) return;
    last_update_ = now;
    char percent[16];
    std::snprintf(percent, sizeof percent, "%3.0f%%", 100.0 * done);
    show("brellis: " + stage_ + " " + percent);
}

void Progress::finish() {
    if (enabled_ && shown_) std::fputs("\r\033[K", stderr);
    shown_ = false;
}

void Progress::show(const std::string& line) {
    if (!enabled_) return;
    std::fprintf(stderr, "\r\033[K%s", line.c_str());
    std::fflush(stderr);
    shown_ = true;
}

void warn(const std::string& text) {
    if (isatty(STDERR_FILENO)) std::fputs("\r\033[K", stderr);
    std::fprintf(stderr, "brellis: warning: %s\n", text.c_str());
}

}  // namespace brellis_tool
