// Progress lines on a terminal's standard error; a pipe or file gets none, so output stays clean.
#include "progress.h"

#include <cstdio>
#include <mutex>
#include <system_error>

#include <sys/ioctl.h>
#include <unistd.h>

namespace brellis_tool {

namespace {

// Often enough that the seconds visibly run, seldom enough to cost nothing.
constexpr std::chrono::milliseconds redraw_interval(250);

// Guards every progress line and the standard error they share with warnings, since the ticker
// thread draws while the command's own thread may warn or start the next stage.
std::mutex terminal;

// A line longer than the terminal would wrap, and "\r" then clears only its last part.
size_t terminal_columns() {
    struct winsize size {};
    if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
    return 80;
}

}  // namespace

Progress::Progress() : enabled_(isatty(STDERR_FILENO) != 0) {}

Progress::~Progress() {
    if (ticker_.joinable()) {
        {
            const std::lock_guard<std::mutex> lock(terminal);
            stopping_ = true;
        }
        wake_.notify_one();
        ticker_.join();
    }
    finish();
}

void Progress::stage(const std::string& name) {
    if (!enabled_) return;
    const std::lock_guard<std::mutex> lock(terminal);
    stage_ = name;
    fraction_ = -1;
    stage_start_ = std::chrono::steady_clock::now();
    draw();
    // The ticker starts with the first stage: a progress that never shows a stage costs no thread.
    if (ticker_.joinable() || ticker_failed_) return;
    try {
        ticker_ = std::thread([this] { redraw_until_stopped(); });
    } catch (const std::system_error&) {
        ticker_failed_ = true;  // the stage names still show, only the seconds stand still
    }
}

void Progress::fraction(double done) {
    if (!enabled_) return;
    const std::lock_guard<std::mutex> lock(terminal);
    fraction_ = done;
}

void Progress::finish() {
    if (!enabled_) return;
    const std::lock_guard<std::mutex> lock(terminal);
    if (!stage_.empty()) std::fputs("\r\033[K", stderr);
    stage_.clear();
}

void Progress::redraw_until_stopped() {
    std::unique_lock<std::mutex> lock(terminal);
    while (!stopping_) {
        wake_.wait_for(lock, redraw_interval);
        if (!stopping_ && !stage_.empty()) draw();
    }
}

void Progress::draw() {
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - stage_start_).count();
    char tail[80];
    // The time left assumes the rest goes at the pace so far; below 1% that pace says too little.
    if (fraction_ >= 0.01 && fraction_ < 1)
        std::snprintf(tail, sizeof tail, ", %.0f%%, %.1f s, about %.0f s left", 100.0 * fraction_, seconds,
                      seconds * (1 - fraction_) / fraction_);
    else if (fraction_ >= 0) std::snprintf(tail, sizeof tail, ", %.0f%%, %.1f s", 100.0 * fraction_, seconds);
    else std::snprintf(tail, sizeof tail, ", %.1f s", seconds);
    const std::string ending(tail);
    std::string line = "brellis: " + stage_;
    const size_t room = terminal_columns() - 1;
    if (line.size() + ending.size() > room && room > ending.size() + 3) {
        line.resize(room - ending.size() - 3);
        line += "...";
    }
    line += ending;
    std::fprintf(stderr, "\r\033[K%s", line.c_str());
    std::fflush(stderr);
}

void warn(const std::string& text) {
    const std::lock_guard<std::mutex> lock(terminal);
    if (isatty(STDERR_FILENO)) std::fputs("\r\033[K", stderr);
    std::fprintf(stderr, "brellis: warning: %s\n", text.c_str());
}

}  // namespace brellis_tool
