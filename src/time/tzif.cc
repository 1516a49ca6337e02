/*
 * Turns the bytes of a compiled zone file into transition instants, the offsets that follow them
 * and an optional rule. parseTzif walks the bytes front to back: a header gives the counts, the
 * counts give the size of the data block, and that size tells where the next header or the footer
 * begins. Sizes are tested before the reads that depend on them, because the read helpers do no
 * bounds checks. A failed check ends the parse without a value, so a half-filled result never gets
 * out.
 */
#include "time/tzif.h"

#include <cstdint>
#include <limits>

namespace tarnwick::time {
namespace {

using std::chrono::seconds;
using std::chrono::sys_seconds;

// Four bytes of magic, one of version, 15 reserved and six 4-byte counts: 4 + 1 + 15 + 24 = 44.
constexpr std::size_t kHeaderSize = 44;
constexpr std::size_t kTypeRecordSize = 6;
// Offsets beyond these are not a place's time (the format's own bounds: just under -25 and +26 hours).
constexpr std::int32_t kLowestOffset = -89'999;
constexpr std::int32_t kHighestOffset = 93'599;

// Big-endian fields read from a byte range that has been checked to be long enough.
std::uint32_t readUnsigned32(std::string_view bytes, std::size_t at) {
  std::uint32_t value = 0;
  // The cast keeps a byte of 0x80 or more from being sign-extended where char is signed, which
  // would overwrite the bits already gathered.
  for (std::size_t i = 0; i < 4; ++i) value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

std::int64_t readSigned(std::string_view bytes, std::size_t at, std::size_t width) {
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < width; ++i) value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
  // Narrowing to 32 bits first restores the sign: FF FF F1 F0 is gathered as 4294963696 and
  // becomes -3600.
  if (width == 4) return static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
  return static_cast<std::int64_t>(value);
}

struct Header {
  char version = 0;
  std::uint64_t isUtCount = 0;
  std::uint64_t isStdCount = 0;
  std::uint64_t leapCount = 0;
  std::uint64_t timeCount = 0;
  std::uint64_t typeCount = 0;
  std::uint64_t characterCount = 0;

  // The size of the data block that follows the header, for times of `timeWidth` bytes.
  std::uint64_t blockSize(std::size_t timeWidth) const {
    // The counts come from 32-bit fields but are added up in 64 bits, so even the largest cannot
    // wrap the sum. One type and one character with nothing else take 6 + 1 = 7 bytes.
    return timeCount * timeWidth + timeCount + typeCount * kTypeRecordSize + characterCount +
           leapCount * (timeWidth + 4) + isStdCount + isUtCount;
  }
};

std::optional<Header> readHeader(std::string_view bytes, std::size_t at) {
  // The length is tested first, since substr throws when its start lies past the end.
  if (bytes.size() < at + kHeaderSize || bytes.substr(at, 4) != "TZif") return std::nullopt;
  Header header;
  header.version = bytes[at + 4];
  if (header.version != '\0' && (header.version < '2' || header.version > '9')) return std::nullopt;
  header.isUtCount = readUnsigned32(bytes, at + 20);
  header.isStdCount = readUnsigned32(bytes, at + 24);
  header.leapCount = readUnsigned32(bytes, at + 28);
  header.timeCount = readUnsigned32(bytes, at + 32);
  header.typeCount = readUnsigned32(bytes, at + 36);
  header.characterCount = readUnsigned32(bytes, at + 40);
  // readBlock takes the first type for the time before the first transition, so there must be one.
  if (header.typeCount == 0) return std::nullopt;
  if (header.isUtCount != 0 && header.isUtCount != header.typeCount) return std::nullopt;
  if (header.isStdCount != 0 && header.isStdCount != header.typeCount) return std::nullopt;
  return header;
}

// Reads the transitions and types of one data block into `data`.
bool readBlock(std::string_view bytes, std::size_t at, const Header& header, std::size_t timeWidth,
               TzifData& data) {
  // This one test covers the reads below. It needs `at` to lie within the bytes, or the unsigned
  // subtraction would wrap; the header read just before it guarantees that.
  if (bytes.size() - at < header.blockSize(timeWidth)) return false;
  const std::size_t indexesAt = at + header.timeCount * timeWidth;
  const std::size_t typesAt = indexesAt + header.timeCount;

  std::vector<seconds> typeOffsets;
  typeOffsets.reserve(header.typeCount);
  for (std::size_t type = 0; type < header.typeCount; ++type) {
    const std::int64_t offset = readSigned(bytes, typesAt + type * kTypeRecordSize, 4);
    if (offset < kLowestOffset || offset > kHighestOffset) return false;
    typeOffsets.emplace_back(offset);
  }

  data.transitions.clear();
  data.offsetsAfter.clear();
  data.transitions.reserve(header.timeCount);
  data.offsetsAfter.reserve(header.timeCount);
  for (std::size_t i = 0; i < header.timeCount; ++i) {
    const sys_seconds instant{seconds{readSigned(bytes, at + i * timeWidth, timeWidth)}};
    if (!data.transitions.empty() && instant <= data.transitions.back()) return false;
    const auto type = static_cast<unsigned char>(bytes[indexesAt + i]);
    if (type >= header.typeCount) return false;
    data.transitions.push_back(instant);
    data.offsetsAfter.push_back(typeOffsets[type]);
  }
  data.offsetBefore = typeOffsets.front();
  return true;
}

}  // namespace

std::optional<TzifData> parseTzif(std::string_view bytes) {
  const auto first = readHeader(bytes, 0);
  if (!first) return std::nullopt;
  TzifData data;
  if (first->version == '\0') {
    if (!readBlock(bytes, kHeaderSize, *first, 4, data)) return std::nullopt;
    return data;
  }

  // Version 2 and later repeat everything with 64-bit times; the first block is only passed over.
  if (bytes.size() - kHeaderSize < first->blockSize(4)) return std::nullopt;
  const std::size_t secondAt = kHeaderSize + first->blockSize(4);
  const auto second = readHeader(bytes, secondAt);
  if (!second || second->version != first->version) return std::nullopt;
  const std::size_t blockAt = secondAt + kHeaderSize;
  if (!readBlock(bytes, blockAt, *second, 8, data)) return std::nullopt;

  // The footer: the rule text between two line feeds. An empty one leaves the last offset in force.
  const std::string_view footer = bytes.substr(blockAt + second->blockSize(8));
  if (footer.empty() || footer.front() != '\n') return std::nullopt;
  // The search starts past the opening line feed; for a footer of two line feeds, close is 1 and
  // the rule text is empty.
  const std::size_t close = footer.find('\n', 1);
  if (close == std::string_view::npos) return std::nullopt;
  const std::string_view ruleText = footer.substr(1, close - 1);
  if (!ruleText.empty()) {
    data.rule = PosixTzRule::parse(ruleText);
    if (!data.rule) return std::nullopt;
  }
  return data;
}

}  // namespace tarnwick::time
