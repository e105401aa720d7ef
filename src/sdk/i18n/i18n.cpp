/*
 * Turns a message id into text of the chosen locale. Tfunc lets chooseAsset match the caller's
 * locale texts against the embedded catalogues, loadAsset reads and parses the winner, and the
 * resulting messages go into a Translator. From then on each call looks up the id and has Expand
 * fill the placeholders. Nothing is cached between calls of Tfunc, so translators do not affect
 * one another, but each call parses a catalogue again.
 */
#include "sdk/i18n/i18n.h"

#include <algorithm>
#include <cctype>
#include <memory>

#include "sdk/i18n/catalogue.h"
#include "sdk/common/types/error.h"
#include "sdk/resources/resources.h"

namespace i18n {

std::string Expand(std::string_view text, const Values& values) {
    std::string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        size_t open = text.find("{{.", i);
        // With no further opening, or an opening that is never closed, the append after the loop
        // copies the rest as it stands.
        if (open == std::string_view::npos) break;
        size_t close = text.find("}}", open + 3);
        if (close == std::string_view::npos) break;
        std::string_view name = text.substr(open + 3, close - open - 3);
        bool ident = !name.empty();
        for (char c : name) {
            // The cast is needed because isalnum is undefined for negative values, which bytes of
            // UTF-8 text can be where char is signed.
            if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_')) ident = false;
        }
        out.append(text.substr(i, open - i));
        if (!ident) {  // not a placeholder: keep the braces as they are
            out.append(text.substr(open, 3));
            // Resumes just after the three copied characters, not after "}}", so a placeholder
            // inside the rejected stretch is still found: "{{.a {{.B}}" with B = "1" gives "{{.a
            // 1".
            i = open + 3;
            continue;
        }
        auto it = values.find(name);
        // The value goes straight to the output and is not scanned, so braces in it stay as text.
        out += it == values.end() ? std::string("<no value>") : it->second;
        i = close + 2;
    }
    out.append(text.substr(i));
    return out;
}

Translator::Translator() : f_([](std::string_view id, const Values& v) { return Expand(id, v); }) {}

Translator::Translator(Messages messages) {
    // std::function copies its closure along with the Translator. The shared pointer makes that a
    // copy of a pointer and keeps the map alive as long as any copy exists.
    auto shared = std::make_shared<const Messages>(std::move(messages));
    f_ = [shared](std::string_view id, const Values& values) -> std::string {
        auto it = shared->find(id);
        if (it == shared->end()) return std::string(id);
        std::string text = Expand(it->second, values);
        if (text.empty()) return std::string(id);
        return text;
    };
}

namespace {

constexpr std::string_view kDefaultAsset = "i18n/resources/en_US.all.json";

// A system locale names the region where the catalogues name the script.
std::string_view scriptForRegion(std::string_view tag) {
    // Matches whole tags only; one that already names its script, such as "zh-hant-tw", passes
    // through.
    if (tag == "zh-cn" || tag == "zh-sg") return "zh-hans";
    if (tag == "zh-hk" || tag == "zh-tw") return "zh-hant";
    return tag;
}

}  // namespace

Translator HostTranslator(std::string_view locale) { return Tfunc({std::string(locale)}); }

std::string normalizeLocale(std::string_view locale) {
    std::string out(locale);
    for (char& c : out) {
        if (c == '_') c = '-';
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return out;
}

std::map<std::string, std::string> supportedLocales() {
    std::map<std::string, std::string> locales;
    for (auto& name : resources::AssetNames()) {
        std::string_view base = name;
        base.remove_prefix(base.find_last_of('/') + 1);  // npos + 1 == 0
        constexpr std::string_view suffix = ".all.json";
        if (base.ends_with(suffix)) base.remove_suffix(suffix.size());
        // emplace keeps the first asset if two names normalise to the same key.
        locales.emplace(normalizeLocale(base), name);
    }
    return locales;
}

Messages loadAsset(std::string_view name) {
    auto bytes = resources::Asset(name);
    if (!bytes) {
        throw types::Abort("Could not load asset '" + std::string(name) + "': " + bytes.error().message);
    }
    auto loaded = ParseCatalogue(name, *bytes);
    if (!loaded) {
        throw types::Abort("Could not load translations '" + std::string(name) + "': " + loaded.error().message);
    }
    return std::move(*loaded);
}

std::string chooseAsset(const std::vector<std::string>& sources, const std::map<std::string, std::string>& supported) {
    for (const auto& source : sources) {
        if (source.empty()) continue;
        // Only this exact spelling ends the search and selects the default; "en_US.UTF-8" goes
        // through tag matching like any other text.
        if (source == "en_US") break;
        for (const auto& parsed : ParseLanguageTags(source)) {
            // For "zh-hant-tw" the length below goes 10, 7, 2 and then npos, which ends the loop.
            std::string tag(scriptForRegion(parsed));
            // Longest prefix first, cut at '-': zh-hant-tw, zh-hant, zh.
            for (size_t len = tag.size(); len != 0 && len != std::string::npos; len = tag.rfind('-', len - 1)) {
                std::string prefix = tag.substr(0, len);
                // Keys are sorted, so those beginning with the prefix stand together from here on,
                // and testing one is enough. "ja-ja" finds none, then "ja" finds "ja-jp".
                auto it = supported.lower_bound(prefix);  // the first key that can begin with it
                if (it != supported.end() && it->first.starts_with(prefix)) return it->second;
            }
        }
    }
    return {};
}

Translator Tfunc(const std::vector<std::string>& sources) {
    bool anySource = std::any_of(sources.begin(), sources.end(), [](const std::string& s) { return !s.empty(); });
    std::string asset = anySource ? chooseAsset(sources, supportedLocales()) : std::string();
    // The view points into `asset`, which outlives the call.
    return Translator(loadAsset(asset.empty() ? kDefaultAsset : std::string_view(asset)));
}

}  // namespace i18n
