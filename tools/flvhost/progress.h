#pragma once
// A one-line progress bar, redrawn in place with a carriage return. It draws nothing unless enabled (the
// commands enable it only when standard error is a terminal), so redirected output stays clean.
#include <cstdint>
#include <cstdio>
#include <string>

namespace flvhost {

// "label [#########...........]  45/100  45%" with a bar of barWidth cells.
std::string RenderProgress(const std::string& label, std::int64_t done, std::int64_t total, int barWidth);

class ProgressBar {
 public:
  ProgressBar(std::FILE* out, bool enabled, std::string label, std::int64_t total);
  ~ProgressBar();
  ProgressBar(const ProgressBar&) = delete;
  ProgressBar& operator=(const ProgressBar&) = delete;

  void Update(std::int64_t done);
  // Draws the final state and ends the line (once).
  void Finish();

 private:
  std::FILE* out_;
  bool enabled_;
  bool finished_ = false;
  std::string label_;
  std::int64_t total_;
  int lastPercent_ = -1;
  std::int64_t last_ = -1;
};

}  // namespace flvhost
