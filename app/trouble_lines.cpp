/*
 * Picks a translated text, fills in its values and writes it to stderr, then hands a heading and a
 * body to the notice shower if one is set. The sound, samples and keyboard tellers first pass a
 * flag that lets a single call through, whichever thread it comes from. The keyboard and the taken
 * sound folder get the stderr line alone. A trouble told before set_notice_shower has used up its
 * flag, so its notice never follows.
 */
#include "app/trouble_lines.h"

#include "i18n/texts.h"

#include <atomic>
#include <cstdio>
#include <string_view>

namespace keyharp {
namespace {

std::atomic<NoticeShower> g_show{nullptr};
std::atomic<i18n::Text> g_no_sound_body{i18n::Text::notify_no_sound_body};

// True the first time for told.
bool first_time(std::atomic<bool>& told)
{
    // The exchange reads and sets in one step: of two threads arriving together, just one gets
    // true.
    return !told.exchange(true);
}

void say(std::string_view line)
{
    // A string_view need not end in a null, so the precision bounds the read.
    std::fprintf(stderr, "%.*s\n", static_cast<int>(line.size()), line.data());
    std::fflush(stderr);
}

void show(i18n::Text summary, std::string body)
{
    if (const NoticeShower shower = g_show.load())
        shower(std::string(i18n::text(summary)), std::move(body));
}

std::atomic<bool> g_told_sound{false};
// Shared by both samples tellers: whichever comes first silences the other.
std::atomic<bool> g_told_samples{false};
std::atomic<bool> g_told_keyboard{false};

}  // namespace

void set_notice_shower(NoticeShower shower, i18n::Text no_sound_body)
{
    g_no_sound_body.store(no_sound_body);
    g_show.store(shower);
}

void tell_no_sound_server()
{
    if (!first_time(g_told_sound))
        return;
    say(i18n::text(i18n::Text::stderr_no_sound));
    show(i18n::Text::notify_no_sound_summary, std::string(i18n::text(g_no_sound_body.load())));
}

void tell_samples_missing(const std::string& folder)
{
    if (!first_time(g_told_samples))
        return;
    say(i18n::filled(i18n::text(i18n::Text::stderr_no_samples), folder));
    show(i18n::Text::notify_no_samples_summary, i18n::filled(i18n::text(i18n::Text::notify_no_samples_body), folder));
}

void tell_some_samples_missing(const std::string& folder, std::size_t written,
                               const std::vector<std::string>& missing)
{
    if (!first_time(g_told_samples))
        return;
    std::string notes;
    // "a0" and "c5" become "a0 c5": no space goes before the first.
    for (const std::string& note : missing)
        notes += (notes.empty() ? "" : " ") + note;
    const std::string count = std::to_string(written);
    say(i18n::filled(i18n::text(i18n::Text::stderr_some_samples), {count, folder, notes}));
    show(i18n::Text::notify_some_samples_summary,
         i18n::filled(i18n::text(i18n::Text::notify_some_samples_body), {count, folder, notes}));
}

void tell_no_keyboard()
{
    if (first_time(g_told_keyboard))
        say(i18n::text(i18n::Text::stderr_no_keyboard));
}

void tell_sound_folder_taken()
{
    const std::string_view line = i18n::text(i18n::Text::instance_not_reached);
    std::fprintf(stderr, "%.*s\n", static_cast<int>(line.size()), line.data());
    std::fflush(stderr);
}

}  // namespace keyharp
