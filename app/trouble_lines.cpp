#include "app/trouble_lines.h"

#include "i18n/texts.h"

#include <atomic>
#include <cstdio>
#include <string_view>

namespace keyharp {
namespace {

void tell_once(std::atomic<bool>& told, std::string_view line)
{
    if (told.exchange(true))
        return;
    std::fprintf(stderr, "%.*s\n", static_cast<int>(line.size()), line.data());
    std::fflush(stderr);
}

std::atomic<bool> g_told_sound{false};
std::atomic<bool> g_told_samples{false};
std::atomic<bool> g_told_keyboard{false};

}  // namespace

void tell_no_sound_server()
{
    tell_once(g_told_sound, i18n::text(i18n::Text::stderr_no_sound));
}

void tell_samples_missing(const std::string& folder)
{
    tell_once(g_told_samples, i18n::filled(i18n::text(i18n::Text::stderr_no_samples), folder));
}

void tell_no_keyboard()
{
    tell_once(g_told_keyboard, i18n::text(i18n::Text::stderr_no_keyboard));
}

void tell_sound_folder_taken()
{
    const std::string_view line = i18n::text(i18n::Text::instance_not_reached);
    std::fprintf(stderr, "%.*s\n", static_cast<int>(line.size()), line.data());
    std::fflush(stderr);
}

}  // namespace keyharp
