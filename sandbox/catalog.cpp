/*
 * Builds the service's one table of default values and limits, and turns its comma-separated limit
 * texts into numbers. The table is made on first use and lives until the program ends, so
 * references into it stay valid. LimitsFor looks up a metric's two texts in that table and passes
 * each through ParseConstraint. Bounds obtained this way come from the same texts that are
 * published, so changing a text in the table changes both.
 */
#include "catalog.h"

#include <algorithm>
#include <charconv>

namespace sandbox {

namespace {

DefaultValues build() {
    RuleLimits c;
    c.statWindow = "300,60,3600,seconds";
    c.breachDuration = "600,60,3600,seconds";
    // The wizard puts the policy's maximum minus one in place of the "x" and keeps
    // "instance(s)" for a step counted in instances.
    c.instanceStepCountDown = "1,1,x,instance(s)/percent";
    c.instanceStepCountUp = "1,1,x,instance(s)/percent";
    c.stepDownCoolDownSecs = "600,60,3600,seconds";
    c.stepUpCoolDownSecs = "600,60,3600,seconds";
    const RuleLimits::Thresholds percent{"30,1,100,%", "80,x,100,%"};
    c.thresholds = {
        {"Memory", percent},
        {"JVMHeapUsage", percent},
        {"HeapUsage", percent},
        {"Throughput", {"30,1,x,requests/s", "80,x,x,requests/s"}},
        {"ResponseTime", {"2,1,x,seconds", "5,x,x,seconds"}},
    };
    // Non-empty: the user may choose between a step in instances and in percent.
    c.scaleInAdjustment = "changeCapacity,changePercentage";
    c.scaleOutAdjustment = "changeCapacity,changePercentage";

    DefaultValues d;
    d.rule = c;
    d.metricsByAppType = {
        {"Java", {"Memory", "Throughput", "ResponseTime", "JVMHeapUsage"}},
        {"NodeJS", {"Memory", "Throughput", "ResponseTime", "HeapUsage"}},
        {"default", {"Memory", "Throughput", "ResponseTime"}},
    };
    return d;
}

std::optional<int> toInt(std::string_view s) {
    int v = 0;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    // The end pointer must reach the end, or "10s" would read as 10. Empty text and numbers too
    // large for an int give nullopt as well.
    if (ec != std::errc{} || p != s.data() + s.size() || s.empty()) return std::nullopt;
    return v;
}

}  // namespace

const DefaultValues& PolicyDefaults() {
    static const DefaultValues d = build();
    return d;
}

const RuleLimits& RuleConstraint() { return PolicyDefaults().rule; }

const std::vector<std::string>& KnownMetrics() {
    static const std::vector<std::string> metrics = [] {
        std::vector<std::string> out;
        // "Java" first: its order (Memory, Throughput, ResponseTime, ...) reads best.
        for (const char* type : {"Java", "NodeJS", "default"}) {
            // `at` throws for a type the table lacks, so the three names here must stay in step
            // with those in build().
            for (const auto& m : PolicyDefaults().metricsByAppType.at(type)) {
                // Keeps the first occurrence: Java gives four metrics, NodeJS adds HeapUsage and
                // "default" adds none, five in all.
                if (std::find(out.begin(), out.end(), m) == out.end()) out.push_back(m);
            }
        }
        return out;
    }();
    return metrics;
}

Constraint ParseConstraint(std::string_view text) {
    std::vector<std::string_view> items;
    while (true) {
        std::size_t comma = text.find(',');
        // At the last item `comma` is npos and substr takes the rest. An empty text thus gives one
        // empty item, which reads as an absent default.
        items.push_back(text.substr(0, comma));
        if (comma == std::string_view::npos) break;
        text.remove_prefix(comma + 1);
    }
    // -1 stands for an absent value, as the wizard reads it.
    auto value = [&](std::size_t i) -> std::optional<int> {
        if (i >= items.size()) return std::nullopt;
        auto v = toInt(items[i]);
        return v == -1 ? std::nullopt : v;
    };
    Constraint c;
    c.def = value(0);
    c.lo = value(1);
    c.hi = value(2);
    // The unit carries its own spacing, ready to follow a number: "80,x,100,%" gives "%" as in
    // 80%, while "600,60,3600,seconds" gives " seconds".
    if (items.size() > 3) c.unit = items[3] == "%" ? "%" : " " + std::string(items[3]);
    return c;
}

std::optional<ThresholdLimits> LimitsFor(std::string_view metric) {
    const auto& thresholds = RuleConstraint().thresholds;
    auto it = thresholds.find(std::string(metric));
    if (it == thresholds.end()) return std::nullopt;
    return ThresholdLimits{ParseConstraint(it->second.lowerThreshold), ParseConstraint(it->second.upperThreshold)};
}

}  // namespace sandbox
