// SPDX-License-Identifier: MIT
// Every text of the program's own, in its two sets: the Japanese set, as
// the exact bytes it writes in Shift_JIS, and the English set, in ASCII.
// This table is the only copy: the UTF-8 form of the Japanese set that a
// UTF-8 locale gets is made from it when the program is built
// (tools/make_utf8_texts.cpp), and error_stream.h picks the set and the
// character set by the locale. A string is split wherever a hex escape is
// followed by a character that would extend it.
//
// The two texts of an entry take the same printf arguments; a set that
// shows fewer of them stops early (printf ignores the rest), and an
// argument that only the other set shows can be skipped with "%.0s". Every
// English message starts with "rastrel: " and ends its line; those marked
// `placed` end where the place of the fault follows (place_header or
// place_row, which the Japanese set leaves empty).
#pragma once

#include <cstddef>
#include <cstdint>

namespace rastrel::msg {

// The texts by number.
enum Id : uint8_t {
  usage,
  version,
  bad_option,
  value_out_of_range,
  value_not_finite,
  value_missing,
  value_not_a_number,
  too_many_names,
  bad_dither,
  bad_filter,
  bad_strength,
  no_memory,
  cannot_open,
  not_recognised,
  bad_trim,
  bad_data,
  gif_unsupported,
  gif_data_error,
  output_failed,
  input_failed,
  image_to_terminal,
  temp_write_failed,
  place_header,
  place_row,
  colors_out_of_range,
  palette_missing,
  palette_no_colors,
  palette_too_many,
  palette_bad_line,
  palette_bad_image,
  palette_not_gray,
  palette_not_two_level,
  format_line,
  trimming_line,
  trimming_amounts,
  scaling_line,
  progress_line,
  progress_end,
  format_not_built,
  memory_limit,
  format_unsupported,
  text_count
};

// What a text is, for the checks below.
enum Kind : uint8_t {
  message, // English: "rastrel: " ... line end
  placed,  // a message whose place follows
  place,   // where a placed message was found; empty in the Japanese set
  report,  // a report line: the same bytes in both sets
  other,   // the usage text and the version
};

// A text beside its number, so that the order of the table is checked when
// it is compiled.
struct Text {
  Id id;
  Kind kind;
  const char* japanese;
  const char* english;
};

// "! オプションが不正です > %s\n", with the option as typed: the Japanese
// set gives it for every refused option.
inline constexpr const char* option_refused =
    "! \x83I\x83v\x83V\x83\x87\x83\x93\x82\xAA\x95s\x90\xB3\x82\xC5\x82\xB7 > %s\n";

inline constexpr Text texts[] = {
    // After a refused command line. Japanese: the usage text, fourteen
    // lines, the first ending with an empty line; English: one line.
    {usage, other,
     "rastrel - PPM/PGM/PBM/GIF \x89\xE6\x91\x9C\x91\x8A\x8C\xDD\x95\xCF\x8A\xB7\x83"
     "c\x81[\x83\x8B   Ver. 0.3\n\n"
     "Usage : rastrel [options] filename\n"
     "Option\t-hsize=nn     : \x95\xCF\x8A\xB7\x8C\xE3\x82\xCC\x89\xE6\x91\x9C\x83T\x83"
     "C\x83Y(\x90\x85\x95\xBD\x95\xFB\x8C\xFC)\n"
     "\t-vsize=nn     : \x95\xCF\x8A\xB7\x8C\xE3\x82\xCC\x89\xE6\x91\x9C\x83T\x83"
     "C\x83Y(\x90\x82\x92\xBC\x95\xFB\x8C\xFC)\n"
     "\t-trim=l;r;t;b : \x83g\x83\x8A\x83~\x83\x93\x83O\x8Ew\x92\xE8\n"
     "\t-gamma=ff     : \x83K\x83\x93\x83}\x95\xE2\x90\xB3\n"
     "\t-dither=ss    : \x82Q\x92l\x89\xBB\x83"
     "A\x83\x8B\x83S\x83\x8A\x83Y\x83\x80(ss=[ed|th|dt|c3|c4|c6|c8])\n"
     "\t-ppm          : PPM \x8C`\x8E\xAE\x82\xC5\x8Fo\x97\xCD\x82\xB7\x82\xE9\n"
     "\t-pgm          : PGM \x8C`\x8E\xAE\x82\xC5\x8Fo\x97\xCD\x82\xB7\x82\xE9\n"
     "\t-pbm          : PBM \x8C`\x8E\xAE\x82\xC5\x8Fo\x97\xCD\x82\xB7\x82\xE9(\x83"
     "f\x83t\x83H\x83\x8B\x83g)\n"
     "\t-gif          : GIF \x8C`\x8E\xAE\x82\xC5\x8Fo\x97\xCD\x82\xB7\x82\xE9\n"
     "\t-gifgray      : \x83O\x83\x8C\x83"
     "C\x83X\x83P\x81[\x83\x8B\x82\xCC GIF \x8C`\x8E\xAE\x82\xC5\x8Fo\x97\xCD\x82\xB7\x82\xE9\n"
     "\t-gifmono      : \x94\x92\x8D\x95\x82Q\x92l\x82\xCC GIF "
     "\x8C`\x8E\xAE\x82\xC5\x8Fo\x97\xCD\x82\xB7\x82\xE9\n"
     "\t-r            : \x8Fo\x97\xCD\x94\xBD\x93]\n",
     "Try 'rastrel --help' for more information.\n"},
    {version, other, "rastrel 0.3\n", "rastrel 0.3\n"},
    // An option that matches no keyword: the argument.
    {bad_option, message, option_refused, "rastrel: invalid option '%s'\n"},
    // A number outside -32768 .. 32767: the option as typed, its keyword
    // with its '-', the number as typed.
    {value_out_of_range, message, option_refused, "rastrel: %.0s%s: %s is outside -32768..32767\n"},
    // A gamma that is infinite, NaN or too large for a float: as above,
    // with the whole value.
    {value_not_finite, message, option_refused, "rastrel: %.0s%s: '%s' is not a finite number\n"},
    // A size, trim or gamma value that is empty (the option as typed, its
    // keyword), or that holds no number (and the value).
    {value_missing, message, option_refused, "rastrel: %.0s%s needs a value\n"},
    {value_not_a_number, message, option_refused, "rastrel: %.0s%s: '%s' is not a number\n"},
    // "! ファイル名が多すぎます > %s\n"; the second name, as typed.
    {too_many_names, message,
     "! \x83t\x83@\x83"
     "C\x83\x8B\x96\xBC\x82\xAA\x91\xBD\x82\xB7\x82\xAC\x82\xDC\x82\xB7 > %s\n",
     "rastrel: too many filenames: '%s'\n"},
    // "! -dither=[ed|th|dt|c3|c4|c6|c8] を指定して下さい \n"; the value.
    {bad_dither, message,
     "! -dither=[ed|th|dt|c3|c4|c6|c8] \x82\xF0\x8Ew\x92\xE8\x82\xB5\x82\xC4\x89\xBA\x82\xB3\x82\xA2 \n",
     "rastrel: -dither: '%s' is not one of ed, th, dt, c3, c4, c6, c8, fs, atkinson, jjn, "
     "stucki, burkes, sierra3, sierra2, sierra-lite, bn, b2, b4, b8, b16\n"},
    // "! -filter=[nearest|box|triangle|lanczos3] を指定して下さい \n"; the value.
    {bad_filter, message,
     "! -filter=[nearest|box|triangle|lanczos3] \x82\xF0\x8Ew\x92\xE8\x82\xB5\x82\xC4\x89\xBA\x82\xB3\x82\xA2 \n",
     "rastrel: -filter: '%s' is not one of nearest, box, triangle, lanczos3\n"},
    // "! -strength=[0-100] を指定して下さい \n"; the value.
    {bad_strength, message, "! -strength=[0-100] \x82\xF0\x8Ew\x92\xE8\x82\xB5\x82\xC4\x89\xBA\x82\xB3\x82\xA2 \n",
     "rastrel: -strength: '%s' is not a whole number from 0 to 100\n"},
    // "! 必要なメモリーが確保出来ません\n"
    {no_memory, message,
     "! \x95K\x97v\x82\xC8\x83\x81\x83\x82\x83\x8A\x81[\x82\xAA\x8Am\x95\xDB\x8Fo\x97\x88\x82\xDC\x82\xB9\x82\xF1\n",
     "rastrel: out of memory\n"},
    // "! ファイルがオープンできません > %s\n"; the name, the reason.
    {cannot_open, message,
     "! \x83t\x83@\x83"
     "C\x83\x8B\x82\xAA\x83I\x81[\x83v\x83\x93\x82\xC5\x82\xAB\x82\xDC\x82\xB9\x82\xF1 > %s\n",
     "rastrel: cannot open '%s': %s\n"},
    // "! PPM/PGM/PBM/GIF 形式ではありません\n"
    {not_recognised, message,
     "! PPM/PGM/PBM/GIF \x8C`\x8E\xAE\x82\xC5\x82\xCD\x82\xA0\x82\xE8\x82\xDC\x82\xB9\x82\xF1\n",
     "rastrel: not a PBM, PGM, PPM, PAM, GIF, PNG, JPEG or assist art image\n"},
    // "! -trim オプションの設定値が不正です\n(%d, %d, %d, %d)\n"; the four
    // amounts, then the width and height of the source.
    {bad_trim, message,
     "! -trim \x83I\x83v\x83V\x83\x87\x83\x93\x82\xCC\x90\xDD\x92\xE8\x92l\x82\xAA\x95s\x90\xB3\x82\xC5\x82\xB7\n"
     "(%d, %d, %d, %d)\n",
     "rastrel: -trim: left %d, right %d, top %d, bottom %d do not fit the %dx%d image\n"},
    // "! 不正なデータがあります" (no line end: the usage text follows on
    // the same line)
    {bad_data, placed,
     "! \x95s\x90\xB3\x82\xC8\x83"
     "f\x81[\x83^\x82\xAA\x82\xA0\x82\xE8\x82\xDC\x82\xB7",
     "rastrel: invalid image data"},
    // "! この GIF ファイルは読めません(未対応)" (no line end)
    {gif_unsupported, placed,
     "! \x82\xB1\x82\xCC GIF \x83t\x83@\x83"
     "C\x83\x8B\x82\xCD\x93\xC7\x82\xDF\x82\xDC\x82\xB9\x82\xF1(\x96\xA2\x91\xCE\x89\x9E)",
     "rastrel: unsupported GIF"},
    // "! GIF データーエラー\n"
    {gif_data_error, placed,
     "! GIF \x83"
     "f\x81[\x83^\x81[\x83G\x83\x89\x81[\n",
     "rastrel: GIF data error"},
    // "! 出力に失敗しました\n"
    {output_failed, message, "! \x8Fo\x97\xCD\x82\xC9\x8E\xB8\x94s\x82\xB5\x82\xDC\x82\xB5\x82\xBD\n",
     "rastrel: cannot write the output\n"},
    // "! 入力に失敗しました\n"; the reason.
    {input_failed, placed, "! \x93\xFC\x97\xCD\x82\xC9\x8E\xB8\x94s\x82\xB5\x82\xDC\x82\xB5\x82\xBD\n",
     "rastrel: cannot read the image (%s)"},
    // "! 端末には画像を出力できません\n"
    {image_to_terminal, message,
     "! \x92[\x96\x96\x82\xC9\x82\xCD\x89\xE6\x91\x9C\x82\xF0\x8Fo\x97\xCD\x82\xC5\x82\xAB\x82\xDC\x82\xB9\x82\xF1\n",
     "rastrel: will not write an image to a terminal; redirect standard output\n"},
    // "! 一時ファイルに書き込めません\n"; the reason.
    {temp_write_failed, message,
     "! \x88\xEA\x8E\x9E\x83t\x83@\x83"
     "C\x83\x8B\x82\xC9\x8F\x91\x82\xAB\x8D\x9E\x82\xDF\x82\xDC\x82\xB9\x82\xF1\n",
     "rastrel: cannot write the temporary file: %s\n"},
    // Where a placed message was found: before the first row, or in a row,
    // counted from 1 in file order (an interlaced GIF: in display order),
    // margins included.
    {place_header, place, "", " in the header\n"},
    {place_row, place, "", " in row %d\n"},
    // -colors with a value outside 2 .. 256: as value_out_of_range.
    {colors_out_of_range, message, option_refused, "rastrel: %.0s%s: '%s' is not a number from 2 to 256\n"},
    // -palette= with nothing after it: the option as typed, its keyword.
    {palette_missing, message, option_refused, "rastrel: %.0s%s: no palette name or file given\n"},
    // "! パレットに色がありません > %s\n"; the palette file.
    {palette_no_colors, message,
     "! \x83p\x83\x8C\x83"
     "b\x83g\x82\xC9\x90"
     "F\x82\xAA\x82\xA0\x82\xE8\x82\xDC\x82\xB9\x82\xF1 > %s\n",
     "rastrel: palette '%s' gives no colour\n"},
    // "! パレットの色が 256 を超えています > %s\n"; the palette file.
    {palette_too_many, message,
     "! \x83p\x83\x8C\x83"
     "b\x83g\x82\xCC\x90"
     "F\x82\xAA 256 \x82\xF0\x92\xB4\x82\xA6\x82\xC4\x82\xA2\x82\xDC\x82\xB7 > %s\n",
     "rastrel: palette '%s' has more than 256 colours\n"},
    // "! パレットの %d 行目が不正です > %s\n"; the line number, the palette file.
    {palette_bad_line, message,
     "! \x83p\x83\x8C\x83"
     "b\x83g\x82\xCC %d \x8Ds\x96\xDA\x82\xAA\x95s\x90\xB3\x82\xC5\x82\xB7 > %s\n",
     "rastrel: line %d of palette '%s' is not a #rrggbb colour, a comment or blank\n"},
    // "! パレットの画像が不正です > %s\n"; the palette file.
    {palette_bad_image, message,
     "! \x83p\x83\x8C\x83"
     "b\x83g\x82\xCC\x89\xE6\x91\x9C\x82\xAA\x95s\x90\xB3\x82\xC5\x82\xB7 > %s\n",
     "rastrel: palette '%s' is a malformed or cut-short PPM, PAM or GIF\n"},
    // "! -pgm と -gifgray には灰色だけのパレットを指定して下さい > %s\n"; the palette as given.
    {palette_not_gray, message,
     "! -pgm \x82\xC6 -gifgray \x82\xC9\x82\xCD\x8A"
     "D\x90"
     "F\x82\xBE\x82\xAF\x82\xCC\x83p\x83\x8C\x83"
     "b\x83g\x82\xF0\x8Ew\x92\xE8\x82\xB5\x82\xC4\x89\xBA\x82\xB3\x82\xA2 > %s\n",
     "rastrel: -pgm and -gifgray take a palette of grays only, not '%s'\n"},
    // "! -pbm と -gifmono には -palette=bw のほかは指定できません\n"
    {palette_not_two_level, message,
     "! -pbm \x82\xC6 -gifmono \x82\xC9\x82\xCD -palette=bw "
     "\x82\xCC\x82\xD9\x82\xA9\x82\xCD\x8Ew\x92\xE8\x82\xC5\x82\xAB\x82\xDC\x82\xB9\x82\xF1\n",
     "rastrel: -pbm and -gifmono take no palette but -palette=bw, and no -colors\n"},
    {format_line, report, "format   : %s -> %s\n", "format   : %s -> %s\n"},
    {trimming_line, report, "trimming : %dx%d -> %dx%d ", "trimming : %dx%d -> %dx%d "},
    {trimming_amounts, report, "(left %d; right %d; top %d; bottom %d)\n", "(left %d; right %d; top %d; bottom %d)\n"},
    {scaling_line, report, "scaling  : %dx%d -> %dx%d\n", "scaling  : %dx%d -> %dx%d\n"},
    // The row counter, on a terminal only: every tenth row, and the end.
    {progress_line, report, "%d/%d\r", "%d/%d\r"},
    {progress_end, report, "%d/%d\n", "%d/%d\n"},
    // "! %s 形式に対応していません(%s なしで作られています)\n": the format, the
    // library the build was made without.
    {format_not_built, message,
     "! %s \x8C`\x8E\xAE\x82\xC9\x91\xCE\x89\x9E\x82\xB5\x82\xC4\x82\xA2\x82\xDC\x82\xB9\x82\xF1(%s "
     "\x82\xC8\x82\xB5\x82\xC5\x8D\xEC\x82\xE7\x82\xEA\x82\xC4\x82\xA2\x82\xDC\x82\xB7)\n",
     "rastrel: %s images are not supported: this build was made without %s\n"},
    // "! この %s ファイルは読めません(必要なメモリー %lld MiB が上限 %d MiB を超えます)\n":
    // the format, the memory it would need, the limit.
    {memory_limit, message,
     "! \x82\xB1\x82\xCC %s \x83t\x83@\x83"
     "C\x83\x8B\x82\xCD\x93\xC7\x82\xDF\x82\xDC\x82\xB9\x82\xF1(\x95K\x97v\x82\xC8\x83\x81\x83\x82\x83\x8A\x81[ "
     "%lld MiB \x82\xAA\x8F\xE3\x8C\xC0 %d MiB \x82\xF0\x92\xB4\x82\xA6\x82\xDC\x82\xB7)\n",
     "rastrel: this %s image would need %lld MiB of memory to decode, above the limit of %d MiB\n"},
    // "! この %s ファイルは読めません(未対応)\n": the format.
    {format_unsupported, message,
     "! \x82\xB1\x82\xCC %s \x83t\x83@\x83"
     "C\x83\x8B\x82\xCD\x93\xC7\x82\xDF\x82\xDC\x82\xB9\x82\xF1(\x96\xA2\x91\xCE\x89\x9E)\n",
     "rastrel: this %s image is of a kind rastrel does not read (CMYK, YCCK, or more than 8 bits a sample)\n"},
};

// The lines of --help, one entry an option, in the order they are listed.
// In the Japanese set the usage text stands for the entries without a
// Japanese line (the title and the options it lists), which come first;
// --help adds the Japanese lines of the others after it.
struct HelpLine {
  const char* japanese; // nullptr: a line of the usage text
  const char* english;
};

inline constexpr HelpLine help_lines[] = {
    {nullptr, "rastrel 0.3 - converts one PBM, PGM, PPM, PAM, GIF, PNG, JPEG or assist art\n"
              "image to raw PBM, PGM or PPM, to GIF87a or to PNG, on standard output\n\n"
              "Usage: rastrel [options] [filename]\n\n"
              "Options:\n"},
    {nullptr, "  -hsize=N         width of the converted image\n"},
    {nullptr, "  -vsize=N         height of the converted image\n"},
    {nullptr, "  -trim=L;R;T;B    trimming: pixels cut off the left, right, top and bottom\n"},
    {nullptr, "  -gamma=G         gamma correction\n"},
    {nullptr, "  -dither=M        two-level method: ed (error diffusion, the default),\n"
              "                   th (threshold), dt (8 x 8 ordered screen),\n"
              "                   c3, c4, c6, c8 (clustered dots in 3 x 3 to 8 x 8 cells)\n"},
    {nullptr, "  -ppm             write PPM\n"},
    {nullptr, "  -pgm             write PGM\n"},
    {nullptr, "  -pbm             write PBM (the default)\n"},
    {nullptr, "  -gif             write a colour GIF\n"},
    {nullptr, "  -gifgray         write a grayscale GIF\n"},
    {nullptr, "  -gifmono         write a black-and-white GIF\n"},
    {nullptr, "  -r               reverse the output\n"},
    // The options added since come here, each with both lines.
    // "\t-filter=ss    : 拡大・縮小のフィルター(ss=[nearest|box|triangle|lanczos3])\n"
    {"\t-filter=ss    : \x8Ag\x91\xE5\x81"
     "E\x8Fk\x8F\xAC\x82\xCC\x83t\x83"
     "B\x83\x8B\x83^\x81[(ss=[nearest|box|triangle|lanczos3])\n",
     "  -filter=F        resampling: nearest (sampling, the default), box (area\n"
     "                   average), triangle (bilinear), lanczos3 (Lanczos, 3 lobes)\n"},
    // "\t-png          : PNG 形式で出力する\n"
    {"\t-png          : PNG \x8C`\x8E\xAE\x82\xC5\x8Fo\x97\xCD\x82\xB7\x82\xE9\n",
     "  -png             write a colour PNG (a palette PNG for a source with a\n"
     "                   colour table, and with -palette or -colors)\n"},
    // "\t-pnggray      : グレイスケールの PNG 形式で出力する\n"
    {"\t-pnggray      : \x83O\x83\x8C\x83"
     "C\x83X\x83P\x81[\x83\x8B\x82\xCC PNG \x8C`\x8E\xAE\x82\xC5\x8Fo\x97\xCD\x82\xB7\x82\xE9\n",
     "  -pnggray         write a grayscale PNG\n"},
    // "\t-pngmono      : 白黒２値の PNG 形式で出力する\n"
    {"\t-pngmono      : \x94\x92\x8D\x95\x82Q\x92l\x82\xCC PNG \x8C`\x8E\xAE\x82\xC5\x8Fo\x97\xCD\x82\xB7\x82\xE9\n",
     "  -pngmono         write a black-and-white PNG\n"},
    // "\t-palette=name : パレットの色に変換する(bw gray4 gray16 bwr bwy acep7 spectra6 web216 またはファイル)\n"
    {"\t-palette=name : \x83p\x83\x8C\x83"
     "b\x83g\x82\xCC\x90"
     "F\x82\xC9\x95\xCF\x8A\xB7\x82\xB7\x82\xE9(bw gray4 gray16 bwr bwy acep7 spectra6 web216 "
     "\x82\xDC\x82\xBD\x82\xCD\x83t\x83@\x83"
     "C\x83\x8B)\n",
     "  -palette=NAME|FILE\n"
     "                   map onto a palette: bw, gray4, gray16, bwr, bwy, acep7,\n"
     "                   spectra6, web216, or a PPM, PAM, GIF or #rrggbb list file\n"},
    // "\t-colors=n     : 画像に合わせた n 色(2-256)のパレットに変換する\n"
    {"\t-colors=n     : \x89\xE6\x91\x9C\x82\xC9\x8D\x87\x82\xED\x82\xB9\x82\xBD n \x90"
     "F(2-256)\x82\xCC\x83p\x83\x8C\x83"
     "b\x83g\x82\xC9\x95\xCF\x8A\xB7\x82\xB7\x82\xE9\n",
     "  -colors=N        map onto a palette of at most N colours (2..256) made for\n"
     "                   the picture\n"},
    // "\t-q, -quiet    : 形式・サイズの報告と行数の表示をしない\n"
    {"\t-q, -quiet    : \x8C`\x8E\xAE\x81"
     "E\x83T\x83"
     "C\x83Y\x82\xCC\x95\xF1\x8D\x90\x82\xC6\x8Ds\x90\x94\x82\xCC\x95\\\x8E\xA6\x82\xF0\x82\xB5\x82\xC8\x82\xA2\n",
     "  -q, -quiet       no report: no format, trimming or scaling lines, no PNM\n"
     "                   comments, no row counter (messages still appear)\n"},
    // "\t-dither=ss    : 追加の方式 fs|atkinson|jjn|stucki|burkes|sierra3|sierra2|sierra-lite|bn|b2|b4|b8|b16\n"
    {"\t-dither=ss    : \x92\xC7\x89\xC1\x82\xCC\x95\xFB\x8E\xAE "
     "fs|atkinson|jjn|stucki|burkes|sierra3|sierra2|sierra-lite|bn|b2|b4|b8|b16\n",
     "  -dither=M        also fs, atkinson, jjn, stucki, burkes, sierra3, sierra2,\n"
     "                   sierra-lite (error-diffusion kernels), bn (blue noise),\n"
     "                   b2, b4, b8, b16 (Bayer screens)\n"},
    // "\t-serpentine   : 誤差拡散で1行おきに右から左へ走査する\n"
    {"\t-serpentine   : \x8C\xEB\x8D\xB7\x8Ag\x8EU\x82\xC5"
     "1\x8Ds\x82\xA8\x82\xAB\x82\xC9\x89"
     "E\x82\xA9\x82\xE7\x8D\xB6\x82\xD6\x91\x96\x8D\xB8\x82\xB7\x82\xE9\n",
     "  -serpentine      error diffusion runs every other row right to left\n"},
    // "\t-strength=nn  : 誤差拡散で伝える誤差の割合(0-100、既定値 100)\n"
    {"\t-strength=nn  : "
     "\x8C\xEB\x8D\xB7\x8Ag\x8EU\x82\xC5\x93`\x82\xA6\x82\xE9\x8C\xEB\x8D\xB7\x82\xCC\x8A\x84\x8D\x87(0-100\x81"
     "A\x8A\xF9\x92\xE8\x92l 100)\n",
     "  -strength=P      the share of the error that error diffusion passes on,\n"
     "                   0 to 100 (percent; the default 100)\n"},
    // "\t-linear       : 線形光(sRGB を復号した値)で2値化・誤差拡散する\n"
    {"\t-linear       : \x90\xFC\x8C`\x8C\xF5(sRGB \x82\xF0\x95\x9C\x8D\x86\x82\xB5\x82\xBD\x92l)\x82\xC5"
     "2\x92l\x89\xBB\x81"
     "E\x8C\xEB\x8D\xB7\x8Ag\x8EU\x82\xB7\x82\xE9\n",
     "  -linear          halftone and diffuse in linear light (sRGB decoded)\n"},
    // "\t--help        : この説明を標準出力に表示する\n"
    {"\t--help        : \x82\xB1\x82\xCC\x90\xE0\x96\xBE\x82\xF0\x95W\x8F\x80\x8Fo\x97\xCD\x82\xC9\x95\\\x8E\xA6"
     "\x82\xB7\x82\xE9\n",
     "  --help, -help    this help, on standard output\n"},
    // "\t--version     : 版数を標準出力に表示する\n"
    {"\t--version     : \x94\xC5\x90\x94\x82\xF0\x95W\x8F\x80\x8Fo\x97\xCD\x82\xC9\x95\\\x8E\xA6\x82\xB7\x82\xE9\n",
     "  --version, -version\n"
     "                   the version, on standard output\n"},
    // "\t-             : 画像を標準入力から読む(filename の代わりに)\n"
    {"\t-             : \x89\xE6\x91\x9C\x82\xF0\x95W\x8F\x80\x93\xFC\x97\xCD\x82\xA9\x82\xE7\x93\xC7\x82\xDE"
     "(filename \x82\xCC\x91\xE3\x82\xED\x82\xE8\x82\xC9)\n",
     "  -                read the image from standard input (so does no filename\n"
     "                   when standard input is not a terminal)\n"},
    // "\n値は -hsize=640, -hsize640, -hsize 640 のどの形でも指定できます\n"
    {"\n\x92l\x82\xCD -hsize=640, -hsize640, -hsize 640 \x82\xCC\x82\xC7\x82\xCC\x8C`\x82\xC5\x82\xE0"
     "\x8Ew\x92\xE8\x82\xC5\x82\xAB\x82\xDC\x82\xB7\n",
     "\nA value follows its option after '=', directly when it starts with a digit,\n"
     "or as the next argument: -hsize=640, -hsize640 and -hsize 640 are the same.\n"},
};

inline constexpr size_t help_line_count = sizeof help_lines / sizeof help_lines[0];

// The checks, at compile time.

constexpr bool is_ascii(const char* text) {
  for (; *text != '\0'; ++text)
    if (static_cast<unsigned char>(*text) >= 0x80) return false;
  return true;
}

constexpr bool same_text(const char* a, const char* b) {
  for (;; ++a, ++b) {
    if (*a != *b) return false;
    if (*a == '\0') return true;
  }
}

constexpr bool starts_with(const char* text, const char* prefix) {
  for (; *prefix != '\0'; ++text, ++prefix)
    if (*text != *prefix) return false;
  return true;
}

constexpr bool ends_line(const char* text) {
  if (*text == '\0') return false;
  while (text[1] != '\0') ++text;
  return *text == '\n';
}

// The next printf conversion of `text` from `p` on: its letter with the
// length modifier folded in ('l' + 'd' as 'D'), or 0 at the end; `p` moves
// past it. "%%" is no conversion.
constexpr char next_conversion(const char*& p) {
  for (; *p != '\0'; ++p) {
    if (*p != '%') continue;
    ++p;
    if (*p == '%') continue;
    while (*p == '-' || *p == '+' || *p == ' ' || *p == '#' || *p == '0' || (*p >= '1' && *p <= '9') || *p == '.') ++p;
    bool is_long = false;
    while (*p == 'l' || *p == 'h' || *p == 'z') is_long |= *p++ == 'l';
    const char c = *p++;
    return is_long ? static_cast<char>(c - 'a' + 'A') : c;
  }
  return 0;
}

// The two texts take the same arguments, up to where the shorter stops.
constexpr bool arguments_agree(const char* a, const char* b) {
  for (;;) {
    const char ca = next_conversion(a);
    const char cb = next_conversion(b);
    if (ca == 0 || cb == 0) return true;
    if (ca != cb) return false;
  }
}

constexpr bool text_is_sound(const Text& t) {
  if (!is_ascii(t.english) || !arguments_agree(t.japanese, t.english)) return false;
  switch (t.kind) {
  case message: return starts_with(t.english, "rastrel: ") && ends_line(t.english);
  case placed: return starts_with(t.english, "rastrel: ") && !ends_line(t.english);
  case place: return *t.japanese == '\0' && ends_line(t.english);
  case report: return same_text(t.japanese, t.english);
  case other: return ends_line(t.english);
  }
  return false;
}

constexpr bool texts_are_sound() {
  if (sizeof texts / sizeof texts[0] != text_count) return false;
  for (size_t i = 0; i < text_count; ++i)
    if (texts[i].id != i || !text_is_sound(texts[i])) return false;
  return true;
}
static_assert(texts_are_sound(), "one text for each Id, in Id order; each English text as its kind requires");

constexpr bool help_is_sound() {
  bool in_usage = true;
  for (const HelpLine& line : help_lines) {
    if (line.english == nullptr || !is_ascii(line.english) || !ends_line(line.english)) return false;
    if (line.japanese != nullptr)
      in_usage = false;
    else if (!in_usage)
      return false; // a line of the usage text after one that is not
    if (line.japanese != nullptr && !ends_line(line.japanese)) return false;
  }
  return true;
}
static_assert(help_is_sound(), "every help entry has an English line; the usage text's entries come first");

} // namespace rastrel::msg
