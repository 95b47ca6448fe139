/*
 * Fills any gap among descriptors 0 to 2 and records it in g_closed, which StandardStreamWasClosed
 * reads; until EnsureStandardStreams has run, that answer is false. PrintableName walks its text
 * from the front and leaves everything beyond ASCII to PrintableSequence. FinishOutput shares no
 * state with them.
 */
#include "host/os/standard_streams.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace host {

namespace {
bool g_closed[3] = {false, false, false};
}  // namespace

void EnsureStandardStreams() {
  // Upward order matters: with the lower numbers already filled, the lowest free one is `fd`.
  for (int fd = 0; fd < 3; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    g_closed[fd] = true;
    // open takes the lowest free number: this one.
    int opened = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (opened >= 0 && opened != fd) close(opened);
  }
}

bool StandardStreamWasClosed(int fd) { return fd >= 0 && fd < 3 && g_closed[fd]; }

namespace {

// The length of the valid UTF-8 sequence at the start of `text` that is
// printable (no C1 control), or 0.
size_t PrintableSequence(std::string_view text) {
  auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  // `text` must not be empty; PrintableName's loop guarantees that.
  unsigned char lead = byte(0);
  size_t length = lead >= 0xF0 && lead <= 0xF4 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 && lead < 0xE0 ? 2 : 0;
  if (length == 0 || lead > 0xF4 || text.size() < length) return 0;
  // Keeps the lead's payload bits: E2 82 AC has length 3, mask 0x0F, and gives 0x20AC.
  uint32_t code = lead & (0x7F >> length);
  for (size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return 0;
    code = code << 6 | (byte(i) & 0x3F);
  }
  // Overlong forms, surrogates, beyond U+10FFFF, and the C1 controls.
  static constexpr uint32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
  if (code < kLeast[length] || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF || code < 0xA0) return 0;
  return length;
}

}  // namespace

std::string PrintableName(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    auto c = static_cast<unsigned char>(text[0]);
    size_t take = c >= 0x20 && c < 0x7F ? 1 : c >= 0x80 ? PrintableSequence(text) : 0;
    if (take > 0) {
      out.append(text.substr(0, take));
      text.remove_prefix(take);
      continue;
    }
    static constexpr char kHex[] = "0123456789ABCDEF";
    out += "\\x";
    out += kHex[c >> 4];
    out += kHex[c & 0xF];
    // Only one byte is dropped, so a valid character right after a broken sequence is still
    // recognised.
    text.remove_prefix(1);
  }
  return out;
}

bool FinishOutput(std::FILE* out, std::string* error) {
  // Cleared so that an old errno is not reported when only the stream's error flag is set.
  errno = 0;
  bool failed = std::fflush(out) != 0;
  int reason = errno;
  if (!failed && !std::ferror(out)) return true;
  *error = std::string("standard output: ") + (reason ? std::strerror(reason) : "could not write");
  return false;
}

}  // namespace host
