/*
 * Draws a one-line progress display on standard error, redrawn in place. Update measures the time
 * since construction, has Line compose the text and sets drawn_; Finish ends the line if something
 * was drawn, and the destructor calls it too. Line depends on its arguments alone, so it can be
 * used without a terminal.
 */
#include "Progress.h"

#include <cstdio>
#include <utility>

namespace vkctl {
namespace {

std::string Bytes(double n)
{
    const char* units[] = {"B", "KiB", "MiB", "GiB"};
    int u = 0;
    // 1536 becomes "1.5 KiB". The limit on u keeps the index inside units, so larger amounts stay
    // in GiB.
    while (n >= 1024 && u < 3)
        n /= 1024, ++u;
    char text[32];
    std::snprintf(text, sizeof text, u == 0 ? "%.0f %s" : "%.1f %s", n, units[u]);
    return text;
}

// "[#####.....] ", 30 marks wide.
std::string Bar(std::uint64_t shown, std::uint64_t total)
{
    const int width = 30;
    // Callers must pass a total above 0 and shown no greater than total; otherwise this divides by
    // zero or the count of dots goes negative. 1 of 3 fills 10 marks.
    const int filled = static_cast<int>(shown * width / total);
    return "[" + std::string(filled, '#') + std::string(width - filled, '.') + "] ";
}

}  // namespace

Progress::Progress(std::string label, bool enabled, Unit unit)
    : label_(std::move(label)), enabled_(enabled), unit_(unit), start_(std::chrono::steady_clock::now())
{}

Progress::~Progress() { Finish(); }

std::string Progress::Line(const std::string& label, std::uint64_t current, std::uint64_t total, double seconds,
                           Unit unit)
{
    if (unit == Unit::Milliseconds) {
        char text[64];
        std::snprintf(text, sizeof text, "%.1f s", current / 1000.0);
        std::string line = label + " ";
        if (total != 0) {
            const std::uint64_t shown = current > total ? total : current;
            line += Bar(shown, total);
            std::snprintf(text, sizeof text, "%.1f s of %.1f s", shown / 1000.0, total / 1000.0);
        }
        return line + text;
    }
    // An average over the whole run, not the current speed; the time left below is based on it.
    const double rate = seconds > 0 ? static_cast<double>(current) / seconds : 0;
    std::string line = label + " ";
    if (total != 0) {
        const std::uint64_t shown = current > total ? total : current;
        line += Bar(shown, total);
        char pct[8];
        std::snprintf(pct, sizeof pct, "%3d%% ", static_cast<int>(shown * 100 / total));
        line += pct;
    }
    line += Bytes(static_cast<double>(current));
    if (total != 0)
        line += " of " + Bytes(static_cast<double>(total));
    line += "  " + Bytes(rate) + "/s";
    if (total != 0 && rate > 0 && current < total) {
        // Adding 0.5 rounds to the nearest second: 300 bytes left at 40 per second is 7.5, shown
        // as "0:08 left".
        const long left = static_cast<long>((total - current) / rate + 0.5);
        char eta[32];
        std::snprintf(eta, sizeof eta, "  %ld:%02ld left", left / 60, left % 60);
        line += eta;
    }
    return line;
}

void Progress::Update(std::uint64_t current, std::uint64_t total)
{
    if (!enabled_)
        return;
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    // Clear to the end of the line: a shorter line must not leave the tail of a longer one.
    std::fprintf(stderr, "\r%s\x1b[K", Line(label_, current, total, seconds, unit_).c_str());
    std::fflush(stderr);
    drawn_ = true;
}

void Progress::Finish()
{
    if (drawn_)
        std::fputc('\n', stderr);
    // Makes a second call harmless, such as the destructor's after an explicit Finish.
    drawn_ = false;
}

}  // namespace vkctl
