// Whether a file looks like a MOD module before modplay plays it: the
// loader itself takes any bytes at all (what a file lacks reads as zeros),
// so a README or a picture would play as a 15-sample module of noise.
#pragma once
#include <cstdint>
#include <span>
#include <string>

namespace modplay {

// The bytes of the file's start the check reads: a 31-sample header.
constexpr size_t kModuleCheckBytes = 1084;

// Empty when the file is plausibly a module, else why not, in a few words
// ("no known signature, and its song length 0 is not 1..128"). `head` is
// the file's first min(file_size, kModuleCheckBytes) bytes.
//
// A signature at 1080 that the loader knows (M.K., FLT4, 6CHN, 8CHN, OCTA)
// is enough. Without one, the 15-sample header must be whole and make
// sense: sample lengths up to 32768 words, volumes up to 64, finetunes
// 0..15, loops that start and end within their sample, a song length of
// 1..128 and order entries below 128, and the file must hold the header
// and every pattern the order table names. The samples' data may be cut
// short: many real files are, players play them, and the loader reads
// what is missing as silence.
std::string NotAModuleReason(std::span<const uint8_t> head, uint64_t file_size);

}  // namespace modplay
