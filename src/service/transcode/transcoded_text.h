// What transcoding hands back: the caller's own bytes (or the part of them
// after a removed byte-order mark) when nothing needed decoding, else a new
// buffer. Moving it keeps the view valid either way.
#pragma once

#include <string>
#include <string_view>
#include <utility>

namespace sorvik {

class TranscodedText {
 public:
  // Views bytes the caller keeps alive at least as long as this.
  static TranscodedText unchanged(std::string_view bytes) {
    TranscodedText text;
    text.borrowed_ = bytes;
    return text;
  }
  static TranscodedText decoded(std::string bytes) {
    TranscodedText text;
    text.buffer_ = std::move(bytes);
    text.owned_ = true;
    return text;
  }

  std::string_view bytes() const { return owned_ ? std::string_view(buffer_) : borrowed_; }
  // Whether the bytes are a new buffer rather than the caller's.
  bool decodedCopy() const { return owned_; }

 private:
  std::string buffer_;
  std::string_view borrowed_;
  bool owned_ = false;
};

}  // namespace sorvik
