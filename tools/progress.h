// Progress of long stages on standard error, shown only when standard error is a terminal.
#ifndef BRELLIS_TOOL_PROGRESS_H
#define BRELLIS_TOOL_PROGRESS_H

#include <chrono>
#include <condition_variable>
#include <string>
#include <thread>

namespace brellis_tool {

// One line, "brellis: STAGE, [PERCENT, ]SECONDS s[, about LEFT s left]", redrawn a few times a second by a thread of
// its own, so that a stage that runs for minutes in one library call still shows that it is running. Without a terminal
// nothing is drawn and no thread is started.
class Progress {
public:
    Progress();
    ~Progress();
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    // Starts a stage; its line is replaced by the next stage or cleared by finish().
    void stage(const std::string& name);
    // Fraction done of the current stage, for stages that can tell (reading a file, a factorization).
    void fraction(double done);
    void finish();

private:
    void redraw_until_stopped();
    void draw();

    const bool enabled_;
    bool stopping_ = false;
    std::string stage_;     // empty between stages
    double fraction_ = -1;  // negative when the stage cannot tell
    std::chrono::steady_clock::time_point stage_start_;
    std::condition_variable wake_;
    std::thread ticker_;
    bool ticker_failed_ = false;
};

// Prints "brellis: warning: TEXT" on standard error, clearing a progress line first.
void warn(const std::string& text);

// Seconds on a monotonic clock, for the stage times the tool reports.
class Stopwatch {
public:
    Stopwatch() : start_(std::chrono::steady_clock::now()) {}
    double seconds() const { return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count(); }

private:
    std::chrono::steady_clock::time_point start_;
};

}  // namespace brellis_tool

#endif
