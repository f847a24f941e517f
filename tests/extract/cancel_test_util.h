// A getter cancelled part-way: the token is tripped once the thread's decode
// work passes a mark, and the read must stop within a stride of it.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "extract/text_getter.h"
#include "platform/text.h"

namespace kestrane::canceltest {

using Getter = std::function<TextStatus(std::u16string& text, std::u16string& message, const CancelToken& cancel)>;

// The read, whole, must take at least minWork units; cancelled at marks a
// few MiB apart, it gives nothing and stops within two MiB of work.
inline void ExpectStopsSoonAfterACancel(const Getter& get, size_t minWork) {
  constexpr size_t kMib = size_t{1} << 20;
  DecodeWorkTally& tally = ThreadDecodeWork();
  tally = DecodeWorkTally{};
  std::u16string text, message;
  ASSERT_EQ(get(text, message, CancelToken::Create()), TextStatus::Done);
  ASSERT_FALSE(text.empty());
  const size_t whole = tally.Units;
  ASSERT_GE(whole, minWork);
  for (size_t at = kMib; at + 2 * kMib < whole; at += 3 * kMib) {
    const CancelToken token = CancelToken::Create();
    tally = DecodeWorkTally{0, at, token};
    text = u"old";
    message = u"old";
    EXPECT_EQ(get(text, message, token), TextStatus::Cancelled) << at;
    EXPECT_TRUE(text.empty()) << at;
    EXPECT_TRUE(message.empty()) << at;
    EXPECT_LE(tally.Units, at + 2 * kMib) << at << " of " << whole;
  }
  tally = DecodeWorkTally{};
}

}  // namespace kestrane::canceltest
