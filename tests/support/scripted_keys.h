#pragma once

#include <deque>
#include <initializer_list>
#include <string_view>

#include "platform/console.h"

namespace vord::testing {

// Key codes given in advance; when they run out the input has ended.
class ScriptedKeys : public KeyInput {
 public:
  ScriptedKeys() = default;
  explicit ScriptedKeys(std::string_view keys) { Add(keys); }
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
  void DropTypeahead() override { codes_.clear(); }
  size_t left() const { return codes_.size(); }

 private:
  std::deque<int> codes_;
};

}  // namespace vord::testing
