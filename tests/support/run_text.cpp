// SPDX-License-Identifier: MIT
#include "run_text.h"

#include "cli_support.h"

namespace text {

// Builds the error stream texts that the tests expect of a run. A full report is the format line,
// the scaling line and the row counter, in that order, joined without conversion. Messages of
// fixed text are converted once and handed out by reference, while those with values in them are
// built anew on each call.
std::string format_line(const std::string& from, const std::string& to) {
  return "format   : " + from + " -> " + to + "\n";
}

std::string scaling_line(int ws, int hs, int wt, int ht) {
  return "scaling  : " + std::to_string(ws) + "x" + std::to_string(hs) + " -> " + std::to_string(wt) + "x" +
         std::to_string(ht) + "\n";
}

std::string progress(int rows) {
  std::string s;
  // The last count stays below rows: 25 gives 0/25, 10/25 and 20/25, while 20 stops at 10/20 and 0
  // gives an empty string.
  for (int j = 0; j < rows; j += 10) s += std::to_string(j) + "/" + std::to_string(rows) + "\r";
  return s;
}

std::string report(const std::string& from, const std::string& to, int ws, int hs, int wt, int ht) {
  // The counter follows the target height: 100 source rows scaled to 25 give three counts.
  return format_line(from, to) + scaling_line(ws, hs, wt, ht) + progress(ht);
}

// Each message is converted on first use: other files build their tables and
// constants from these during static initialisation.
const std::string& bad_option() {
  static const std::string s = sjis("! オプションが不正です > ");
  return s;
}
const std::string& bad_dither() {
  // The space before the line feed counts, as error streams are compared exactly.
  static const std::string s = sjis("! -dither=[ed|th|dt|c3|c4|c6|c8] を指定して下さい \n");
  return s;
}
const std::string& bad_strength() {
  static const std::string s = sjis("! -strength=[0-100] を指定して下さい \n");
  return s;
}
const std::string& no_memory() {
  static const std::string s = sjis("! 必要なメモリーが確保出来ません\n");
  return s;
}
const std::string& cannot_open() {
  static const std::string s = sjis("! ファイルがオープンできません > ");
  return s;
}
const std::string& not_pnm() {
  static const std::string s = sjis("! PPM/PGM/PBM/GIF 形式ではありません\n");
  return s;
}
const std::string& trim_refused() {
  static const std::string s = sjis("! -trim オプションの設定値が不正です\n");
  return s;
}
const std::string& bad_data() {
  // No line feed here: whoever expects one appends it.
  static const std::string s = sjis("! 不正なデータがあります");
  return s;
}
const std::string& gif_unsupported() {
  static const std::string s = sjis("! この GIF ファイルは読めません(未対応)");
  return s;
}
const std::string& gif_data_error() {
  static const std::string s = sjis("! GIF データーエラー\n");
  return s;
}
const std::string& write_failed() {
  static const std::string s = sjis("! 出力に失敗しました\n");
  return s;
}
const std::string& read_failed() {
  static const std::string s = sjis("! 入力に失敗しました\n");
  return s;
}
const std::string& temp_write_failed() {
  static const std::string s = sjis("! 一時ファイルに書き込めません\n");
  return s;
}

std::string bad_trim(int l, int r, int t, int b) {
  // The refusal already ends its line, so the values start the next one.
  return trim_refused() + "(" + std::to_string(l) + ", " + std::to_string(r) + ", " + std::to_string(t) + ", " +
         std::to_string(b) + ")\n";
}

std::string image_unsupported(const std::string& format) {
  // The text is joined first and converted as a whole, so format must be passed as UTF-8, not as
  // converted bytes.
  return sjis("! この " + format + " ファイルは読めません(未対応)\n");
}

std::string memory_limit(const std::string& format, long long need_mib, int limit_mib) {
  return sjis("! この " + format + " ファイルは読めません(必要なメモリー " + std::to_string(need_mib) + " MiB が上限 " +
              std::to_string(limit_mib) + " MiB を超えます)\n");
}

std::string not_built(const std::string& format, const std::string& library) {
  // PNG and libpng, for example, put the format first and the library inside the brackets.
  return sjis("! " + format + " 形式に対応していません(" + library + " なしで作られています)\n");
}

} // namespace text
