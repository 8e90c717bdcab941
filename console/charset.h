// Whether the terminal takes UTF-8, as the user's locale settings say.
#pragma once

enum class Charset { utf8, other, ask_the_locale };

// What the variable that settles LC_CTYPE (LC_ALL, else LC_CTYPE, else LANG;
// an empty one counts as unset) says by its name alone: UTF-8 when it names
// it ("UTF-8" or "utf8" in any case), another character set for "C",
// "POSIX" or nothing at all, and for any other name the C library's locale
// files must tell.
Charset charset_by_name(const char* lc_all, const char* lc_ctype, const char* lang);

// Decide for this process: by the environment's names, calling setlocale
// only when they don't settle it, which spares reading locale.alias, the
// LC_CTYPE file and the gconv cache at every start.
bool terminal_takes_utf8();
