#pragma once
// What the program takes from the operating system at its edges: the command line,
// environment variables, the user's home and locale, and the standard streams.
// Strings are UTF-8 on every system.
#include <optional>
#include <string>
#include <vector>

namespace system_env {

// The program's arguments after its name. Windows passes them as UTF-16, which
// main's narrow argv would have squeezed into the ANSI code page.
std::vector<std::string> Arguments(int argc, char** argv);

// The variable's value; nullopt when it is not set.
std::optional<std::string> Get(const std::string& name);

// The account's home directory as the system records it, for when no variable
// names one; empty when the system has none.
std::string AccountHome();

// The user's language as an IETF tag ("ja-JP") from the system's own setting, for
// when no locale variable says; empty where the variables are the system's way.
std::string UserLocaleTag();

// Standard input, output and error, and every file opened after, carry bytes as
// they are: no line-end translation, so pipes and files get exactly what a Linux
// run writes.
void KeepBytesUnchanged();

}  // namespace system_env
