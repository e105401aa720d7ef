#pragma once
// Test support (header only): the host layer's en_US translator, the one a run has
// until the host's locale is read. Tests of code that shows host-layer texts hand it
// over explicitly, as the run does.
#include "sdk/i18n/i18n.h"

namespace testsupport {

inline i18n::Translator HostEnglish() { return i18n::HostTranslator("en_US"); }
inline i18n::TranslatorSource HostEnglishSource() {
    return [] { return HostEnglish(); };
}

}  // namespace testsupport
