// SPDX-License-Identifier: MIT
// Every text of the program's own, as the exact bytes it writes in
// Shift_JIS. This table is the only copy: the UTF-8 form that a UTF-8 locale
// gets is made from it when the program is built (tools/make_utf8_texts.cpp),
// and error_stream.h picks one of the two by the locale. A string is split
// wherever a hex escape is followed by a character that would extend it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace rastrel::msg {

// The texts by number.
enum Id : uint8_t {
  usage,
  version,
  bad_option,
  bad_dither,
  no_memory,
  cannot_open,
  not_recognised,
  bad_trim,
  bad_data,
  gif_unsupported,
  gif_data_error,
  output_failed,
  input_failed,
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
  text_count
};

// A text beside its number, so that the order of the table is checked when
// it is compiled.
struct Text {
  Id id;
  const char* bytes;
};

inline constexpr Text shift_jis_texts[] = {
    // The usage text, fourteen lines; the first ends with an empty line.
    {usage, "rastrel - PPM/PGM/PBM/GIF \x89\xE6\x91\x9C\x91\x8A\x8C\xDD\x95\xCF\x8A\xB7\x83"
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
            "\t-r            : \x8Fo\x97\xCD\x94\xBD\x93]\n"},
    {version, "rastrel 0.3\n"},
    // "! オプションが不正です > %s\n"
    {bad_option, "! \x83I\x83v\x83V\x83\x87\x83\x93\x82\xAA\x95s\x90\xB3\x82\xC5\x82\xB7 > %s\n"},
    // "! -dither=[ed|th|dt|c3|c4|c6|c8] を指定して下さい \n"
    {bad_dither, "! -dither=[ed|th|dt|c3|c4|c6|c8] \x82\xF0\x8Ew\x92\xE8\x82\xB5\x82\xC4\x89\xBA\x82\xB3\x82\xA2 \n"},
    // "! 必要なメモリーが確保出来ません\n"
    {no_memory,
     "! \x95K\x97v\x82\xC8\x83\x81\x83\x82\x83\x8A\x81[\x82\xAA\x8Am\x95\xDB\x8Fo\x97\x88\x82\xDC\x82\xB9\x82\xF1\n"},
    // "! ファイルがオープンできません > %s\n"
    {cannot_open, "! \x83t\x83@\x83"
                  "C\x83\x8B\x82\xAA\x83I\x81[\x83v\x83\x93\x82\xC5\x82\xAB\x82\xDC\x82\xB9\x82\xF1 > %s\n"},
    // "! PPM/PGM/PBM/GIF 形式ではありません\n"
    {not_recognised, "! PPM/PGM/PBM/GIF \x8C`\x8E\xAE\x82\xC5\x82\xCD\x82\xA0\x82\xE8\x82\xDC\x82\xB9\x82\xF1\n"},
    // "! -trim オプションの設定値が不正です\n(%d, %d, %d, %d)\n"
    {bad_trim,
     "! -trim \x83I\x83v\x83V\x83\x87\x83\x93\x82\xCC\x90\xDD\x92\xE8\x92l\x82\xAA\x95s\x90\xB3\x82\xC5\x82\xB7\n"
     "(%d, %d, %d, %d)\n"},
    // "! 不正なデータがあります" (no line end: the usage text follows on the same line)
    {bad_data, "! \x95s\x90\xB3\x82\xC8\x83"
               "f\x81[\x83^\x82\xAA\x82\xA0\x82\xE8\x82\xDC\x82\xB7"},
    // "! この GIF ファイルは読めません(未対応)" (no line end)
    {gif_unsupported, "! \x82\xB1\x82\xCC GIF \x83t\x83@\x83"
                      "C\x83\x8B\x82\xCD\x93\xC7\x82\xDF\x82\xDC\x82\xB9\x82\xF1(\x96\xA2\x91\xCE\x89\x9E)"},
    // "! GIF データーエラー\n"
    {gif_data_error, "! GIF \x83"
                     "f\x81[\x83^\x81[\x83G\x83\x89\x81[\n"},
    // "! 出力に失敗しました\n"
    {output_failed, "! \x8Fo\x97\xCD\x82\xC9\x8E\xB8\x94s\x82\xB5\x82\xDC\x82\xB5\x82\xBD\n"},
    // "! 入力に失敗しました\n"
    {input_failed, "! \x93\xFC\x97\xCD\x82\xC9\x8E\xB8\x94s\x82\xB5\x82\xDC\x82\xB5\x82\xBD\n"},
    // "! パレットに色がありません > %s\n"
    {palette_no_colors, "! \x83p\x83\x8C\x83"
                        "b\x83g\x82\xC9\x90"
                        "F\x82\xAA\x82\xA0\x82\xE8\x82\xDC\x82\xB9\x82\xF1 > %s\n"},
    // "! パレットの色が 256 を超えています > %s\n"
    {palette_too_many, "! \x83p\x83\x8C\x83"
                       "b\x83g\x82\xCC\x90"
                       "F\x82\xAA 256 \x82\xF0\x92\xB4\x82\xA6\x82\xC4\x82\xA2\x82\xDC\x82\xB7 > %s\n"},
    // "! パレットの %d 行目が不正です > %s\n"
    {palette_bad_line, "! \x83p\x83\x8C\x83"
                       "b\x83g\x82\xCC %d \x8Ds\x96\xDA\x82\xAA\x95s\x90\xB3\x82\xC5\x82\xB7 > %s\n"},
    // "! パレットの画像が不正です > %s\n"
    {palette_bad_image, "! \x83p\x83\x8C\x83"
                        "b\x83g\x82\xCC\x89\xE6\x91\x9C\x82\xAA\x95s\x90\xB3\x82\xC5\x82\xB7 > %s\n"},
    // "! -pgm と -gifgray には灰色だけのパレットを指定して下さい > %s\n"
    {palette_not_gray, "! -pgm \x82\xC6 -gifgray \x82\xC9\x82\xCD\x8A"
                       "D\x90"
                       "F\x82\xBE\x82\xAF\x82\xCC\x83p\x83\x8C\x83"
                       "b\x83g\x82\xF0\x8Ew\x92\xE8\x82\xB5\x82\xC4\x89\xBA\x82\xB3\x82\xA2 > %s\n"},
    // "! -pbm と -gifmono には -palette=bw のほかは指定できません\n"
    {palette_not_two_level, "! -pbm \x82\xC6 -gifmono \x82\xC9\x82\xCD -palette=bw "
                            "\x82\xCC\x82\xD9\x82\xA9\x82\xCD\x8Ew\x92\xE8\x82\xC5\x82\xAB\x82\xDC\x82\xB9\x82\xF1\n"},
    {format_line, "format   : %s -> %s\n"},
    {trimming_line, "trimming : %dx%d -> %dx%d "},
    {trimming_amounts, "(left %d; right %d; top %d; bottom %d)\n"},
    {scaling_line, "scaling  : %dx%d -> %dx%d\n"},
    {progress_line, "%d/%d\r"},
};

constexpr bool texts_in_id_order() {
  if (sizeof shift_jis_texts / sizeof shift_jis_texts[0] != text_count) return false;
  for (size_t i = 0; i < text_count; ++i)
    if (shift_jis_texts[i].id != i) return false;
  return true;
}
static_assert(texts_in_id_order(), "one text for each Id, in Id order");

} // namespace rastrel::msg
