#include "sdk/i18n/i18n.h"

#include <algorithm>
#include <cctype>
#include <set>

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
        if (open == std::string_view::npos) break;
        size_t close = text.find("}}", open + 3);
        if (close == std::string_view::npos) break;
        std::string_view name = text.substr(open + 3, close - open - 3);
        bool ident = !name.empty();
        for (char c : name) {
            if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_')) ident = false;
        }
        out.append(text.substr(i, open - i));
        if (!ident) {  // not a placeholder: keep the braces as they are
            out.append(text.substr(open, 3));
            i = open + 3;
            continue;
        }
        auto it = values.find(name);
        out += it == values.end() ? std::string("<no value>") : it->second;
        i = close + 2;
    }
    out.append(text.substr(i));
    return out;
}

namespace {

constexpr std::string_view kDefaultAsset = "i18n/resources/en_US.all.json";

// Loads a host-layer catalogue unless this set's asset is in the store already. The
// store's tags are shared with the plugin's catalogues (both have an fr-fr), so a
// loaded tag does not mean a loaded host-layer catalogue.
TranslateFunc loadedTranslation(const std::string& asset) {
    static std::set<std::string, std::less<>> loaded;
    if (!loaded.contains(asset)) {
        loadAsset(asset);
        loaded.insert(asset);
    }
    return TranslationFor(CatalogueTag(asset));
}

// The en_US function, its catalogue loaded once.
const TranslateFunc& englishT() {
    static const TranslateFunc f = loadedTranslation(std::string(kDefaultAsset));
    return f;
}

TranslateFunc& hostT() {
    static TranslateFunc f = englishT();
    return f;
}

// A system locale names the region where the catalogues name the script.
std::string_view scriptForRegion(std::string_view tag) {
    if (tag == "zh-cn" || tag == "zh-sg") return "zh-hans";
    if (tag == "zh-hk" || tag == "zh-tw") return "zh-hant";
    return tag;
}

}  // namespace

std::string T(std::string_view id, const Values& values) { return hostT()(id, values); }
void SetT(TranslateFunc f) { hostT() = std::move(f); }

void InitHostLocale(std::string_view locale) { SetT(Tfunc({std::string(locale)})); }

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
        locales.emplace(normalizeLocale(base), name);
    }
    return locales;
}

void loadAsset(std::string_view name) {
    auto bytes = resources::Asset(name);
    if (!bytes) {
        throw types::Abort("Could not load asset '" + std::string(name) + "': " + bytes.error().message);
    }
    auto loaded = LoadCatalogue(name, *bytes);
    if (!loaded) {
        throw types::Abort("Could not load translations '" + std::string(name) + "': " + loaded.error().message);
    }
}

std::string chooseAsset(const std::vector<std::string>& sources, const std::map<std::string, std::string>& supported) {
    for (const auto& source : sources) {
        if (source.empty()) continue;
        if (source == "en_US") break;
        for (const auto& parsed : ParseLanguageTags(source)) {
            std::string tag(scriptForRegion(parsed));
            // Longest prefix first, cut at '-': zh-hant-tw, zh-hant, zh.
            for (size_t len = tag.size(); len != 0 && len != std::string::npos; len = tag.rfind('-', len - 1)) {
                std::string prefix = tag.substr(0, len);
                auto it = supported.lower_bound(prefix);  // the first key that can begin with it
                if (it != supported.end() && it->first.starts_with(prefix)) return it->second;
            }
        }
    }
    return {};
}

TranslateFunc Tfunc(const std::vector<std::string>& sources) {
    bool anySource = std::any_of(sources.begin(), sources.end(), [](const std::string& s) { return !s.empty(); });
    if (!anySource) return englishT();  // no lookup at all
    std::string asset = chooseAsset(sources, supportedLocales());
    if (asset.empty()) return englishT();
    return loadedTranslation(asset);
}

}  // namespace i18n
