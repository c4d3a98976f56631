/*
 * Draws a text progress bar that overwrites itself on one terminal line. Update decides whether a
 * new count is worth drawing, RenderProgress builds the text, and Finish draws the last drawn
 * count once more and ends the line.
 */
#include "progress.h"

#include <algorithm>

namespace flvhost {

std::string RenderProgress(const std::string& label, std::int64_t done, std::int64_t total, int barWidth) {
  // A total of at least 1 keeps the divisions below defined for empty work.
  total = std::max<std::int64_t>(total, 1);
  done = std::clamp<std::int64_t>(done, 0, total);
  // Integer division rounds down, so the bar fills completely only when done reaches total: 45 of
  // 100 with 20 cells gives 9.
  const auto filled = static_cast<int>(done * barWidth / total);
  const auto percent = static_cast<int>(done * 100 / total);
  std::string line = label;
  line += " [";
  line.append(static_cast<std::size_t>(filled), '#');
  line.append(static_cast<std::size_t>(barWidth - filled), '.');
  line += "] ";
  const std::string count = std::to_string(done) + "/" + std::to_string(total);
  const std::string totalText = std::to_string(total);
  // Pads the count to its widest form, total/total, so that a redraw covers the old text: 45/100
  // is 6 characters in a field of 7.
  line.append(totalText.size() * 2 + 1 - std::min(count.size(), totalText.size() * 2 + 1), ' ');
  line += count;
  const std::string pct = std::to_string(percent) + "%";
  line.append(5 - pct.size(), ' ');
  line += pct;
  return line;
}

ProgressBar::ProgressBar(std::FILE* out, bool enabled, std::string label, std::int64_t total)
    : out_(out), enabled_(enabled), label_(std::move(label)), total_(total) {}

// Ends the line on early exits too; after an explicit Finish this does nothing.
ProgressBar::~ProgressBar() { Finish(); }

void ProgressBar::Update(std::int64_t done) {
  if (!enabled_ || finished_) return;
  const int percent = static_cast<int>(std::clamp<std::int64_t>(done, 0, std::max<std::int64_t>(total_, 1)) * 100 /
                                       std::max<std::int64_t>(total_, 1));
  // Redraw when the percentage changes, or for short runs on every step.
  if (percent == lastPercent_ && total_ > 100) return;
  if (done == last_) return;
  lastPercent_ = percent;
  last_ = done;
  std::fprintf(out_, "\r%s", RenderProgress(label_, done, total_, 30).c_str());
  std::fflush(out_);
}

void ProgressBar::Finish() {
  if (!enabled_ || finished_) return;
  finished_ = true;
  // last_ is still -1 when nothing was drawn, which is shown as 0.
  std::fprintf(out_, "\r%s\n", RenderProgress(label_, std::max<std::int64_t>(last_, 0), total_, 30).c_str());
  std::fflush(out_);
}

}  // namespace flvhost
