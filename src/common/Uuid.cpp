#include "common/Uuid.h"

#include <array>
#include <cstdint>
#include <random>

// Fills 16 bytes from a seeded Mersenne Twister, forces the version and variant bits, and prints
// them as dashed hex.
std::string GenerateUuid() {
  // A fresh generator per call, seeded with a full state's worth of system randomness.
  std::random_device device;
  std::array<uint32_t, std::mt19937::state_size> seed;
  for (uint32_t& value : seed) value = device();
  std::seed_seq sequence(seed.begin(), seed.end());
  std::mt19937 generator(sequence);
  uint8_t bytes[16];
  for (int i = 0; i < 4; ++i) {
    const uint32_t value = generator();
    for (int b = 0; b < 4; ++b) bytes[i * 4 + b] = uint8_t(value >> (8 * b));
  }
  // Byte 6's high nibble becomes 4, and byte 8's top bits become 10, so the fourth group starts
  // with 8, 9, a or b.
  bytes[6] = uint8_t((bytes[6] & 0x0F) | 0x40);
  bytes[8] = uint8_t((bytes[8] & 0x3F) | 0x80);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text;
  text.reserve(36);
  for (int i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
    text += kHex[bytes[i] >> 4];
    text += kHex[bytes[i] & 0x0F];
  }
  return text;
}
