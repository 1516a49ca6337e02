#pragma once
// Extended grapheme clusters (UAX #29 as of Unicode 12.0): the units that a console draws as one,
// such as a letter with its marks, a Hangul syllable spelt in jamo or an emoji sequence.

#include <cstdint>

namespace tarnwick::table {

// Grapheme_Cluster_Break, with Extended_Pictographic folded in as one more value (no code point
// carries both in the 12.0 data).
enum class GraphemeProperty : std::uint8_t {
  kOther,
  kPrepend,
  kCr,
  kLf,
  kControl,
  kExtend,
  kRegionalIndicator,
  kSpacingMark,
  kL,
  kV,
  kT,
  kLv,
  kLvt,
  kZwj,
  kExtendedPictographic,
};

GraphemeProperty graphemeProperty(char32_t codePoint);

// Finds the cluster boundaries of a text fed to it one code point at a time, from the start.
class GraphemeBreaker {
 public:
  // True when a cluster begins with the next code point, which has the given property; the first
  // code point of a text always begins one.
  bool breaksBefore(GraphemeProperty next);

  // True when the previous code point was a Prepend, the one case in which a following ASCII
  // character other than a control continues the cluster.
  bool afterPrepend() const { return previous_ == GraphemeProperty::kPrepend; }

  // Tells the breaker that a run of printable ASCII characters has been passed over; the last of them
  // had the property Other.
  void skippedPrintableAscii() {
    started_ = true;
    previous_ = GraphemeProperty::kOther;
    oddRegionalIndicators_ = false;
    pictographic_ = Pictographic::kNone;
  }

 private:
  // Where the text stands in the pattern ExtPict Extend* ZWJ of the emoji-sequence rule.
  enum class Pictographic : std::uint8_t { kNone, kBase, kJoined };

  bool started_ = false;
  GraphemeProperty previous_ = GraphemeProperty::kOther;
  // An odd number of regional indicators stands just before the next code point.
  bool oddRegionalIndicators_ = false;
  Pictographic pictographic_ = Pictographic::kNone;
};

}  // namespace tarnwick::table
