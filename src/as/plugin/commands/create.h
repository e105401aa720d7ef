#pragma once
#include <optional>
#include <string>

#include "as/plugin/commands/command.h"

namespace as::commands {

// The dialogue asks through the UI; the service gives only the default values.
struct CreateServices {
    terminal::UI& ui;
    api::AutoscalingRepository& autoscaling;
    const i18n::Translator& T;  // the plugin's texts
};

class CreateCommand {
public:
    explicit CreateCommand(CreateServices services) : services_(services) {}
    types::Status Run();
    // A policy that could not be saved is printed after the error, so that the
    // answers that built it are not lost.
    void AfterFailure();

private:
    CreateServices services_;
    std::optional<std::string> unsaved;
};

}  // namespace as::commands
