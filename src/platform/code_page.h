#pragma once
// The console's output code page, which tells whether the console draws East Asian text.

#include <cstdint>
#include <string_view>

namespace tarnwick::platform {

// The code page the console writes in, 0 when there is no console or it has no such notion.
// On POSIX systems the locale's character set stands in for it (see codePageOfLocale).
std::uint32_t consoleOutputCodePage();

// The code page of a POSIX locale name such as "zh_CN.GBK" or "ja_JP.eucJP@euro": the East Asian
// character sets give their Windows code page (GB2312, GBK, GB18030, EUC-CN 936; Big5, Big5-HKSCS 950;
// Shift_JIS 932; EUC-JP 51932; EUC-KR 949), a name without a character set that of its language's
// traditional default (zh_CN 936, zh_TW and zh_HK 950, ja_JP 51932, ko_KR 949); everything else,
// UTF-8, C and POSIX among it, gives 0. Names match regardless of case, '-' and '_'.
std::uint32_t codePageOfLocale(std::string_view locale);

}  // namespace tarnwick::platform
