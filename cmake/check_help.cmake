# keyharp --help in several locales (cmake -DPROGRAM=<keyharp> -P check_help.cmake):
# each in its language, each naming the keys, Esc, the options and the manual,
# and answered without a display. The last locale's language ("qaa", kept for
# local use) is one no catalog will ever be named after: English.
# Each case: the locale, the first words, the name the language's keyboards
# print on Esc.
set(cases
  "C.UTF-8|Usage: keyharp|Esc"
  "de_DE.UTF-8|Aufruf: keyharp|Esc"
  "ru_RU.UTF-8|Запуск: keyharp|Esc"
  "zh_CN.UTF-8|用法: keyharp|Esc"
  "fr_FR.UTF-8|Utilisation : keyharp|Échap"
  "qaa_IT.UTF-8|Usage: keyharp|Esc")
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" case "${case}")
  list(GET case 0 locale)
  list(GET case 1 first)
  list(GET case 2 escape)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env --unset=DISPLAY --unset=WAYLAND_DISPLAY --unset=LANGUAGE
      LC_ALL=${locale} ${PROGRAM} --help
    OUTPUT_VARIABLE help RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${locale}: --help ended with ${result}")
  endif()
  foreach(wanted "${first}" "${escape}" "--keyboard=auto|x11|evdev" "man keyharp" "1-7" "--record" "--play")
    string(FIND "${help}" "${wanted}" at)
    if(at EQUAL -1)
      message(FATAL_ERROR "${locale}: --help lacks \"${wanted}\":\n${help}")
    endif()
  endforeach()
endforeach()
