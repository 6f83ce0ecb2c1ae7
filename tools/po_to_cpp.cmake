# Turns the translations into C++ the program is built with (cmake -P):
#
#   cmake -DTEMPLATE=keyharp.pot "-DTRANSLATIONS=de.po|fr.po|..." -DOUT=<dir> -P po_to_cpp.cmake
#
# writes <dir>/i18n/text_ids.h (one identifier per text of the template, named
# after its msgctxt) and <dir>/i18n/catalog_table.cpp (English, the template's
# msgids, then each translation named after its file). A text a translation
# lacks, leaves empty or marks fuzzy stays empty in the table; the lookup
# gives the English one for it. A translation with a text the template does
# not know is an error, so that a renamed text cannot silently go missing, and
# so is one whose msgid is not the template's, a translation of old English.
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/po.cmake)

string(REPLACE "|" ";" TRANSLATIONS "${TRANSLATIONS}")
keyharp_po_read("${TEMPLATE}" template)
if(NOT template_contexts)
  message(FATAL_ERROR "${TEMPLATE}: no texts")
endif()

set(ids "")
foreach(context IN LISTS template_contexts)
  string(REGEX REPLACE "[^A-Za-z0-9]" "_" id "${context}")
  string(APPEND ids "    ${id},  // ${context}\n")
endforeach()
list(LENGTH template_contexts count)

set(header "// Made by tools/po_to_cpp.cmake from i18n/po/keyharp.pot; edit that instead.
#pragma once

#include <cstddef>

namespace keyharp::i18n {

enum class Text : std::size_t {
${ids}};

inline constexpr std::size_t text_count = ${count};

}  // namespace keyharp::i18n
")

function(catalog language prefix out)
  set(rows "")
  foreach(context IN LISTS template_contexts)
    string(APPEND rows "        \"${${prefix}_${context}}\",\n")
  endforeach()
  set(${out} "    {\"${language}\",\n     {{\n${rows}     }}},\n" PARENT_SCOPE)
endfunction()

catalog(en template_id table)
foreach(po IN LISTS TRANSLATIONS)
  get_filename_component(language "${po}" NAME_WE)
  keyharp_po_read("${po}" po)
  foreach(context IN LISTS po_contexts)
    if(NOT "${context}" IN_LIST template_contexts)
      message(FATAL_ERROR "${po}: msgctxt \"${context}\" is not in ${TEMPLATE}")
    endif()
    if(NOT "${po_id_${context}}" STREQUAL "${template_id_${context}}")
      # The English changed since this was translated: a stale translation
      # would tell the user what the program no longer does. Translate the
      # new English (or empty the msgstr, which shows it) and copy the msgid.
      message(FATAL_ERROR "${po}: msgid of \"${context}\" differs from ${TEMPLATE}: "
        "the translation is stale; translate the template's text again and copy its msgid")
    endif()
  endforeach()
  foreach(context IN LISTS template_contexts)
    if(NOT "${context}" IN_LIST po_contexts)
      set(po_str_${context} "")
    endif()
  endforeach()
  catalog(${language} po_str entry)
  string(APPEND table "${entry}")
  foreach(context IN LISTS po_contexts)
    unset(po_str_${context})
    unset(po_id_${context})
  endforeach()
endforeach()

set(source "// Made by tools/po_to_cpp.cmake from i18n/po/*.po; edit those instead.
#include \"i18n/catalog.h\"

namespace keyharp::i18n {
namespace {

constexpr Catalog table[] = {
${table}};

}  // namespace

std::span<const Catalog> catalogs()
{
    return table;
}

}  // namespace keyharp::i18n
")

file(WRITE "${OUT}/i18n/text_ids.h" "${header}")
file(WRITE "${OUT}/i18n/catalog_table.cpp" "${source}")
