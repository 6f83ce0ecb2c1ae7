#pragma once
// The window's layout as data: places, sizes and texts (UTF-8) of the main
// window and its controls, in pixels at 96 dots per inch. Portable.

#include <array>
#include <string_view>

namespace keyharp::layout {

// Outer size, frame and caption included.
inline constexpr int window_width = 579;
inline constexpr int window_height = 219;

struct Box {
    int left;
    int top;
    int width;
    int height;
};

struct ChartCell {
    std::string_view name;
    Box box;
    std::string_view text;
};

inline constexpr int cell_width = 64;
inline constexpr int cell_height = 24;

// The digits along the top, the note letters down the left; the credit cell
// sits in the corner.
inline constexpr std::array<ChartCell, 16> chart_cells{{
    {"标签15", {0, 0, cell_width, cell_height}, "Keyharp"},
    {"标签16", {64, 0, cell_width, cell_height}, "0"},
    {"标签8", {128, 0, cell_width, cell_height}, "1"},
    {"标签9", {192, 0, cell_width, cell_height}, "2"},
    {"标签11", {256, 0, cell_width, cell_height}, "3"},
    {"标签10", {320, 0, cell_width, cell_height}, "4"},
    {"标签13", {384, 0, cell_width, cell_height}, "5"},
    {"标签12", {448, 0, cell_width, cell_height}, "6"},
    {"标签14", {512, 0, cell_width, cell_height}, "7"},
    {"标签1", {0, 24, cell_width, cell_height}, "A 轻音"},
    {"标签2", {0, 48, cell_width, cell_height}, "B 轻音"},
    {"标签4", {0, 72, cell_width, cell_height}, "C 中音"},
    {"标签3", {0, 96, cell_width, cell_height}, "D 中音"},
    {"标签6", {0, 120, cell_width, cell_height}, "E 重音"},
    {"标签5", {0, 144, cell_width, cell_height}, "F 沉音"},
    {"标签7", {0, 168, cell_width, cell_height}, "G 超重"},
}};

// The banner starts parked beyond the right edge and is moved in to
// banner_shown_left.
inline constexpr std::string_view banner_name = "AS";
inline constexpr Box banner_box{888, 8, 568, 184};
inline constexpr std::string_view banner_text = "Keyharp";
inline constexpr int banner_shown_left = 8;

inline constexpr std::string_view usage_box_name = "编辑框1";
inline constexpr Box usage_box{64, 24, 512, 168};

// Topmost first. Only the banner's place on top matters; the rest never overlap.
inline constexpr std::array<std::string_view, 18> stacking{
    "AS", "标签16", "标签15", "编辑框1", "标签14", "标签12", "标签13", "标签10", "标签11",
    "标签9", "标签8", "标签7", "标签5", "标签6", "标签3", "标签4", "标签2", "标签1",
};

// The usage text, one line each; the platform joins them with its line break.
inline constexpr std::array<std::string_view, 5> usage_lines{
    "Keyharp 使用说明",
    "【音调键】键盘左上方数字 1-7 分别表示7个不同的音调，从左到右依次加重，1最轻，7最重",
    "【音阶键】小键盘数字 1-7分别表示每个音调上的音阶，7最清脆，1最响亮",
    "",
    "先选择音调键，调好音调后，按音阶键发声。（音调键无声）",
};

// Faces as the window was drawn for them, with their English names, which
// the font mapper knows on every system language. Where neither is
// installed, the first installed of the fallback faces, common faces with the
// Chinese characters, so that the text never shows as empty boxes.
inline constexpr std::string_view banner_face = "微软雅黑 Light";
inline constexpr std::string_view banner_face_english = "Microsoft YaHei Light";
inline constexpr int banner_em_height = 29;
inline constexpr int banner_weight = 290;
inline constexpr std::string_view usage_face = "微软雅黑";
inline constexpr std::string_view usage_face_english = "Microsoft YaHei";
inline constexpr int usage_em_height = 14;
inline constexpr int usage_weight = 400;
inline constexpr std::array<std::string_view, 6> fallback_faces{
    "Microsoft YaHei UI", "SimSun", "WenQuanYi Micro Hei", "Noto Sans CJK SC", "Source Han Sans SC",
    "Droid Sans Fallback",
};

}  // namespace keyharp::layout
