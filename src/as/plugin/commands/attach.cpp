#include "as/plugin/commands/attach.h"

#include <fcntl.h>
#include <unistd.h>

#include "as/plugin/commands/app_lookup.h"
#include "as/plugin/commands/json_input.h"
#include "sdk/skyloom/terminal/color.h"

namespace as::commands {

using as::i18n::T;

namespace {

// The whole file, or nothing when it cannot be read for any reason (missing, no
// permission, a directory).
std::optional<std::string> readWholeFile(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::string content;
    char buf[65536];
    bool ok = true;
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            ok = false;
            break;
        }
        content.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    if (!ok) return std::nullopt;
    return content;
}

}  // namespace

std::optional<nlohmann::json> decodePolicyFile(std::string_view content) {
    auto value = decodeOneJSONValue(content);
    if (!value || !(value->is_object() || value->is_null())) return std::nullopt;
    return value;
}

types::Status AttachCommand::Run(const AttachOptions& options) {
    if (!options.appName) return types::Fail(T("Please specify the app name."));
    if (options.policyFile.empty()) return types::Fail(T("Please specify a JSON file."));
    return sendJSONFile(options.policyFile, *options.appName);
}

types::Status AttachCommand::sendJSONFile(const std::string& fileName, const std::string& appName) {
    // The file is read and judged before any service is contacted.
    auto content = readWholeFile(fileName);
    if (!content) return types::Fail(T("Failed to read policy file '{{.FileName}}'.", {{"FileName", fileName}}));
    auto policy = decodePolicyFile(*content);
    if (!policy) return types::Fail(T("Invalid contents of JSON file '{{.FileName}}'.", {{"FileName", fileName}}));

    const std::string shownName = terminal::EntityNameColor(appName);
    auto app = findApplication(services_.apps, appName, shownName);
    if (!app) return std::unexpected(app.error());

    auto sent = services_.autoscaling.Attach(app->Metadata.Guid, *policy);
    if (!sent)
        return types::Fail(T("Error when sending request to set auto-scaling policy of application '{{.AppName}}'.",
                             {{"AppName", shownName}}) +
                           "\n" + sent.error().message);
    services_.ui.Ok();
    services_.ui.Say(T("Successfully set auto-scaling policy of application '{{.AppName}}'.", {{"AppName", shownName}}));
    return {};
}

}  // namespace as::commands
