#pragma once
// Keyharp's own texts in the user's language. Portable.

#include "i18n/text_ids.h"

#include <initializer_list>
#include <string>
#include <string_view>

namespace keyharp::i18n {

// The text in the program's language, UTF-8; where that language lacks it,
// the English text, never an empty one. The language is chosen from
// user_languages() at the first call unless use_language() chose it before.
// Any thread.
std::string_view text(Text id);

// The text in the given catalog's language, or in English as above; an
// unknown language gives English.
std::string_view text_in(std::string_view language, Text id);

// The language of text(): a catalog's name, "en" for English.
std::string_view current_language();

// Sets the language of text() for the rest of the run; a language Keyharp
// does not ship means English. For tests, and before any window is made.
void use_language(std::string_view language);

// The text with every "%1" replaced by value.
std::string filled(std::string_view text, std::string_view value);

// The text with every "%1" replaced by the first value, "%2" by the second,
// and so on up to "%9"; a marker without its value stays as it is.
std::string filled(std::string_view text, std::initializer_list<std::string_view> values);

}  // namespace keyharp::i18n
