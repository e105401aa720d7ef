#pragma once
// Unicode-aware comparisons of names (plugin repository names, JSON keys), and
// making text from servers and files safe to show on a terminal.
#include <string>
#include <string_view>

namespace types {

// Equal under simple Unicode case folding ("K" matches "k" and the Kelvin sign).
// Bytes that are not valid UTF-8 count as U+FFFD.
bool EqualFold(std::string_view a, std::string_view b);

// Every code point mapped to lower case; invalid bytes become U+FFFD.
std::string ToLower(std::string_view s);
// Simple upper-case mapping of every code point; bytes that are not UTF-8 become
// U+FFFD, so that the result is valid UTF-8.
std::string ToUpper(std::string_view text);

// Each byte that does not start a valid UTF-8 sequence becomes U+FFFD; the rest
// is copied unchanged.
std::string ReplaceInvalidUTF8(std::string_view text);

// Writes every control character that a terminal would act on as \u001b (a
// backslash, "u" and four lower-case hex digits): the C0 controls other than
// line feed and tab, DEL and the C1 controls U+0080..U+009F. Everything else,
// invalid UTF-8 included, is copied unchanged. KeepCRLF leaves the CR of a CR LF
// pair as it is, for texts in the form of HTTP messages; CRLFAsLF leaves it out,
// for a server's text shown in a message (an error page written with CR LF).
enum class LineEnds { Escape, KeepCRLF, CRLFAsLF };
std::string EscapeControls(std::string_view s, LineEnds lineEnds = LineEnds::Escape);

// "http://bob:secret@host" -> "http://bob:***@host", for every URL in the text;
// used on traces and on error texts, which may name a URL the user configured or
// one a server sent.
std::string MaskURLPasswords(std::string_view text);

// A server's text as an error message shows it: URL passwords masked, CR LF as a
// line break, every other control character written out (EscapeControls).
std::string ServerText(std::string_view text);

// At most about `limit` bytes of `s`, never cut inside a UTF-8 sequence; when
// something was left out, followed by " ... (N bytes left out)".
std::string CutText(std::string_view s, std::size_t limit);

}  // namespace types
