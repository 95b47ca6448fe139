// The bytes terminals send for keys (xterm, VT220, rxvt, the Linux console)
// read back as the keys they stand for, and the ones no key is made of
// swallowed.
#include "host/os/escape_decoder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace {

using host::EscapeDecoder;
using std::chrono::milliseconds;
using viewer::KeyPress;
using viewer::NamedKey;

// Bytes as they arrive together, then a time with nothing more.
struct Burst {
  std::string bytes;
  // Zero still reaches the decoder as a silence, one too short to end an open sequence.
  milliseconds then_silent{0};
};

// Named keys stand in angle brackets, so the space key reads "< >" and cannot be taken for a
// character. Others become one byte, which lets a key such as 0xe9 be compared with "\xe9".
std::string Shown(const KeyPress& k) {
  if (k.IsNamed()) return "<" + std::string(viewer::DomName(k.Name())) + ">";
  return std::string(1, static_cast<char>(k.Character()));
}

// A key can come from a byte or from the silence after a burst, so both results are collected. The
// decoder is the caller's and keeps its state from burst to burst, which lets a sequence be split
// among several.
std::string Keys(EscapeDecoder& decoder, const std::vector<Burst>& bursts) {
  std::string out;
  for (const Burst& b : bursts) {
    for (char c : b.bytes)
      if (auto k = decoder.Feed(static_cast<uint8_t>(c))) out += Shown(*k);
    if (auto k = decoder.Silence(b.then_silent)) out += Shown(*k);
  }
  return out;
}

TEST(EscapeDecoder, ReadsKeysFromSequencesAndSwallowsTheOnesItDoesNotKnow) {
  const milliseconds wait = EscapeDecoder::kEscapeWait;
  const milliseconds short_of_it = wait - milliseconds(1);
  struct Case {
    const char* name;
    std::vector<Burst> bursts;
    const char* want;
  };
  // Some literals are split in two because a hex escape takes every hex digit after it: "\x1b"
  // followed directly by "1n" would be read as \x1b1. What is swallowed ends at the byte that
  // closes or breaks the sequence: in "\x1b[[Az" the second bracket closes it, so A and z are
  // plain keys, and in "\x1b[\xc3\xa9q" the byte 0xc3 is lost with the sequence while 0xa9 comes
  // through.
  const Case cases[] = {
      {"characters, the named ones among them", {{"aZ1~ \r\n\t\x08"}}, "aZ1~< ><Enter><Enter><Tab><Backspace>"},
      {"what terminals send for Backspace, and bytes beyond ASCII", {{"\x7f\xe9"}}, "\x7f\xe9"},
      {"arrows", {{"\x1b[A\x1b[B\x1b[C\x1b[D"}}, "<ArrowUp><ArrowDown><ArrowRight><ArrowLeft>"},
      {"arrows in application mode", {{"\x1bOA\x1bOB\x1bOC\x1bOD"}}, "<ArrowUp><ArrowDown><ArrowRight><ArrowLeft>"},
      {"Home and End",
       {{"\x1b[H\x1b[F\x1bOH\x1bOF\x1b[1~\x1b[4~\x1b[7~\x1b[8~"}},
       "<Home><End><Home><End><Home><End><Home><End>"},
      {"the editing keys", {{"\x1b[2~\x1b[3~\x1b[5~\x1b[6~"}}, "<Insert><Delete><PageUp><PageDown>"},
      {"F1 to F4", {{"\x1bOP\x1bOQ\x1bOR\x1bOS\x1b[11~\x1b[14~"}}, "<F1><F2><F3><F4><F1><F4>"},
      {"F5 to F12",
       {{"\x1b[15~\x1b[17~\x1b[18~\x1b[19~\x1b[20~\x1b[21~\x1b[23~\x1b[24~"}},
       "<F5><F6><F7><F8><F9><F10><F11><F12>"},
      {"a sequence's bytes one at a time", {{"\x1b"}, {"["}, {"5"}, {"~"}}, "<PageUp>"},
      {"a lone Escape, once the wait is over", {{"\x1b", wait}}, "<Escape>"},
      {"an Escape not yet alone long enough", {{"\x1b", short_of_it}, {"[C", wait}}, "<ArrowRight>"},
      {"Escape, then at once an arrow", {{"\x1b\x1b[C"}}, "<Escape><ArrowRight>"},
      {"Escape, then at once Escape", {{"\x1b\x1b", wait}}, "<Escape><Escape>"},
      // Swallowed whole, and the next key read again.
      {"arrows with Shift or Ctrl", {{"\x1b[1;2A\x1b[1;5C\x1bO5D\x1b[3;5~x"}}, "x"},
      {"numbers no key has", {{"\x1b[16~\x1b[22~\x1b[99~\x1b[1234~\x1b[~y"}}, "y"},
      {"private and other finals", {{"\x1b[?1h\x1b[Z\x1bOx\x1b[[Az"}}, "Az"},
      {"Alt with a key",
       {{"\x1bq\x1b"
         "1n"}},
       "n"},
      {"a sequence cut short by the wait", {{"\x1b[1", wait}, {"2"}}, "2"},
      {"a sequence cut off by another", {{"\x1b[1\x1b[D"}}, "<ArrowLeft>"},
      {"a control character inside a sequence",
       {{"\x1b[\x0d"
         "A"}},
       "A"},
      {"a byte beyond ASCII inside a sequence", {{"\x1b[\xc3\xa9q"}}, "\xa9q"},
  };
  for (const Case& c : cases) {
    // A new decoder for each case, so a sequence left open by one cannot swallow the start of the
    // next.
    EscapeDecoder decoder;
    EXPECT_EQ(Keys(decoder, c.bursts), c.want) << c.name;
    // Whatever the bytes were, swallowed ones included, each case must end with nothing pending.
    EXPECT_FALSE(decoder.Waiting()) << c.name;
  }
}

TEST(EscapeDecoder, WaitsOnlyWhileAnEscapeOrASequenceIsOpen) {
  EscapeDecoder decoder;
  EXPECT_FALSE(decoder.Waiting());
  decoder.Feed('q');
  EXPECT_FALSE(decoder.Waiting());
  // The escape byte and each of the four after it leave the sequence open, since none of them is a
  // final byte.
  for (char c : std::string("\x1b[1;5")) {
    decoder.Feed(static_cast<uint8_t>(c));
    EXPECT_TRUE(decoder.Waiting());
  }
  // The final byte closes the sequence even though an arrow with Ctrl gives no key.
  decoder.Feed('C');
  EXPECT_FALSE(decoder.Waiting());
  decoder.Feed(0x1b);
  // One millisecond short of the wait gives no key and must not drop the Escape either: it is
  // still pending on the next line.
  EXPECT_FALSE(decoder.Silence(EscapeDecoder::kEscapeWait - milliseconds(1)).has_value());
  EXPECT_TRUE(decoder.Waiting());
}

}  // namespace
