#pragma once

#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/screen.h"

namespace vord::testing {

// A display that shows nothing and records what the console asks of it.
class RecordingDisplay : public Display {
 public:
  void Update(const Screen& screen, bool now) override {
    if (now) forced.push_back(screen.Text());
  }
  void Finish(const Screen&) override { ++finishes; }

  std::vector<std::string> forced;  // the screen at each forced update
  int finishes = 0;                 // how often the console was finished
};

}  // namespace vord::testing
