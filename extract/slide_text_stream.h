// The text of a slide part too large for a tree, read as it streams in: the
// same a:t / a:br / a:p rules as the tree walk, with memory that follows the
// text rather than the part.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "extract/text_cap.h"

namespace kestrane {

// The slide elements whose text is taken, by qualified name ("a" exactly as
// written as the prefix; ASCII case ignored).
enum class SlideElement { Text, Break, Paragraph, Other };
SlideElement SlideElementOf(std::string_view qualifiedName);
bool SameAsciiIgnoringCase(std::string_view a, std::string_view b);

class TSlideTextStream {
 public:
  TSlideTextStream(std::u16string& out, TTextCap& cap) : out_(out), cap_(cap) {}

  // Each block continues the part. False when the part is not XML (an end
  // tag with nothing open, a construct that never ends); throws nothing.
  [[nodiscard]] bool Feed(std::string_view block);
  // The part has ended: false when it is not a whole XML document.
  [[nodiscard]] bool Finish();
  // True once the text passed the cap; Feed then returns false.
  bool BeyondLimit() const { return beyondLimit_; }

 private:
  bool Process(bool final);
  bool Markup(std::string_view tag);
  void TextBytes(std::string_view bytes);
  void Flush(bool whole);
  bool Grew();

  std::u16string& out_;
  TTextCap& cap_;
  std::string buf_;       // bytes not yet taken: an unfinished construct
  std::string pending_;   // raw text of the a:t being read
  int depth_ = 0;
  bool sawRoot_ = false;
  int skipDepth_ = -1;    // inside an a:t or a:br at this depth: children ignored
  int textDepth_ = -1;    // depth of the a:t whose first text is being read
  bool textStarted_ = false;
  bool textDone_ = false;
  bool beyondLimit_ = false;
};

}  // namespace kestrane
