#include "modplay/effects.h"

#include <algorithm>

#include "modplay/player.h"

namespace modplay {

// Defined constexpr (the header declares it extern const) so that the
// nearest-note table below is built from its row 0 at compile time.
constexpr std::array<std::array<uint16_t, kNotesPerRow>, kFinetuneRows> PeriodTable = {{
    {{856, 808, 762, 720, 678, 640, 604, 570, 538, 508, 480, 453, 428, 404, 381, 360, 339, 320,
      302, 285, 269, 254, 240, 226, 214, 202, 190, 180, 170, 160, 151, 143, 135, 127, 120, 113}},
    {{850, 802, 757, 715, 674, 637, 601, 567, 535, 505, 477, 450, 425, 401, 379, 357, 337, 318,
      300, 284, 268, 253, 239, 225, 213, 201, 189, 179, 169, 159, 150, 142, 134, 126, 119, 113}},
    {{844, 796, 752, 709, 670, 632, 597, 563, 532, 502, 474, 447, 422, 398, 376, 355, 335, 316,
      298, 282, 266, 251, 237, 224, 211, 199, 188, 177, 167, 158, 149, 141, 133, 125, 118, 112}},
    {{838, 791, 746, 704, 665, 628, 592, 559, 528, 498, 470, 444, 419, 395, 373, 352, 332, 314,
      296, 280, 264, 249, 235, 222, 209, 198, 187, 176, 166, 157, 148, 140, 132, 125, 118, 111}},
    {{832, 785, 741, 699, 660, 623, 588, 555, 524, 495, 467, 441, 416, 392, 370, 350, 330, 312,
      294, 278, 262, 247, 233, 220, 208, 196, 185, 175, 165, 156, 147, 139, 131, 124, 117, 110}},
    {{826, 779, 736, 694, 655, 619, 584, 551, 520, 491, 463, 437, 413, 390, 368, 347, 328, 309,
      292, 276, 260, 245, 232, 219, 206, 195, 184, 174, 164, 155, 146, 138, 130, 123, 116, 109}},
    {{820, 774, 730, 689, 651, 614, 580, 547, 516, 487, 460, 434, 410, 387, 365, 345, 325, 307,
      290, 274, 258, 244, 230, 217, 205, 193, 183, 172, 163, 154, 145, 137, 129, 122, 115, 109}},
    {{814, 768, 725, 684, 646, 610, 575, 543, 513, 484, 457, 431, 407, 384, 363, 342, 323, 305,
      288, 272, 256, 242, 228, 216, 204, 192, 181, 171, 161, 152, 144, 136, 128, 121, 114, 108}},
    {{907, 856, 808, 762, 720, 678, 640, 604, 570, 538, 508, 480, 453, 428, 404, 381, 360, 339,
      320, 302, 285, 269, 254, 240, 226, 214, 202, 190, 180, 170, 160, 151, 143, 135, 127, 120}},
    {{900, 850, 802, 757, 715, 675, 636, 601, 567, 535, 505, 477, 450, 425, 401, 379, 357, 337,
      318, 300, 284, 268, 253, 238, 225, 212, 200, 189, 179, 169, 159, 150, 142, 134, 126, 119}},
    {{894, 844, 796, 752, 709, 670, 632, 597, 563, 532, 502, 474, 447, 422, 398, 376, 355, 335,
      316, 298, 282, 266, 251, 237, 223, 211, 199, 188, 177, 167, 158, 149, 141, 133, 125, 118}},
    {{887, 838, 791, 746, 704, 665, 628, 592, 559, 528, 498, 470, 444, 419, 395, 373, 352, 332,
      314, 296, 280, 264, 249, 235, 222, 209, 198, 187, 176, 166, 157, 148, 140, 132, 125, 118}},
    {{881, 832, 785, 741, 699, 660, 623, 588, 555, 524, 494, 467, 441, 416, 392, 370, 350, 330,
      312, 294, 278, 262, 247, 233, 220, 208, 196, 185, 175, 165, 156, 147, 139, 131, 123, 117}},
    {{875, 826, 779, 736, 694, 655, 619, 584, 551, 520, 491, 463, 437, 413, 390, 368, 347, 328,
      309, 292, 276, 260, 245, 232, 219, 206, 195, 184, 174, 164, 155, 146, 138, 130, 123, 116}},
    {{868, 820, 774, 730, 689, 651, 614, 580, 547, 516, 487, 460, 434, 410, 387, 365, 345, 325,
      307, 290, 274, 258, 244, 230, 217, 205, 193, 183, 172, 163, 154, 145, 137, 129, 122, 115}},
    {{862, 814, 768, 725, 684, 646, 610, 575, 543, 513, 484, 457, 431, 407, 384, 363, 342, 323,
      305, 288, 272, 256, 242, 228, 216, 203, 192, 181, 171, 161, 152, 144, 136, 128, 121, 114}},
}};

namespace {

constexpr std::array<uint8_t, kNearestNoteTop + 1> BuildNearestNoteTable() {
  std::array<uint8_t, kNearestNoteTop + 1> table{};
  for (uint16_t p = 0; p <= kNearestNoteTop; ++p) {
    uint8_t n = 0;
    for (uint8_t k = 0; k < kNotesPerRow; ++k)
      if (PeriodTable[0][k] >= p) n = k;
    table[p] = n;
  }
  return table;
}

}  // namespace

constexpr std::array<uint8_t, kNearestNoteTop + 1> NearestNoteTable = BuildNearestNoteTable();

const std::array<uint8_t, 32> VibratoSine = {0,   25,  50,  74,  98,  120, 142, 162, 180, 197, 212,
                                             225, 236, 244, 250, 254, 255, 254, 250, 244, 236, 225,
                                             212, 197, 180, 162, 142, 120, 98,  74,  50,  25};

uint16_t NearestNote(uint16_t period) { return period > kNearestNoteTop ? 0 : NearestNoteTable[period]; }

NoteCell DecodeNoteCell(const uint8_t* cell) {
  return {
      .SampleNumber = static_cast<uint8_t>((cell[0] & 0xF0) + (cell[2] >> 4)),
      .Period = static_cast<uint16_t>(((cell[0] & 0x0F) << 8) | cell[1]),
      .Effect = static_cast<uint8_t>(cell[2] & 0x0F),
      .Param = cell[3],
  };
}

uint16_t TempoHz(uint8_t param) { return static_cast<uint16_t>(2u * param / 5u); }

uint32_t TempoStepForHz(uint16_t hz) { return static_cast<uint32_t>((uint64_t{hz} << 32) / 1000u); }

namespace {

bool ProTracker(const Player& p) { return p.Mode == PlayerMode::kProTracker; }

const std::array<uint16_t, kNotesPerRow>& PeriodRow(const ChannelState& ch) {
  return PeriodTable[ch.FinetuneRow & 0x0F];
}
uint16_t MinPeriod(const ChannelState& ch) { return PeriodRow(ch)[kHighestNote]; }
uint16_t MaxPeriod(const ChannelState& ch) { return PeriodRow(ch)[0]; }

// FrequencyTable at a period; every period the commands produce lies in the
// table (at most 907), the guard only keeps the lookup inside it.
uint16_t FrequencyOf(const Player& p, uint32_t period) {
  return period < kFrequencyTableSize ? p.gus.FrequencyTable[period] : 0;
}

void RefreshFrequency(const Player& p, ChannelState& ch) { ch.Frequency = FrequencyOf(p, ch.Period); }

uint16_t ClampPeriod(const ChannelState& ch, int32_t period) {
  return static_cast<uint16_t>(std::clamp<int32_t>(period, MinPeriod(ch), MaxPeriod(ch)));
}
// Period - step, not below min; the subtraction may go below 0.
uint16_t PeriodDown(const ChannelState& ch, uint16_t step) {
  return static_cast<uint16_t>(std::max<int32_t>(int32_t{ch.Period} - step, MinPeriod(ch)));
}
// Period + step, not above max.
uint16_t PeriodUp(const ChannelState& ch, uint16_t step) {
  return static_cast<uint16_t>(std::min<int32_t>(int32_t{ch.Period} + step, MaxPeriod(ch)));
}

uint16_t ClampVolume(int32_t volume) { return static_cast<uint16_t>(std::clamp<int32_t>(volume, 0, 63)); }

// Step 1 of the row: a sample number takes its sample's values.
void TakeSample(const Player& p, ChannelState& ch, uint8_t s) {
  // Sample numbers count from 1. Numbers beyond the module's samples (up to
  // 255 in a cell) read the module's empty table entries: length 0 and
  // volume 0, so such a note stays silent.
  const Module& m = p.module;
  uint16_t i = static_cast<uint16_t>(s - 1);
  ch.PrevSample = ch.Sample;
  ch.Sample = s;
  ch.Volume = std::min<uint16_t>(m.SampleVolume[i], 63);
  ch.Trigger = TriggerSample;
  ch.Start = m.SampleStart[i];
  // Finetune bytes above 15 have no PeriodTable row: the low nibble is the
  // finetune.
  ch.FinetuneRow = m.SampleFinetune[i] & 0x0F;
  ch.End = m.SampleLength[i];
  ch.LoopStart = m.SampleLoopStart[i];
  ch.LoopLength = m.SampleLoopLength[i];
  ch.VoiceMode = kVoicePlayOnce;
  if (ch.LoopLength > 2) {
    ch.VoiceMode = kVoicePlayLoop;
    if (uint32_t{ch.LoopStart} + ch.LoopLength <= ch.End) ch.End = static_cast<uint16_t>(ch.LoopStart + ch.LoopLength);
  }
}

// The target note sounds: the voice phase restarts the voice at its period.
// ProTracker keeps the waveform positions when E4x / E7x set their
// no-restart bit.
void StartNote(const Player& p, ChannelState& ch) {
  ch.Trigger = TriggerNote;
  if (!ProTracker(p) || (ch.WaveControl & kWaveKeepPosition) == 0) ch.VibratoPos = 0;
  if (ProTracker(p) && ((ch.WaveControl >> 4) & kWaveKeepPosition) == 0) ch.TremoloPos = 0;
  ch.Period = ch.TargetPeriod;
  RefreshFrequency(p, ch);
}

// Step 2 of the row: a note becomes the target and, unless it is a
// portamento target or delayed, starts at once.
void TakeNote(const Player& p, ChannelState& ch, const NoteCell& cell) {
  const bool extended = cell.Effect == kExtended;
  // ProTracker takes E5x's finetune for the note on its own row.
  if (ProTracker(p) && extended && cell.X() == kSetFinetune) ch.FinetuneRow = cell.Y();
  ch.TargetPeriod = PeriodRow(ch)[NearestNote(cell.Period)];
  if (cell.Effect == kTonePorta || cell.Effect == kTonePortaVolumeSlide) return;
  // ED0 delays nothing in ProTracker; the show's player never plays it.
  if (extended && cell.X() == kNoteDelay && !(ProTracker(p) && cell.Y() == 0)) {
    ch.Trigger = TriggerNone;
    return;
  }
  StartNote(p, ch);
}

void ArpeggioSetUp(ChannelState& ch, uint8_t x, uint8_t y) {
  uint16_t n = NearestNote(ch.Period);
  const auto& row = PeriodRow(ch);
  ch.ArpPeriod[0] = row[n];
  ch.ArpPeriod[1] = row[std::min<uint16_t>(static_cast<uint16_t>(n + x), kHighestNote)];
  ch.ArpPeriod[2] = row[std::min<uint16_t>(static_cast<uint16_t>(n + y), kHighestNote)];
}

// Start row of a pattern break: the parameter read as two decimal digits,
// at most 63. Parameters 0x5E and 0x5F would give rows 64 and 65, past the
// pattern's end; they start the next pattern at row 0, as a break to a row
// that does not exist does in the trackers.
uint16_t BreakRowOf(uint8_t param) {
  uint8_t q = std::min<uint8_t>(param, 0x63);
  uint16_t row = static_cast<uint16_t>(10 * (q >> 4) + (q & 0x0F));
  return row < kRowsPerPattern ? row : 0;
}

void SetSpeedOrTempo(Player& p, uint8_t param) {
  Playback& pb = p.playback;
  if (param == 0) return;
  if (param <= 31) {
    pb.Speed = param;
    pb.TickCountdown = param;  // the current row already lasts `param` ticks
  } else if (p.Mode == PlayerMode::kProTracker) {
    pb.Bpm = param;
  } else {
    pb.TempoStep = TempoStepForHz(TempoHz(param));
  }
}

// E6x, ProTracker's way: E60 marks the row; E6x goes back there x times,
// counting on the channel; a loop that has run out starts afresh at the
// next E6x.
void PatternLoop(Playback& pb, ChannelState& ch, uint8_t y) {
  if (y == 0) {
    ch.LoopRow = pb.Row;
    return;
  }
  if (ch.LoopCount == 0) {
    ch.LoopCount = y;
  } else {
    ch.LoopCount = static_cast<uint8_t>(ch.LoopCount - 1);
    if (ch.LoopCount == 0) return;
  }
  pb.LoopJump = true;
  pb.LoopJumpRow = ch.LoopRow;
}

// The commands that only ProTracker mode acts on.
void ProTrackerExtendedRowEffect(Player& p, ChannelState& ch, uint8_t x, uint8_t y) {
  Playback& pb = p.playback;
  switch (x) {
    case kGlissando:
      ch.Glissando = y != 0;
      break;
    case kVibratoWaveform:
      ch.WaveControl = static_cast<uint8_t>((ch.WaveControl & 0xF0) | y);
      break;
    case kSetFinetune:
      ch.FinetuneRow = y;
      break;
    case kPatternLoop:
      PatternLoop(pb, ch, y);
      break;
    case kTremoloWaveform:
      ch.WaveControl = static_cast<uint8_t>((ch.WaveControl & 0x0F) | (y << 4));
      break;
    case kFinePan:
      ch.Pan = y;
      ch.PanChanged = true;
      break;
    case kNoteCut:
      if (y == 0) ch.Volume = 0;  // at once, on the row's own tick
      break;
    case kPatternDelay:
      // The row's last EEx counts.
      pb.PatternDelay = y;
      break;
    default:
      break;
  }
}

void ExtendedRowEffect(Player& p, ChannelState& ch, uint8_t x, uint8_t y) {
  if (ProTracker(p)) ProTrackerExtendedRowEffect(p, ch, x, y);
  switch (x) {
    case kFinePortaUp:
      ch.Period = PeriodDown(ch, y);
      break;
    case kFinePortaDown:
      ch.Period = PeriodUp(ch, y);
      break;
    case kFineVolumeUp:
      ch.Volume = ClampVolume(int32_t{ch.Volume} + y);
      break;
    case kFineVolumeDown:
      ch.Volume = ClampVolume(int32_t{ch.Volume} - y);
      break;
    default:
      break;
  }
}

void RowEffect(Player& p, ChannelState& ch) {
  Playback& pb = p.playback;
  uint8_t param = ch.Param;
  const uint8_t x = ch.X();
  const uint8_t y = ch.Y();
  switch (ch.Effect) {
    case kArpeggio:
      ArpeggioSetUp(ch, x, y);
      break;
    case kTonePorta:
      if (param == 0) param = ch.PortaSpeed;
      ch.PortaSpeed = param;
      ch.Param = param;
      break;
    case kVibrato: {
      uint8_t depth = y != 0 ? y : ch.VibratoDepth;
      uint8_t speed = (param & 0xF0) != 0 ? static_cast<uint8_t>(param & 0xF0) : ch.VibratoSpeed;
      ch.VibratoDepth = depth;
      ch.VibratoSpeed = speed;
      ch.Param = static_cast<uint8_t>(speed | depth);
      break;
    }
    case kTremolo:
      if (!ProTracker(p)) break;
      if ((param & 0x0F) != 0) ch.TremoloDepth = static_cast<uint8_t>(param & 0x0F);
      if ((param & 0xF0) != 0) ch.TremoloSpeed = static_cast<uint8_t>(param & 0xF0);
      break;
    case kSetPan:
      if (!ProTracker(p)) break;
      ch.Pan = static_cast<uint8_t>(param >> 4);  // 00..FF on the card's 16 positions
      ch.PanChanged = true;
      break;
    case kSampleOffset:
      // ProTracker's 900 takes the last offset again.
      if (ProTracker(p)) {
        if (param == 0) param = ch.LastOffset;
        ch.LastOffset = param;
      }
      ch.Offset = static_cast<uint16_t>(param << 8);
      // In an empty sample (End 0) there is no byte to place the voice on;
      // End - 1 would wrap to 65535, far beyond the sample: no offset then.
      if (ch.Offset >= ch.End) ch.Offset = ch.End == 0 ? 0 : static_cast<uint16_t>(ch.End - 1);
      break;
    case kPositionJump:
      pb.Row = 63;
      pb.OrderPosition = param;
      pb.LeavesPattern = true;
      break;
    case kSetVolume:
      ch.Volume = std::min<uint16_t>(param, 63);
      break;
    case kPatternBreak:
      pb.Row = 63;
      pb.BreakRow = BreakRowOf(param);
      pb.LeavesPattern = true;
      break;
    case kExtended:
      ExtendedRowEffect(p, ch, x, y);
      break;
    case kSetSpeed:
      SetSpeedOrTempo(p, param);
      break;
    default:  // 1, 2, 5, 6, A: nothing on the row tick
      break;
  }
}

// T: tone portamento towards TargetPeriod with speed v.
void TonePortamento(const Player& p, ChannelState& ch, uint8_t v) {
  if (ch.Period < ch.TargetPeriod) {
    ch.Period = static_cast<uint16_t>(std::min<int32_t>(int32_t{ch.Period} + v, ch.TargetPeriod));
  } else if (ch.Period > ch.TargetPeriod) {
    ch.Period = static_cast<uint16_t>(std::max<int32_t>(int32_t{ch.Period} - v, ch.TargetPeriod));
  }
  RefreshFrequency(p, ch);
  if (!ch.Glissando) return;
  // Glissando: the slide is heard in semitones, at the first note of the
  // sample's row at or above the pitch reached (the highest note when the
  // slide is above them all).
  const auto& row = PeriodRow(ch);
  uint16_t heard = row[kHighestNote];
  for (uint16_t n = 0; n < kNotesPerRow; ++n)
    if (ch.Period >= row[n]) {
      heard = row[n];
      break;
    }
  ch.Frequency = FrequencyOf(p, heard);
}

// The next value of the waveforms' random wave, 0..511: a generator of the
// player's own, started afresh with the song, so that a render is the same
// every time.
uint16_t NextRandom(Playback& pb) {
  pb.WaveRandom = pb.WaveRandom * 1103515245u + 12345u;
  return static_cast<uint16_t>((pb.WaveRandom >> 16) & 0x1FF);
}

// One of the waveforms of E4x / E7x at a position 0..255, scaled by the
// depth and shifted right by `shift`: waveform 0 sine, 1 ramp down, 2
// square, each negative in the half from position 128 on; 3 random, of
// either sign. ProTracker itself plays 3 as a square, but libopenmpt and
// xmp both play it as a random wave.
// NOLINTNEXTLINE(bugprone-easily-swappable-parameters): the waveform then the position, as the commands name them
int32_t WaveDelta(Playback& pb, uint8_t waveform, uint8_t pos, uint8_t depth, int shift) {
  const uint8_t i = static_cast<uint8_t>((pos >> 2) & 31);
  bool negative = pos >= 128;
  int32_t size = 255;
  switch (waveform & 3) {
    case 0:
      size = VibratoSine[i];
      break;
    case 1:
      size = negative ? 255 - i * 8 : i * 8;
      break;
    case 2:
      break;
    default: {
      const uint16_t r = NextRandom(pb);
      size = r & 0xFF;
      negative = (r & 0x100) != 0;
      break;
    }
  }
  const int32_t delta = (size * depth) >> shift;
  return negative ? -delta : delta;
}

// ProTracker's vibrato: the period moves from the position reached, then
// the position moves on; the first half lowers the pitch.
// NOLINTNEXTLINE(bugprone-easily-swappable-parameters): speed then depth, the nibbles x and y of the command
void ProTrackerVibrato(Player& p, ChannelState& ch, uint8_t s, uint8_t d) {
  const int32_t delta = WaveDelta(p.playback, ch.WaveControl, ch.VibratoPos, d, 7);
  ch.Frequency = FrequencyOf(p, ClampPeriod(ch, int32_t{ch.Period} + delta));
  ch.VibratoPos = static_cast<uint8_t>(ch.VibratoPos + 4 * s);
}

// 7: tremolo, ProTracker's vibrato of the volume: heard on this tick only.
void Tremolo(Playback& pb, ChannelState& ch) {
  const uint8_t s = static_cast<uint8_t>(ch.TremoloSpeed >> 4);
  ch.TremoloDelta =
      static_cast<int16_t>(WaveDelta(pb, static_cast<uint8_t>(ch.WaveControl >> 4), ch.TremoloPos, ch.TremoloDepth, 6));
  ch.TremoloPos = static_cast<uint8_t>(ch.TremoloPos + 4 * s);
}

// V: vibrato with speed s and depth d; Period itself stays.
// NOLINTNEXTLINE(bugprone-easily-swappable-parameters): speed then depth, the nibbles x and y of the command
void Vibrato(const Player& p, ChannelState& ch, uint8_t s, uint8_t d) {
  ch.VibratoPos = static_cast<uint8_t>(ch.VibratoPos + 4 * s);
  uint16_t i = (ch.VibratoPos >> 2) & 31;
  int32_t delta = (VibratoSine[i] * d) >> 7;
  if (ch.VibratoPos < 128) delta = -delta;  // the first half raises the pitch
  ch.Frequency = FrequencyOf(p, ClampPeriod(ch, int32_t{ch.Period} + delta));
}

// S: the volume slide of commands 5 and 6, both nibbles counting.
void VolumeSlideBoth(ChannelState& ch) { ch.Volume = ClampVolume(int32_t{ch.Volume} + ch.X() - ch.Y()); }

// A: up by x, or down by y when x is 0.
void VolumeSlide(ChannelState& ch) {
  ch.Volume = ch.X() != 0 ? ClampVolume(int32_t{ch.Volume} + ch.X()) : ClampVolume(int32_t{ch.Volume} - ch.Y());
}

// The volume slide of commands 5 and 6: ProTracker's is A's.
void ComboVolumeSlide(const Player& p, ChannelState& ch) {
  if (ProTracker(p))
    VolumeSlide(ch);
  else
    VolumeSlideBoth(ch);
}

void VibratoOf(Player& p, ChannelState& ch, uint8_t s, uint8_t d) {
  if (ProTracker(p))
    ProTrackerVibrato(p, ch, s, d);
  else
    Vibrato(p, ch, s, d);
}

// RowTick 0 on an effect tick: the first tick of a row a pattern delay
// plays again. Its volume slides wait for the next tick, and its fine
// volume slides act again, as libopenmpt and xmp play such a row.
bool RepeatStart(const ChannelState& ch) { return ch.RowTick == 0; }

void ExtendedTickEffect(const Player& p, ChannelState& ch, uint8_t x, uint8_t y) {
  if (RepeatStart(ch)) {
    // The row's timed commands have no tick to act on here.
    if (x == kFineVolumeUp) ch.Volume = ClampVolume(int32_t{ch.Volume} + y);
    if (x == kFineVolumeDown) ch.Volume = ClampVolume(int32_t{ch.Volume} - y);
    return;
  }
  if (y != ch.RowTick) return;
  switch (x) {
    case kRetrigger:
      ch.RowTick = 0;
      ch.Trigger = TriggerNote;
      break;
    case kNoteCut:
      if (ProTracker(p)) {
        ch.Volume = 0;  // ProTracker cuts the volume; the note plays on, silent
        break;
      }
      ch.Period = 0;
      ch.Frequency = 0;
      break;
    case kNoteDelay:
      StartNote(p, ch);
      break;
    default:
      break;
  }
}

}  // namespace

void RowChannelStep(Player& p, ChannelState& ch, const uint8_t* cell) {
  NoteCell n = DecodeNoteCell(cell);
  if (n.SampleNumber != 0) TakeSample(p, ch, n.SampleNumber);
  if (n.Period != 0) TakeNote(p, ch, n);
  ch.ArpStep = 0;
  ch.Effect = n.Effect;
  ch.Param = n.Param;
  if (ProTracker(p)) {
    // Every row tick plays the channel's own period: the pitch of the last
    // tick's arpeggio or vibrato does not stay; a fine slide is heard at
    // once.
    ch.TremoloDelta = 0;
    RowEffect(p, ch);
    RefreshFrequency(p, ch);
    return;
  }
  bool cut_or_delay = n.Effect == kExtended && (n.X() == kNoteCut || n.X() == kNoteDelay);
  if (n.Effect >= 7 && !cut_or_delay) RefreshFrequency(p, ch);
  RowEffect(p, ch);
}

void TickChannelStep(Player& p, ChannelState& ch) {
  if (ch.Effect == 0 && ch.Param == 0) return;
  const uint8_t x = ch.X();
  const uint8_t y = ch.Y();
  switch (ch.Effect) {
    case kArpeggio:
      ch.Frequency = FrequencyOf(p, ch.ArpPeriod[ch.ArpStep % 3]);
      break;
    case kPortaUp:
      ch.Period = PeriodDown(ch, ch.Param);
      RefreshFrequency(p, ch);
      break;
    case kPortaDown:
      ch.Period = PeriodUp(ch, ch.Param);
      RefreshFrequency(p, ch);
      break;
    case kTonePorta:
      TonePortamento(p, ch, ch.Param);
      break;
    case kVibrato:
      VibratoOf(p, ch, x, y);
      break;
    case kTonePortaVolumeSlide:
      if (!RepeatStart(ch)) ComboVolumeSlide(p, ch);
      TonePortamento(p, ch, ch.PortaSpeed);
      break;
    case kVibratoVolumeSlide:
      if (!RepeatStart(ch)) ComboVolumeSlide(p, ch);
      VibratoOf(p, ch, static_cast<uint8_t>(ch.VibratoSpeed >> 4), ch.VibratoDepth);
      break;
    case kTremolo:
      if (ProTracker(p)) Tremolo(p.playback, ch);
      break;
    case kVolumeSlide:
      if (!RepeatStart(ch)) VolumeSlide(ch);
      break;
    case kExtended:
      ExtendedTickEffect(p, ch, x, y);
      break;
    default:
      break;
  }
}

}  // namespace modplay
