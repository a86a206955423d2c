#pragma once

#include <deque>
#include <initializer_list>
#include <string_view>
#include <vector>

#include "platform/console.h"

namespace vord::testing {

// Key codes given in advance; when they run out the input has ended.
class ScriptedKeys : public KeyInput {
 public:
  ScriptedKeys() = default;
  // The bytes of a text, each as its key code.
  explicit ScriptedKeys(std::string_view keys) { Add(keys); }
  // Key codes as they are, 0 and scan codes included.
  explicit ScriptedKeys(std::vector<int> codes) : codes_(codes.begin(), codes.end()) {}
  void Add(std::string_view keys) {
    for (unsigned char ch : keys) codes_.push_back(ch);
  }
  void AddCode(int code) { codes_.push_back(code); }
  int NextKey() override {
    if (codes_.empty()) return kEnd;
    int code = codes_.front();
    codes_.pop_front();
    return code;
  }
  void DropTypeahead() override {
    ++drops;
    codes_.clear();
  }
  size_t left() const { return codes_.size(); }

  int drops = 0;  // how often the keys typed ahead were dropped

 private:
  std::deque<int> codes_;
};

}  // namespace vord::testing
