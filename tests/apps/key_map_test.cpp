// The bytes a terminal sends for the keys modplay knows, and for the ones
// it does not, read back as the requests they make.
#include "apps/modplay/key_map.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace {

using apps::KeyMap;
using apps::PlayAction;
using apps::PlayRequest;
using std::chrono::milliseconds;

// Bytes as they arrive together, then a time with nothing more.
struct Burst {
  std::string bytes;
  // Zero means the next burst follows at once. A case that needs an open Escape to run out gives a
  // longer time here.
  milliseconds then_silent{0};
};

// One map takes all the bursts, so a sequence may begin in one and end in another. Requests come
// back in the order the map gives them.
std::vector<PlayRequest> Requests(KeyMap& keys, const std::vector<Burst>& bursts) {
  std::vector<PlayRequest> out;
  for (const Burst& b : bursts) {
    for (char c : b.bytes)
      if (auto r = keys.Feed(static_cast<uint8_t>(c))) out.push_back(*r);
    // Told after every burst, also with zero time: an arrow split into three bursts is read only
    // if a silence of 0 ms leaves the sequence open. For two Escapes and then the full wait, the
    // second byte yields the first quit and this call the other.
    if (auto r = keys.Silence(b.then_silent)) out.push_back(*r);
  }
  return out;
}

// Lists are compared as text, so a failed check prints both in full. Each request becomes action
// number, colon, amount: a seek by -4 ends in ":-4 ", and no requests give an empty string.
std::string Shown(const std::vector<PlayRequest>& requests) {
  std::string text;
  for (const PlayRequest& r : requests)
    text += std::to_string(static_cast<int>(r.action)) + ":" + std::to_string(r.amount) + " ";
  return text;
}

const PlayRequest kPause{PlayAction::kTogglePause};
const PlayRequest kQuit{PlayAction::kQuit};
PlayRequest Seek(int n) { return {PlayAction::kSeek, n}; }
PlayRequest File(int n) { return {PlayAction::kNextFile, n}; }
// Channels count from 0, so key 1 is expected as Mute(0).
PlayRequest Mute(int c) { return {PlayAction::kToggleMute, c}; }
PlayRequest Gain(int n) { return {PlayAction::kGain, n}; }

TEST(KeyMap, ReadsKeysAndSequencesAndSwallowsWhatItDoesNotKnow) {
  const milliseconds wait = KeyMap::kEscapeWait;
  // The longest silence in whole milliseconds that must still leave an Escape open.
  const milliseconds short_of_it = wait - milliseconds(1);
  struct Case {
    const char* name;
    std::vector<Burst> bursts;
    std::vector<PlayRequest> want;
  };
  // Some literals below are split because \x takes every hex digit after it: "\x1b" and "1" in one
  // literal would be a single, too large escape.
  const Case cases[] = {
      {"space, q, n, p", {{" qnp"}}, {kPause, kQuit, File(1), File(-1)}},
      {"digits 1-8 mute channels 0-7; 9 and 0 do nothing",
       {{"1234567890"}},
       {Mute(0), Mute(1), Mute(2), Mute(3), Mute(4), Mute(5), Mute(6), Mute(7)}},
      {"+ and = up, - down", {{"+=-"}}, {Gain(1), Gain(1), Gain(-1)}},
      {"arrows", {{"\x1b[C\x1b[D\x1b[A\x1b[B"}}, {Seek(1), Seek(-1), Seek(4), Seek(-4)}},
      {"arrows in application mode", {{"\x1bOC\x1bOD\x1bOA\x1bOB"}}, {Seek(1), Seek(-1), Seek(4), Seek(-4)}},
      {"an arrow's bytes one at a time", {{"\x1b"}, {"["}, {"A"}}, {Seek(4)}},
      {"a lone Escape, once the wait is over", {{"\x1b", wait}}, {kQuit}},
      {"an Escape not yet alone long enough", {{"\x1b", short_of_it}, {"[C", wait}}, {Seek(1)}},
      {"Escape, then at once an arrow", {{"\x1b\x1b[C"}}, {kQuit, Seek(1)}},
      {"Escape, then at once Escape", {{"\x1b\x1b", wait}}, {kQuit, kQuit}},
      // Their digits are no mutes, their letters no arrows, and the next
      // key is read again.
      {"function keys", {{"\x1b[15~\x1b[2~\x1bOP\x1b[[A q"}}, {kPause, kQuit}},
      {"arrows with Ctrl or Shift", {{"\x1b[1;5C\x1b[1;2A\x1bO5D"}}, {}},
      {"Alt with a key",
       {{"\x1bq\x1bn\x1b"
         "1"}},
       {}},
      {"a sequence cut short by the wait", {{"\x1b[1", wait}, {"2"}}, {Mute(1)}},
      {"a sequence cut off by another", {{"\x1b[1\x1b[D"}}, {Seek(-1)}},
      {"a control character inside a sequence",
       {{"\x1b[\x0d"
         "A"}},
       {}},
      {"bytes beyond ASCII inside a sequence", {{"\x1b[\xc3\xa9q"}}, {kQuit}},
      {"other bytes", {{"x\r\n\t\x7f\xc3\xa9\x04Q", wait}}, {}},
  };
  for (const Case& c : cases) {
    KeyMap keys;
    EXPECT_EQ(Shown(Requests(keys, c.bursts)), Shown(c.want)) << c.name;
    // A row must therefore end with its last sequence finished or timed out.
    EXPECT_FALSE(keys.Waiting()) << c.name;
  }
}

TEST(KeyMap, WaitsOnlyWhileAnEscapeOrASequenceIsOpen) {
  KeyMap keys;
  EXPECT_FALSE(keys.Waiting());
  keys.Feed('q');
  EXPECT_FALSE(keys.Waiting());
  // A std::string leaves out the literal's closing NUL, which would otherwise be fed as a fifth
  // byte.
  for (char c : std::string("\x1b[1;")) {
    keys.Feed(static_cast<uint8_t>(c));
    EXPECT_TRUE(keys.Waiting());
  }
  keys.Feed('5');
  EXPECT_TRUE(keys.Waiting());
  // The letter closes the sequence, though Ctrl with an arrow makes no request.
  keys.Feed('C');
  EXPECT_FALSE(keys.Waiting());
}

}  // namespace
