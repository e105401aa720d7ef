#pragma once
// The rules every translation of a catalogue keeps, as one function that returns
// its findings, so that the rules themselves can be tried on bad texts.
#include <algorithm>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <re2/re2.h>

namespace testsupport {

// The `{{.Name}}` placeholders of a text, each as often as it occurs.
inline std::multiset<std::string> Placeholders(const std::string& text) {
    static const RE2 re(R"(\{\{\.([A-Za-z_][A-Za-z0-9_]*)\}\})");
    std::multiset<std::string> names;
    re2::StringPiece in(text);
    std::string name;
    while (RE2::FindAndConsume(&in, re, &name)) names.insert(name);
    return names;
}

inline std::size_t Leading(const std::string& s, char c) {
    auto first = s.find_first_not_of(c);
    return first == std::string::npos ? s.size() : first;
}

inline std::size_t Trailing(const std::string& s, char c) {
    auto last = s.find_last_not_of(c);
    return last == std::string::npos ? s.size() : s.size() - 1 - last;
}

// Code points of a UTF-8 text; a malformed byte stands for itself.
inline std::vector<char32_t> CodePoints(std::string_view s) {
    std::vector<char32_t> out;
    for (std::size_t i = 0; i < s.size();) {
        auto b = static_cast<unsigned char>(s[i]);
        std::size_t n = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 0;
        if (n == 0 || i + n > s.size()) {
            out.push_back(b);
            ++i;
            continue;
        }
        char32_t cp = n == 1 ? b : b & (0xFF >> (n + 1));
        for (std::size_t k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
        out.push_back(cp);
        i += n;
    }
    return out;
}

inline std::string Utf8(char32_t cp) {
    std::string out;
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
    return out;
}

// Common characters that are written differently in Simplified and Traditional
// Chinese, Simplified first. Only pairs where neither form is in ordinary use in
// the other script: 制/製, 后/後, 于/於, 范/範 and the like are left out, since
// both scripts use the first form in some words.
inline const std::vector<std::pair<char32_t, char32_t>>& ScriptPairs() {
    static const std::vector<std::pair<char32_t, char32_t>> pairs = [] {
        static constexpr std::u32string_view kPairs =
            U"这這为為设設删刪时時间間应應个個们們来來实實数數据據态態错錯误誤码碼请請输輸选選择擇无無认認"
            U"证證录錄过過动動缩縮扩擴规規则則务務绑綁对對区區显顯启啟发發询詢属屬获獲环環变變处處标標读讀"
            U"产產历歷记記开開结結单單统統阈閾触觸减減问問创創当當许許迁遷网網络絡连連线線确確类類调調运運"
            U"执執项項条條报報长長门門题題见見闭閉储儲转轉响響远遠户戶资資讯訊页頁图圖击擊复復节節点點议議"
            U"说說话話语語编編辑輯额額经經总總样樣内內";
        std::vector<std::pair<char32_t, char32_t>> out;
        for (std::size_t i = 0; i + 1 < kPairs.size(); i += 2) out.emplace_back(kPairs[i], kPairs[i + 1]);
        return out;
    }();
    return pairs;
}

// CJK ideographs, CJK punctuation and the full-width forms.
inline bool IsWide(char32_t cp) {
    return (cp >= 0x3000 && cp <= 0x303F) || (cp >= 0x3400 && cp <= 0x4DBF) || (cp >= 0x4E00 && cp <= 0x9FFF) ||
           (cp >= 0xFF00 && cp <= 0xFFEF);
}

// Hiragana and katakana (with the katakana middle dot and the long vowel mark).
inline bool IsKana(char32_t cp) { return cp >= 0x3040 && cp <= 0x30FF; }

// Full-width punctuation: the CJK marks and the full-width forms other than
// letters and digits.
inline bool IsFullWidthPunctuation(char32_t cp) {
    if (cp >= 0x3000 && cp <= 0x303F) return true;
    if (cp < 0xFF01 || cp > 0xFF65) return false;
    return !(cp >= 0xFF10 && cp <= 0xFF19) && !(cp >= 0xFF21 && cp <= 0xFF3A) && !(cp >= 0xFF41 && cp <= 0xFF5A);
}

// A character of Chinese or Japanese running text: ideographs and kana.
inline bool IsCJKLetter(char32_t cp) {
    return (cp >= 0x3400 && cp <= 0x4DBF) || (cp >= 0x4E00 && cp <= 0x9FFF) || IsKana(cp);
}

// The headers that a table shows next to translated ones.
inline bool IsTableHeader(const std::string& id) { return id == "Event" || id == "Index" || id == "Time Zone"; }

// What is wrong with `translation` as the `locale` text of `id`: one line per
// finding, none when it keeps every rule.
inline std::vector<std::string> Problems(std::string_view locale, const std::string& id,
                                         const std::string& translation) {
    std::vector<std::string> found;
    const std::string& tr = translation;
    if (tr.empty()) found.push_back("empty translation");

    // The id's placeholders, each as often as in the id, and no other.
    auto want = Placeholders(id), got = Placeholders(tr);
    for (const auto& name : std::set<std::string>(want.begin(), want.end())) {
        if (got.count(name) < want.count(name)) found.push_back("drops placeholder {{." + name + "}}");
    }
    for (const auto& name : std::set<std::string>(got.begin(), got.end())) {
        if (want.count(name) < got.count(name)) found.push_back("adds placeholder {{." + name + "}}");
    }
    if (tr.find("{{") != tr.find("{{.")) found.push_back("a brace pair that is no placeholder");

    // Line breaks and the blanks at either end shape the output. One id has the
    // letter n where line breaks were meant; its translations may break the lines.
    if (!id.starts_with("Failed to get environment variables") &&
        std::count(tr.begin(), tr.end(), '\n') != std::count(id.begin(), id.end(), '\n')) {
        found.push_back("a different number of line breaks");
    }
    if (Leading(tr, '\n') != Leading(id, '\n')) found.push_back("a different leading line break");
    if (Trailing(tr, '\n') != Trailing(id, '\n')) found.push_back("a different trailing line break");
    // In Korean a unit joins its number ("5초"), so that unit drops the blank
    // its id starts with.
    bool unitJoinsNumber = locale == "ko_KR" && id == " seconds";
    if (!unitJoinsNumber && Leading(tr, ' ') != Leading(id, ' ')) found.push_back("a different leading blank");
    // Chinese and Japanese write nothing after a full-width mark, so a text that
    // ends in one drops the blank that its id ends with.
    const bool cjk = locale == "zh_Hans" || locale == "zh_Hant" || locale == "ja_JA" || locale == "ja_JP";
    const auto cps = CodePoints(tr);
    const bool endsFullWidth = cjk && !cps.empty() && IsFullWidthPunctuation(cps.back());
    if (!endsFullWidth && Trailing(tr, ' ') != Trailing(id, ' ')) found.push_back("a different trailing blank");

    if (locale != "en_US" && IsTableHeader(id) && tr == id) found.push_back("a table header left in English");

    // Every locale but English says "default" in its own words.
    static const RE2 english(R"((?i)\bdefault\b)");
    if (locale != "en_US" && RE2::PartialMatch(tr, english)) found.push_back("keeps the English word \"default\"");

    if (cjk) {
        // No blank beside a full-width mark, and none between two characters of
        // the running text; a blank may part it from Latin text, numbers and
        // placeholders.
        bool besideMark = false, insideText = false;
        for (std::size_t i = 0; i < cps.size(); ++i) {
            if (cps[i] != U' ') continue;
            bool before = i > 0, after = i + 1 < cps.size();
            if ((before && IsFullWidthPunctuation(cps[i - 1])) || (after && IsFullWidthPunctuation(cps[i + 1]))) {
                besideMark = true;
            }
            if (before && after && IsCJKLetter(cps[i - 1]) && IsCJKLetter(cps[i + 1])) insideText = true;
        }
        if (besideMark) found.push_back("a blank beside full-width punctuation");
        if (insideText) found.push_back("a blank inside Chinese or Japanese text");
        // The same between a unit that a placeholder brings (" 秒", "%") and the
        // word after it.
        static const RE2 unitThenWord(R"(\{\{\.(?:ThreshodType|Unit)\}\} +[^\x00-\x7F])");
        if (RE2::PartialMatch(tr, unitThenWord)) found.push_back("a blank between a unit and the word after it");
    }

    if (locale == "ja_JA" || locale == "ja_JP") {
        // Japanese takes full-width question marks, commas and parentheses next
        // to its text, and a full-width colon where one ends a text or a line; a
        // label's colon before its value keeps the half-width form ("エラー: ").
        for (std::size_t i = 0; i < cps.size(); ++i) {
            char32_t c = cps[i];
            bool afterText = i > 0 && (IsCJKLetter(cps[i - 1]) || IsFullWidthPunctuation(cps[i - 1]));
            if (c == U':') {
                bool ends = i + 1 == cps.size() || cps[i + 1] == U'\n';
                if (afterText && ends) found.push_back("a half-width ':' ending Japanese text");
                continue;
            }
            if (c != U'?' && c != U',' && c != U'(' && c != U')') continue;
            std::size_t next = i + 1 < cps.size() && cps[i + 1] == U' ' ? i + 2 : i + 1;
            bool beforeText = next < cps.size() && (IsCJKLetter(cps[next]) || IsFullWidthPunctuation(cps[next]));
            if (afterText || beforeText) {
                found.push_back(std::string("half-width '") + static_cast<char>(c) + "' next to Japanese text");
            }
        }
    }

    if (locale == "zh_Hans" || locale == "zh_Hant") {
        const bool simplified = locale == "zh_Hans";
        std::string foreign;
        for (char32_t cp : cps) {
            for (const auto& [s, t] : ScriptPairs()) {
                if (cp == (simplified ? t : s)) foreign += Utf8(cp);
            }
        }
        if (!foreign.empty()) {
            found.push_back(std::string(simplified ? "Traditional" : "Simplified") + " characters in " +
                            std::string(locale) + ": " + foreign);
        }
        // Chinese text takes full-width punctuation: a half-width ':', '?', ',' or
        // parenthesis right after a Chinese character or full-width mark, or before
        // one (a blank between), is a leftover.
        for (std::size_t i = 0; i < cps.size(); ++i) {
            char32_t c = cps[i];
            if (c != U':' && c != U'?' && c != U',' && c != U'(' && c != U')') continue;
            std::size_t next = i + 1 < cps.size() && cps[i + 1] == U' ' ? i + 2 : i + 1;
            bool afterWide = i > 0 && IsWide(cps[i - 1]);
            bool beforeWide = next < cps.size() && IsWide(cps[next]);
            // A label's colon, also after a placeholder ("规则 {{.Index}}: ").
            bool labelColon = c == U':' && next == i + 2;
            if (afterWide || beforeWide || labelColon) {
                found.push_back(std::string("half-width '") + static_cast<char>(c) + "' next to Chinese text");
            }
        }
    }
    return found;
}

}  // namespace testsupport
