#pragma once
// Keyharp's texts in every language it ships, built from the translation
// files in i18n/po (tools/po_to_cpp.cmake). Portable.

#include "i18n/text_ids.h"

#include <array>
#include <span>
#include <string_view>

namespace keyharp::i18n {

struct Catalog {
    std::string_view language;  // the translation file's name: "de", "zh"...
    // UTF-8, one per Text; empty where the translation has none.
    std::array<std::string_view, text_count> texts;
};

// English (complete) first, then one per translation file.
std::span<const Catalog> catalogs();

}  // namespace keyharp::i18n
