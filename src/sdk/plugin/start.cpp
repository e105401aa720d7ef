#include <unistd.h>

#include <cerrno>
#include <charconv>

#include "sdk/i18n/i18n.h"
#include "sdk/plugin/plugin.h"

namespace plugin {

namespace {
std::string& programPath() {
    static std::string p;
    return p;
}

void writeAll(int fd, std::string_view data) {
    while (!data.empty()) {
        ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return;
        }
        data.remove_prefix(static_cast<size_t>(n));
    }
}
}  // namespace

void SetProgramPath(std::string path) { programPath() = std::move(path); }
const std::string& ProgramPath() { return programPath(); }

AbortOutcome ClassifyAbort(const std::string& text) {
    std::string_view s = text;
    std::string_view digits = s;
    if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) digits.remove_prefix(1);
    bool numeric = !digits.empty();
    for (char c : digits) numeric = numeric && c >= '0' && c <= '9';
    if (numeric) {
        long long v = 0;
        const char* b = s.data() + (s[0] == '+' ? 1 : 0);
        auto r = std::from_chars(b, s.data() + s.size(), v);
        if (r.ec == std::errc()) return {static_cast<int>(v), false};
    }
    return {1, true};
}

int Start(Plugin& p, int argc, char** argv) {
    if (argc > 0) SetProgramPath(argv[0]);
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
    return StartWithArgs(p, args);
}

int StartWithArgs(Plugin& p, const std::vector<std::string>& arguments) {
    if (arguments.size() == 1 && arguments[0] == "SendMetadata") {
        PluginMetadata m = p.GetMetadata();
        m.SDKVersion = SDKVersion;
        auto encoded = EncodeMetadata(m);
        if (!encoded) throw types::Abort(encoded.error().message);
        writeAll(STDOUT_FILENO, *encoded);
        return 0;
    }
    PluginMetadata m = p.GetMetadata();
    auto context = InitPluginContext(m.Name);
    i18n::InitHostLocale(context->Locale());
    return p.Run(*context, arguments);
}

}  // namespace plugin
