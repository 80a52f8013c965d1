// The progress bar of long transfers: drawn on standard error when it is a terminal, with the
// bytes so far, the rate and the time left; nothing on a pipe or a file.
#ifndef VKCTL_PROGRESS_H
#define VKCTL_PROGRESS_H

#include <chrono>
#include <cstdint>
#include <string>

namespace vkctl {

class Progress {
public:
    enum class Unit { Bytes, Milliseconds };
    // enabled false draws nothing (--quiet, or standard error is no terminal). With
    // Milliseconds the figures are a time span and are shown in seconds, without a rate.
    Progress(std::string label, bool enabled, Unit unit = Unit::Bytes);
    ~Progress();
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    // total 0: unknown, the bar shows bytes and rate only.
    void Update(std::uint64_t current, std::uint64_t total);
    // Ends the bar's line.
    void Finish();

    // The line as drawn, for the given figures and elapsed seconds.
    static std::string Line(const std::string& label, std::uint64_t current, std::uint64_t total, double seconds,
                            Unit unit = Unit::Bytes);

private:
    std::string label_;
    bool enabled_;
    Unit unit_;
    bool drawn_ = false;
    std::chrono::steady_clock::time_point start_;
};

}  // namespace vkctl

#endif
