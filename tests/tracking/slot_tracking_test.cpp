/*
 * Checks partial tracking on small hand-worked tables and against the plain search of
 * literal_tracking.h on thousands of generated frames. Frames go into a FrameBlock,
 * buildPitchMatrix derives their pitches, and tracking then reorders slots and pitches together in
 * place, which is why comparisons run on separate copies. Further tests cover the layers below:
 * the cost of one match, the order for one pair of frames, and the search on vector lanes.
 * Agreement means the very same order, so the choice among equally cheap orders counts too.
 */
#include "tracking/slot_tracking.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "tests/support/dat_builder.h"
#include "tests/support/literal_tracking.h"
#include "tracking/lane_search.h"

namespace tessaline {
namespace {

using testing::DatBuilder;
using testing::FrameBlock;

void trackOnBothThreads(FrameTable table, int voices, PitchMatrix& pitches) {
  TrackingScratch scratch;
  parallel::HelperThread helper;
  trackPartials(table, voices, pitches, scratch, helper);
}

// dat's frames tracked for voices, with pitches for all eight slots.
struct Tracked {
  // The block copies dat's frames, so dat keeps the untracked ones for comparison. Pitches have to
  // be built before tracking, which moves them along with the slots.
  explicit Tracked(DatBuilder& dat, int voices) : block(dat.frames()) {
    buildPitchMatrix(block.table(), kSlotsPerFrame, pitches);
    trackOnBothThreads(block.table(), voices, pitches);
  }
  FrameBlock block;
  PitchMatrix pitches;
};

// A term is the larger amplitude plus 1 over the smaller plus 1, times 1000, capped and truncated,
// then times the pitch distance. Amplitudes 0 and 4 give 5 / 1 * 1000 = 5000, as the distance
// counts as 1 when one side is silent and as 0 when both are. Negative amplitudes count as 0. At
// INT_MAX the plus 1 needs more than 32 bits.
TEST(MatchTerm, RatioTimesDistanceWithTheSilentSlotRules) {
  const struct {
    const char* name;
    std::int32_t oldAmplitude, oldPitch, newAmplitude, newPitch, term;
  } cases[] = {
      {"equal amplitudes", 100, 207, 100, 219, 1000 * 12},
      {"ratio is truncated", 200, 100, 300, 103, 1497 * 3},  // 301 / 201 = 1.4975...
      {"ratio is symmetric", 300, 103, 200, 100, 1497 * 3},
      {"divided before multiplying", 999, 10, 1000, 11, 1000},  // 1001 / 1000 * 1000 < 1001
      {"ratio capped at 10000", 10, 0, 1000, 1, 10000},
      {"same pitch", 5, 300, 900, 300, 0},
      {"both silent", 0, -228, 0, 887, 0},
      {"silent before", 0, -228, 4, 887, 5000},
      {"silent after", 1, 0, 0, 500, 2000},
      {"loudest amplitude", INT_MAX, -228, INT_MAX, 887, 1000 * 1115},
      {"loudest against silence", 0, 0, INT_MAX, 0, 10000},
      {"negative is silence", -5, 0, INT_MIN, 50, 0},
      {"negative against sound", -5, 0, 4, 50, 5000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(matchTerm({c.oldAmplitude, 1}, c.oldPitch, {c.newAmplitude, 1}, c.newPitch), c.term);
  }
}

// Only a strictly cheaper order may displace the existing one. In the silent table every order
// costs 0, and frame 1 lists its frequencies in reverse, so a needless exchange would show. One
// frame or none leaves nothing to compare, and the table must come back untouched.
TEST(TrackPartials, KeepsTheOrderWhenNothingIsCheaper) {
  DatBuilder identical;
  for (int f : {0, 1}) {
    identical.set(f, 0, 100, 4400).set(f, 1, 50, 2200).set(f, 2, 7, 17600).set(f, 3, 0, 1);
  }
  DatBuilder silent;
  for (int s = 0; s < 8; ++s)
    silent.set(0, s, 0, 1000 * (s + 1)).set(1, s, 0, 8000 - 1000 * s);
  DatBuilder single;
  single.set(0, 0, 0, 4400).set(0, 1, 100, 2200);
  DatBuilder none;
  const struct {
    const char* name;
    DatBuilder& dat;
  } cases[] = {{"identical frames", identical},
               {"silent frames", silent},
               {"one frame", single},
               {"no frames", none}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<AnalysisFrame> before = c.dat.frames();
    PitchMatrix expectedPitches;
    FrameBlock expected(before);
    buildPitchMatrix(expected.table(), kSlotsPerFrame, expectedPitches);
    Tracked tracked(c.dat, 6);
    for (std::size_t f = 0; f < before.size(); ++f) {
      EXPECT_EQ(std::memcmp(&tracked.block[f], &before[f], sizeof(AnalysisFrame)), 0) << f;
      EXPECT_EQ(tracked.pitches[f], expectedPitches[f]) << f;
    }
  }
}

TEST(TrackPartials, ExchangesTwoCrossedPartialsAndLeavesTheSilentSlots) {
  DatBuilder dat;
  dat.set(0, 0, 100, 4400).set(0, 1, 100, 5544).set(0, 2, 0, 1000).set(0, 3, 0, 2000);
  dat.set(1, 0, 100, 5544).set(1, 1, 100, 4400).set(1, 2, 0, 3000).set(1, 3, 0, 4000);
  FrameBlock plain(dat.frames());
  PitchMatrix pitches;
  buildPitchMatrix(plain.table(), 4, pitches);
  ASSERT_EQ(pitches[0][0], 207);
  ASSERT_EQ(pitches[0][1], 219);
  std::int32_t identityCost = 0;
  for (std::size_t s = 0; s < 4; ++s) {
    identityCost += matchTerm(plain[0].slots[s], pitches[0][s], plain[1].slots[s], pitches[1][s]);
  }
  // 4400 and 5544 are 12 pitch steps apart and equal amplitudes give a ratio of 1000, so the two
  // crossed partials cost 2 * 12 * 1000; the silent slots add nothing.
  EXPECT_EQ(identityCost, 24000);
  // Entries 6 (1 0 2 3) and 7 (1 0 3 2) both cost nothing; the earlier one wins.
  const auto permutations = testing::literalOrders(4);
  // Entries 0 to 5 are the six orders that begin with slot 0.
  EXPECT_EQ(testing::literalBestEntry(permutations, plain[0], pitches[0], plain[1], pitches[1], 4),
            6u);

  Tracked tracked(dat, 4);
  EXPECT_EQ(tracked.block[1].slots[0].frequency, 4400);
  EXPECT_EQ(tracked.block[1].slots[1].frequency, 5544);
  EXPECT_EQ(tracked.block[1].slots[2].frequency, 3000);
  EXPECT_EQ(tracked.block[1].slots[3].frequency, 4000);
  EXPECT_EQ(tracked.pitches[1][0], 207);
  EXPECT_EQ(tracked.pitches[1][1], 219);
}

TEST(TrackPartials, FieldsWithoutFrequencyMatchAtTheLowestPitch) {
  // The field has amplitude 100, so it is matched by pitch and not as a silent slot. Left in
  // place, slot 1 alone would set pitch -228 against 207 and cost 435 * 1000.
  for (std::int32_t field : {0, -1, INT_MIN}) {
    SCOPED_TRACE(field);
    DatBuilder dat;
    dat.set(0, 0, 100, 1).set(0, 1, 100, 4400);
    dat.set(1, 0, 100, 4400).set(1, 1, 100, field);
    Tracked tracked(dat, 4);
    EXPECT_EQ(tracked.block[1].slots[0].frequency, field);
    EXPECT_EQ(tracked.pitches[1][0], -228);
    EXPECT_EQ(tracked.block[1].slots[1].frequency, 4400);
  }
}

// Each frame is matched against the previous one as already reordered. Compared with frame 1 as
// written here, frame 2 would look crossed and be exchanged.
TEST(TrackPartials, FollowsAMovedPartialIntoTheNextFrame) {
  DatBuilder dat;
  dat.set(0, 0, 100, 4400).set(0, 1, 100, 8800);
  dat.set(1, 0, 100, 8800).set(1, 1, 100, 4400);  // exchanged back to 4400, 8800
  dat.set(2, 0, 100, 4400).set(2, 1, 100, 8800);  // so this frame stays as it is
  // Crossed and slightly off, so the exchange wins at a cost that need not be zero; the checks
  // below therefore use 5000 as a divide.
  dat.set(3, 0, 100, 8700).set(3, 1, 100, 4500);
  Tracked tracked(dat, 4);
  for (std::size_t f = 0; f < 4; ++f) {
    SCOPED_TRACE(f);
    EXPECT_LT(tracked.block[f].slots[0].frequency, 5000);
    EXPECT_GT(tracked.block[f].slots[1].frequency, 5000);
  }
}

TEST(TrackPartials, LeavesSlotsFromTheVoiceCountAlone) {
  DatBuilder dat;
  for (int f = 0; f < 4; ++f) {
    // Slots 0 and 1 cross in every frame; slots 5 to 7 hold loud partials that would match
    // slot 0 and 1 of the previous frame better than anything else.
    dat.set(f, 0, 100, f % 2 ? 8800 : 4400).set(f, 1, 100, f % 2 ? 4400 : 8800);
    dat.set(f, 5, 100, f % 2 ? 4400 : 8800).set(f, 6, 100, f % 2 ? 8800 : 4400);
    // Gives amplitudes 0, -3, -6, -9 and frequencies -1, 0, 1, 2, which must pass through as they
    // are.
    dat.set(f, 7, -3 * f, f - 1);
  }
  const std::vector<AnalysisFrame> before = dat.frames();
  PitchMatrix pitchesBefore;
  FrameBlock plain(before);
  // All eight slots get pitches though only five voices are tracked, so the pitches of slots 5 to
  // 7 can be compared too.
  buildPitchMatrix(plain.table(), kSlotsPerFrame, pitchesBefore);
  Tracked tracked(dat, 5);
  for (std::size_t f = 0; f < 4; ++f) {
    SCOPED_TRACE(f);
    EXPECT_EQ(tracked.block[f].slots[0].frequency, 4400);  // it did track
    for (std::size_t s = 5; s < 8; ++s) {
      EXPECT_EQ(tracked.block[f].slots[s].amplitude, before[f].slots[s].amplitude) << s;
      EXPECT_EQ(tracked.block[f].slots[s].frequency, before[f].slots[s].frequency) << s;
      EXPECT_EQ(tracked.pitches[f][s], pitchesBefore[f][s]) << s;
    }
  }
}

// Random frames drawn to make the plain search's corner cases common: ties from few distinct
// values, silent slots, equal pitches, the extreme amplitudes and fields without frequency, and
// realistic harmonic series in shuffled slots.
class RandomFrames {
 public:
  // The seed fixes the frames only within one standard library: mt19937 is specified exactly, but
  // the distribution and the shuffle may differ between implementations.
  explicit RandomFrames(unsigned seed) : rng_(seed) {}

  AnalysisFrame next() {
    AnalysisFrame frame{};
    const int style = below(4);
    const std::int32_t fundamental = 500 + below(8000);
    for (int s = 0; s < kSlotsPerFrame; ++s) {
      PartialEntry& entry = frame.slots[static_cast<std::size_t>(s)];
      switch (style) {
        case 0:  // anything
          entry = {below(5) == 0 ? 0 : below(INT_MAX),
                   below(10) == 0 ? -below(100) : below(INT_MAX)};
          break;
        case 1:  // few values: many ties
          entry = {pick({0, 0, 1, 100, 101, 999, 1000}), pick({0, 1, 4400, 4401, 8800})};
          break;
        case 2:  // extremes
          // INT_MAX against 0, 1 or 1000 runs into the cap on the ratio, while INT_MAX against
          // INT_MAX - 1 is barely above 1 and truncates to 1000.
          entry = {pick({0, 1, INT_MAX, INT_MAX - 1, 1000}), pick({INT_MIN, -1, 1, INT_MAX, 4400})};
          break;
        default:  // a harmonic series with vibrato
          entry = {below(4) == 0 ? 0 : 1 + below(1000000) / (s + 1),
                   fundamental * (s + 1) + below(30)};
      }
    }
    std::shuffle(frame.slots.begin(), frame.slots.end(), rng_);
    return frame;
  }
  PitchMatrix::Row pitchesOf(const AnalysisFrame& frame) {
    PitchMatrix::Row row{};
    for (int s = 0; s < kSlotsPerFrame; ++s)
      row[s] = wholePitchOf(frame.slots[s].frequency);
    return row;
  }

 private:
  std::int32_t below(std::int32_t bound) {
    return std::uniform_int_distribution<std::int32_t>(0, bound - 1)(rng_);
  }
  std::int32_t pick(std::initializer_list<std::int32_t> values) {
    // values must not be empty; a value listed twice comes up twice as often.
    return *(values.begin() + below(static_cast<std::int32_t>(values.size())));
  }
  std::mt19937 rng_;
};

// The first search one frame at a time, and on each width of vector lanes this processor has.
std::vector<std::size_t> searchesToTry() {
  std::vector<std::size_t> lanes = {0};
  for (std::size_t width : {std::size_t{8}, std::size_t{16}}) {
    if (width <= searchLaneCount())
      lanes.push_back(width);
  }
  return lanes;
}

TEST(ClosestOrder, ChoosesWhatThePlainSearchChoosesOnRandomFrames) {
  for (int voices : {4, 5, 6}) {
    SCOPED_TRACE(voices);
    const auto permutations = testing::literalOrders(voices);
    RandomFrames random(static_cast<unsigned>(voices));
    for (int trial = 0; trial < 20000; ++trial) {
      const AnalysisFrame previous = random.next();
      // Every eighth trial repeats the frame, so the unchanged order costs 0 and silent or
      // same-pitch slots can tie with it.
      const AnalysisFrame current = trial % 8 == 0 ? previous : random.next();
      const PitchMatrix::Row previousPitches = random.pitchesOf(previous);
      const PitchMatrix::Row currentPitches = random.pitchesOf(current);
      const PackedOrder expected = permutations[testing::literalBestEntry(
          permutations, previous, previousPitches, current, currentPitches, voices)];
      const SlotOrder order =
          closestOrder(previous, previousPitches, current, currentPitches, voices);
      // Positions from voices on are checked as well and must hold their own slot.
      for (int pos = 0; pos < kSlotsPerFrame; ++pos) {
        ASSERT_EQ(order[pos], slotAt(expected, pos)) << "trial " << trial << " position " << pos;
      }
    }
  }
}

TEST(TrackPartials, ChainsLikeThePlainSearchOverRandomTables) {
  for (int voices : {4, 5, 6}) {
    SCOPED_TRACE(voices);
    RandomFrames random(100u + static_cast<unsigned>(voices));
    std::vector<AnalysisFrame> frames(2000);
    for (auto& frame : frames)
      frame = random.next();
    // Both trackers work in place, so each needs its own copy of the frames and its own pitches.
    FrameBlock fast(frames), plain(frames);
    PitchMatrix fastPitches, plainPitches;
    buildPitchMatrix(fast.table(), kSlotsPerFrame, fastPitches);
    buildPitchMatrix(plain.table(), kSlotsPerFrame, plainPitches);
    trackOnBothThreads(fast.table(), voices, fastPitches);
    testing::literalTrackPartials(plain.table(), voices, plainPitches);
    for (std::size_t f = 0; f < frames.size(); ++f) {
      // Stops at the first difference, as a wrong order changes what the next frame is matched
      // against.
      ASSERT_EQ(std::memcmp(&fast[f], &plain[f], sizeof(AnalysisFrame)), 0) << "frame " << f;
      ASSERT_EQ(fastPitches[f], plainPitches[f]) << "frame " << f;
    }
  }
}

// Sung notes: harmonics that glide, with jittering levels, now and then a silent one, the slots
// shuffled in every frame. Most frames have a single cheapest order, which tracking finds before
// it knows the previous frame's order; the rest take the search.
TEST(TrackPartials, ChainsLikeThePlainSearchOverSungNotes) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::vector<AnalysisFrame> frames(3000);
  double fundamental = 200.0;
  for (std::size_t f = 0; f < frames.size(); ++f) {
    // Starts a new note every 90 frames, from 110 up to 440; frame 0 starts one too, so the 200
    // above is replaced before use.
    if (f % 90 == 0)
      fundamental = 110.0 * (1.0 + 3.0 * unit(rng));
    // Moves by at most 0.2 percent a frame, far less than one pitch step, which is a third of a
    // semitone or about 1.9 percent.
    fundamental *= 1.0 + 0.004 * (unit(rng) - 0.5);
    auto& slots = frames[f].slots;
    for (int h = 0; h < kSlotsPerFrame; ++h) {
      const bool silent = unit(rng) < 0.05;
      // At a fundamental of 220, h = 1 gets a level between 450000 and 550000 and frequency 4400.
      // A silent harmonic keeps its frequency.
      slots[h] = {
          silent ? 0 : static_cast<std::int32_t>(1'000'000 / (h + 1) * (0.9 + 0.2 * unit(rng))),
          static_cast<std::int32_t>(fundamental * (h + 1) * 10)};
    }
    // All eight slots are mixed, so with fewer voices a harmonic can leave the tracked slots and
    // come back later.
    std::shuffle(slots.begin(), slots.end(), rng);
  }
  // One scratch and one helper for every run, as a conversion keeps them; lengths around the
  // chunks the two threads share out; with the helper thread and with the caller alone.
  TrackingScratch scratch;
  for (const parallel::Threads threads : {parallel::Threads::two, parallel::Threads::one}) {
    parallel::HelperThread helper(threads);
    for (std::size_t lanes : searchesToTry()) {
      scratch.searchLanes = lanes;
      for (int voices : {2, 4, 5, 6}) {
        // A run of n frames has n - 1 pairs to match: 2 frames give one pair, 9 give eight. After
        // the first round, a run of 2 follows one of 3000 on the same scratch, so leftovers from
        // longer runs would show.
        for (std::size_t length : {std::size_t{2}, std::size_t{9}, kTrackingChunk,
                                   kTrackingChunk + 1, kTrackingChunk + 2, frames.size()}) {
          SCOPED_TRACE(::testing::Message()
                       << voices << " voices, " << length << " frames, " << lanes << " lanes, "
                       << (threads == parallel::Threads::one ? "one thread" : "two threads"));
          const std::vector<AnalysisFrame> part(
              frames.begin(), frames.begin() + static_cast<std::ptrdiff_t>(length));
          FrameBlock fast(part), plain(part);
          PitchMatrix fastPitches, plainPitches;
          buildPitchMatrix(fast.table(), kSlotsPerFrame, fastPitches);
          buildPitchMatrix(plain.table(), kSlotsPerFrame, plainPitches);
          trackPartials(fast.table(), voices, fastPitches, scratch, helper);
          testing::literalTrackPartials(plain.table(), voices, plainPitches);
          for (std::size_t f = 0; f < part.size(); ++f) {
            ASSERT_EQ(std::memcmp(&fast[f], &plain[f], sizeof(AnalysisFrame)), 0) << "frame " << f;
            ASSERT_EQ(fastPitches[f], plainPitches[f]) << "frame " << f;
          }
        }
      }
    }
  }
}

// Eight or sixteen frames at a time on vector lanes: each frame's order, whether another order
// costs as little and which when it is the only other, against every order costed term by term.
// Windows of random frames, now and then with a frame repeated (every order of its silent or equal
// slots ties) or negative amplitudes.
TEST(LaneSearch, FindsTheOrderAndTheTiesOfThePlainSearch) {
  if (searchLaneCount() == 0)
    GTEST_SKIP() << "no vector lanes on this processor";
  for (const std::size_t lanes : searchesToTry()) {
    if (lanes == 0)
      continue;
    for (int voices = 2; voices <= kSlotsPerFrame; ++voices) {
      SCOPED_TRACE(::testing::Message() << voices << " voices, " << lanes << " lanes");
      const auto permutations = testing::literalOrders(voices);
      RandomFrames random(200u + static_cast<unsigned>(voices));
      const int windows = voices <= 6 ? 300 : 8;  // 8! orders each for the longest
      for (int window = 0; window < windows; ++window) {
        constexpr std::size_t kGroups = 2;  // the second laid out while the first is searched
        // Each lane matches a frame against the one before it, so n lanes need n + 1 frames: two
        // groups of 16 take 33.
        std::array<AnalysisFrame, kGroups * kMaxSearchLanes + 1> frames;
        std::array<PitchMatrix::Row, kGroups * kMaxSearchLanes + 1> pitches;
        for (std::size_t f = 0; f <= kGroups * lanes; ++f) {
          frames[f] = f > 0 && window % 7 == 0 && f % 3 == 0 ? frames[f - 1] : random.next();
          // Gives each frame one negative amplitude. The plain search does not take these, so the
          // costs below are summed with matchTerm, which counts them as silence.
          if (window % 5 == 1)
            frames[f].slots[f % kSlotsPerFrame].amplitude = -1 - static_cast<std::int32_t>(f);
          pitches[f] = random.pitchesOf(frames[f]);
        }
        std::array<std::uint32_t, kGroups * kMaxSearchLanes> orders{};
        // Each pair is searched with its previous frame as generated, not reordered first as in
        // trackPartials.
        searchFrameLanes(frames.data(), pitches.data(), voices, lanes, kGroups, orders.data());
        for (std::size_t lane = 0; lane < kGroups * lanes; ++lane) {
          SCOPED_TRACE(::testing::Message() << "window " << window << " lane " << lane);
          std::int64_t cheapest = INT64_MAX;
          std::vector<PackedOrder> cheapestOrders;
          for (std::size_t k = 0; k < permutations.size(); ++k) {
            std::int64_t cost = 0;
            for (int pos = 0; pos < voices; ++pos) {
              const int slot = slotAt(permutations[k], pos);
              cost += matchTerm(frames[lane].slots[pos], pitches[lane][pos],
                                frames[lane + 1].slots[slot], pitches[lane + 1][slot]);
            }
            // A cheaper order empties the list and is then added by the next test, so the list
            // begins with the lexicographically first of the cheapest orders.
            if (cost < cheapest) {
              cheapest = cost;
              cheapestOrders.clear();
            }
            if (cost == cheapest)
              cheapestOrders.push_back(permutations[k]);
          }
          const std::uint32_t found = orders[lane];
          // Eight slots of three bits fill the low 24 bits, and the flags lie above. Slots from
          // voices on stand for themselves; the unchanged order is 0xFAC688.
          ASSERT_EQ(found & 0xFFFFFFu, cheapestOrders[0]);
          ASSERT_EQ((found & kAmbiguousOrder) != 0, cheapestOrders.size() > 1);
          // The other order is named when it is the only one and two slots apart.
          std::vector<int> differ;
          // Orders 0 1 2 3 and 0 2 1 3 differ at positions 1 and 2, a plain exchange. Two orders
          // that differ by a rotation of three slots differ at three positions, and then no
          // alternative may be named.
          if (cheapestOrders.size() == 2) {
            for (int pos = 0; pos < voices; ++pos) {
              if (slotAt(cheapestOrders[0], pos) != slotAt(cheapestOrders[1], pos))
                differ.push_back(pos);
            }
          }
          ASSERT_EQ((found & kSwapAlternative) != 0, differ.size() == 2);
          if (differ.size() == 2) {
            EXPECT_EQ(static_cast<int>(found >> kSwapFirstShift & 7u), differ[0]);
            EXPECT_EQ(static_cast<int>(found >> kSwapSecondShift & 7u), differ[1]);
          }
        }
      }
    }
  }
}

}  // namespace
}  // namespace tessaline
