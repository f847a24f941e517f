// How a getter's text grows when it gets large. Up front it is reserved
// from an estimate made of file data, which a hostile file can inflate, so
// only while that stays below the large-document size; past its room it
// grows in a few large steps sized from what the cells walked so far really
// gave. Left to the string, a large text would double from a small buffer:
// each doubling copies the text and first-touches every page of a buffer
// twice its size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace kestrane {

// Below this many units (2 MiB) the string's own growth is cheap enough.
inline constexpr size_t kTextGrowthFrom = size_t{1} << 20;
// Room kept ahead of the text, checked between rows: a row of ordinary
// cells, or two of the longest strings; a longer row may make the string
// double on its own.
inline constexpr size_t kTextRoomUnits = size_t{64} << 10;

// Units to reserve before the walk for an estimate of the text: the
// estimate; 0 when it reaches kLargeTextUnits or passes what the budget
// still allows (budgetRoom, as such a text ends at the limit anyway).
size_t FirstTextReserve(int64_t estimate, int64_t budgetRoom);

// The capacity a text of size units grows to once its room runs out, when
// done of total items (cells) are walked: the text's projected end (or a
// step toward it when that is further than one step goes), at least 1.5
// times the text, at most 8 times it, and no further than what the budget
// still allows (budgetRoom units beyond the text); always one room ahead.
size_t NextTextCapacity(size_t size, int64_t done, int64_t total, int64_t budgetRoom);

[[nodiscard]] inline bool TextNeedsRoom(const std::u16string& text) {
  return text.size() >= kTextGrowthFrom && text.capacity() - text.size() < kTextRoomUnits;
}

// Reserves room for units more, advised onto huge pages before it is
// written: the estimate's reserve, filled as the walk goes.
void ReserveText(std::u16string& text, size_t units);

// Moves the text into a buffer of exactly that capacity (when larger than
// its own). Not advised onto huge pages: first-touching fresh huge pages of
// buffers this large cost more system time than the 4 KiB faults they save
// (a 160 M-unit text: 2.1 s against 1.6 s, in turns on the development
// machine).
void GrowText(std::u16string& text, size_t capacity);

}  // namespace kestrane
