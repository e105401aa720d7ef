/*
 * Runs the detector over a table of locale variable settings and compares both the full tag and
 * its language part. Each row hands all four variables to ScopedEnv before the detector reads
 * them.
 */
#include "as/plugin/i18n/detection/detection.h"

#include <gtest/gtest.h>

#include <optional>

#include "sdk/common/system/system.h"
#include "testing/helpers.h"

namespace {

using testsupport::ScopedEnv;

TEST(OSDetector, ReadsTheMessageLocaleVariablesInOrder) {
    struct Case {
        std::optional<std::string> lcAll, lcMessages, lang, language;
        const char* locale;
        const char* language_;
    };
    // An empty string differs from nullopt: in the third row LC_ALL is set but empty, so the
    // detector passes over it and takes fr_FR. In ":ko" the empty first entry gives no tag, and
    // the search moves on to ko.
    const Case cases[] = {
        {std::nullopt, std::nullopt, "pt_BR.UTF-8", std::nullopt, "pt-BR", "pt"},
        {"de_DE.UTF-8@euro", "fr_FR", "ja_JP", std::nullopt, "de-DE", "de"},
        {"", "fr_FR", "ja_JP", std::nullopt, "fr-FR", "fr"},
        {std::nullopt, std::nullopt, "zh_TW.Big5", std::nullopt, "zh-TW", "zh"},
        {std::nullopt, std::nullopt, "sv_SE.utf8", "it_IT:de", "it-IT", "it"},
        {std::nullopt, std::nullopt, "sv_SE.utf8", ":ko", "ko", "ko"},
        {std::nullopt, std::nullopt, "C.UTF-8", "it_IT", "", ""},  // LANGUAGE does not refine C
        {std::nullopt, std::nullopt, "POSIX", std::nullopt, "", ""},
        // No variable: the system's own setting, where it keeps one apart (Windows).
        {std::nullopt, std::nullopt, std::nullopt, "fr", nullptr, nullptr},
        {std::nullopt, std::nullopt, "es", std::nullopt, "es", "es"},
    };
    for (const auto& c : cases) {
        // The guards last until the end of the iteration, so both Detect calls below see the same
        // row.
        ScopedEnv a("LC_ALL", c.lcAll), m("LC_MESSAGES", c.lcMessages), l("LANG", c.lang), g("LANGUAGE", c.language);
        as::i18n::detection::OSDetector d;
        const std::string system = system_env::UserLocaleTag();
        // A null expectation means the answer depends on the machine, so the row is compared with
        // the system's own setting.
        const std::string locale = c.locale ? c.locale : system;
        const std::string language = c.language_ ? c.language_ : system.substr(0, system.find('-'));
        EXPECT_EQ(d.DetectLocale(), locale) << c.lcAll.value_or("-") << " " << c.lang.value_or("-");
        EXPECT_EQ(d.DetectLanguage(), language) << c.lcAll.value_or("-") << " " << c.lang.value_or("-");
    }
}

}  // namespace
