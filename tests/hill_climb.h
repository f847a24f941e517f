// The costliest input a seeded hill-climb finds, for tests that check a
// cost stays linear: the input is a genome (a short list of pieces repeated
// to the size asked), the cost a count of work, never a time.
#pragma once

#include <cstdint>
#include <random>
#include <utility>
#include <vector>

namespace kestrane::test {

// From `starts` random genomes of one to four pieces, `steps` changes each:
// a piece made anew by randomPiece or changed by tweak (which may do
// nothing), now and then one more piece (at most six); a change is kept when
// it costs no less. Returns the costliest genome met.
template <typename Piece, typename RandomPiece, typename Tweak, typename Cost>
std::vector<Piece> ClimbToCostliest(std::mt19937& rng, int starts, int steps, RandomPiece randomPiece, Tweak tweak,
                                    Cost cost) {
  std::vector<Piece> best;
  int64_t bestCost = INT64_MIN;
  for (int start = 0; start < starts; ++start) {
    std::vector<Piece> genome(1 + rng() % 4);
    for (Piece& piece : genome) piece = randomPiece(rng);
    int64_t current = cost(genome);
    for (int step = 0; step < steps; ++step) {
      std::vector<Piece> next = genome;
      Piece& changed = next[rng() % next.size()];
      if (rng() % 3 == 0) changed = randomPiece(rng);
      else tweak(rng, changed);
      if (rng() % 5 == 0 && next.size() < 6) next.push_back(randomPiece(rng));
      const int64_t nextCost = cost(next);
      if (nextCost >= current) {
        genome = std::move(next);
        current = nextCost;
      }
    }
    if (current > bestCost) {
      best = genome;
      bestCost = current;
    }
  }
  return best;
}

}  // namespace kestrane::test
