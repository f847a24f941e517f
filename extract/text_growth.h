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
// Room kept ahead of the text by a step, and past the budget's end: a row
// of ordinary cells, or two of the longest strings; a longer row may make
// the string double on its own.
inline constexpr size_t kTextRoomUnits = size_t{64} << 10;

// Units to reserve before the walk: room (a roomy estimate) when the
// likely estimate is trusted, 0 when that reaches kLargeTextUnits or passes
// what the budget still allows (budgetRoom, as such a text ends at the
// limit anyway). Never more than the large-document size, nor than the
// budget's end, each with one room past it. Reserved pages the text never
// reaches are never touched, so room costs address space only.
size_t FirstTextReserve(int64_t likely, int64_t room, int64_t budgetRoom);

// The capacity a text of size units (in a buffer of capacity) should have
// before the next row, when done of total items (cells) are walked and the
// budget allows budgetRoom units more; its own capacity when that will do.
// While what the cells so far gave, projected over every cell, fits the
// buffer, nothing moves, room or not. Otherwise the text grows early, while
// it is small, when one step reaches the projection; or once its room runs
// out, to the projection or a step toward it when that is further than one
// step goes; at least 1.5 times the buffer, at most 8 times the text. No
// step goes past the budget's end (and one room for the row that passes
// it): where that is closer, the text takes no step, and should rows pass
// the buffer the string doubles on its own, once, past the end. What the
// steps copy stays a small multiple of the final text whatever room the
// budget leaves.
size_t TextCapacityBeforeRow(size_t size, size_t capacity, int64_t done, int64_t total, int64_t budgetRoom);

// Whether the getter asks TextCapacityBeforeRow before this row: when the
// room runs short, and every 256 rows for the projection.
[[nodiscard]] inline bool TextMayNeedRoom(const std::u16string& text, int32_t row) {
  return text.size() >= kTextGrowthFrom && (text.capacity() - text.size() < kTextRoomUnits || (row & 255) == 0);
}

// Reserves room for units more, the first hugeUnits of it advised onto
// huge pages before it is written: the estimate's reserve, filled as the
// walk goes. A huge page is taken whole at its first touch, so room the
// text most likely leaves unused stays on small pages.
void ReserveText(std::u16string& text, size_t units, size_t hugeUnits);

// Moves the text into a buffer of exactly that capacity (when larger than
// its own). Not advised onto huge pages: first-touching fresh huge pages of
// buffers this large cost more system time than the 4 KiB faults they save
// (a 160 M-unit text: 2.1 s against 1.6 s, in turns on the development
// machine).
void GrowText(std::u16string& text, size_t capacity);

// What this thread's text growth moved: the buffers it asked for and the
// string's own reallocations the getter saw. Tests hold it linear in the
// text.
struct TextGrowthTally {
  uint64_t Moves = 0;
  uint64_t UnitsCopied = 0;
};
TextGrowthTally& ThreadTextGrowthTally();

// Counts a reallocation the string made on its own while the getter
// appended, seen as its capacity going from before to after: a string
// that at least doubles each time moved no more than either figure below.
void TallyOwnGrowth(size_t before, size_t after);

}  // namespace kestrane
