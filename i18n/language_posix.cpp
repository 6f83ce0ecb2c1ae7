/*
 * Reads the locale variables from the environment, an unset one being null, and leaves their order
 * of precedence to languages_from().
 */
#include "i18n/language.h"

#include <cstdlib>

namespace keyharp::i18n {

std::vector<std::string> user_languages()
{
    LocaleVariables variables;
    variables.language = std::getenv("LANGUAGE");
    variables.lc_all = std::getenv("LC_ALL");
    variables.lc_messages = std::getenv("LC_MESSAGES");
    variables.lang = std::getenv("LANG");
    return languages_from(variables);
}

}  // namespace keyharp::i18n
